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
#include <sstream>
#include <string_view>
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

// A statement's form read left to right by plain scans, not std::regex, whose matcher recurses
// once a character and overflows the stack on a long statement under the sanitizers. Each step
// takes what it names at the cursor, as much of it as there is, or fails the form, and every step
// after a failed one fails too; a step that may be left out is tried on a copy.
class StatementForm {
public:
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kHex = "0123456789abcdef";
    static constexpr std::string_view kLineBreaks = "\n\r";
    static constexpr std::string_view kName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
    static constexpr std::string_view kWord =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";

    explicit StatementForm(std::string_view s) : s_(s) {}

    bool Ok() const { return ok_; }
    bool End() const { return ok_ && i_ == s_.size(); }
    std::size_t At() const { return i_; }

    // Exactly text.
    StatementForm& Is(std::string_view text) {
        ok_ = ok_ && s_.substr(i_, text.size()) == text;
        if (ok_)
            i_ += text.size();
        return *this;
    }
    // The first of texts that is there.
    StatementForm& OneOf(std::initializer_list<std::string_view> texts) {
        for (std::string_view text : texts)
            if (ok_ && s_.substr(i_, text.size()) == text) {
                i_ += text.size();
                return *this;
            }
        ok_ = false;
        return *this;
    }
    // At least min characters of set, as many as follow.
    StatementForm& Run(std::string_view set, std::size_t min = 1) { return Span(set, true, min); }
    // At least min characters outside set, as many as follow.
    StatementForm& RunOutside(std::string_view set, std::size_t min = 0) { return Span(set, false, min); }
    // Exactly n characters of set.
    StatementForm& Count(std::string_view set, std::size_t n) {
        for (std::size_t k = 0; k < n && ok_; ++k)
            ok_ = i_ < s_.size() && set.find(s_[i_++]) != std::string_view::npos;
        return *this;
    }
    // Characters all in set (inside) or all outside it, up to the last place of text: the rest of
    // the form holds text only at its start, so no earlier place could be the one.
    StatementForm& UpToLast(std::string_view text, std::string_view set, bool inside) {
        const std::size_t at = ok_ ? s_.rfind(text) : std::string_view::npos;
        ok_ = at != std::string_view::npos && at >= i_;
        for (std::size_t k = i_; ok_ && k < at; ++k)
            ok_ = (set.find(s_[k]) != std::string_view::npos) == inside;
        if (ok_)
            i_ = at;
        return *this;
    }
    // The steps of part, or nothing when they fail.
    template <typename Part> StatementForm& Maybe(Part part) {
        StatementForm tried = *this;
        part(tried);
        if (tried.ok_)
            *this = tried;
        return *this;
    }

private:
    StatementForm& Span(std::string_view set, bool inside, std::size_t min) {
        const std::size_t from = i_;
        while (ok_ && i_ < s_.size() && (set.find(s_[i_]) != std::string_view::npos) == inside)
            ++i_;
        ok_ = ok_ && i_ - from >= min;
        return *this;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool ok_ = true;
};

// ", c2, c3" after a first column c1, the columns the program names its rows' values.
void MoreColumns(StatementForm& f) {
    for (;;) {
        StatementForm next = f;
        if (!next.Is(", c").Run(StatementForm::kDigits).Ok())
            return;
        f = next;
    }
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
    // The head ends with open, at its first place.
    StatementForm head(std::string_view(body).substr(0, i + open.size()));
    head.Is("SELECT c1");
    MoreColumns(head);
    head.Is(" FROM (SELECT *, ")
        .UpToLast(open, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.,:() +", true)
        .Is(open);
    // The tail's condition ends in a fixed text, so what comes before it is the optional part.
    static const std::string_view otherwise =
        " THEN true ELSE ((pg_catalog.current_setting('qv.row_marker') OPERATOR(pg_catalog.||) "
        "qv_bytes::pg_catalog.text)::pg_catalog.int4 IS NULL) END";
    StatementForm tail(std::string_view(body).substr(j));
    tail.Is(close);
    MoreColumns(tail);
    tail.Is(") OFFSET 0) AS qv_sized WHERE CASE WHEN qv_bytes OPERATOR(pg_catalog.<=) ")
        .Run(StatementForm::kDigits)
        .Maybe([](StatementForm& f) {
            f.Is(" AND ")
                .RunOutside("'")
                .Is("'qv.load_bytes'")
                .RunOutside("'")
                .Is("'qv.load_bytes'")
                .UpToLast(otherwise, "'", false);
        })
        .Is(otherwise);
    return head.End() && tail.End() && text.compare(0, inner.size(), inner) == 0 &&
           OnlyTheTextsEnd(text.substr(inner.size()));
}

// Statements of the program's own and of the driver's, which carry nothing of a report's text.
bool OwnStatement(const std::string& s) {
    static const std::string_view exact[] = {
        "BEGIN READ ONLY",
        "BEGIN READ WRITE",
        "ROLLBACK",
        "DISCARD ALL",
        "CLOSE qv_report_rows",
        "BEGIN",
        "COMMIT",
        "select oid, typbasetype from pg_type where typname = 'lo'",
        "SELECT pg_catalog.host(pg_catalog.inet_server_addr()), pg_catalog.current_setting('port')",
    };
    if (std::find(std::begin(exact), std::end(exact), s) != std::end(exact))
        return true;
    using Reading = void (*)(StatementForm&);
    static const Reading forms[] = {
        [](StatementForm& f) { f.Is("SET client_encoding TO '").Run(StatementForm::kWord).Is("'"); },
        // The analysis of the text (its view, checked apart) and the query of what it resolved.
        [](StatementForm& f) {
            f.Is("SELECT pg_catalog.set_config('transform_null_equals', 'off', true), ")
                .RunOutside(StatementForm::kLineBreaks);
        },
        [](StatementForm& f) {
            f.Is("WITH RECURSIVE rule AS (SELECT r.oid, r.ev_action").RunOutside(StatementForm::kLineBreaks);
        },
        [](StatementForm& f) {
            static constexpr std::string_view marker =
                " END, pg_catalog.current_setting('server_encoding'), "
                "pg_catalog.set_config('qv.row_marker', 'qv_row_over_limit_";
            f.Is("SELECT pg_catalog.current_setting('client_encoding'), pg_catalog.set_config("
                 "'statement_timeout', '")
                .Run(StatementForm::kDigits)
                .Is("', true), pg_catalog.current_setting('standard_conforming_strings'), "
                    "pg_catalog.set_config('qv.load_bytes', '0', true), CASE WHEN ")
                .UpToLast(marker, StatementForm::kLineBreaks, false)
                .Is(marker)
                .Count(StatementForm::kHex, 16)
                .Is(":', true), pg_catalog.set_config('work_mem', '")
                .Run(StatementForm::kDigits)
                .Is("kB', true)");
        },
        [](StatementForm& f) {
            f.Is("FETCH FORWARD ").Run(StatementForm::kDigits).Is(" FROM qv_report_rows");
        },
        [](StatementForm& f) {
            f.OneOf({"SAVEPOINT", "RELEASE", "ROLLBACK TO"}).Is(" _EXEC_SVP_").Run("0123456789ABCDEFabcdefx");
        },
        // (ODBC) Which session it is and how it reads strings, and the query of what the text
        // resolved to.
        [](StatementForm& f) {
            f.Maybe([](StatementForm& d) {
                 d.Is("BEGIN;declare \"SQL_CUR0x").Run(StatementForm::kHex).Is("\" cursor with hold for ");
             })
                .OneOf({"SELECT pg_catalog.pg_backend_pid(), ", "WITH RECURSIVE rule AS "})
                .RunOutside(StatementForm::kLineBreaks);
        },
        [](StatementForm& f) {
            f.Is("SELECT pg_catalog.set_config('statement_timeout', $1, true), "
                 "pg_catalog.set_config('DateStyle', 'ISO', true), pg_catalog.set_config('bytea_output', "
                 "'hex', true), pg_catalog.set_config('extra_float_digits', '3', true), "
                 "pg_catalog.set_config('work_mem', '")
                .Run(StatementForm::kDigits)
                .Is("kB', true), pg_catalog.set_config('qv.row_marker', $2, true)")
                .Maybe([](StatementForm& c) {
                    c.Is(", pg_catalog.set_config('client_connection_check_interval', '1000', true)");
                });
        },
        [](StatementForm& f) {
            f.OneOf({"SET", "set"})
                .Is(" ")
                .Run(StatementForm::kName)
                .Is(" ")
                .OneOf({"TO", "to", "="})
                .Is(" ");
            StatementForm quoted = f;
            quoted.Is("'").RunOutside("'").Is("'");
            if (quoted.Ok())
                f = quoted;
            else
                f.Run(StatementForm::kWord);
        },
        [](StatementForm& f) {
            f.Is("close \"SQL_CUR0x").Run(StatementForm::kHex).Is("\"").Maybe([](StatementForm& c) {
                c.Is(";commit");
            });
        },
        [](StatementForm& f) {
            f.Is("fetch ")
                .Run(StatementForm::kDigits)
                .Is(" in \"SQL_CUR0x")
                .Run(StatementForm::kHex)
                .Is("\"");
        },
        // The driver's look-up of a result's columns in the catalogue, by a table's number.
        [](StatementForm& f) {
            f.Is("select n.nspname, c.relname, a.attname, a.atttypid, t.typname, a.attnum, a.attlen, "
                 "a.atttypmod, a.attnotnull, c.relhasrules, c.relkind, c.oid, pg_get_expr(d.adbin, "
                 "d.adrelid), case t.typtype when 'd' then t.typbasetype else 0 end, t.typtypmod, 0, "
                 "attidentity, c.relhassubclass from (((pg_catalog.pg_class c inner join "
                 "pg_catalog.pg_namespace n on n.oid = c.relnamespace and c.oid = ")
                .Run(StatementForm::kDigits)
                .Is(") inner join pg_catalog.pg_attribute a on (not a.attisdropped) and a.attnum > 0 and "
                    "a.attrelid = c.oid) inner join pg_catalog.pg_type t on t.oid = a.atttypid) left outer "
                    "join pg_attrdef d on a.atthasdef and d.adrelid = a.attrelid and d.adnum = a.attnum "
                    "order by n.nspname, c.relname, attnum");
        },
    };
    for (const Reading read : forms) {
        StatementForm f(s);
        read(f);
        if (f.End())
            return true;
    }
    return false;
}

// The driver's own pieces it sends in the same message ahead of a statement: its savepoints and,
// with UseDeclareFetch, a cursor of its own through which it reads the program's own queries.
// Returns where the statement starts.
std::size_t AfterDriversPrefix(const std::string& s) {
    StatementForm f(s);
    for (;;) {
        StatementForm next = f;
        if (!next.OneOf({"RELEASE", "SAVEPOINT"}).Is(" _EXEC_SVP_0x").Run(StatementForm::kHex).Is(";").Ok())
            break;
        f = next;
    }
    f.Maybe([](StatementForm& d) {
        d.Is("declare \"SQL_CUR0x").Run(StatementForm::kHex).Is("\" cursor with hold for ");
    });
    return f.At();
}

// Where the driver's fetch from its own cursor starts, sent in the same message after a
// statement; npos when there is none. The fetch holds no semicolon but its first.
std::size_t DriversFetch(const std::string& s) {
    const std::size_t at = s.rfind(';');
    if (at == std::string::npos)
        return at;
    StatementForm f(std::string_view(s).substr(at));
    return f.Is(";fetch ")
                   .Run(StatementForm::kDigits)
                   .Is(" in \"SQL_CUR0x")
                   .Run(StatementForm::kHex)
                   .Is("\"")
                   .End()
               ? at
               : std::string::npos;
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
                s.erase(0, AfterDriversPrefix(s));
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
                if (const std::size_t fetch = DriversFetch(s); fetch != std::string::npos)
                    s.erase(fetch);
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

TEST_F(SqlRowSourceDiffTest, PsqlOdbcUnderEachOptionSetSendsExactlyTheCheckedText) {
    if (!PgOdbcDriverInstalled())
        GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
    ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QODBC"));
    const std::vector<std::string> corpus = Corpus();
    for (const char* driverOptions : kPgOdbcOptionSets) {
        SCOPED_TRACE(std::string("driver options: ") + driverOptions);
        std::vector<std::string> accepted, received;
        {
            QSqlDatabase db = OpenAs("odbc-diff", PgServer::kUser, "postgres", driverOptions);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            Run(db, corpus, accepted, received);
        }
        Drop("odbc-diff");
        std::printf("driver options [%s]: %zu of %zu texts accepted\n", driverOptions, accepted.size(),
                    corpus.size());
        // The corpus holds both kinds (most generated texts are refused by the parser).
        EXPECT_GT(accepted.size(), corpus.size() / 8);
        EXPECT_LT(accepted.size(), corpus.size());
        Compare(accepted, received);
    }
}

TEST_F(SqlRowSourceDiffTest, TheNativeDriverSendsExactlyTheCheckedText) {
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
    const std::string tables =
        "CREATE TABLE t (x integer, id integer, name text); CREATE TABLE w (x integer); "
        "INSERT INTO w VALUES (1)";
    std::vector<std::string> corpus = Corpus();
    corpus.resize(std::min<std::size_t>(corpus.size(), 700));
    standardStrings_ = false;
    {
        QSqlDatabase db = OpenAs("scs-off-native", PgServer::kUser, kOffDatabase, nullptr);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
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
    }
    Drop("scs-off-native");
    if (PgOdbcDriverInstalled())
        for (const char* driverOptions : kPgOdbcOptionSets) {
            SCOPED_TRACE(std::string("driver options: ") + driverOptions);
            std::vector<std::string> accepted, received;
            {
                QSqlDatabase db = OpenAs("odbc-off", PgServer::kUser, kOffDatabase, driverOptions);
                ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
                Run(db, corpus, accepted, received);
            }
            Drop("odbc-off");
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
            QSqlDatabase db = OpenAs("read-native", PgServer::kUser, database, nullptr);
            ASSERT_TRUE(db.isOpen());
            QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS t (x integer, id integer, name text)");
            check(db, standardStrings);
        }
        Drop("read-native");
        if (!PgOdbcDriverInstalled())
            continue;
        for (const char* driverOptions : kPgOdbcOptionSets) {
            SCOPED_TRACE(std::string("driver options: ") + driverOptions);
            {
                QSqlDatabase db = OpenAs("read-odbc", PgServer::kUser, database, driverOptions);
                ASSERT_TRUE(db.isOpen());
                check(db, standardStrings);
            }
            Drop("read-odbc");
        }
    }
}

} // namespace
