// What the server receives of report SQL, read from its own log: a corpus of texts (the attacks
// that psqlODBC read otherwise than the server, the checker's cases, and texts generated from
// comments, quotes, dollar tags, escapes, CR and LF mixed) goes through psqlODBC under four sets
// of its options and through the native driver. For every text the program accepts, the server
// receives exactly one DECLARE of the program's cursor whose text after FOR is that text byte for
// byte (it describes the rows), then at most one more, of the program's query that measures each
// row around the text, byte for byte up to its last token; and nothing else of it: every other
// statement of the load is one of the program's or the driver's own. The tree the check read is
// the tree PostgreSQL's parser (libpg_query) makes of the statement the server logged. With the
// session's standard_conforming_strings off, the text the check read, run with it on, answers
// what the text the server received answers.
#include "platform/SqlRowSource.h"

#include "platform/qt/sql/SqlLexer.h"
#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>
#include <pg_query.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace {

const char* const kDeclare = "DECLARE qv_report_rows NO SCROLL CURSOR FOR ";
// A database whose sessions read with standard_conforming_strings off (its tables made by the test).
const char* const kOffDatabase = "scs_off";

// Texts generated from pieces that lexers read differently, most of them balanced so that many
// pass the check; the same seed gives the same corpus.
std::vector<std::string> GeneratedTexts(unsigned seed, int count) {
    const char* const balanced[] = {
        "1",
        "x",
        "报表",
        "'a'",
        "''",
        "'it''s'",
        "E'\\''",
        "E'a\\\\'",
        "'\\'",
        "\"n\"",
        "\"a\"\"b\"",
        "U&'\\0041'",
        "U&\"a\"",
        "B'01'",
        "X'ff'",
        "N'n'",
        "$$x$$",
        "$a$x$a$",
        "$a$'$a$",
        "$$'$$",
        "$$--$$",
        "$Q1$;$Q1$",
        "/* c */",
        "/* ' */",
        "/* -- */",
        "/* /* */ */",
        "-- c\n",
        "-- c\r\n",
        "-- ' \n",
        "-- ' \r\n",
        "--\n",
        " ",
        "\n",
        "\r\n",
        "\t",
        ",",
        "||",
        "(1)",
        "::text",
        "AS y",
        "'{fn ucase(''a'')}'",
        "'{d ''x''}'",
        "\"{\"",
        "'?'",
        "\"?\"",
        "$$?$$",
        "e'x'",
        "1.5e3",
        "x$",
        "$1",
        "'a'\n'b'",
        "E'a'\n'b'",
        "'a' -- c\n'b'",
        "'\\\\'",
        "E'\\\\'",
        "'\r'",
    };
    const char* const risky[] = {
        "{fn ucase('a')}",
        "{d '2024-01-01'}",
        "{",
        "}",
        "\\",
        "?",
        ";",
        "; DELETE FROM w; --",
        "'",
        "\"",
        "$$",
        "$a$",
        "/*",
        "*/",
        "--",
        "-- c\r",
        "--\r'\n",
        "x$a$",
        "x$$",
        "$a_b$x$a_b$",
        "$1$",
        "E'a'\n'\\''",
        "1e'\\''",
        "\r",
        "/* /* */",
        "-- }\n",
        "xe'\\'",
        "U&'\\'",
        "B'\\'",
    };
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k) {
        std::string text = pick(4) == 0 ? "SELECT x FROM t WHERE " : "SELECT ";
        const std::size_t pieces = 1 + pick(6);
        for (std::size_t p = 0; p < pieces; ++p) {
            text += pick(7) == 0 ? risky[pick(std::size(risky))] : balanced[pick(std::size(balanced))];
            text += pick(3) == 0 ? "" : " ";
        }
        if (pick(3) == 0)
            text += pick(2) ? " AS z" : " -- end";
        if (pick(5) == 0)
            text += ";";
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> Corpus() {
    std::vector<std::string> texts = {
        // Read otherwise by psqlODBC and the server.
        "SELECT {fn INSERT(text --\r'\n, 2, 3, 4)} AS x;COMMIT;SELECT lo_from_bytea(4243,'x');DELETE FROM w;"
        "ALTER ROLE rep SET statement_timeout = 0;--'",
        "SELECT {fn ucase('a')}",
        "SELECT 1 AS x$a$, ';DELETE FROM w;' AS y$a$",
        "SELECT 1 AS x --\r, ?::int AS a, ?::int AS b",
        "SELECT 1 AS x /* /* */ ? */ , ?::int AS a, ?::int AS b",
        "SELECT count(*) FROM w -- x\r; COMMIT; DELETE FROM w; --",
        "SELECT $a_b$ ' $a_b$ , ' ; DELETE FROM w; --'",
        "SELECT 'x\\'; COMMIT; DELETE FROM w; --'",
        "SELECT 1e'\\'' , ' ; DELETE FROM w; --'",
        // "?" outside literals: a parameter (none are given here), never the server's operator.
        "SELECT r.x?| (SELECT array_agg(name) FROM t) FROM t r",
        "SELECT x ? 'a' FROM t",
        "SELECT x?-1 FROM t",
        // Read as the session's standard_conforming_strings reads them.
        "SELECT replace(name, '\\', '/') FROM t",
        "SELECT name FROM t WHERE name LIKE 'c1\\_%' ESCAPE '\\'",
        "SELECT N'a\\\\b', N'a', text'\\'",
        // The checker's cases that pass.
        "SELECT * FROM t",
        "  select id, name from t where name = 'delete; drop' ;  ",
        "WITH a AS (SELECT 1 AS x) SELECT x FROM a",
        "(SELECT 1) UNION (SELECT 2)",
        "SELECT \"update\" FROM t -- into\n",
        "SELECT upper(name) FROM t -- Windows lines\r\n",
        "SELECT 'it''s; ok' FROM t",
        "SELECT $$a;b$$, $q$ ; DELETE $q$ FROM t",
        "SELECT E'it\\'s; ok' FROM t",
        "SELECT U&\"a;b\", U&'c'';d' FROM t",
        "SELECT b'1010', X'ff' FROM t",
        "SELECT 5 # 3",
        "SELECT 1 AS a -- one\r\n, 2 AS b\r\n",
        "SELECT '{fn ucase(''a'')}', \"{d}\", $$}$$, $q$ { $q$",
        "SELECT 报表 FROM t /* 注释 */ WHERE x = '报表' -- 完\r\n",
    };
    std::vector<std::string> generated = GeneratedTexts(20261216, 2000);
    texts.insert(texts.end(), generated.begin(), generated.end());
    return texts;
}

// PostgreSQL's parse tree of a text as JSON, its places left out (they count bytes of the text
// they came from); the parser's message when it refuses the text.
// The places are cut by a scan, not std::regex, whose matcher recurses once a character and
// overflows the stack on a long tree.
std::string WithoutPlaces(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        bool cut = false;
        for (std::string_view key : {"\"location\":", "\"stmt_len\":", "\"stmt_location\":"}) {
            if (json.compare(i, key.size(), key) != 0)
                continue;
            std::size_t j = i + key.size();
            if (j < json.size() && json[j] == '-')
                ++j;
            const std::size_t digits = j;
            while (j < json.size() && json[j] >= '0' && json[j] <= '9')
                ++j;
            if (j == digits)
                continue;
            if (j < json.size() && json[j] == ',')
                ++j;
            i = j;
            cut = true;
            break;
        }
        if (!cut)
            out += json[i++];
    }
    return out;
}

std::string TreeOf(const std::string& text) {
    PgQueryParseResult result = pg_query_parse(text.c_str());
    std::string tree =
        result.error ? std::string("error: ") + result.error->message : WithoutPlaces(result.parse_tree);
    pg_query_free_parse_result(result);
    return tree;
}

// One entry of the server's CSV log: its session's process, its severity, message and the
// statement it was about.
struct LogEntry {
    std::string pid, severity, message, query;
};

std::vector<LogEntry> ReadCsvLog(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".csv")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<LogEntry> entries;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
                if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    fields.back() += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    fields.back() += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                if (fields.size() > 19)
                    entries.push_back({fields[3], fields[11], fields[13], fields[19]});
                fields.assign(1, std::string());
            } else {
                fields.back() += c;
            }
        }
    }
    return entries;
}

// The statements a session's server process received, in order: those logged (log_statement),
// and those refused before they could be logged, by their error's statement.
std::vector<std::string> Received(const std::vector<LogEntry>& log, const std::string& pid) {
    std::vector<std::string> out;
    for (const LogEntry& e : log) {
        if (e.pid != pid)
            continue;
        if (e.severity == "LOG" &&
            (e.message.rfind("statement: ", 0) == 0 || e.message.rfind("execute ", 0) == 0)) {
            out.push_back(e.message.substr(e.message.find(": ") + 2));
        } else if (e.severity == "ERROR" && !e.query.empty() && (out.empty() || out.back() != e.query)) {
            out.push_back(e.query);
        }
    }
    return out;
}

// Whether the rest of a text after its last token is only semicolons, blanks and comments.
bool OnlyTheTextsEnd(const std::string& rest) {
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ';' || std::isspace(static_cast<unsigned char>(rest[i]))) {
            ++i;
        } else if (rest.compare(i, 2, "--") == 0) {
            while (i < rest.size() && rest[i] != '\n' && rest[i] != '\r')
                ++i;
        } else if (rest.compare(i, 2, "/*") == 0) {
            int depth = 0;
            do {
                if (rest.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (rest.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else if (++i > rest.size()) {
                    return false;
                }
            } while (depth > 0);
        } else {
            return false;
        }
    }
    return true;
}

// Whether a statement is the program's DECLARE of the query that measures the rows of text: the
// program's own pieces around the text as it is up to its last token.
bool SizedDeclareOf(const std::string& statement, const std::string& text) {
    if (statement.rfind(kDeclare, 0) != 0)
        return false;
    const std::string body = statement.substr(std::strlen(kDeclare));
    static const std::string open = " AS qv_bytes FROM (SELECT * FROM (",
                             close = "\n) AS qv_text OFFSET 0) AS qv_row(c1";
    const std::size_t i = body.find(open), j = body.rfind(close);
    if (i == std::string::npos || j == std::string::npos || j < i + open.size())
        return false;
    const std::string inner = body.substr(i + open.size(), j - i - open.size());
    static const std::regex head("SELECT c1(, c[0-9]+)* FROM \\(SELECT \\*, [A-Za-z0-9_.,:() +]* AS qv_bytes "
                                 "FROM \\(SELECT \\* FROM \\(");
    static const std::regex tail(
        "\n\\) AS qv_text OFFSET 0\\) AS qv_row\\(c1(, c[0-9]+)*\\) OFFSET 0\\) AS qv_sized WHERE CASE WHEN "
        "qv_bytes "
        "OPERATOR\\(pg_catalog\\.<=\\) [0-9]+( AND [^']*'qv\\.load_bytes'[^']*'qv\\.load_bytes'[^']*)? THEN "
        "true ELSE \\(\\(pg_catalog\\.current_setting\\('qv\\.row_marker'\\) "
        "OPERATOR\\(pg_catalog\\.\\|\\|\\) "
        "qv_bytes::pg_catalog\\.text\\)::pg_catalog\\.int4 IS NULL\\) END");
    return std::regex_match(body.substr(0, i + open.size()), head) &&
           std::regex_match(body.substr(j), tail) && text.compare(0, inner.size(), inner) == 0 &&
           OnlyTheTextsEnd(text.substr(inner.size()));
}

// Statements of the program's own and of the driver's, which carry nothing of a report's text.
bool OwnStatement(const std::string& s) {
    static const std::regex own(
        "BEGIN READ ONLY|BEGIN READ WRITE|ROLLBACK|DISCARD ALL|CLOSE qv_report_rows|"
        "SET client_encoding TO '[A-Za-z0-9_]+'|"
        // The analysis of the text (its view, checked apart) and the query of what it resolved.
        "SELECT pg_catalog\\.set_config\\('transform_null_equals', 'off', true\\), .*|"
        "WITH RECURSIVE rule AS \\(SELECT r\\.oid, r\\.ev_action.*|"
        "SELECT pg_catalog\\.current_setting\\('client_encoding'\\), pg_catalog\\.set_config\\("
        "'statement_timeout', '[0-9]+', true\\), "
        "pg_catalog\\.current_setting\\('standard_conforming_strings'\\), "
        "pg_catalog\\.set_config\\('qv\\.load_bytes', '0', true\\), CASE WHEN .* END, "
        "pg_catalog\\.current_setting\\('server_encoding'\\), "
        "pg_catalog\\.set_config\\('qv\\.row_marker', 'qv_row_over_limit_[0-9a-f]{16}:', true\\), "
        "pg_catalog\\.set_config\\('work_mem', '[0-9]+kB', true\\)|"
        "FETCH FORWARD [0-9]+ FROM qv_report_rows|"
        "(SAVEPOINT|RELEASE|ROLLBACK TO) _EXEC_SVP_[0-9A-Fa-fx]+|"
        "BEGIN|COMMIT|select oid, typbasetype from pg_type where typname = 'lo'|"
        // (ODBC) Which session it is and how it reads strings, and the query of what the text
        // resolved to.
        "(BEGIN;declare \"SQL_CUR0x[0-9a-f]+\" cursor with hold for )?"
        "(SELECT pg_catalog\\.pg_backend_pid\\(\\), .*|WITH RECURSIVE rule AS .*)|"
        "SELECT pg_catalog\\.set_config\\('statement_timeout', \\$1, true\\), "
        "pg_catalog\\.set_config\\('DateStyle', 'ISO', true\\), pg_catalog\\.set_config\\('bytea_output', "
        "'hex', "
        "true\\), pg_catalog\\.set_config\\('extra_float_digits', '3', true\\), "
        "pg_catalog\\.set_config\\('work_mem', '[0-9]+kB', true\\), "
        "pg_catalog\\.set_config\\('qv\\.row_marker', \\$2, true\\)"
        "(, pg_catalog\\.set_config\\('client_connection_check_interval', '1000', true\\))?|"
        "SELECT pg_catalog\\.host\\(pg_catalog\\.inet_server_addr\\(\\)\\), "
        "pg_catalog\\.current_setting\\('port'\\)|"
        "(SET|set) [A-Za-z_]+ (TO|to|=) ('[^']*'|[A-Za-z0-9_]+)|"
        "close \"SQL_CUR0x[0-9a-f]+\"(;commit)?|fetch [0-9]+ in \"SQL_CUR0x[0-9a-f]+\"|"
        // The driver's look-up of a result's columns in the catalogue, by a table's number.
        "select n\\.nspname, c\\.relname, a\\.attname, a\\.atttypid, t\\.typname, a\\.attnum, a\\.attlen, "
        "a\\.atttypmod, a\\.attnotnull, c\\.relhasrules, c\\.relkind, c\\.oid, pg_get_expr\\(d\\.adbin, "
        "d\\.adrelid\\), case t\\.typtype when 'd' then t\\.typbasetype else 0 end, t\\.typtypmod, 0, "
        "attidentity, c\\.relhassubclass from \\(\\(\\(pg_catalog\\.pg_class c inner join "
        "pg_catalog\\.pg_namespace n on n\\.oid = c\\.relnamespace and c\\.oid = [0-9]+\\) inner join "
        "pg_catalog\\.pg_attribute a on \\(not a\\.attisdropped\\) and a\\.attnum > 0 and a\\.attrelid = "
        "c\\.oid\\) inner join pg_catalog\\.pg_type t on t\\.oid = a\\.atttypid\\) left outer join "
        "pg_attrdef d on a\\.atthasdef and d\\.adrelid = a\\.attrelid and d\\.adnum = a\\.attnum order by "
        "n\\.nspname, c\\.relname, attnum");
    return std::regex_match(s, own);
}

class SqlRowSourceDiffTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        // Every statement into a CSV log, where a statement's line breaks stay its own.
        if (!Exec("ALTER SYSTEM SET logging_collector = on") ||
            !Exec("ALTER SYSTEM SET log_destination = 'csvlog'") ||
            !Exec("ALTER SYSTEM SET log_statement = 'all'") ||
            !Exec("ALTER SYSTEM SET log_rotation_size = 0") || !RestartServer() ||
            !Exec("CREATE TABLE t (x integer, id integer, name text)") ||
            !Exec("CREATE TABLE w (x integer)") || !Exec("INSERT INTO w VALUES (1)") ||
            !Exec((std::string("CREATE DATABASE ") + kOffDatabase).c_str()) ||
            !Exec((std::string("ALTER DATABASE ") + kOffDatabase + " SET standard_conforming_strings = off")
                      .c_str()))
            startError_() = "cannot set up the logging test server";
    }

    // The session's standard_conforming_strings in the loads compared.
    static inline bool standardStrings_ = true;

    // Loads every text of the corpus on db, then finds the server's account of them in its log.
    // Returns the texts the program accepted, in order, and the statements the session received.
    void Run(QSqlDatabase db, const std::vector<std::string>& corpus, std::vector<std::string>& accepted,
             std::vector<std::string>& received) {
        SqlReadOptions options;
        options.resetSession = true;
        for (const std::string& text : corpus) {
            SqlRowSource src(db, text, {}, options);
            // A text the program let through, whether the server then ran it or not.
            const std::string error = src.LastError();
            const bool refusedHere = !src.IsActive() && error.find("被数据库拒绝") == std::string::npos;
            if (!refusedHere)
                accepted.push_back(text);
            if (src.IsActive())
                src.First();
        }
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT pg_backend_pid() /* qv-sentinel */") && q.next());
        const std::string pid = q.value(0).toString().toStdString();
        q.finish();
        // The collector writes on its own time: wait for the sentinel.
        const std::string dir = server_()->SocketDir() + "/data/log";
        for (int i = 0; i < 200; ++i) {
            received = Received(ReadCsvLog(dir), pid);
            const auto sentinel = std::find_if(received.begin(), received.end(), [](const std::string& s) {
                return s.find("qv-sentinel") != std::string::npos;
            });
            if (sentinel != received.end()) {
                received.erase(sentinel, received.end());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the server's log never showed the session's last statement";
    }

    // The loads' statements, split where each has the server analyse its text (BEGIN READ WRITE):
    // one load for each accepted text, in it one view of exactly the text as the program analyses
    // it, then, where the server took that, one DECLARE of exactly that text, and nothing else but
    // the program's and the driver's own statements.
    // sent: the text the path sends for an accepted text (the native path sends the text the
    // check read, SqlLexer::PgParsedText; through ODBC the text as it is).
    static void Compare(const std::vector<std::string>& accepted, const std::vector<std::string>& received,
                        const std::function<std::string(const std::string&)>& sent = {}) {
        std::vector<std::vector<std::string>> loads;
        for (const std::string& s : received) {
            if (s == "BEGIN READ WRITE")
                loads.emplace_back();
            if (!loads.empty())
                loads.back().push_back(s);
        }
        EXPECT_EQ(loads.size(), accepted.size());
        int failures = 0, sizedLoads = 0;
        for (std::size_t k = 0; k < std::min(loads.size(), accepted.size()) && failures < 10; ++k) {
            const std::string text = sent ? sent(accepted[k]) : accepted[k];
            const std::string expected = kDeclare + text;
            const std::string view = SqlRowSource::PgAnalysisStatement(accepted[k], standardStrings_);
            const bool ran = std::find(loads[k].begin(), loads[k].end(), "BEGIN READ ONLY") != loads[k].end();
            int declares = 0, sized = 0, views = 0;
            std::vector<std::string> others;
            for (std::string s : loads[k]) {
                // The driver sends its own savepoints in the same message, ahead of a statement.
                // With UseDeclareFetch it reads the program's own queries through a cursor of its own.
                static const std::regex savepoints("^((RELEASE|SAVEPOINT) _EXEC_SVP_0x[0-9a-f]+;)*"
                                                   "(declare \"SQL_CUR0x[0-9a-f]+\" cursor with hold for )?");
                std::smatch m;
                if (std::regex_search(s, m, savepoints))
                    s.erase(0, static_cast<std::size_t>(m.length(0)));
                if (s == expected) {
                    ++declares;
                    // The tree the check read is the server's tree of what it received.
                    if (standardStrings_) {
                        EXPECT_EQ(TreeOf(SqlLexer::PgParsedText(accepted[k], true)),
                                  TreeOf(s.substr(std::strlen(kDeclare))))
                            << accepted[k];
                    }
                    continue;
                }
                if (!view.empty() && s == view) {
                    ++views;
                    continue;
                }
                // Once it described the rows, the text again inside the query that measures them.
                if (declares == 1 && SizedDeclareOf(s, text)) {
                    ++sized;
                    ++sizedLoads;
                    continue;
                }
                // And fetches from that cursor in the same message, after the statement.
                static const std::regex fetch(";fetch [0-9]+ in \"SQL_CUR0x[0-9a-f]+\"$");
                if (std::regex_search(s, m, fetch))
                    s.erase(static_cast<std::size_t>(m.position(0)));
                if (!OwnStatement(s))
                    others.push_back(s);
            }
            if (views == 1 && declares == (ran ? 1 : 0) && sized <= 1 && others.empty())
                continue;
            ++failures;
            std::string account;
            for (const std::string& s : loads[k])
                account += "\n    [" + s + "]";
            ADD_FAILURE() << "text [" << accepted[k] << "]: " << views << " view of it, " << declares
                          << " DECLARE of it, " << sized << " of its measured rows, " << others.size()
                          << " other statements; the load's statements:" << account;
        }
        // Texts the server ran read their rows through the measuring query.
        EXPECT_GT(sizedLoads, static_cast<int>(accepted.size()) / 10);
    }
};

QSqlDatabase OpenOdbc(const QString& name, const std::string& server, int port, const char* database,
                      const char* driverOptions) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
    db.setDatabaseName(QString::fromStdString("DRIVER={PostgreSQL Unicode};Servername=" + server +
                                              ";Port=" + std::to_string(port) + ";Database=" + database +
                                              ";UID=postgres;" + driverOptions));
    db.open();
    return db;
}

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
// The statements' forms are matched with std::regex, whose matcher recurses once a character: under
// the sanitizers' larger frames a long statement overflows the stack, so these tests run in the
// optimised tree only.
constexpr bool kRegexStackTooSmall = true;
#else
constexpr bool kRegexStackTooSmall = false;
#endif
#define QV_SKIP_WHERE_REGEX_OVERFLOWS()                                                                      \
    if (kRegexStackTooSmall)                                                                                 \
    GTEST_SKIP() << "std::regex overflows the stack on long statements under the sanitizers"

TEST_F(SqlRowSourceDiffTest, PsqlOdbcUnderEachOptionSetSendsExactlyTheCheckedText) {
    QV_SKIP_WHERE_REGEX_OVERFLOWS();
    if (!PgOdbcDriverInstalled())
        GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
    ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QODBC"));
    const std::vector<std::string> corpus = Corpus();
    for (const char* driverOptions : kPgOdbcOptionSets) {
        SCOPED_TRACE(std::string("driver options: ") + driverOptions);
        std::vector<std::string> accepted, received;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "odbc-diff");
            db.setDatabaseName(QString::fromStdString(
                "DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() + ";Port=" +
                std::to_string(server_()->Port()) + ";Database=postgres;UID=postgres;" + driverOptions));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            Run(db, corpus, accepted, received);
            db.close();
        }
        QSqlDatabase::removeDatabase("odbc-diff");
        std::printf("driver options [%s]: %zu of %zu texts accepted\n", driverOptions, accepted.size(),
                    corpus.size());
        // The corpus holds both kinds (most generated texts are refused by the parser).
        EXPECT_GT(accepted.size(), corpus.size() / 8);
        EXPECT_LT(accepted.size(), corpus.size());
        Compare(accepted, received);
    }
}

TEST_F(SqlRowSourceDiffTest, TheNativeDriverSendsExactlyTheCheckedText) {
    QV_SKIP_WHERE_REGEX_OVERFLOWS();
    const std::vector<std::string> corpus = Corpus();
    std::vector<std::string> accepted, received;
    Run(Db(), corpus, accepted, received);
    EXPECT_GT(accepted.size(), corpus.size() / 8);
    Compare(accepted, received);
}

// The first rows of a statement run as it is (each value as text), or its error.
std::string Answer(QSqlDatabase db, const std::string& sql) {
    QSqlQuery q(db);
    if (!q.exec(QString::fromStdString(sql)))
        return "error";
    std::string out;
    for (int row = 0; row < 5 && q.next(); ++row)
        for (int c = 0; c < q.record().count(); ++c)
            out += (q.value(c).isNull() ? std::string("NULL") : q.value(c).toString().toStdString()) + "|";
    return out;
}

// With the session's standard_conforming_strings off: each path sends what the check accepted as
// above (natively the text the check read, whose plain literals that hold a backslash are
// written E'...'), and that text, run with the setting on, answers as the text itself with it
// off: the server, not the check, says how a literal reads.
TEST_F(SqlRowSourceDiffTest, WithStandardConformingStringsOffEachPathSendsWhatTheCheckRead) {
    QV_SKIP_WHERE_REGEX_OVERFLOWS();
    const std::string tables =
        "CREATE TABLE t (x integer, id integer, name text); CREATE TABLE w (x integer); "
        "INSERT INTO w VALUES (1)";
    std::vector<std::string> corpus = Corpus();
    corpus.resize(std::min<std::size_t>(corpus.size(), 700));
    standardStrings_ = false;
    const QString name = QStringLiteral("scs-off-native");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(QString::fromStdString(server_()->SocketDir()));
        db.setPort(server_()->Port());
        db.setUserName(PgServer::kUser);
        db.setDatabaseName(kOffDatabase);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        ASSERT_TRUE(QSqlQuery(db).exec(QString::fromStdString(tables.substr(0, tables.find(';')))));
        QSqlQuery(db).exec("CREATE TABLE w (x integer)");
        QSqlQuery(db).exec("INSERT INTO w VALUES (1)");
        std::vector<std::string> accepted, received;
        Run(db, corpus, accepted, received);
        EXPECT_GT(accepted.size(), corpus.size() / 8);
        Compare(accepted, received,
                [](const std::string& text) { return SqlLexer::PgParsedText(text, false); });
        int differing = 0;
        for (const std::string& text : accepted) {
            const std::string off = Answer(db, text), on = Answer(Db(), SqlLexer::PgParsedText(text, false));
            if (off != on && ++differing <= 10)
                ADD_FAILURE() << "[" << text << "]: with the setting off " << off
                              << ", its parsed text with it on " << on;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (PgOdbcDriverInstalled())
        for (const char* driverOptions : kPgOdbcOptionSets) {
            SCOPED_TRACE(std::string("driver options: ") + driverOptions);
            std::vector<std::string> accepted, received;
            {
                QSqlDatabase db = OpenOdbc("odbc-off", server_()->SocketDir(), server_()->Port(),
                                           kOffDatabase, driverOptions);
                ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
                Run(db, corpus, accepted, received);
                db.close();
            }
            QSqlDatabase::removeDatabase("odbc-off");
            EXPECT_GT(accepted.size(), corpus.size() / 8);
            Compare(accepted, received);
        }
    standardStrings_ = true;
}

// The texts that were read otherwise than the server reads them: a "?" outside literals is a
// parameter, and without one given the text is refused naming the operator the server would
// have read; backslashes are read as the session's standard_conforming_strings reads them.
// Natively and through psqlODBC under each option set, with the setting on and off.
TEST_F(SqlRowSourceDiffTest, QuestionMarksAndBackslashesAreReadAsTheServerReadsThem) {
    struct Case {
        const char* sql;
        bool standardStrings;
        const char* expected; // the first row's values, or a refusal's words
    };
    const Case cases[] = {
        {"SELECT r.x?| (SELECT array_agg(name) FROM t) FROM t r", true,
         "用到了运算符?|：报表SQL中的“?”是参数标记"},
        {"SELECT x ? 'a' FROM t", true, "用到了运算符?："},
        {"SELECT p ?# p FROM (VALUES (path '((0,0),(1,1))')) v(p)", true, "用到了运算符?#"},
        {"SELECT x ?& ARRAY['a'] FROM t", false, "用到了运算符?&"},
        {"SELECT replace('a\\b', '\\', '/') AS r", true, "a/b|"},
        {"SELECT CASE WHEN 'c1_x' LIKE 'c1\\_%' ESCAPE '\\' THEN 'yes' END AS l", true, "yes|"},
        {"SELECT replace('a\\\\b', '\\\\', '/') AS r", false, "a/b|"},
        {"SELECT N'a\\\\b' AS n, text'\\\\' AS t", false, "a\\b|\\|"},
        {"SELECT N'a\\\\b' AS n", true, "a\\\\b|"},
    };
    auto check = [&](QSqlDatabase db, bool standardStrings) {
        for (const Case& c : cases) {
            if (c.standardStrings != standardStrings)
                continue;
            SCOPED_TRACE(c.sql);
            SqlRowSource src(db, c.sql);
            std::string answer;
            if (src.IsActive() && src.First())
                for (int k = 0; k < src.FieldCount(); ++k) {
                    Variant v;
                    src.Value(k, v);
                    answer += v.asString() + "|";
                }
            else
                answer = src.LastError();
            EXPECT_NE(answer.find(c.expected), std::string::npos) << answer;
        }
    };
    for (const bool standardStrings : {true, false}) {
        const char* database = standardStrings ? "postgres" : kOffDatabase;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "read-native");
            db.setHostName(QString::fromStdString(server_()->SocketDir()));
            db.setPort(server_()->Port());
            db.setUserName(PgServer::kUser);
            db.setDatabaseName(database);
            ASSERT_TRUE(db.open());
            QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS t (x integer, id integer, name text)");
            check(db, standardStrings);
            db.close();
        }
        QSqlDatabase::removeDatabase("read-native");
        if (!PgOdbcDriverInstalled())
            continue;
        for (const char* driverOptions : kPgOdbcOptionSets) {
            SCOPED_TRACE(std::string("driver options: ") + driverOptions);
            {
                QSqlDatabase db =
                    OpenOdbc("read-odbc", server_()->SocketDir(), server_()->Port(), database, driverOptions);
                ASSERT_TRUE(db.isOpen());
                check(db, standardStrings);
                db.close();
            }
            QSqlDatabase::removeDatabase("read-odbc");
        }
    }
}

} // namespace
