#include "driver/DmdADO.h"

#include "driver/FrmDataLink.h"
#include "model/QVExchange.h"
#include "platform/ConnectionString.h"
#include "platform/IniFile.h"
#include "platform/LegacyText.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <dlfcn.h>

#include <algorithm>

namespace {

// The connect options a database kind gets unless the connection string sets its own: a server
// that cannot be reached fails within seconds instead of hanging the program.
QString DefaultOptions(const QString& driver) {
    if (driver == QLatin1String("QPSQL"))
        return QStringLiteral("connect_timeout=5");
    if (driver == QLatin1String("QODBC"))
        return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5");
    return QString();
}

} // namespace

QString SqlText(const std::string& text) {
    if (text.empty())
        return QStringLiteral("");
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromSqlText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void PinDriverLibrary() {
    static bool pinned = false;
    if (pinned)
        return;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&PinDriverLibrary), &info) && info.dli_fname) {
        // A second reference that is never dropped, and a library marked never to unload.
        if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            pinned = true;
    }
}

TDmdADO::TDmdADO()
    : FConnectionName(QStringLiteral("QuilvaneI-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

TDmdADO::~TDmdADO() {
    CloseQuery();
    if (QSqlDatabase::contains(FConnectionName)) {
        QSqlDatabase::database(FConnectionName, false).close();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

void TDmdADO::SetConnectionString(const std::string& text) {
    CloseQuery();
    CloseConnection();
    FConnectionString = text;
    if (QSqlDatabase::contains(FConnectionName))
        QSqlDatabase::removeDatabase(FConnectionName);
}

bool TDmdADO::PromptDataLink(std::string& text, QWidget* parent) {
    return TFrmDataLink::Prompt(text, parent);
}

bool TDmdADO::EnsureConnectionString() {
    if (!FConnectionString.empty())
        return true;
    const std::string value =
        IniFile(OptionIniPath()).ReadString(kIniSettingSection, kIniConnectionStringKey, std::string());
    if (value.empty())
        return false;
    SetConnectionString(value);
    return true;
}

void TDmdADO::OpenConnection() {
    if (!QSqlDatabase::contains(FConnectionName)) {
        const ::ConnectionString cs = ::ConnectionString::Parse(FConnectionString);
        const QString driver = SqlText(cs.Get("Driver")).trimmed().toUpper();
        if (driver.isEmpty() || !QSqlDatabase::isDriverAvailable(driver))
            throw EDriverError("没有这种数据库驱动：" + cs.Get("Driver"));
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, FConnectionName);
        PinDriverLibrary();
        db.setDatabaseName(SqlText(cs.Get("Database")));
        db.setHostName(SqlText(cs.Get("Host")));
        if (cs.Has("Port"))
            db.setPort(SqlText(cs.Get("Port")).toInt());
        db.setUserName(SqlText(cs.Get("User ID")));
        db.setPassword(SqlText(cs.Get("Password")));
        db.setConnectOptions(cs.Has("Options") ? SqlText(cs.Get("Options")) : DefaultOptions(driver));
    }
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    if (db.isOpen())
        return;
    // An embedded database needs a file: SQLite would otherwise open a temporary one.
    if (db.driverName() == QLatin1String("QSQLITE") && db.databaseName().trimmed().isEmpty())
        throw EDriverError("没有指定数据库文件");
    if (!db.open())
        throw EDriverError(FromSqlText(db.lastError().text()));
}

void TDmdADO::CloseConnection() {
    CloseQuery();
    if (QSqlDatabase::contains(FConnectionName))
        QSqlDatabase::database(FConnectionName, false).close();
}

QSqlDatabase TDmdADO::Database() const {
    return QSqlDatabase::database(FConnectionName, false);
}

std::vector<TQVSchemaObject> TDmdADO::ListObjects() const {
    std::vector<TQVSchemaObject> objects;
    const QSqlDatabase db = Database();
    const struct {
        QSql::TableType type;
        const char* kind;
    } kinds[] = {{QSql::Tables, "TABLE"}, {QSql::Views, "VIEW"}, {QSql::SystemTables, "SYSTEM TABLE"}};
    for (const auto& k : kinds) {
        // Each kind by name, as a schema rowset is ordered; names sort as texts do here.
        std::vector<std::string> names;
        for (const QString& name : db.tables(k.type))
            names.push_back(FromSqlText(name));
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return LegacyText::Compare(a, b) < 0; });
        for (std::string& name : names)
            objects.push_back(TQVSchemaObject{std::move(name), k.kind});
    }
    return objects;
}

std::string TDmdADO::TableExists(const std::string& name) const {
    const QString wanted = SqlText(name);
    for (const QString& table : Database().tables(QSql::AllTables))
        if (table.compare(wanted, Qt::CaseInsensitive) == 0)
            return FromSqlText(table);
    return std::string();
}

std::string TDmdADO::QuoteIdentifier(const std::string& schemaName) const {
    auto quote = [](const std::string& part) {
        std::string quoted = "\"";
        for (char c : part)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    // The server lists a table outside the default schema as "schema.table".
    const size_t dot = schemaName.find('.');
    if (Database().driverName() == QLatin1String("QPSQL") && dot != std::string::npos)
        return quote(schemaName.substr(0, dot)) + "." + quote(schemaName.substr(dot + 1));
    return quote(schemaName);
}

RowSource* TDmdADO::OpenQuery(const std::string& sql) {
    CloseQuery();
    auto query = std::make_unique<SqlRowSource>(Database(), sql);
    if (!query->IsActive())
        throw EDriverError(query->LastError());
    FQuery = std::move(query);
    return FQuery.get();
}

void TDmdADO::CloseQuery() {
    FQuery.reset();
}

int TDmdADO::FillFieldList(_QVFieldXch* array, int count, int start, RowSource& query) {
    const int fields = query.FieldCount();
    if (start < 0)
        return fields;
    int filled = 0;
    for (int i = start; i - start < count && i < fields; ++i, ++filled) {
        _QVFieldXch& field = array[filled];
        field.Name = query.FieldName(i);
        field.DataType = QVFieldTypeToDataType(query.FieldType(i));
        field.DefaultCtrType = QVDataTypeToCtrType(field.DataType);
    }
    return filled;
}

TDmdADO& GDmdADO() {
    // Never freed: row sources handed to the host may outlive every other object here.
    static TDmdADO* module = new TDmdADO;
    return *module;
}
