/*
 * Lists the drivers stored as name and path pairs in one section of the settings file and lets the
 * user pick, add or delete them. The constructor creates the settings file when it is missing,
 * then fills a two-column list from that section. Add and delete write the file first and change
 * the list only when the write succeeded, so the list tracks what was stored. Paths are kept
 * relative to the program's folder and expanded only when handed out. ChooseDriver runs the dialog
 * modally with the current path preselected.
 */
#include "host/FrmDriverList.h"

#include "host/FrmAddDriver.h"
#include "host/QVHostUi.h"
#include "host/QVProgramFolder.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

const char* const kSource = "FrmDriverListUnit";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Runs a write of the settings file; a failure is recorded with the file's own message.
template <class F> bool WriteSettings(F&& write) {
    // A fresh IniFile is opened for each write; an exception from opening or from the write is
    // caught here, recorded, and turned into false.
    try {
        IniFile ini(OptionIniPath());
        write(ini);
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

} // namespace

TFrmDriverList::TFrmDriverList(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmDriverList");
    setWindowTitle(QStringLiteral("Quilvane 驱动程序"));
    setFont(QVFormFont());
    ListView1 = new QTreeWidget;
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("文件")});
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    btnAdd = new QPushButton(QStringLiteral("添加..."));
    btnAdd->setObjectName("btnAdd");
    btnDelete = new QPushButton(QStringLiteral("删除"));
    btnDelete->setObjectName("btnDelete");
    Button1 = new QPushButton(QStringLiteral("确定"));
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"));
    Button2->setObjectName("Button2");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("系统所安装的 Quilvane 驱动程序")));
    auto* body = new QHBoxLayout;
    body->addWidget(ListView1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(btnAdd);
    side->addWidget(btnDelete);
    side->addStretch(1);
    body->addLayout(side);
    layout->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    resize(480, 300);

    // First use: an empty settings file.
    if (access(OptionIniPath().c_str(), F_OK) != 0)
        WriteSettings([](IniFile& ini) { ini.UpdateFile(); });
    const IniFile ini(OptionIniPath());
    // Each key and value in the section becomes one row: the key is the display name, the value
    // the stored path.
    for (const auto& [name, stored] : ini.ReadSectionValues(Section)) {
        auto* row = new QTreeWidgetItem(ListView1, {Q(name), Q(stored)});
        // The tooltip repeats the path, so it can still be read when the column is too narrow to
        // show it.
        row->setToolTip(1, Q(stored));
    }
    ListView1->resizeColumnToContents(0);
    ListView1->header()->resizeSection(1, 250);
    // Both buttons start disabled and follow the selection through SelectionChanged.
    Button1->setEnabled(false);
    btnDelete->setEnabled(false);

    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TFrmDriverList::SelectionChanged);
    // A double-click goes through OkClicked as well, so it accepts only with a selected row.
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TFrmDriverList::OkClicked);
    connect(Button1, &QPushButton::clicked, this, &TFrmDriverList::OkClicked);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TFrmDriverList::AddClicked);
    connect(btnDelete, &QPushButton::clicked, this, &TFrmDriverList::DeleteClicked);
}

void TFrmDriverList::SelectionChanged() {
    const bool selected = !ListView1->selectedItems().isEmpty();
    Button1->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

void TFrmDriverList::OkClicked() {
    if (ListView1->selectedItems().isEmpty())
        uiService().Beep();
    else
        accept();
}

void TFrmDriverList::SelectDriver(const std::string& path) {
    if (path.empty())
        return;
    // Rows hold relative paths, so the given full path is converted the same way before comparing;
    // an empty path selects nothing.
    const QString stored = Q(QVRelativeToProgram(path));
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView1->topLevelItem(i);
        if (row->text(1) == stored) {
            ListView1->setCurrentItem(row);
            row->setSelected(true);
            return;
        }
    }
}

std::string TFrmDriverList::PathOfDriver(const std::string& name) const {
    // A linear scan that returns the first row with that exact name.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->text(0).toStdString() == name)
            return ListView1->topLevelItem(i)->text(1).toStdString();
    return {};
}

std::string TFrmDriverList::GetSelectedPath() const {
    const auto rows = ListView1->selectedItems();
    if (rows.isEmpty())
        return {};
    // The name is taken from the selected row and looked up again by name, so with two rows of one
    // name the first row's path is returned.
    return QVExpandFromProgram(PathOfDriver(rows.first()->text(0).toStdString()));
}

void TFrmDriverList::AddClicked() {
    TFrmAddDriver dialog(this);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return;
    const std::string name = dialog.DriverName();
    // Stored relative to the program folder, in the same form the constructor reads back and
    // SelectDriver compares against.
    const std::string stored = QVRelativeToProgram(dialog.DriverPath());
    // When the write fails, the error is reported under the add operation and the list is left
    // unchanged.
    if (!WriteSettings([&](IniFile& ini) { ini.WriteString(Section, name, stored); })) {
        NVManageError("添加驱动程序");
        return;
    }
    // A name that is already listed has its old row removed first, so after a successful write the
    // list shows one row for that name.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->text(0).toStdString() == name) {
            // takeTopLevelItem detaches the row and delete frees it; deleting alone would also
            // detach it.
            delete ListView1->takeTopLevelItem(i);
            break;
        }
    auto* row = new QTreeWidgetItem(ListView1, {Q(name), Q(stored)});
    row->setToolTip(1, Q(stored));
    ListView1->resizeColumnToContents(0);
}

void TFrmDriverList::DeleteClicked() {
    const auto rows = ListView1->selectedItems();
    if (rows.isEmpty())
        return;
    const std::string name = rows.first()->text(0).toStdString();
    // The key is deleted from the file before the row is removed, so a failed write leaves the row
    // in place.
    if (!WriteSettings([&](IniFile& ini) { ini.DeleteKey(Section, name); })) {
        NVManageError("删除驱动程序");
        return;
    }
    // Deleting the QTreeWidgetItem also removes it from the tree.
    delete rows.first();
}

bool ChooseDriver(std::string& path) {
    TFrmDriverList dialog;
    dialog.SelectDriver(path);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    // The path is changed only on acceptance, and it comes back expanded to a full path.
    path = dialog.GetSelectedPath();
    return true;
}
