#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTime>
#include <QVariant>

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const char* const kNotOpen = "数据库连接没有打开";
const char* const kNotReadOnly = "数据源只能是读取数据的查询";
const char* const kOneStatement = "数据源只能是一条查询语句";
const char* const kOnlyOneSelect = "此数据库只接受一条SELECT（或WITH … SELECT）查询语句";
const char* const kNoReadGuard = "数据库不支持事务，无法保证查询只读，查询被拒绝";
const char* const kNoRow = "数据源没有当前记录";
const char* const kBadColumn = "字段超出边界";

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The statement SQLite runs for a query of its driver, or null for other drivers.
sqlite3_stmt* SqliteStatement(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    if (!result)
        return nullptr;
    const QVariant handle = result->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

Variant IntegerVariant(long long v) {
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(v));
    // No 64-bit integer type code: wider numbers travel as doubles.
    return Variant(static_cast<double>(v));
}

bool ToDateTime(const QDate& date, const QTime& time, TDateTime& out) {
    if (!date.isValid() && !time.isValid())
        return false;
    DateParts parts;
    if (date.isValid()) {
        parts.year = date.year();
        parts.month = date.month();
        parts.day = date.day();
    }
    if (time.isValid()) {
        parts.hour = time.hour();
        parts.minute = time.minute();
        parts.second = time.second();
        parts.msec = time.msec();
    }
    try {
        out = EncodeDateTime(parts);
        return true;
    } catch (const EVariantError&) {
        return false; // outside the years dates can hold
    }
}

// Reads n digits at text[pos]; false when any is not a digit.
bool Digits(const QString& text, qsizetype pos, int n, int& out) {
    if (pos + n > text.size())
        return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

// "hh:mm[:ss[.fff...]]" from pos to the end of the text.
bool ParseTimePart(const QString& text, qsizetype pos, QTime& out) {
    int h, m, sec = 0, ms = 0;
    if (!Digits(text, pos, 2, h) || pos + 2 >= text.size() || text.at(pos + 2) != u':' ||
        !Digits(text, pos + 3, 2, m))
        return false;
    pos += 5;
    if (pos < text.size()) {
        if (text.at(pos) != u':' || !Digits(text, pos + 1, 2, sec))
            return false;
        pos += 3;
        if (pos < text.size()) {
            if (text.at(pos) != u'.' || pos + 1 >= text.size())
                return false;
            // Milliseconds from the first three fraction digits; further digits are dropped.
            int scale = 100;
            for (++pos; pos < text.size(); ++pos) {
                const char16_t c = text.at(pos).unicode();
                if (c < u'0' || c > u'9')
                    return false;
                ms += (c - u'0') * scale;
                scale /= 10;
            }
        }
    }
    out = QTime(h, m, sec, ms);
    return out.isValid();
}

// Date texts as databases write them: "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]" (or with
// "T"), "hh:mm[:ss]"; other forms go through the ISO reader and the locale profile's own forms.
bool ParseDateText(const QString& raw, TDateTime& out) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    int y, mo, dd;
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-' && Digits(text, 0, 4, y) &&
        Digits(text, 5, 2, mo) && Digits(text, 8, 2, dd)) {
        const QDate date(y, mo, dd);
        if (!date.isValid())
            return false;
        if (text.size() == 10)
            return ToDateTime(date, QTime(), out);
        QTime time;
        if ((text.at(10) == u' ' || text.at(10) == u'T') && ParseTimePart(text, 11, time))
            return ToDateTime(date, time, out);
    } else if (text.size() >= 5 && text.at(2) == u':') {
        QTime time;
        if (ParseTimePart(text, 0, time))
            return ToDateTime(QDate(), time, out);
    }
    // Offsets and other ISO forms: the wall-clock time as written.
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid())
        return ToDateTime(dt.date(), dt.time(), out);
    return TryStrToDateTime(Utf8(text), out);
}

// A parameter as the driver binds it. SQLite keeps dates as text in the stored form, so a date
// compares with what is stored; other servers take a date-time.
QVariant BindValue(const Variant& p, bool sqlite) {
    switch (p.type()) {
    case varEmpty:
    case varNull:
    case varExpError:
    case varExpPending:
        return QVariant(QMetaType(QMetaType::QString));
    case varBoolean:
        return QVariant(p.asBool());
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        return QVariant(p.asInt());
    case varSingle:
    case varDouble:
    case varCurrency:
        return QVariant(p.asDouble());
    case varDate: {
        QDateTime dt;
        try {
            const DateParts parts = DecodeDateTime(p.asDate());
            dt = QDateTime(QDate(parts.year, parts.month, parts.day),
                           QTime(parts.hour, parts.minute, parts.second, parts.msec));
        } catch (const EVariantError&) {
            return QVariant(QMetaType(QMetaType::QDateTime)); // outside the years dates can hold
        }
        if (!sqlite)
            return QVariant(dt);
        // The stored form: the time left out at midnight.
        return QVariant(dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                                 : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    case varByteArray: {
        const std::vector<uint8_t>& b = p.bytes();
        return QVariant(
            QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
    default: {
        const std::string text = p.asString();
        return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    }
}

// Whether a text holds at most one statement: no ";" outside quotes and comments is followed by
// anything but blanks and comments. Servers that run a prepared text's further statements at
// once (a "COMMIT" among them would end any guard) must never see a second one.
bool IsOneStatement(const std::string& sql) {
    bool ended = false;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string::npos ? sql.size() : end + 1;
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? sql.size() : end + 2;
            continue;
        }
        if (static_cast<unsigned char>(c) <= ' ') {
            ++i;
            continue;
        }
        if (ended)
            return false;
        if (c == ';') {
            ended = true;
            ++i;
        } else if (c == '\'' || c == '"' || c == '`') {
            // Quotes end at the next unescaped quote; a doubled quote stays inside.
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == '\\' && c == '\'' && j + 1 < sql.size()) {
                    j += 2; // a backslash escape, where the server takes one
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == '$') {
            // A dollar quote: $tag$ ... $tag$.
            size_t j = i + 1;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            if (j < sql.size() && sql[j] == '$') {
                const std::string tag = sql.substr(i, j - i + 1);
                const size_t end = sql.find(tag, j + 1);
                i = end == std::string::npos ? sql.size() : end + tag.size();
            } else {
                i = j;
            }
        } else {
            ++i;
        }
    }
    return true;
}

bool IsDateType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
}

} // namespace

struct SqlRowSource::Impl {
    QSqlQuery query;
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    int recordCount = -1;
    bool active = false;
    bool started = false;
    bool onRow = false;
    bool rollback = false; // a transaction that only guards the read, undone at the end
    std::string error;

    QSqlDatabase db;

    explicit Impl(const QSqlDatabase& connection) : query(connection), db(connection) {}

    void Fail(const std::string& message) {
        error = message;
        active = false;
    }
    void FailFromQuery() { Fail(Utf8(query.lastError().text())); }
};

SqlRowSource::SqlRowSource(const QSqlDatabase& db, const std::string& sql, const std::vector<Variant>& params)
    : d(std::make_unique<Impl>(db)) {
    if (!db.isOpen()) {
        d->Fail(kNotOpen);
        return;
    }
    // Every statement runs read-only. SQLite knows before running whether a statement writes.
    // Other servers get one statement only, checked before the server sees it, since some run
    // part of a text already when they prepare it (a second statement after ";"); it runs in a
    // transaction that is rolled back, read-only on PostgreSQL. Where nothing enforces read-only
    // only one SELECT is accepted.
    const QString driver = db.driverName();
    const bool sqlite = driver == QLatin1String("QSQLITE");
    const bool postgres = driver == QLatin1String("QPSQL");
    d->query.setForwardOnly(true);
    if (!sqlite && !IsOneStatement(sql)) {
        d->Fail(kOneStatement);
        return;
    }
    if (!sqlite && !postgres && !IsSingleSelect(sql)) {
        d->Fail(kOnlyOneSelect);
        return;
    }
    if (!sqlite) {
        if (!db.driver()->hasFeature(QSqlDriver::Transactions) || !d->db.transaction()) {
            d->Fail(kNoReadGuard);
            return;
        }
        d->rollback = true;
        if (postgres) {
            // Not everything is undone by the rollback (sequences are not): never run the
            // statement without the read-only guard.
            QSqlQuery readOnly(db);
            if (!readOnly.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
                d->Fail(Utf8(readOnly.lastError().text()));
                return;
            }
        }
    }
    if (!d->query.prepare(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())))) {
        d->FailFromQuery();
        return;
    }
    sqlite3_stmt* stmt = sqlite ? SqliteStatement(d->query) : nullptr;
    if (stmt && !sqlite3_stmt_readonly(stmt)) {
        d->Fail(kNotReadOnly);
        return;
    }
    for (const Variant& p : params)
        d->query.addBindValue(BindValue(p, sqlite));
    if (!d->query.exec()) {
        d->FailFromQuery();
        return;
    }
    const QSqlRecord record = d->query.record();
    const int n = record.count();
    d->names.reserve(static_cast<size_t>(n));
    d->types.reserve(static_cast<size_t>(n));
    stmt = SqliteStatement(d->query);
    for (int i = 0; i < n; ++i) {
        d->names.push_back(Utf8(record.fieldName(i)));
        if (stmt) {
            const char* declared = sqlite3_column_decltype(stmt, i);
            d->types.push_back(FieldTypeFromDeclaredType(declared ? declared : ""));
        } else {
            d->types.push_back(FieldTypeFromMetaType(record.field(i).metaType().id()));
        }
    }
    if (db.driver()->hasFeature(QSqlDriver::QuerySize))
        d->recordCount = d->query.size();
    d->active = true;
}

namespace {

// The words of a statement outside its literals, quoted names and comments, upper-cased; false
// when a literal, a quoted name or a comment is left open, or when anything but blanks and
// semicolons follows a semicolon.
bool StatementWords(std::string_view sql, std::vector<std::string>& words) {
    const size_t n = sql.size();
    bool ended = false; // a ";" was met
    size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == ';') {
            ended = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string_view::npos)
                return false;
            i = close + 2;
            continue;
        }
        if (ended)
            return false;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char quote = c == '[' ? ']' : c;
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (sql[i] == quote) {
                    if (i + 1 < n && sql[i + 1] == quote && quote != ']') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string word;
            while (i < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$'))
                word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
            words.push_back(std::move(word));
            continue;
        }
        ++i;
    }
    return true;
}

} // namespace

bool SqlRowSource::IsSingleSelect(std::string_view sql) {
    std::vector<std::string> words;
    if (!StatementWords(sql, words) || words.empty())
        return false;
    if (words.front() != "SELECT" && words.front() != "WITH")
        return false;
    // Words that change data, schema, rights, sessions or files anywhere in the statement: a
    // data-changing part of a WITH, SELECT ... INTO, row locks (FOR UPDATE, LOCK IN SHARE MODE).
    static const char* const kWriters[] = {
        "INSERT",  "UPDATE", "DELETE",  "MERGE",   "UPSERT",   "CREATE",   "DROP",     "ALTER", "TRUNCATE",
        "RENAME",  "GRANT",  "REVOKE",  "INTO",    "CALL",     "EXEC",     "EXECUTE",  "COPY",  "LOCK",
        "SET",     "PRAGMA", "ATTACH",  "DETACH",  "VACUUM",   "COMMIT",   "ROLLBACK", "BEGIN", "SAVEPOINT",
        "RELEASE", "LOAD",   "HANDLER", "OUTFILE", "DUMPFILE", "SHUTDOWN", "KILL"};
    for (const std::string& word : words)
        for (const char* writer : kWriters)
            if (word == writer)
                return false;
    return true;
}

SqlRowSource::~SqlRowSource() {
    if (d->rollback) {
        d->query.finish();
        d->db.rollback();
    }
}

bool SqlRowSource::IsActive() const {
    return d->active;
}

int SqlRowSource::FieldCount() const {
    return static_cast<int>(d->names.size());
}

std::string SqlRowSource::FieldName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d->names.size())
        return std::string();
    return d->names[static_cast<size_t>(index)];
}

TFieldType SqlRowSource::FieldType(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d->types.size())
        return ftUnknown;
    return d->types[static_cast<size_t>(index)];
}

int SqlRowSource::RecordCount() const {
    return d->recordCount;
}

bool SqlRowSource::First() {
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    if (d->started) {
        // Forward only: the first row is behind us unless we never left it.
        if (d->query.at() == 0)
            return true;
        d->error = "数据源只能向前读取";
        return false;
    }
    d->started = true;
    return Next();
}

bool SqlRowSource::Next() {
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    d->started = true;
    d->onRow = d->query.next();
    if (!d->onRow && d->query.lastError().isValid()) {
        d->FailFromQuery();
        return false;
    }
    return true;
}

bool SqlRowSource::Eof() const {
    return !d->onRow;
}

bool SqlRowSource::Value(int index, Variant& out) {
    if (!d->onRow) {
        d->error = kNoRow;
        return false;
    }
    if (index < 0 || static_cast<size_t>(index) >= d->types.size()) {
        d->error = kBadColumn;
        return false;
    }
    out = ToVariant(d->query.value(index), d->types[static_cast<size_t>(index)]);
    return true;
}

std::string SqlRowSource::LastError() const {
    return d->error;
}

TFieldType SqlRowSource::FieldTypeFromDeclaredType(std::string_view declared) {
    std::string upper(declared);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&upper](const char* part) { return upper.find(part) != std::string::npos; };
    if (has("INT"))
        return ftInteger;
    if (has("BOOL"))
        return ftBoolean;
    if (has("DATE") || has("TIME"))
        return ftDateTime;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC"))
        return ftFloat;
    if (has("BLOB"))
        return ftBlob;
    return ftString;
}

TFieldType SqlRowSource::FieldTypeFromMetaType(int id) {
    switch (id) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
        return ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return ftLargeint;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftString;
    }
}

Variant SqlRowSource::ToVariant(const QVariant& value, TFieldType type) {
    if (!value.isValid() || value.isNull())
        return Variant::null();
    Variant v;
    switch (value.typeId()) {
    case QMetaType::Bool:
        v = Variant(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        v = Variant(value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::LongLong:
    case QMetaType::Long:
        v = IntegerVariant(value.toLongLong());
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // PostgreSQL's driver hands non-negative bigints over as unsigned: small ones are
        // integers like their negative neighbours.
        const unsigned long long u = value.toULongLong();
        v = u <= static_cast<unsigned long long>(std::numeric_limits<int>::max())
                ? Variant(static_cast<int>(u))
                : Variant(static_cast<double>(u));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        v = Variant(value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        v = Variant::fromBytes(std::vector<uint8_t>(b.begin(), b.end()));
        break;
    }
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        TDateTime dt;
        if (value.typeId() == QMetaType::QDate ? ToDateTime(value.toDate(), QTime(), dt)
            : value.typeId() == QMetaType::QTime
                ? ToDateTime(QDate(), value.toTime(), dt)
                : ToDateTime(value.toDateTime().date(), value.toDateTime().time(), dt))
            return Variant(dt);
        return Variant(Utf8(value.toString()));
    }
    default:
        v = Variant(Utf8(value.toString()));
        break;
    }

    if (type == ftBoolean) {
        if (v.isNumeric())
            return Variant(v.asDouble() != 0.0);
        if (v.isText()) {
            const QString t = value.toString().trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return Variant(false);
        }
    } else if (IsDateType(type) && v.isText()) {
        TDateTime dt;
        if (ParseDateText(value.toString(), dt))
            return Variant(dt);
    }
    return v;
}
