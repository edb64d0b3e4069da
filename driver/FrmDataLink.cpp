#include "driver/FrmDataLink.h"

#include "driver/DmdADO.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kCaption = "数据库连接";

struct Kind {
    const char* label;
    const char* driver;
};
const Kind kKinds[] = {
    {"SQLite 数据库文件", "QSQLITE"}, {"PostgreSQL 服务器", "QPSQL"}, {"ODBC 数据源", "QODBC"}};

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    return text.trimmed().toUtf8().toStdString();
}

} // namespace

TFrmDataLink::TFrmDataLink(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmDataLink");
    setWindowTitle(QString::fromUtf8(kCaption));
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
    layout->insertWidget(1, lbPasswordNote);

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

    connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    connect(btBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(btTest, &QPushButton::clicked, this, [this] { TestClick(); });
    connect(btOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edPassword, &QLineEdit::textChanged, this, [this] { UpdatePasswordNote(); });
    KindChanged();
}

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
}

void TFrmDataLink::UpdatePasswordNote() {
    const bool password =
        cbKind->currentData().toString() != QLatin1String("QSQLITE") && !edPassword->text().isEmpty();
    lbPasswordNote->setVisible(password);
    if (!password)
        return;
    lbPasswordNote->setText(QString::fromUtf8(IniFile::OwnedByOther(OptionIniPath())
                                                  ? "Option.ini 属于其他用户，不能在其中保存密码。"
                                                  : "密码保存在 Option.ini 中，该文件将只允许您本人读写。"));
}

void TFrmDataLink::SetConnectionString(const std::string& text) {
    FOriginal = ConnectionString::Parse(text);
    const QString driver = Q(FOriginal.Get("Driver")).trimmed().toUpper();
    int index = 0;
    for (int i = 0; i < cbKind->count(); ++i)
        if (cbKind->itemData(i).toString() == driver)
            index = i;
    cbKind->setCurrentIndex(index);
    const bool file = cbKind->currentData().toString() == QLatin1String("QSQLITE");
    edFile->setText(file ? Q(FOriginal.Get("Database")) : QString());
    edDatabase->setText(file ? QString() : Q(FOriginal.Get("Database")));
    edHost->setText(Q(FOriginal.Get("Host")));
    edPort->setText(Q(FOriginal.Get("Port")));
    edUser->setText(Q(FOriginal.Get("User ID")));
    edPassword->setText(Q(FOriginal.Get("Password")));
    KindChanged();
}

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
    dialog.setFileMode(QFileDialog::AnyFile); // a new file makes a new database
    dialog.setNameFilter(QString::fromUtf8("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"));
    if (uiService().ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edFile->setText(dialog.selectedFiles().first());
}

void TFrmDataLink::TestClick() {
    TDmdADO probe;
    probe.SetConnectionString(GetConnectionString());
    try {
        probe.OpenConnection();
        uiService().MessageBox("测试连接成功。", kCaption, UiService::mbOK, UiService::iconInformation);
    } catch (const EDriverError& e) {
        uiService().MessageBox(std::string("测试连接失败：") + e.what(), kCaption, UiService::mbOK,
                               UiService::iconError);
    }
}

void TFrmDataLink::OkClick() {
    if (cbKind->currentData().toString() == QLatin1String("QSQLITE") && edFile->text().trimmed().isEmpty()) {
        uiService().MessageBox("请指定数据库文件。", kCaption, UiService::mbOK, UiService::iconWarning);
        edFile->setFocus();
        return;
    }
    accept();
}

bool TFrmDataLink::Prompt(std::string& text, QWidget* parent) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EDriverError("不能显示连接对话框：程序没有窗口");
    TFrmDataLink dialog(parent);
    dialog.SetConnectionString(text);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    text = dialog.GetConnectionString();
    return true;
}
