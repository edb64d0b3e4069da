#include "driver/DmdADO.h"

#include "driver/FrmDataLink.h"
#include "model/QVExchange.h"
#include "platform/ConnectionString.h"
#include "platform/IniFile.h"
#include "platform/InputFile.h"
#include "platform/LegacyText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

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

// A part of a PostgreSQL name that the plain "schema.table" form cannot carry: one with a dot,
// or one that would read as the quoted form.
bool NeedsQuotes(const std::string& part) {
    return part.find('.') != std::string::npos || (!part.empty() && part[0] == '"');
}

std::string QuotePart(const std::string& part) {
    std::string quoted = "\"";
    for (char c : part)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// How a PostgreSQL relation is listed and stored in reports: "table" in the public schema,
// "schema.table" elsewhere, and the SQL-quoted form where a part needs it, so that names with
// a dot stay unambiguous while plain names read as they always have.
std::string PgListedName(const std::string& schema, const std::string& table) {
    const bool inPublic = schema.empty() || schema == "public";
    if (!NeedsQuotes(table) && (inPublic || !NeedsQuotes(schema)))
        return inPublic ? table : schema + "." + table;
    return inPublic ? QuotePart(table) : QuotePart(schema) + "." + QuotePart(table);
}

// The parts of a listed PostgreSQL name: the quoted form read back, else the plain form split
// at its first dot.
std::vector<std::string> PgNameParts(const std::string& name) {
    if (name.empty() || name[0] != '"') {
        const size_t dot = name.find('.');
        if (dot == std::string::npos)
            return {name};
        return {name.substr(0, dot), name.substr(dot + 1)};
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < name.size() && name[pos] == '"') {
        std::string part;
        ++pos;
        for (;;) {
            if (pos >= name.size())
                return {name}; // not closed: not a quoted form
            if (name[pos] == '"') {
                if (pos + 1 < name.size() && name[pos + 1] == '"') {
                    part += '"';
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            part += name[pos++];
        }
        parts.push_back(std::move(part));
        if (pos == name.size() && parts.size() <= 2)
            return parts;
        if (pos >= name.size() || name[pos] != '.')
            break;
        ++pos;
    }
    return {name};
}

const char* const kReportBusy = "报表连接正在为另一个报表读取数据，请等它读完或停止后再试";
// How long a catalogue call waits for another program's write on the SQLite file.
const int kSqliteBusyMilliseconds = 5000;

// A connection to the database a connection string names; throws EDriverError when the string
// names no driver this process has. extraOptions go before the string's own.
QSqlDatabase AddConnection(const std::string& text, const QString& name, const QString& extraOptions) {
    const ::ConnectionString cs = ::ConnectionString::Parse(text);
    const QString driver = SqlText(cs.Get("Driver")).trimmed().toUpper();
    if (driver.isEmpty())
        throw EDriverError("连接字符串没有指定数据库驱动（Driver）");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw EDriverError("没有这种数据库驱动：" + cs.Get("Driver"));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    PinDriverLibrary();
    db.setDatabaseName(SqlText(cs.Get("Database")));
    db.setHostName(SqlText(cs.Get("Host")));
    if (cs.Has("Port"))
        db.setPort(SqlText(cs.Get("Port")).toInt());
    db.setUserName(SqlText(cs.Get("User ID")));
    db.setPassword(SqlText(cs.Get("Password")));
    QString options = cs.Has("Options") ? SqlText(cs.Get("Options")) : DefaultOptions(driver);
    if (!extraOptions.isEmpty())
        options = options.isEmpty() ? extraOptions : extraOptions + QLatin1Char(';') + options;
    db.setConnectOptions(options);
    return db;
}

// A connection to a server that could not be opened: the database's reason, the password never
// in it (a driver may repeat what it was given).
[[noreturn]] void ConnectFailed(const QSqlDatabase& db) {
    QString why = db.lastError().text().trimmed();
    if (!db.password().isEmpty())
        why.replace(db.password(), QStringLiteral("********"));
    throw EDriverError(FromSqlText(why.isEmpty() ? QStringLiteral("数据库没有给出原因") : why));
}

// An SQLite file in a place this process cannot write (a read-only mount, an archive folder):
// the file or its folder refuses writes.
bool InReadOnlyPlace(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    return access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0 ||
           access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0;
}

// The URI that opens an SQLite file read-only; immutable also without its locks and the shared
// memory of its write-ahead log, which a read-only place cannot hold.
QString ReadOnlyUri(const QString& path, bool immutable) {
    QString uri = QStringLiteral("file://");
    for (const QChar c : QFileInfo(path).absoluteFilePath()) {
        if (c == u'%')
            uri += QStringLiteral("%25");
        else if (c == u'?')
            uri += QStringLiteral("%3f");
        else if (c == u'#')
            uri += QStringLiteral("%23");
        else
            uri += c;
    }
    return uri + (immutable ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=ro"));
}

const QString kUriOption = QStringLiteral(";QSQLITE_OPEN_URI");

// Opens an SQLite connection on the file at path. In a read-only place it is opened read-only,
// and as an immutable file where even that cannot read it (no -shm can be made there), so the
// catalogue lists and previews; a write then fails with the database's message. True when the
// place is read-only. Throws EDriverError with the database's reason.
bool OpenSqlite(QSqlDatabase& db, const QString& path) {
    // SQLite opens its file blocking: a named pipe or a device there would hold the program for
    // ever. Checked by its path, never opened here: closing a descriptor of the file would drop
    // the locks SQLite holds on it for every connection of the process. A file that is not there
    // yet is made.
    std::string refused;
    if (!path.trimmed().isEmpty() && !InputFile::CheckUnopened(FromSqlText(path), refused))
        throw EDriverError(refused);
    QString options = db.connectOptions();
    if (options.endsWith(kUriOption))
        options.chop(kUriOption.size());
    db.setConnectOptions(options);
    db.setDatabaseName(path);
    if (!InReadOnlyPlace(path)) {
        if (!db.open())
            throw EDriverError(FromSqlText(db.lastError().text()));
        return false;
    }
    db.setConnectOptions(options + kUriOption);
    QString why;
    for (const bool immutable : {false, true}) {
        db.setDatabaseName(ReadOnlyUri(path, immutable));
        if (db.open()) {
            QSqlQuery probe(db);
            if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && probe.next())
                return true;
            why = probe.lastError().text();
            probe.finish();
            db.close();
        } else {
            why = db.lastError().text();
        }
    }
    throw EDriverError(FromSqlText(why));
}

// A connection for report SQL on the string, opened: on SQLite read-only, so that neither a
// load nor a test of the connection writes to (or makes) the file.
QSqlDatabase OpenReportConnection(const std::string& text, const QString& name) {
    const bool sqlite = SqlText(::ConnectionString::Parse(text).Get("Driver")).trimmed().toUpper() ==
                        QLatin1String("QSQLITE");
    QSqlDatabase db = AddConnection(text, name, sqlite ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    if (sqlite) {
        const QString path = db.databaseName();
        if (path.trimmed().isEmpty())
            throw EDriverError("没有指定数据库文件");
        OpenSqlite(db, path);
    } else if (!db.open()) {
        ConnectFailed(db);
    }
    return db;
}

} // namespace

ESqlFailure::ESqlFailure(const QSqlError& error)
    : EDriverError(FromSqlText(error.text().trimmed().isEmpty() ? QStringLiteral("数据库没有给出原因的错误")
                                                                : error.text().trimmed())),
      Code(error.nativeErrorCode()) {}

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
    : FConnectionName(QStringLiteral("QuilvaneI-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      FReportConnectionName(FConnectionName + QStringLiteral("-report")) {}

TDmdADO::~TDmdADO() {
    FQuery.reset();
    for (const QString& name : {FReportConnectionName, FConnectionName})
        // One a load gave up on is left to the call that still holds it.
        if (QSqlDatabase::contains(name) && !SqlRowSource::GivenUp(QSqlDatabase::database(name, false))) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
}

void TDmdADO::SetConnectionString(const std::string& text) {
    CloseQuery();
    FConnectionString = text;
    if (QSqlDatabase::contains(FConnectionName)) {
        QSqlDatabase::database(FConnectionName, false).close();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

bool TDmdADO::PromptDataLink(std::string& text, std::string& reportText, QWidget* parent) {
    return TFrmDataLink::Prompt(text, reportText, parent);
}

std::string CannotConnectMessage(const std::string& reason, bool reportConnection) {
    return std::string(reportConnection ? "不能连接到报表SQL的连接所指的数据库：" : "不能连接到数据库：") +
           reason + "\n请在“系统 → 初始化驱动程序”中检查数据库连接的设置";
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
        // SQLite: a catalogue call made while a report reads the same file waits for a writer
        // instead of failing at once.
        const bool sqlite =
            SqlText(::ConnectionString::Parse(FConnectionString).Get("Driver")).trimmed().toUpper() ==
            QLatin1String("QSQLITE");
        AddConnection(FConnectionString, FConnectionName,
                      sqlite ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMilliseconds)
                             : QString());
    }
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    if (db.isOpen())
        return;
    // An embedded database needs a file: SQLite would otherwise open a temporary one.
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    if (!sqlite) {
        if (!db.open())
            ConnectFailed(db);
        return;
    }
    const QString path = SqlText(::ConnectionString::Parse(FConnectionString).Get("Database"));
    if (path.trimmed().isEmpty())
        throw EDriverError("没有指定数据库文件");
    if (!OpenSqlite(db, path)) {
        // Write-ahead logging: the report connection's reads and the catalogue's writes do not
        // block each other. A file that cannot change its mode (read-only) keeps its own.
        QSqlQuery wal(db);
        if (wal.exec(QStringLiteral("PRAGMA journal_mode")) && wal.next() &&
            wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
}

void TDmdADO::CloseConnection() {
    if (!QSqlDatabase::contains(FConnectionName))
        return;
    // An SQLite catalogue stays open between calls: in write-ahead-log mode an idle connection
    // blocks no other program, and each new one would sync the folder on its first commit.
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    if (db.driverName() != QLatin1String("QSQLITE"))
        db.close();
}

QSqlDatabase TDmdADO::ReportDatabase(bool fresh) {
    if (FQuery && FQuery->Reading())
        throw EDriverError(kReportBusy);
    FQuery.reset();
    if (QSqlDatabase::contains(FReportConnectionName) &&
        SqlRowSource::GivenUp(QSqlDatabase::database(FReportConnectionName, false))) {
        // A call a load gave up on still holds it: the row source closes it once that call
        // returns, and the loads go on under another name.
        static int given = 0;
        FReportConnectionName = FConnectionName + QStringLiteral("-report-%1").arg(++given);
    }
    if (!fresh && QSqlDatabase::contains(FReportConnectionName)) {
        QSqlDatabase db = QSqlDatabase::database(FReportConnectionName, false);
        if (db.isOpen())
            return db;
    }
    // Each load on a connection of its own: nothing an earlier one left reaches it.
    if (QSqlDatabase::contains(FReportConnectionName)) {
        QSqlDatabase::database(FReportConnectionName, false).close();
        QSqlDatabase::removeDatabase(FReportConnectionName);
    }
    std::string text =
        IniFile(OptionIniPath()).ReadString(kIniSettingSection, kIniReportConnectionKey, std::string());
    const bool own = !text.empty();
    if (!own)
        text = FConnectionString;
    try {
        return OpenReportConnection(text, FReportConnectionName);
    } catch (const EDriverError& e) {
        throw EDriverError(CannotConnectMessage(e.what(), own));
    }
}

void TDmdADO::ProbeReportConnection(const std::string& text) {
    const QString name = QStringLiteral("QuilvaneI-probe-%1").arg(reinterpret_cast<quintptr>(&text), 0, 16);
    try {
        OpenReportConnection(text, name).close();
    } catch (const EDriverError&) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase TDmdADO::Database() const {
    return QSqlDatabase::database(FConnectionName, false);
}

QSqlQuery TDmdADO::Run(const QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> params) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (params.size() == 0) { // some servers prepare no definitions
        if (!query.exec(sql))
            throw ESqlFailure(query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        throw ESqlFailure(query.lastError());
    for (const QVariant& p : params)
        query.addBindValue(p);
    if (!query.exec())
        throw ESqlFailure(query.lastError());
    return query;
}

std::vector<TQVSchemaObject> TDmdADO::ListObjects(const QSqlDatabase& db) {
    const QString driver = db.driverName();
    std::vector<std::string> tables, views, system;
    if (driver == QLatin1String("QSQLITE")) {
        // Asked of the database itself: a locked or broken file is an error, not an empty list.
        QSqlQuery q =
            Run(db, QStringLiteral("SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view')"));
        while (q.next())
            (q.value(1).toString() == QLatin1String("view") ? views : tables)
                .push_back(FromSqlText(q.value(0).toString()));
        if (q.lastError().isValid())
            throw ESqlFailure(q.lastError());
        system.push_back("sqlite_master");
    } else if (driver == QLatin1String("QPSQL")) {
        QSqlQuery q =
            Run(db, QStringLiteral(
                        "SELECT c.relname, n.nspname, c.relkind FROM pg_catalog.pg_class c "
                        "LEFT JOIN pg_catalog.pg_namespace n ON c.relnamespace = n.oid "
                        "WHERE c.relkind IN ('r', 'v') AND n.nspname IS DISTINCT FROM 'information_schema'"));
        while (q.next()) {
            const std::string name = FromSqlText(q.value(0).toString());
            const bool view = q.value(2).toString() == QLatin1String("v");
            if (name.compare(0, 3, "pg_") == 0) {
                if (!view)
                    system.push_back(name);
                continue;
            }
            (view ? views : tables).push_back(PgListedName(FromSqlText(q.value(1).toString()), name));
        }
        if (q.lastError().isValid())
            throw ESqlFailure(q.lastError());
    } else {
        for (const QString& name : db.tables(QSql::Tables))
            tables.push_back(FromSqlText(name));
        for (const QString& name : db.tables(QSql::Views))
            views.push_back(FromSqlText(name));
        for (const QString& name : db.tables(QSql::SystemTables))
            system.push_back(FromSqlText(name));
    }
    std::vector<TQVSchemaObject> objects;
    const std::pair<std::vector<std::string>*, const char*> kinds[] = {
        {&tables, "TABLE"}, {&views, "VIEW"}, {&system, "SYSTEM TABLE"}};
    for (const auto& [names, kind] : kinds) {
        // Each kind by name, as a schema rowset is ordered; names sort as texts do here.
        std::sort(names->begin(), names->end(),
                  [](const std::string& a, const std::string& b) { return LegacyText::Compare(a, b) < 0; });
        for (std::string& name : *names)
            objects.push_back(TQVSchemaObject{std::move(name), kind});
    }
    return objects;
}

std::string TDmdADO::TableExists(const std::string& name, const QSqlDatabase& db) {
    const QString wanted = SqlText(name);
    const std::vector<TQVSchemaObject> objects = ListObjects(db);
    // The exact name first: a quoted form names one relation, whatever its letter case.
    for (const TQVSchemaObject& object : objects)
        if (object.Name == name)
            return object.Name;
    for (const TQVSchemaObject& object : objects)
        if (SqlText(object.Name).compare(wanted, Qt::CaseInsensitive) == 0)
            return object.Name;
    return std::string();
}

std::string TDmdADO::QuoteIdentifier(const std::string& schemaName, const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QPSQL"))
        return QuotePart(schemaName);
    std::string quoted;
    for (const std::string& part : PgNameParts(schemaName))
        quoted += (quoted.empty() ? "" : ".") + QuotePart(part);
    return quoted;
}

RowSource* TDmdADO::OpenQuery(const std::string& sql, bool freeSql) {
    const QSqlDatabase db = ReportDatabase(false);
    const IniFile ini(OptionIniPath());
    SqlReadOptions options;
    options.maxRows = ReadPositiveSetting(ini, QVLimits::MaxRowsPerLoadKey, QVLimits::DefaultMaxRowsPerLoad);
    options.timeoutSeconds = static_cast<int>(std::min<long long>(
        ReadPositiveSetting(ini, QVLimits::StatementTimeoutKey, QVLimits::DefaultStatementTimeoutSeconds),
        INT_MAX / 1000));
    options.maxBytes =
        ReadPositiveSetting(ini, QVLimits::MaxBytesPerLoadKey, QVLimits::DefaultMaxBytesPerLoad);
    options.refusePrivilegedLogin = freeSql;
    // Report SQL shares no login with the catalogue: on it, the text could end the catalogue's
    // sessions or read what only the catalogue may. Asked of the catalogue's own server.
    options.catalogueLogin = [this](std::string& login, std::string& why) {
        login.clear();
        try {
            OpenConnection();
            if (Database().driverName() == QLatin1String("QSQLITE"))
                return true; // no logins
            QSqlQuery q = Run(QStringLiteral("SELECT SESSION_USER"));
            if (!q.next())
                throw ESqlFailure(q.lastError());
            login = FromSqlText(q.value(0).toString());
            return true;
        } catch (const EDriverError& e) {
            why = e.what();
            return false;
        }
    };
    options.resetSession = true;
    // A PostgreSQL session ends with its load: what the text's calls left in the server's memory
    // goes with it; the next load opens a new one.
    options.closeSession = true;
    auto query = std::make_unique<SqlRowSource>(db, sql, std::vector<Variant>{}, options);
    // While the database prepares the text (on SQLite in a process of its own, up to the time
    // limit) the windows keep painting; no user input reaches them until the query is held.
    query->SetWaitHandler([] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    const bool active = query->IsActive();
    query->SetWaitHandler(nullptr);
    if (!active)
        throw EDriverError(query->LastError());
    FQuery = std::move(query);
    return FQuery.get();
}

void TDmdADO::CloseQuery() {
    // A reader inside its load (it answers events while it waits) keeps its rows; it ends them
    // itself, and the next query replaces them.
    if (FQuery && FQuery->Reading())
        return;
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
