// The functions report SQL may call on PostgreSQL, against a server's own catalogue with the
// extensions an administrator commonly adds (tablefunc, xml2, pgcrypto, made as the administrator
// with EXECUTE left to PUBLIC), under an ordinary login that may only read one table: every
// function name that login may call is refused unless it is on the list, natively and through
// psqlODBC under each option set, before anything of the text reaches the server; and the listed
// calls that can run long stop within the time limit and the grace after its cancel.
#include "platform/SqlRowSource.h"
#include "platform/qt/sql/PgFunctionList.h"

#include "platform/tests/PgServer.h"
#include "platform/tests/TimeBounds.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class SqlRowSourceAllowListTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        if (!Exec("CREATE EXTENSION tablefunc") || !Exec("CREATE EXTENSION xml2") ||
            !Exec("CREATE EXTENSION pgcrypto") || !Exec("CREATE TABLE t (id integer, s text)") ||
            !Exec("INSERT INTO t VALUES (1, '<a><b/></a>'), (2, 'x')") || !Exec("CREATE ROLE qv_sel LOGIN") ||
            !Exec("GRANT SELECT ON t TO qv_sel"))
            startError_() = "cannot set up the server with tablefunc, xml2 and pgcrypto";
    }

    // The login's connection: natively (options nullptr) or through psqlODBC with the options.
    static QSqlDatabase Open(const char* name, const char* options) {
        return OpenAs(name, "qv_sel", "postgres", options);
    }

    static std::string Scalar(const std::string& sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromStdString(sql)) || !q.next())
            return "error: " + q.lastError().text().toStdString();
        return q.value(0).toString().toStdString();
    }
};

bool Listed(const std::string& name) {
    return std::binary_search(std::begin(SqlReading::kPgAllowedFunctions),
                              std::end(SqlReading::kPgAllowedFunctions), std::string_view(name));
}

// One query of the login's own catalogue: each function name it may execute, whether a whole row
// reaches one of that name in attribute notation (t.f where t has no column f: one argument of
// any type or a record, other than a type's output, send and hash functions), and the name's class
// of keyword (R reserved, C column name, T type or function name, U unreserved, or none). Then
// every name, in every form of call, through the check as each path reads it: refused, the message
// naming it, unless it is on the list.
TEST_F(SqlRowSourceAllowListTest, EveryFunctionOfTheCatalogueIsRefusedUnlessListed) {
    std::vector<std::tuple<std::string, bool, std::string>> functions;
    {
        QSqlDatabase db = Open("qv-catalogue", nullptr);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            "SELECT p.proname, pg_catalog.bool_or(p.pronargs >= 1 AND p.pronargs - p.pronargdefaults <= 1 "
            "AND (p.proargtypes[0] IN ('record'::regtype, '\"any\"'::regtype, 'anyelement'::regtype, "
            "'anycompatible'::regtype, 'anynonarray'::regtype, 'anycompatiblenonarray'::regtype, "
            "'t'::regtype) OR p.provariadic = '\"any\"'::regtype OR EXISTS (SELECT 1 FROM pg_catalog.pg_type "
            "y "
            "WHERE y.oid = p.proargtypes[0] AND y.typtype = 'c'))), "
            "(SELECT k.catcode FROM pg_catalog.pg_get_keywords() k WHERE k.word = p.proname) "
            "FROM pg_catalog.pg_proc p WHERE pg_catalog.has_function_privilege(p.oid, 'EXECUTE') "
            "GROUP BY p.proname"))
            << q.lastError().text().toStdString();
        while (q.next())
            functions.emplace_back(q.value(0).toString().toStdString(), q.value(1).toBool(),
                                   q.value(2).toString().toStdString());
        q = QSqlQuery();
        db = QSqlDatabase();
        Drop("qv-catalogue");
    }
    // The catalogue holds the extensions' functions too, and every listed one.
    std::vector<std::string> names;
    for (const auto& [name, row, keyword] : functions)
        names.push_back(name);
    for (const char* extension : {"crosstab", "xpath_table", "xpath_string", "crypt", "gen_salt", "xpath"})
        EXPECT_NE(std::find(names.begin(), names.end(), extension), names.end()) << extension;
    for (std::string_view listed : SqlReading::kPgAllowedFunctions)
        EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end())
            << listed << " is not a function";

    int refused = 0, allowed = 0;
    std::vector<std::string> wrong;
    for (const auto& [name, row, keyword] : functions) {
        const bool listed = Listed(name);
        // Its first argument's shape is asked (a literal zone; a series takes literals alone).
        bool ruleAtFirst = name == "generate_series";
        for (const SqlReading::PgArgumentRule& rule : SqlReading::kPgArgumentRules)
            if (rule.function == name) {
                ruleAtFirst = ruleAtFirst || rule.argument == 0;
            }
        std::string quoted = "\"";
        for (const char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        // Each text with whether it may pass.
        std::vector<std::pair<std::string, bool>> texts = {
            {"SELECT " + quoted + "(1) FROM t", listed && name != "generate_series"},
            {"SELECT pg_catalog." + quoted + " (t.s, 2) FROM t", listed && !ruleAtFirst},
            {"SELECT (t.id)." + quoted + " FROM t", listed && !ruleAtFirst},
            // A whole row of t: the server's to resolve (below), as a column or a call.
            {"SELECT t." + quoted + " FROM t", !ruleAtFirst}};
        // Unquoted, where the server reads a plain word in that place as a call (not the grammar's
        // own reserved and column-name words).
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (plain && !(name[0] >= '0' && name[0] <= '9') && keyword != "R" && keyword != "C")
            texts.emplace_back("SELECT 1 FROM t WHERE 1 = " + name + "(t.id)", listed && !ruleAtFirst);
        for (const auto& [text, passes] : texts)
            for (const std::string& reason : {SqlRowSource::CheckPgFunctions(text, true),
                                              SqlRowSource::CheckSelect(text, SqlServerKind::PostgreSql)}) {
                if (passes ? !reason.empty() : reason.find(name) == std::string::npos)
                    wrong.push_back(text + " -> " + (reason.empty() ? "passed" : reason));
                (reason.empty() ? allowed : refused)++;
            }
    }
    std::printf("%zu function names, %zu listed; %d checks refused, %d passed\n", functions.size(),
                std::size(SqlReading::kPgAllowedFunctions), refused, allowed);
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " wrong, the first: " << (wrong.empty() ? "" : wrong.front());

    // t.f, where a function of that name takes the whole row and is off the list: the server
    // resolves it to that function, and the load refuses it before it runs.
    QSqlDatabase db = Open("qv-rows", nullptr);
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    int rowFunctions = 0;
    for (const auto& [name, row, keyword] : functions) {
        if (!row || Listed(name))
            continue;
        std::string quoted = "\"";
        for (const char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        ++rowFunctions;
        SqlRowSource load(db, "SELECT t." + quoted + " FROM t", {}, SqlReadOptions{});
        if (load.IsActive())
            wrong.push_back("SELECT t." + quoted + " FROM t -> loaded");
    }
    std::printf("%d functions of a whole row off the list\n", rowFunctions);
    EXPECT_GT(rowFunctions, 10);
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " wrong, the first: " << (wrong.empty() ? "" : wrong.front());
    db = QSqlDatabase();
    Drop("qv-rows");
}

// The attacks of the issue load on every path as they check: refused with the function or form
// named, and nothing of the text on the server (its view of the login's sessions holds no query
// with the text's words). A listed text runs on each.
TEST_F(SqlRowSourceAllowListTest, RefusedTheSameOnEveryPath) {
    struct Case {
        const char* sql;
        const char* why;
        const char* word; // of the text alone, looked for in the server's view
    };
    const Case cases[] = {
        {"SELECT pg_catalog.xpath('count(//b[count(//b[count(//b) > 0]) > 0])', ('<a>' || "
         "pg_catalog.repeat('<b/>', 2400) || '</a>')::xml)::text AS n FROM t",
         "调用了函数xpath", "count(//b"},
        {"SELECT x.* FROM t, XMLTABLE('//b' PASSING (t.s::xml) COLUMNS n text PATH 'name()') x", "XML",
         "PASSING"},
        {"SELECT id FROM t WHERE XMLEXISTS('//b' PASSING BY VALUE (t.s::xml))", "xmlexists", "PASSING"},
        {"SELECT * FROM crosstab('SELECT pg_catalog.set_config(''qv.load_bytes'', ''-999999'', true), ''a'', "
         "''b''') AS c(r text, a text)",
         "调用了函数crosstab", "-999999"},
        {"SELECT * FROM xpath_table('id', 's', 't', '/a/b', 'pg_catalog.pg_logical_emit_message(false, "
         "''q'', "
         "''x'') IS NOT NULL') AS x(id int, b text)",
         "调用了函数xpath_table", "emit_message"},
        {"SELECT crypt(s, gen_salt('bf', 16)) FROM t", "调用了函数crypt", "gen_salt"},
    };
    for (const char* options : Paths()) {
        SCOPED_TRACE(options ? std::string("ODBC, options: ") + options : std::string("native"));
        {
            QSqlDatabase db = Open("qv-allow", options);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            SqlReadOptions read;
            read.refusePrivilegedLogin = true;
            read.resetSession = true;
            for (const Case& c : cases) {
                SCOPED_TRACE(c.sql);
                SqlRowSource src(db, c.sql, {}, read);
                EXPECT_FALSE(src.IsActive());
                EXPECT_NE(src.LastError().find(c.why), std::string::npos) << src.LastError();
                EXPECT_EQ(
                    Scalar(std::string("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE usename = "
                                       "'qv_sel' AND query LIKE '%") +
                           c.word + "%'"),
                    "0");
            }
            SqlRowSource src(db, "SELECT upper(s), length(s), count(*) OVER () FROM t ORDER BY id", {}, read);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            ASSERT_TRUE(src.First()) << src.LastError();
            Variant value;
            ASSERT_TRUE(src.Value(0, value));
            EXPECT_EQ(value.toString(), "<A><B/></A>");
        }
        Drop("qv-allow");
    }
}

// The listed families that can run long in one statement (a series, regular expressions, repeat,
// an aggregate of a long text) stop at the load's time limit: the load ends within the limit and
// the grace after its cancel (with the ten-fold margin of a loaded machine), and the server's view
// shows the statement gone soon after.
TEST_F(SqlRowSourceAllowListTest, LongRunningFamiliesStopWithinTheTimeoutAndGrace) {
    const char* const texts[] = {
        "SELECT count(*) FROM generate_series(1, 100000000) g, generate_series(1, 100) h",
        // Some 18 s each unstopped: the matches are found in one call, before the first row.
        "SELECT count(*) FROM (SELECT repeat('ab', 10000) AS s) k, regexp_split_to_table(repeat(k.s, 2000), "
        "'b')",
        "SELECT count(*) FROM (SELECT repeat('ab', 10000) AS s) k, regexp_matches(repeat(k.s, 2000), 'b', "
        "'g')",
        "SELECT sum(length(repeat(k.s, 1000))) FROM generate_series(1, 100000) g, "
        "LATERAL (SELECT repeat(g::text, 10000) AS s) k",
        "SELECT length(string_agg(g::text, ',')) FROM generate_series(1, 100000000) g, generate_series(1, "
        "100) h",
    };
    const std::vector<const char*> paths = Paths();
    // Natively and under the driver's defaults: the option sets differ in preparing, not in cancelling.
    for (const char* options : {paths.front(), paths.size() > 1 ? paths[1] : paths.front()}) {
        SCOPED_TRACE(options ? "ODBC" : "native");
        {
            QSqlDatabase db = Open("qv-long", options);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            SqlReadOptions read;
            read.timeoutSeconds = 1;
            read.resetSession = true;
            const auto allowed = std::chrono::seconds(read.timeoutSeconds) +
                                 std::chrono::seconds(options ? QVLimits::OdbcCancelGraceSeconds
                                                              : QVLimits::PgCancelWaitSeconds);
            for (const char* text : texts) {
                SCOPED_TRACE(text);
                const Clock::time_point start = Clock::now();
                {
                    SqlRowSource src(db, text, {}, read);
                    bool ok = src.IsActive() && src.First();
                    while (ok && !src.Eof())
                        ok = src.Next();
                    EXPECT_FALSE(ok) << "ran to its end within the limit";
                }
                EXPECT_LT(Clock::now() - start, qvtest::TenTimes(allowed));
                const char* active =
                    "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE usename = 'qv_sel' "
                    "AND state = 'active'";
                const Clock::time_point ended = Clock::now();
                while (Scalar(active) != "0" && Clock::now() - ended < qvtest::kCancelAnswer)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(Scalar(active), "0");
            }
        }
        Drop("qv-long");
        if (paths.size() == 1)
            break;
    }
}

} // namespace
