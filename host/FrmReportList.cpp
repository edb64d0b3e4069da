/*
 * Builds a modal chooser that lists every report item of the manager as one row of caption and
 * description, and hands back the chosen item. Each row carries a pointer to its item in its first
 * column's user data, which is how Selected() finds the item again. OK is enabled only while a row
 * is selected, and both OK and a double-click accept only when a selection exists. ChooseReport
 * runs the dialog through the UI service and returns the item, or null on cancel.
 */
#include "host/FrmReportList.h"

#include "host/QVHostUi.h"
#include "host/QVReportManager.h"
#include "platform/UiService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrmReportList::TFrmReportList(TQVReportManager& manager, QWidget* parent) : QDialog(parent) {
    setObjectName("FrmReportList");
    setWindowTitle(QStringLiteral("报表列表"));
    setFont(QVFormFont());
    lstvReportList = new QTreeWidget;
    lstvReportList->setObjectName("lstvReportList");
    lstvReportList->setColumnCount(2);
    lstvReportList->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("说明")});
    lstvReportList->setRootIsDecorated(false);
    lstvReportList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvReportList->setSelectionMode(QAbstractItemView::SingleSelection);
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    // Rows follow the manager's index order, from 0 to Count() - 1.
    for (int i = 0; i < manager.Count(); ++i) {
        _QVReportItem* item = manager.Get(i);
        auto* row = new QTreeWidgetItem(lstvReportList, {QString::fromStdString(item->Data->Caption),
                                                         QString::fromStdString(item->Data->Description)});
        row->setIcon(0, icon);
        // The pointer is not owned by the row; it stays valid only while the manager keeps the
        // item, and Selected() casts it back.
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(item)));
    }
    lstvReportList->resizeColumnToContents(0);
    lstvReportList->resizeColumnToContents(1);
    btnOk = new QPushButton(QStringLiteral("确定"));
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("取消"));
    btnCancel->setObjectName("btnCancel");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("报表列表：")));
    layout->addWidget(lstvReportList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(420, 320);

    // Keeps OK enabled exactly while a row is selected, so the dialog starts with OK disabled.
    connect(lstvReportList, &QTreeWidget::itemSelectionChanged, this,
            [this] { btnOk->setEnabled(!lstvReportList->selectedItems().isEmpty()); });
    connect(lstvReportList, &QTreeWidget::itemDoubleClicked, this, &TFrmReportList::OkClicked);
    connect(btnOk, &QPushButton::clicked, this, &TFrmReportList::OkClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

_QVReportItem* TFrmReportList::Selected() const {
    const auto rows = lstvReportList->selectedItems();
    return rows.isEmpty() ? nullptr
                          : static_cast<_QVReportItem*>(rows.first()->data(0, Qt::UserRole).value<void*>());
}

// A double-click can reach here even without a selection, so the check is repeated; with no row,
// the dialog stays open and beeps.
void TFrmReportList::OkClicked() {
    if (Selected())
        accept();
    else
        uiService().Beep();
}

_QVReportItem* ChooseReport(TQVReportManager& manager, QWidget* parent) {
    TFrmReportList dialog(manager, parent);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return nullptr;
    // The dialog still exists here, so its selection can be read after the modal run has ended.
    return dialog.Selected();
}
