/*
 * Edits a connection string in a modal dialog: a kind chooser, a file row or server rows, and a
 * login. On the catalogue role it also has a group for the report connection. SetConnectionString
 * parses the given string into FOriginal and fills the fields. GetConnectionString writes the
 * fields back onto a copy of FOriginal, so keys the dialog never shows are carried through. The
 * report string lives in FReportGiven (as handed in), FReport (as it stands now) and FReportChosen
 * (whether the user set or cleared it). UpdateReport keeps these three in step with the catalogue
 * fields. Prompt runs the whole sequence.
 */
#include "driver/FrmDataLink.h"

#include "driver/DmdADO.h"
#include "editors/QVFileDialogLook.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const char* const kCaption = "数据库连接";

// label is what the chooser shows. driver is stored as item data, written to the Driver key, and
// compared against by KindChanged and GetConnectionString.
struct Kind {
    const char* label;
    const char* driver;
};
// The order matters: SetConnectionString starts at index 0, so a string with a missing or unknown
// driver opens as an SQLite file.
const Kind kKinds[] = {
    {"SQLite 数据库文件", "QSQLITE"}, {"PostgreSQL 服务器", "QPSQL"}, {"ODBC 数据源", "QODBC"}};

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Trims before converting, so blanks typed around a field never reach the string. The password is
// the one field GetConnectionString does not pass through here.
std::string S(const QString& text) {
    return text.trimmed().toUtf8().toStdString();
}

// Whether two connection strings name the same database: kind, server, port and database (for
// a file, the same path).
bool SameDatabase(const std::string& a, const std::string& b) {
    // Every part is trimmed and the driver compared without letter case. SQLite paths are compared
    // after cleanPath, so "a/./b.db" equals "a/b.db", but a relative and an absolute path to the
    // same file do not. Port is compared as text, so "" and "5432" differ. The login is not
    // compared: a change of user alone keeps the report connection.
    const ConnectionString x = ConnectionString::Parse(a), y = ConnectionString::Parse(b);
    auto part = [](const ConnectionString& cs, const char* key) { return Q(cs.Get(key)).trimmed(); };
    const QString driver = part(x, "Driver").toUpper();
    if (driver != part(y, "Driver").toUpper())
        return false;
    if (driver == QLatin1String("QSQLITE"))
        return QDir::cleanPath(part(x, "Database")) == QDir::cleanPath(part(y, "Database"));
    return part(x, "Database") == part(y, "Database") &&
           part(x, "Host").compare(part(y, "Host"), Qt::CaseInsensitive) == 0 &&
           part(x, "Port") == part(y, "Port");
}

} // namespace

// Only a non-empty password is replaced, so an empty one still reads as empty in the report field.
std::string TFrmDataLink::Masked(const std::string& text) {
    ConnectionString cs = ConnectionString::Parse(text);
    if (!cs.Get("Password").empty())
        cs.Set("Password", "********");
    return cs.ToString();
}

// Role::Report reuses the same form for a report connection. It gets no report group, and
// UpdateReport returns at once without gbReport.
TFrmDataLink::TFrmDataLink(QWidget* parent, Role role) : QDialog(parent), FRole(role) {
    const bool catalogue = role == Role::Catalogue;
    setObjectName(catalogue ? "FrmDataLink" : "FrmReportDataLink");
    setWindowTitle(QString::fromUtf8(catalogue ? kCaption : "报表连接"));
    // Every widget and layout is owned by the dialog from its creation, so a failure part way
    // through leaves nothing behind.
    auto* layout = new QVBoxLayout(this);
    auto* form = FForm = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    cbKind = new QComboBox(this);
    cbKind->setObjectName("cbKind");
    for (const Kind& k : kKinds)
        cbKind->addItem(QString::fromUtf8(k.label), QString::fromLatin1(k.driver));
    form->addRow(QString::fromUtf8("数据库类型："), cbKind);

    lbFile = new QLabel(QString::fromUtf8("数据库文件："), this);
    auto* fileRow = new QHBoxLayout;
    form->addRow(lbFile, fileRow);
    edFile = new QLineEdit(this);
    edFile->setObjectName("edFile");
    btBrowse = new QPushButton(QStringLiteral("..."), this);
    btBrowse->setObjectName("btBrowse");
    btBrowse->setFixedWidth(32);
    fileRow->addWidget(edFile);
    fileRow->addWidget(btBrowse);

    edHost = new QLineEdit(this);
    edHost->setObjectName("edHost");
    lbHost = new QLabel(QString::fromUtf8("服务器："), this);
    form->addRow(lbHost, edHost);
    edPort = new QLineEdit(this);
    edPort->setObjectName("edPort");
    // Only numbers from 1 to 65535 can be typed, but the field may still be left empty.
    // GetConnectionString then writes an empty Port.
    edPort->setValidator(new QIntValidator(1, 65535, edPort));
    lbPort = new QLabel(QString::fromUtf8("端口："), this);
    form->addRow(lbPort, edPort);
    edDatabase = new QLineEdit(this);
    edDatabase->setObjectName("edDatabase");
    lbDatabase = new QLabel(QString::fromUtf8("数据库："), this);
    form->addRow(lbDatabase, edDatabase);
    edUser = new QLineEdit(this);
    edUser->setObjectName("edUser");
    form->addRow(QString::fromUtf8("用户名："), edUser);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QString::fromUtf8("密码："), edPassword);

    lbPasswordNote = new QLabel(this);
    lbPasswordNote->setObjectName("lbPasswordNote");
    // Index 1 puts the note just below the form and above the stretch. The report group inserted
    // at index 2 then lands between the note and the stretch.
    layout->insertWidget(1, lbPasswordNote);

    if (catalogue) {
        // The login report SQL runs on: read-only, and on PostgreSQL not the catalogue's own.
        gbReport = new QGroupBox(QString::fromUtf8("报表SQL的连接"), this);
        gbReport->setObjectName("gbReport");
        auto* reportLayout = new QVBoxLayout(gbReport);
        auto* reportRow = new QHBoxLayout;
        reportLayout->addLayout(reportRow);
        edReport = new QLineEdit(gbReport);
        edReport->setObjectName("edReport");
        edReport->setReadOnly(true);
        edReport->setPlaceholderText(QString::fromUtf8("未设置：报表SQL使用上面的连接"));
        auto* btReportSet = new QPushButton(QString::fromUtf8("设置..."), gbReport);
        btReportSet->setObjectName("btReportSet");
        btReportClear = new QPushButton(QString::fromUtf8("清除"), gbReport);
        btReportClear->setObjectName("btReportClear");
        reportRow->addWidget(edReport, 1);
        reportRow->addWidget(btReportSet);
        reportRow->addWidget(btReportClear);
        lbReportNote = new QLabel(gbReport);
        lbReportNote->setObjectName("lbReportNote");
        lbReportNote->setWordWrap(true);
        reportLayout->addWidget(lbReportNote);
        layout->insertWidget(2, gbReport);
        connect(btReportSet, &QPushButton::clicked, this, [this] { ReportSetClick(); });
        connect(btReportClear, &QPushButton::clicked, this, [this] { ReportClearClick(); });
        // Only the edits that SameDatabase compares are watched. A kind change reaches
        // UpdateReport through KindChanged, and user or password edits never clear the report
        // connection.
        for (QLineEdit* edit : {edFile, edHost, edPort, edDatabase})
            connect(edit, &QLineEdit::textChanged, this, [this] { UpdateReport(); });
    }

    auto* btTest = new QPushButton(QString::fromUtf8("测试连接"), this);
    btTest->setObjectName("btTest");
    auto* btOk = new QPushButton(QString::fromUtf8("确定"), this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    auto* btCancel = new QPushButton(QString::fromUtf8("取消"), this);
    btCancel->setObjectName("btCancel");
    buttons->addWidget(btTest);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    setMinimumWidth(420);

    // Run once here so the rows shown match the first kind before any string is set.
    connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    connect(btBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(btTest, &QPushButton::clicked, this, [this] { TestClick(); });
    connect(btOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edPassword, &QLineEdit::textChanged, this, [this] { UpdatePasswordNote(); });
    KindChanged();
}

// SQLite shows only the file row. PostgreSQL shows server, port, database and login. ODBC shows
// the database row, relabelled as a data source name, and the login. Hidden edits keep their text;
// GetConnectionString decides what reaches the string.
void TFrmDataLink::KindChanged() {
    const QString driver = cbKind->currentData().toString();
    const bool file = driver == QLatin1String("QSQLITE");
    const bool server = driver == QLatin1String("QPSQL");
    FForm->setRowVisible(lbFile, file);
    FForm->setRowVisible(lbHost, server);
    FForm->setRowVisible(lbPort, server);
    FForm->setRowVisible(lbDatabase, !file);
    FForm->setRowVisible(edUser, !file);
    FForm->setRowVisible(edPassword, !file);
    lbDatabase->setText(QString::fromUtf8(server ? "数据库：" : "数据源名称："));
    UpdatePasswordNote();
    UpdateReport();
    FitHeight();
}

void TFrmDataLink::FitHeight() {
    // Rows hidden leave no blank band: the dialog takes the height its rows need at its width.
    QLayout* box = layout();
    // Activated first so the size hints count the rows just hidden or shown.
    box->activate();
    resize(width(),
           box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height());
}

// Until the user sets or clears it, FReport follows FReportGiven. It is dropped while the
// catalogue fields name another database than FCatalogue, and comes back if they return to it.
// After a choice, FReport stays as chosen. The height is refit only when the note appears or
// disappears.
void TFrmDataLink::UpdateReport() {
    if (!gbReport)
        return;
    bool cleared = false;
    if (!FReportChosen) {
        // A report connection was set for the catalogue's database: once the catalogue moves to
        // another, report SQL would still go to the old one.
        cleared =
            !FReportGiven.empty() && !FCatalogue.empty() && !SameDatabase(GetConnectionString(), FCatalogue);
        FReport = cleared ? std::string() : FReportGiven;
    }
    edReport->setText(Q(Masked(FReport)));
    btReportClear->setEnabled(!FReport.empty());
    // isVisibleTo rather than isVisible, so the comparison also holds before the dialog is on
    // screen.
    const bool noted = lbReportNote->isVisibleTo(this);
    lbReportNote->setVisible(cleared);
    if (cleared)
        lbReportNote->setText(
            QString::fromUtf8("报表目录换了数据库：为原来的数据库设置的报表连接将被清除，"
                              "报表SQL改用上面的连接。如仍需要，请点击“设置...”重新设置。"));
    if (noted != cleared)
        FitHeight();
}

// Starts from the current report string. If that is empty, it uses the one handed in, for instance
// after it was dropped for a database change. If that is also empty, it uses the catalogue's
// current fields with the login blanked, so the report login is entered separately. Cancelling
// leaves every field untouched.
void TFrmDataLink::ReportSetClick() {
    TFrmDataLink dialog(this, Role::Report);
    // The one set before, else the catalogue's server with a login still to be given.
    std::string start = !FReport.empty() ? FReport : FReportGiven;
    if (start.empty()) {
        ConnectionString cs = ConnectionString::Parse(GetConnectionString());
        cs.Set("User ID", std::string());
        cs.Set("Password", std::string());
        start = cs.ToString();
    }
    dialog.SetConnectionString(start);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return;
    FReport = dialog.GetConnectionString();
    FReportChosen = true;
    UpdateReport();
}

// Clearing counts as a choice: FReportChosen stops UpdateReport from bringing back FReportGiven.
void TFrmDataLink::ReportClearClick() {
    FReport.clear();
    FReportChosen = true;
    UpdateReport();
}

// Must come after SetConnectionString. With FCatalogue still empty, UpdateReport would never see a
// change of database.
void TFrmDataLink::SetReportConnectionString(const std::string& text) {
    FReportGiven = FReport = text;
    FReportChosen = false;
    UpdateReport();
}

// The note is shown only for a server kind with a password typed. Its text depends on whether
// Option.ini belongs to another user.
void TFrmDataLink::UpdatePasswordNote() {
    const bool password =
        cbKind->currentData().toString() != QLatin1String("QSQLITE") && !edPassword->text().isEmpty();
    if (lbPasswordNote->isVisibleTo(this) != password) {
        lbPasswordNote->setVisible(password);
        FitHeight();
    }
    if (!password)
        return;
    lbPasswordNote->setText(QString::fromUtf8(IniFile::OwnedByOther(OptionIniPath())
                                                  ? "Option.ini 属于其他用户，不能在其中保存密码。"
                                                  : "密码保存在 Option.ini 中，该文件将只允许您本人读写。"));
}

// FCatalogue is the baseline SameDatabase compares the fields against. Database goes to the file
// edit or the database edit by kind; the other one is emptied.
void TFrmDataLink::SetConnectionString(const std::string& text) {
    FCatalogue = text;
    FOriginal = ConnectionString::Parse(text);
    const QString driver = Q(FOriginal.Get("Driver")).trimmed().toUpper();
    int index = 0;
    for (int i = 0; i < cbKind->count(); ++i)
        if (cbKind->itemData(i).toString() == driver)
            index = i;
    cbKind->setCurrentIndex(index);
    const bool file = cbKind->currentData().toString() == QLatin1String("QSQLITE");
    // The fields are filled quietly and the dialog brought up to date once, below: a failure in a
    // slot run from inside a line edit's change would leave that edit's own state behind.
    const QSignalBlocker b1(edFile), b2(edDatabase), b3(edHost), b4(edPort), b5(edUser), b6(edPassword);
    edFile->setText(file ? Q(FOriginal.Get("Database")) : QString());
    edDatabase->setText(file ? QString() : Q(FOriginal.Get("Database")));
    edHost->setText(Q(FOriginal.Get("Host")));
    edPort->setText(Q(FOriginal.Get("Port")));
    edUser->setText(Q(FOriginal.Get("User ID")));
    edPassword->setText(Q(FOriginal.Get("Password")));
    KindChanged();
}

// Keys of rows the current kind hides are written empty. For example, switching from PostgreSQL to
// SQLite drops host, port, user and password from the result, while keys such as Options stay as
// FOriginal had them.
std::string TFrmDataLink::GetConnectionString() const {
    ConnectionString cs = FOriginal;
    const QString driver = cbKind->currentData().toString();
    const bool file = driver == QLatin1String("QSQLITE");
    const bool server = driver == QLatin1String("QPSQL");
    cs.Set("Driver", S(driver));
    cs.Set("Database", S(file ? edFile->text() : edDatabase->text()));
    cs.Set("Host", server ? S(edHost->text()) : std::string());
    cs.Set("Port", server ? S(edPort->text()) : std::string());
    cs.Set("User ID", file ? std::string() : S(edUser->text()));
    // A password is kept as typed, blanks and all.
    cs.Set("Password", file ? std::string() : edPassword->text().toUtf8().toStdString());
    return cs.ToString();
}

void TFrmDataLink::BrowseClick() {
    QFileDialog dialog(this, QString::fromUtf8("选择数据库文件"), edFile->text());
    dialog.setObjectName("OpenDialog");
    // A new file makes a new catalogue; report SQL reads a database that is there.
    dialog.setFileMode(FRole == Role::Catalogue ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromUtf8("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"));
    QVFileDialogLook::SetUp(dialog);
    if (uiService().ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edFile->setText(dialog.selectedFiles().first());
}

// The catalogue role opens a throwaway TDmdADO exactly as the catalogue opens. On SQLite this can
// make the file and set write-ahead logging, and the probe's destructor removes its connection at
// the end of the block. The report role opens read-only through ProbeReportConnection. Only
// EDriverError is reported; anything else propagates.
void TFrmDataLink::TestClick() {
    try {
        if (FRole == Role::Report) {
            TDmdADO::ProbeReportConnection(GetConnectionString());
        } else {
            TDmdADO probe;
            probe.SetConnectionString(GetConnectionString());
            probe.OpenConnection();
        }
        uiService().MessageBox("测试连接成功。", kCaption, UiService::mbOK, UiService::iconInformation);
    } catch (const EDriverError& e) {
        uiService().MessageBox(std::string("测试连接失败：") + e.what(), kCaption, UiService::mbOK,
                               UiService::iconError);
    }
}

// Only an empty SQLite path is refused. Empty server, database or login fields are accepted as
// they are.
void TFrmDataLink::OkClick() {
    if (cbKind->currentData().toString() == QLatin1String("QSQLITE") && edFile->text().trimmed().isEmpty()) {
        uiService().MessageBox("请指定数据库文件。", kCaption, UiService::mbOK, UiService::iconWarning);
        edFile->setFocus();
        return;
    }
    accept();
}

// Throws when the process has no widget application, since a dialog cannot be shown. The catalogue
// string is set before the report string so UpdateReport has FCatalogue to compare with. On
// cancel, both text and reportText are left unchanged.
bool TFrmDataLink::Prompt(std::string& text, std::string& reportText, QWidget* parent) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EDriverError("不能显示连接对话框：程序没有窗口");
    TFrmDataLink dialog(parent);
    dialog.SetConnectionString(text);
    dialog.SetReportConnectionString(reportText);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    text = dialog.GetConnectionString();
    reportText = dialog.GetReportConnectionString();
    return true;
}
