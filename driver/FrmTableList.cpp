/*
 * Picks a report's data object in a modal dialog, either from a list of the report connection's
 * objects or as SQL text typed on a second page. The constructor connects the shared data module
 * and fills the list, and the destructor closes that connection. ShowTableList seeds ObjectName
 * and ObjectType, calls FormShow to show the current choice, and copies them back only on accept.
 * OK or a double-click goes through OkClick to Choose, which runs CheckDataObject and accepts only
 * when the object would load. Clicking any of the three check boxes rebuilds the list.
 */
#include "driver/FrmTableList.h"

#include "driver/DmdADO.h"
#include "driver/QuilvaneI.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char* const kSource = "FrmTableListUnit";
const char* const kReportTable = "tvqa_report";
const char* const kIdKeeper = "tvqa_report_id"; // the catalogue's own tables are not data sources

// Converts by the string's explicit length, so the bytes are read as UTF-8 without relying on a
// terminator.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each box starts checked, so the first fill lists every kind.
QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(name);
    box->setChecked(true);
    return box;
}

} // namespace

TFrmTableList::TFrmTableList(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmTableList");
    setWindowTitle(QString::fromUtf8("所有表格和视图"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // Every widget and layout is owned by the dialog from its creation, so a failure part way
    // through leaves nothing behind.
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);

    tbsTables = new QWidget(PageControl);
    tbsTables->setObjectName("tbsTables");
    auto* tablesLayout = new QVBoxLayout(tbsTables);
    auto* checks = new QHBoxLayout;
    tablesLayout->addLayout(checks);
    tablechecek = CheckBox("tablechecek", "表格", tbsTables);
    viewcheck = CheckBox("viewcheck", "视图", tbsTables);
    systemcheck = CheckBox("systemcheck", "系统表", tbsTables);
    lstvTableList = new QTreeWidget(tbsTables);
    lstvTableList->setObjectName("lstvTableList");
    lstvTableList->setHeaderLabels({QString::fromUtf8("名称")});
    lstvTableList->setRootIsDecorated(false);
    lstvTableList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    checks->addWidget(tablechecek);
    checks->addWidget(viewcheck);
    checks->addWidget(systemcheck);
    checks->addStretch();
    tablesLayout->addWidget(lstvTableList);
    PageControl->addTab(tbsTables, QString::fromUtf8("表和查询"));

    tbsSQL = new QWidget(PageControl);
    tbsSQL->setObjectName("tbsSQL");
    edtSQL = new QPlainTextEdit(tbsSQL);
    edtSQL->setObjectName("edtSQL");
    auto* sqlLayout = new QVBoxLayout(tbsSQL);
    sqlLayout->addWidget(new QLabel(QString::fromUtf8("请正确输入SQL语句。"), tbsSQL));
    sqlLayout->addWidget(edtSQL);
    PageControl->addTab(tbsSQL, QStringLiteral("SQL"));

    auto* btnOk = new QPushButton(QString::fromUtf8("确定"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    auto* btnCancel = new QPushButton(QString::fromUtf8("取消"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    resize(360, 400);

    // A click refills the whole list from the database rather than hiding rows already shown.
    for (QCheckBox* box : {tablechecek, viewcheck, systemcheck})
        connect(box, &QCheckBox::clicked, this, [this] { FillTableList(); });
    connect(lstvTableList, &QTreeWidget::itemDoubleClicked, this, [this] { OkClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    TDmdADO& dm = GDmdADO();
    // With no stored connection string, the connection dialog runs with this picker as its parent.
    if (!dm.EnsureConnectionString())
        QVInitialize(this);
    // If that dialog was cancelled, the string is still empty. The boxes are then disabled and the
    // list stays empty, but the SQL page can still be used.
    if (dm.ConnectionString().empty()) {
        for (QCheckBox* box : {tablechecek, viewcheck, systemcheck})
            box->setEnabled(false);
        NVError("没有可链接数据库", kSource, 45);
        return;
    }
    // A failed open records the reason and returns, so the dialog opens with an empty list instead
    // of the constructor throwing.
    try {
        dm.OpenConnection();
    } catch (const EDriverError& e) {
        NVError(CannotConnectMessage(e.what()), kSource, 53);
        return;
    }
    FillTableList();
}

TFrmTableList::~TFrmTableList() {
    // Closing the picker ends the shared query and connection, and with them rows handed out.
    GDmdADO().CloseConnection();
}

void TFrmTableList::FillTableList() {
    // Repaints are held off while the list is rebuilt, and turned back on even when the read
    // fails.
    lstvTableList->setUpdatesEnabled(false);
    lstvTableList->clear();
    TDmdADO& dm = GDmdADO();
    std::vector<TQVSchemaObject> objects;
    try {
        // What the report's SQL will read: the report connection's objects, where one is set
        // apart from the catalogue's.
        // The session is not kept past the list: a load opens its own.
        if (dm.Database().isOpen()) {
            QSqlDatabase db = dm.ReportDatabase(false);
            // The report database is closed on both paths, and the failure is rethrown to the
            // outer handler that records it.
            try {
                objects = TDmdADO::ListObjects(db);
            } catch (const EDriverError&) {
                db.close();
                throw;
            }
            db.close();
        }
    } catch (const EDriverError& e) {
        NVError(e.what(), kSource, __LINE__); // an empty list, with the database's reason
    }
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    const QIcon viewIcon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    // The array's order sets the list's order: all tables, then views, then system tables, and an
    // unchecked box drops its group. For example, with views off, the objects TABLE a, VIEW v and
    // TABLE tvqa_report give only "a".
    const struct {
        QCheckBox* box;
        const char* kind;
        const QIcon& icon;
    } groups[] = {{tablechecek, "TABLE", tableIcon},
                  {viewcheck, "VIEW", viewIcon},
                  {systemcheck, "SYSTEM TABLE", tableIcon}};
    for (const auto& g : groups) {
        if (!g.box->isChecked())
            continue;
        for (const TQVSchemaObject& object : objects) {
            // The catalogue's own names are skipped only among plain tables.
            if (object.Kind != g.kind ||
                (object.Kind == "TABLE" && (object.Name == kReportTable || object.Name == kIdKeeper)))
                continue;
            auto* item = new QTreeWidgetItem(lstvTableList, {Q(object.Name)});
            item->setIcon(0, g.icon);
        }
    }
    lstvTableList->setUpdatesEnabled(true);
}

void TFrmTableList::FormShow() {
    // Type 3 opens the SQL page with the text. Any other type searches the list.
    if (ObjectType == 3) {
        PageControl->setCurrentWidget(tbsSQL);
        edtSQL->setPlainText(Q(ObjectName));
        return;
    }
    PageControl->setCurrentWidget(tbsTables);
    const QString name = Q(ObjectName);
    // The name must match exactly. With no match nothing is current, and OK beeps until the user
    // picks something.
    for (int i = 0; i < lstvTableList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstvTableList->topLevelItem(i);
        if (item->text(0) == name) {
            lstvTableList->setCurrentItem(item);
            break;
        }
    }
}

void TFrmTableList::OkClick() {
    // The page on show decides the kind, whatever ObjectType held.
    if (PageControl->currentWidget() == tbsSQL) {
        const QString text = edtSQL->toPlainText();
        // Blank or whitespace-only text becomes an empty name, which Choose accepts without a
        // check, leaving the report with no data source.
        Choose(3, text.trimmed().isEmpty() ? std::string() : text.toUtf8().toStdString());
        return;
    }
    QTreeWidgetItem* item = lstvTableList->currentItem();
    // An item can stay current after its selection is cleared, so it must also be selected.
    if (!item || !item->isSelected()) {
        uiService().Beep();
        return;
    }
    // Every list item, view or system table alike, is passed as type 1.
    Choose(1, item->text(0).toUtf8().toStdString());
}

void TFrmTableList::Choose(int type, const std::string& name) {
    if (!name.empty()) {
        // Checked here, on every kind of database alike, so that a text a load would refuse never
        // becomes the report's data source. The check's messages are this dialog's own.
        ErrorChannel::Scope check;
        // The wait cursor is restored before any message box appears.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool loads = CheckDataObject(name, type);
        QApplication::restoreOverrideCursor();
        if (!loads) {
            std::string why;
            // Each recorded message goes on its own line after the heading.
            for (const ErrorRecord& r : check.take())
                why += "\n" + r.message;
            uiService().MessageBox((type == 3 ? "这条SQL语句不能作为报表的数据源：" : "不能读取这个表：") +
                                       why,
                                   windowTitle().toStdString(), UiService::mbOK, UiService::iconError);
            // For SQL, focus returns to the editor so the text can be corrected while the dialog
            // stays open.
            if (type == 3)
                edtSQL->setFocus();
            return;
        }
    }
    // The outputs change only here, so a refused choice leaves the caller's values as they were.
    ObjectType = type;
    ObjectName = name;
    accept();
}

bool ShowTableList(std::string& name, int& type) {
    // Without a QApplication no widget can be made, so an error is recorded instead.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        NVError("不能显示表格列表：程序没有窗口", kSource, 30);
        return false;
    }
    // The constructor fills the list before FormShow looks for the name in it. Leaving this scope
    // runs the destructor, which closes the shared connection after the results are copied.
    TFrmTableList dialog;
    dialog.ObjectName = name;
    dialog.ObjectType = type;
    dialog.FormShow();
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    name = dialog.ObjectName;
    type = dialog.ObjectType;
    return true;
}
