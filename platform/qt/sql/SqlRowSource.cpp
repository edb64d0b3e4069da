/*
 * Builds the report SQL row source on a Qt database connection. The constructor picks a reader by
 * driver name, and every later call goes through the shared SqlRowSource::Impl, whose Settle runs
 * before any column or state is read. Next drives each fetch through Tick and the deadline, and
 * ends the statement past the last row, past the row limit or on a failure. The static checks
 * (CheckSelect, CheckPgLogin, CheckPgResolved) judge a text and a login before anything runs.
 * Conversion helpers carry values both ways: BindValue for parameters sent, ToVariant with the
 * date and boolean readers for cells received.
 */
#include "platform/SqlRowSource.h"

#include "platform/qt/sql/SqlReader.h"

#include "platform/DateTime.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/qt/sql/PgResolved.h"
#include "platform/qt/sql/PgTreeCheck.h"
#include "platform/qt/sql/SqlChecks.h"
#include "platform/qt/sql/SqlLexerWords.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>
#include <QVariant>

#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace SqlReading {

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The length of a text in UTF-8, without converting it.
std::int64_t Utf8Bytes(const QString& text) {
    // Counts as UTF-8 would encode each UTF-16 unit, so "aé中" gives 1 + 2 + 3 = 6 bytes, and a
    // character outside the BMP gives 2 + 2 = 4.
    std::int64_t bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is one four-byte character: two bytes for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

Variant IntegerVariant(long long v) {
    // Values that fit an int stay exact integers; 3000000000 becomes the double 3e9, which is
    // still exact, since doubles hold every integer up to 2^53.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(v));
    // No 64-bit integer type code: wider numbers travel as doubles.
    return Variant(static_cast<double>(v));
}

QVariant BindValue(const Variant& p, bool sqlite) {
    switch (p.type()) {
    case varEmpty:
    case varNull:
    case varExpError:
    case varExpPending:
        // Empty, null and unfinished or failed expression values all bind as a typed null, so the
        // driver sends SQL NULL rather than an empty string.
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
            // DecodeDateTime throws for values outside the years it can hold; such a parameter
            // binds as a null date-time instead of failing the load.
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
    // Every remaining kind binds as its text, decoded from UTF-8.
    default: {
        const std::string text = p.asString();
        return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    }
}

bool IsDateType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
}

std::string TimeoutMessage(int seconds) {
    return "查询运行超过了" + std::to_string(seconds) +
           "秒的上限（Option.ini中的StatementTimeoutSeconds），已停止";
}

bool StartDetached(std::function<void()> job) {
    // The test hook is checked first, so tests can take the path where no thread can be started.
    if (SqlRowSource::RefuseThreadForTests && SqlRowSource::RefuseThreadForTests())
        return false;
    try {
        // std::thread throws std::system_error when the system cannot create a thread; once
        // detached, nothing joins it, so job must own everything it uses.
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string HeldCallsRefusal(int held) {
    // A count below QVLimits::MaxGivenUpCalls gives no refusal; at or above it, the message names
    // both the count and the limit.
    if (held < QVLimits::MaxGivenUpCalls)
        return {};
    return "数据库服务器上还有" + std::to_string(held) + "个已放弃的调用仍在运行（同时最多" +
           std::to_string(QVLimits::MaxGivenUpCalls) + "个），读取被拒绝";
}

std::string PlaceholderRefusal(std::string_view sql, bool standardStrings, std::size_t parameters) {
    std::vector<SqlLexer::Token> tokens;
    // A text that does not lex under this reading gets no placeholder message here: CheckSelect's
    // tokenizing reports that reason itself.
    if (!SqlLexer::Tokenize(sql, SqlLexer::PgReading(standardStrings), tokens).empty())
        return {}; // the check names why it does not lex
    std::size_t marks = 0;
    const SqlLexer::Token* first = nullptr;
    // Counts every Question token and keeps the first one, whose neighbours decide which message
    // applies.
    for (const SqlLexer::Token& t : tokens)
        if (t.kind == SqlLexer::Token::Question && !marks++)
            first = &t;
    if (marks == parameters)
        return {};
    // The operator the server's lexer makes of the "?" and the operator characters around it.
    auto sign = [](char c) { return c != '\0' && std::strchr("~!@#^&|`?+-*/%<>=", c) != nullptr; };
    // Widens from the first "?" over adjacent operator characters, as the server's lexer would
    // join them: in "a ?| b" the span is "?|", 2 bytes long.
    std::size_t from = first->begin, to = first->end;
    while (from > 0 && sign(sql[from - 1]))
        --from;
    while (to < sql.size() && sign(sql[to]))
        ++to;
    // A span longer than the "?" itself is an operator, and with no parameters given any "?" is
    // one; both cases name the operator. Otherwise, as in "x = ? AND y = ?" with one parameter
    // (blanks around the first "?", span 1), the message gives the two counts.
    if (parameters == 0 || to - from > 1)
        return SqlLexer::Where(sql, from) + "用到了运算符" + std::string(sql.substr(from, to - from)) +
               "：报表SQL中的“?”是参数标记（给出的参数是" + std::to_string(parameters) +
               "个），不能使用含有“?”的运算符（如jsonb的?、?|、?&），查询被拒绝";
    return "数据源的SQL中有" + std::to_string(marks) + "个“?”：“?”是参数标记，而给出的参数是" +
           std::to_string(parameters) + "个，查询被拒绝";
}

} // namespace SqlReading

using namespace SqlReading;

namespace {

const char* const kNoRow = "数据源没有当前记录";
const char* const kBadColumn = "字段超出边界";

bool ToDateTime(const QDate& date, const QTime& time, TDateTime& out) {
    // False only when neither part is valid; a lone date or a lone time is encoded with the other
    // fields as DateParts starts them.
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
    // The length check comes before any at() call, so a short text fails instead of being read
    // past its end.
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
    // Example "12:34:56.7891": h 12, m 34, sec 56, and ms = 7*100 + 8*10 + 9*1 + 1*0 = 789. scale
    // falls to 0 after three digits, so later digits add nothing but must still be digits.
    int h, m, sec = 0, ms = 0;
    // The pos + 2 bound is checked before reading the colon; fewer than five characters fail here.
    if (!Digits(text, pos, 2, h) || pos + 2 >= text.size() || text.at(pos + 2) != u':' ||
        !Digits(text, pos + 3, 2, m))
        return false;
    pos += 5;
    if (pos < text.size()) {
        if (text.at(pos) != u':' || !Digits(text, pos + 1, 2, sec))
            return false;
        pos += 3;
        if (pos < text.size()) {
            // A dot must be followed by at least one digit, so "12:34:56." is refused.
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
    // QTime rejects out-of-range parts such as 25:00 or 12:60, so those fail here rather than
    // wrapping.
    return out.isValid();
}

// Date texts as databases write them: "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]" (or with
// "T"), "hh:mm[:ss]"; other forms go through the ISO reader and the locale profile's own forms.
bool ParseDateText(const QString& raw, TDateTime& out) {
    // Tries the fixed forms first, then Qt's ISO reader, then the locale profile's reader; the
    // first that accepts wins.
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    int y, mo, dd;
    // Fixed positions: dashes at 4 and 7 and digits around them. A text in this shape with an
    // impossible day, such as month 13, is refused at once and never reaches the other readers.
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-' && Digits(text, 0, 4, y) &&
        Digits(text, 5, 2, mo) && Digits(text, 8, 2, dd)) {
        const QDate date(y, mo, dd);
        if (!date.isValid())
            return false;
        if (text.size() == 10)
            return ToDateTime(date, QTime(), out);
        QTime time;
        // A character other than a blank or "T" at index 10, or a bad time part, falls through to
        // the ISO and locale readers below.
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

const char* const kSameLogin = "报表SQL需要只读的报表登录：请在“系统 → "
                               "初始化驱动程序”的“报表SQL的连接”中设置（Option.ini的[Setting]"
                               "中的ReportConnectionString，见docs/report-sql.md）";
const char* const kNoTempFileLimit = "数据源的SQL被拒绝：报表的登录名没有临时文件的上限（temp_file_limit为-"
                                     "1），报表SQL的排序可能写满数据库服务器的"
                                     "磁盘。请管理员为它设置上限（见docs/report-sql.md），例如：ALTER ROLE ";
const char* const kNoCatalogueLogin = "无法确认报表连接与报表目录的登录名不同：";
const char* const kPrivileged =
    "数据源的SQL被拒绝：连接数据库的登录名是超级用户，或能读写服务器文件、运行服务器程序、复制数据（REPLICATI"
    "O"
    "N）或结束其他会话（pg_signal_backend），不能运行报表中写的SQL。"
    "请在“系统 → 初始化驱动程序”的“报表SQL的连接”中为报表指定一个只能读取数据的登录名"
    "（Option.ini的[Setting]中的ReportConnectionString）";

std::string RowLimitMessage(std::int64_t rows) {
    return "数据源的记录超过了" + std::to_string(rows) +
           "条的上限（Option.ini中的MaxRowsPerLoad），读取已停止";
}

} // namespace

SqlRowSource::SqlRowSource(const QSqlDatabase& db, const std::string& sql, const std::vector<Variant>& params,
                           const SqlReadOptions& options) {
    // A closed connection is checked first, whatever its driver; any driver other than SQLite,
    // PostgreSQL or ODBC goes through the generic Qt reader.
    const QString driver = db.driverName();
    if (!db.isOpen())
        d = NotOpenReader(db, options);
    else if (driver == QLatin1String("QSQLITE"))
        d = OpenSqliteReader(db, sql, params, options);
    else if (driver == QLatin1String("QPSQL"))
        d = OpenPgReader(db, sql, params, options);
    else if (driver == QLatin1String("QODBC"))
        d = OpenOdbcReader(db, sql, params, options);
    else
        d = OpenQtReader(db, sql, params, options);
    // A reader that failed to open is finished here, so the connection keeps nothing of the
    // statement. Finish tolerates being called again later by Close or Next.
    if (!d->active)
        d->Finish();
}

bool SqlRowSource::GivenUp(const QSqlDatabase& db) {
    return OdbcGivenUp(db);
}

SqlServerKind SqlRowSource::ServerKind(std::string_view dbmsName) {
    // What psqlODBC answers for SQL_DBMS_NAME, whatever the server's version.
    std::string name(dbmsName);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "postgresql" ? SqlServerKind::PostgreSql : SqlServerKind::Other;
}

std::string SqlRowSource::PgAnalysisStatement(std::string_view sql, bool standardStrings) {
    std::vector<SqlLexer::Token> tokens;
    std::string analysis;
    // Empty when the text does not lex or the tree check refuses it; only a text that passes both
    // has an analysis to build statements from.
    if (!SqlLexer::Tokenize(sql, SqlLexer::PgReading(standardStrings), tokens).empty() ||
        !PgTree::Check(sql, tokens, standardStrings, &analysis).empty())
        return {};
    // Takes the element at index 1 of the statement list built for a one-second limit.
    return PgResolved::Statements(analysis, 1)[1];
}

std::string SqlRowSource::CheckPgFunctions(std::string_view sql, bool standardStrings) {
    std::vector<SqlLexer::Token> tokens;
    std::string why = SqlLexer::Tokenize(sql, SqlLexer::PgReading(standardStrings), tokens);
    // A lexing failure is reported in preference to the tree check, which only ever sees tokens
    // that lexed.
    return why.empty() ? PgTree::Check(sql, tokens, standardStrings) : why;
}

namespace SqlReading {

std::string CheckPgResolved(const SqlRowSource::PgAsk& ask, std::string_view sql, bool standardStrings,
                            int timeoutSeconds) {
    std::vector<SqlLexer::Token> tokens;
    // Lexing, then the tree check, then the server: each step runs only when the one before it
    // found nothing.
    if (std::string why = SqlLexer::Tokenize(sql, SqlLexer::PgReading(standardStrings), tokens); !why.empty())
        return why;
    std::string analysis;
    if (std::string why = PgTree::Check(sql, tokens, standardStrings, &analysis); !why.empty())
        return why;
    std::vector<std::vector<std::string>> rows;
    std::string why;
    // READ WRITE: a login whose transactions are read-only by default could not make the view.
    if (!ask("BEGIN READ WRITE", rows, why))
        return kDatabaseRefused + why;
    bool asked = true;
    // Stops at the first statement the server refuses; rows keeps what the last ask left, and that
    // is what Judge reads.
    for (const std::string& statement : PgResolved::Statements(analysis, timeoutSeconds))
        if (!(asked = ask(statement, rows, why)))
            break;
    std::string ignored;
    std::vector<std::vector<std::string>> none;
    // ROLLBACK is always sent, even after a refusal, so the transaction never outlives the check.
    // Its error goes into why only when every statement passed, so an earlier refusal's message is
    // not overwritten.
    const bool ended = ask("ROLLBACK", none, asked ? why : ignored);
    if (!asked || !ended) {
        // The server's message alone: the lines it adds show the program's statement, not the text.
        why = why.substr(0, why.find("\nLINE "));
        return kDatabaseRefused + why.substr(0, why.find("\n"));
    }
    return PgResolved::Judge(rows);
}

} // namespace SqlReading

std::string SqlRowSource::MissingSqliteFunctions() {
    return SqlReading::MissingListedFunctions();
}

std::string SqlRowSource::CheckSelect(std::string_view sql, SqlServerKind server,
                                      const PgServerFacts* facts) {
    using SqlLexer::TextReading;
    std::vector<TextReading> readings;
    if (server == SqlServerKind::PostgreSql) {
        // As the session's standard_conforming_strings reads it, which the driver follows too
        // (it reads the setting the server reports); without a session, on and off where it could
        // matter. Either through the driver, held to where the driver reads as the server does.
        if (facts) {
            readings.push_back(SqlLexer::PgReading(facts->standardStrings));
        } else {
            // With no session facts, the reading with the setting on is always tried; the one with
            // it off is added only when the text holds a backslash.
            readings.push_back(SqlLexer::PgReading(true));
            if (sql.find('\\') != std::string_view::npos)
                readings.push_back(SqlLexer::PgReading(false));
        }
        // Every PostgreSQL reading also refuses what psqlODBC would read differently from the
        // server.
        for (TextReading& reading : readings)
            reading.odbc = true;
    } else {
        // Each way of reading that the text gives a chance to differ; a reading without its sign
        // in the text reads as any other, so only those are combined.
        bool TextReading::*const choices[] = {&TextReading::backslashes,   &TextReading::brackets,
                                              &TextReading::backticks,     &TextReading::dollars,
                                              &TextReading::nested,        &TextReading::crEndsComment,
                                              &TextReading::dashNeedsBlank};
        const bool present[] = {
            sql.find('\\') != std::string_view::npos, sql.find('[') != std::string_view::npos,
            sql.find('`') != std::string_view::npos,  sql.find('$') != std::string_view::npos,
            sql.find("/*") != std::string_view::npos, sql.find('\r') != std::string_view::npos,
            sql.find("--") != std::string_view::npos};
        std::vector<bool TextReading::*> varied;
        for (size_t k = 0; k < std::size(choices); ++k)
            if (present[k])
                varied.push_back(choices[k]);
        // Every on/off combination of the present flags becomes one reading: a text with "[" and
        // "--" gives 2 flags, 4 readings; all seven flags give 128.
        for (unsigned mask = 0; mask < (1u << varied.size()); ++mask) {
            TextReading reading;
            for (size_t k = 0; k < varied.size(); ++k)
                reading.*varied[k] = (mask >> k) & 1;
            readings.push_back(reading);
        }
    }
    for (const TextReading& reading : readings) {
        std::vector<SqlLexer::Token> tokens;
        std::string why = SqlLexer::Tokenize(sql, reading, tokens);
        if (why.empty())
            why = !reading.postgres ? SqlLexer::CheckStatement(tokens)
                                    : PgTree::Check(sql, tokens, !reading.backslashes);
        // The first reading that fails to lex or is refused decides the answer; the text passes
        // only when every reading passes.
        if (!why.empty())
            return why;
    }
    return {};
}

std::string SqlRowSource::PgParsedText(std::string_view sql, bool standardStrings) {
    return SqlLexer::PgParsedText(sql, standardStrings);
}

std::string SqlRowSource::CheckPgLogin(const PgAsk& ask, const SqlReadOptions& options) {
    // Every name is pg_catalog's, the operators too: a database owner can put a schema of its own
    // (a pg_roles view, an = operator) ahead of pg_catalog, and the pinned path alone would not
    // cover a caller whose path lists pg_catalog late on purpose.
    const char* const kQuery =
        "SELECT pg_catalog.count(*), SESSION_USER, pg_catalog.current_setting('temp_file_limit') "
        "FROM pg_catalog.pg_roles r "
        "WHERE (r.rolsuper OR r.rolreplication OR r.rolname OPERATOR(pg_catalog.=) ANY ("
        "ARRAY['pg_execute_server_program', 'pg_write_server_files', 'pg_read_server_files', "
        "'pg_signal_backend']"
        "::pg_catalog.name[])) "
        "AND (pg_catalog.pg_has_role(SESSION_USER, r.oid, 'MEMBER') "
        "OR pg_catalog.pg_has_role(CURRENT_USER, r.oid, 'MEMBER'))";
    std::vector<std::vector<std::string>> rows;
    std::string why;
    // READ ONLY, so nothing in the check can write even if a statement is unexpected.
    if (!ask("BEGIN READ ONLY", rows, why))
        return std::string(kDatabaseRefused) + why;
    // SET LOCAL ends with the transaction: the report's SQL keeps the login's own search path.
    const bool asked =
        ask("SET LOCAL search_path TO pg_catalog, pg_temp", rows, why) && ask(kQuery, rows, why);
    std::string ignored;
    std::vector<std::vector<std::string>> none;
    // ROLLBACK is sent even when a step failed, and also undoes the SET LOCAL; its own error is
    // kept only when both steps passed.
    const bool ended = ask("ROLLBACK", none, asked ? why : ignored);
    if (!asked || !ended)
        return std::string(kDatabaseRefused) + why;
    // Exactly one row of three columns with a count of "0" means the login holds none of the
    // listed roles; any other answer, including an unexpected shape, is refused as privileged.
    if (rows.size() != 1 || rows[0].size() != 3 || rows[0][0] != "0")
        return kPrivileged;
    // Without a limit, one sort of the text's could fill the server's disk with temporary files
    // before its time limit (3.5 GB in 10 s), and work_mem alone does not bound them.
    if (rows[0][2] == "-1") {
        // Quotes the session user as an identifier for the suggested ALTER ROLE: a name a"b
        // becomes "a""b".
        std::string role = "\"";
        for (const char c : rows[0][1])
            role += c == '"' ? std::string("\"\"") : std::string(1, c);
        return kNoTempFileLimit + role + "\" SET temp_file_limit = '1GB'";
    }
    // When the caller gives a way to learn the catalogue login, failing to learn it refuses the
    // load. An empty catalogue name skips the comparison; an equal name refuses it.
    if (options.catalogueLogin) {
        std::string catalogue;
        if (!options.catalogueLogin(catalogue, why))
            return kNoCatalogueLogin + why;
        if (!catalogue.empty() && catalogue == rows[0][1])
            return kSameLogin;
    }
    return {};
}

SqlRowSource::~SqlRowSource() = default;

bool SqlRowSource::IsActive() const {
    // Settle first: an open may still be preparing the statement, and its failure must show in
    // active before it is reported.
    d->Settle();
    return d->active;
}

bool SqlRowSource::Reading() const {
    return d->started && !d->finished;
}

int SqlRowSource::FieldCount() const {
    d->Settle();
    return static_cast<int>(d->names.size());
}

std::string SqlRowSource::FieldName(int index) const {
    d->Settle();
    if (index < 0 || static_cast<size_t>(index) >= d->names.size())
        return std::string();
    return d->names[static_cast<size_t>(index)];
}

TFieldType SqlRowSource::FieldType(int index) const {
    d->Settle();
    if (index < 0 || static_cast<size_t>(index) >= d->types.size())
        return ftUnknown;
    return d->types[static_cast<size_t>(index)];
}

// Not settled, and set only by the reader: -1 unless the reader knows the count.
int SqlRowSource::RecordCount() const {
    return d->recordCount;
}

bool SqlRowSource::First() {
    d->Settle();
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    // Forward only: First succeeds on a started read only while still on the first row. Otherwise
    // it sets the error without failing the read, so the reader stays active.
    if (d->started) {
        // Forward only: the first row is behind us unless we never left it.
        if (d->rows == 1 && d->onRow)
            return true;
        d->error = "数据源只能向前读取";
        return false;
    }
    // The clock starts here; Next then sees the read as not started and starts it again with a
    // fresh clock.
    d->StartClock();
    return Next();
}

bool SqlRowSource::Next() {
    d->Settle();
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    if (!d->started) {
        d->started = true;
        d->StartClock();
    }
    // One clock read serves both the new deadline and Tick, so each fetch gets the whole time
    // limit from this moment.
    const SqlReading::Clock::time_point now = SqlReading::Clock::now();
    d->RestartDeadline(now);
    if (!d->Tick(now) || !d->Fetch()) {
        // Fail keeps the fetch's own reason unless a cancel or timeout replaces it with their
        // fixed messages.
        d->Fail(d->error);
        d->EndFromNext();
        return false;
    }
    // Past the last row, Next returns true with Eof now true; only failures return false.
    if (!d->onRow) {
        d->EndFromNext(); // past the last row: nothing of the read stays on the connection
        return true;
    }
    // Counted before the comparison: with maxRows 100, the 101st row fails the load, so exactly
    // maxRows rows are ever delivered.
    if (++d->rows > d->options.maxRows) {
        d->Fail(RowLimitMessage(d->options.maxRows));
        d->EndFromNext();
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
    // Checked against the column types, which the reader filled when the statement was prepared.
    if (index < 0 || static_cast<size_t>(index) >= d->types.size()) {
        d->error = kBadColumn;
        return false;
    }
    return d->Cell(index, out);
}

std::string SqlRowSource::LastError() const {
    d->Settle();
    return d->error;
}

void SqlRowSource::SetWaitHandler(std::function<bool()> handler) {
    // Tick and Answer call the handler no more often than every kTickInterval; a false answer from
    // Tick's call cancels the read.
    d->wait = std::move(handler);
}

bool SqlRowSource::Cancelled() const {
    return d->cancelled;
}

std::int64_t SqlRowSource::BytesRead() const {
    return d->bytes.Count();
}

void SqlRowSource::Close() {
    // Marks the read finished as well, so Reading turns false even if it never reached its last
    // row.
    d->Finish();
    d->finished = true;
    d->active = false;
    d->onRow = false;
}

TFieldType SqlRowSource::FieldTypeFromDeclaredType(std::string_view declared) {
    std::string upper(declared);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&upper](const char* part) { return upper.find(part) != std::string::npos; };
    // Order matters: "INT" is looked for first, so "POINT" and "INTERVAL" become integers.
    // "DATETIME" and "TIMESTAMP" become date-times, "DECIMAL" and "DOUBLE PRECISION" floats, and
    // anything unmatched, such as "VARCHAR", a string.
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
    // Every 64-bit type and long maps to ftLargeint; types not listed fall to ftString.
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
    // Invalid and null values both become Variant null, before the column type is considered.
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
    // Unsigned small types and 64-bit signed ones go through IntegerVariant: int when they fit,
    // double otherwise.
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
        // 2147483647 stays an int; 2147483648 becomes a double.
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
        // Each date kind is encoded from the parts it carries; a value outside the years TDateTime
        // can hold is returned as its text instead.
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

    // The column's declared type refines the value: any nonzero number is true, and the texts
    // "true" and "false" in any case, blanks trimmed, become booleans. Other texts stay as they
    // are.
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
