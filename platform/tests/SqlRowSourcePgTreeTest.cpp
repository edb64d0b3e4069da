// Report SQL on PostgreSQL judged on the server's own parse tree: what a report writes every day
// passes and answers as the server does; the shapes whose cost outgrows their text, operators and
// types off the lists, and anything but one SELECT are refused, named and placed; and, over the
// test server's own catalogue, every operator and every type is refused unless listed.
#include "platform/SqlRowSource.h"
#include "platform/qt/sql/PgFunctionList.h"

#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Refusal texts: nullptr where the text passes.
struct TreeCase {
    std::string sql;
    const char* why;
};

void ExpectTreeCases(const std::vector<TreeCase>& cases) {
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.sql);
        for (const std::string& reason : {SqlRowSource::CheckPgFunctions(c.sql, true),
                                          SqlRowSource::CheckSelect(c.sql, SqlServerKind::PostgreSql)}) {
            if (!c.why)
                EXPECT_EQ(reason, "");
            else
                EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        }
    }
}

} // namespace

// The everyday forms pass; those whose cost grows with the product of two arguments pass with a
// short literal as the second, and are refused otherwise with how to write them; counts and zones
// are literals; the clauses that lock, write or evaluate XML are refused by not being listed.
TEST(SqlRowSourcePgTree, EverydayFormsPassAndTheShapesThatOutgrowTheirTextAreRefused) {
    const std::string longPattern(65, 'a');
    ExpectTreeCases({
        {"SELECT count(*) FROM t TABLESAMPLE SYSTEM (50)", nullptr},
        {"SELECT 1 FROM t TABLESAMPLE BERNOULLI (5) REPEATABLE (1)", nullptr},
        {"SELECT INTERVAL '1.5' DAY TO SECOND(3)", nullptr},
        {"SELECT replace(s, 'a', 'b'), position('x' IN s), strpos(s, 'x'), split_part(s, ',', 2), "
         "translate(s, 'ab', 'cd'), btrim(s, 'x'), ltrim(s, ' 0'), rtrim(s, '.'), TRIM(LEADING '0' FROM s), "
         "to_date(s, 'YYYY-MM-DD'), to_timestamp(s, 'YYYY'), to_timestamp(1.5) FROM t",
         nullptr},
        {"SELECT s LIKE 'a%', s NOT ILIKE '%b', s LIKE 'a!%' ESCAPE '!', s LIKE ANY (ARRAY['a%', 'b%']) FROM "
         "t",
         nullptr},
        {"SELECT repeat('-', 20), lpad(s, 10, '0'), rpad(s, 10), now() AT TIME ZONE 'Asia/Shanghai', "
         "timezone('UTC', now()), '2024-01-01'::char(10) FROM t",
         nullptr},
        {"SELECT g FROM generate_series(1, 100) g, generate_series(DATE '2024-01-01', '2024-12-31', '1 day') "
         "d",
         nullptr},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 9) SELECT n, sum(n) OVER "
         "(ORDER BY n ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM r EXCEPT SELECT 3, 3 ORDER BY 1 LIMIT 5",
         nullptr},
        {"VALUES (1, 'a'), (2, 'b')", nullptr},
        {"SELECT a.x -> 'k', a.x ->> 'k', a.x #>> '{a,b}', 2 ^ 3, 7 % 2, ~5, |/ 9.0, s ~ '^a', s || 'x' FROM "
         "t a",
         nullptr},
        {"SELECT CASE WHEN x IS NULL THEN 0 ELSE x END, x IS DISTINCT FROM 1, x BETWEEN 1 AND 2, "
         "COALESCE(x, 1), NULLIF(x, 1), x IN (1, 2), EXISTS (SELECT 1), (ARRAY[1, 2])[1], ROW(1, 2), $1 FROM "
         "t",
         nullptr},
        // The product of two lengths, with anything but a short literal as the second.
        {"SELECT replace(s, s, 'b') FROM t", "调用了函数replace，其第2个参数不是不超过64字节的字符串常量"},
        {"SELECT strpos(s, '" + longPattern + "') FROM t", "调用了函数strpos，其第2个参数"},
        {"SELECT split_part(s, s, 1) FROM t", "split_part"},
        {"SELECT translate(s, 'a', s) FROM t", "调用了函数translate，其第3个参数"},
        {"SELECT TRIM(BOTH s FROM s) FROM t", "调用了函数btrim"},
        {"SELECT to_timestamp(s, s) FROM t", "to_timestamp"},
        {"SELECT replace(s, VARIADIC ARRAY['a', 'b']) FROM t", "replace"},
        {"SELECT s LIKE s FROM t", "LIKE或ILIKE的模式不是不超过64字节的字符串常量"},
        {"SELECT s ILIKE '" + longPattern + "' FROM t", "LIKE或ILIKE"},
        {"SELECT s LIKE s ESCAPE '!' FROM t", "LIKE或ILIKE"},
        {"SELECT s OPERATOR(pg_catalog.~~) s FROM t", "LIKE或ILIKE"},
        {"SELECT s LIKE ANY (ARRAY[s]) FROM t", "LIKE或ILIKE"},
        {"SELECT s LIKE ANY (SELECT s FROM t) FROM t", "LIKE或ILIKE"},
        // Results that grow with a count, zones looked up by value.
        {"SELECT repeat('x', 1000000000)", "调用了函数repeat，其第2个参数不是不超过10000的整数常量"},
        {"SELECT repeat('x', n) FROM t", "repeat"},
        {"SELECT lpad('x', 20000)", "lpad"},
        {"SELECT ''::char(10485760)", "char(n)"},
        {"SELECT generate_series(1, 1000000000)", "generate_series"},
        {"SELECT generate_series(1, n) FROM t", "generate_series"},
        {"SELECT (now()).timezone", "只能写成timezone(…)"},
        {"SELECT now() AT TIME ZONE z FROM t", "调用了函数timezone，其第1个参数（时区）不是常量"},
        // Not listed: functions, operators, types, clauses.
        {"SELECT normalize(s), txid_current() FROM t", "调用了函数normalize"},
        {"SELECT txid_current()", "调用了函数txid_current"},
        {"SELECT lo_from_bytea(0, 'x')", "lo_from_bytea"},
        {"SELECT pg_advisory_xact_lock(1)", "pg_advisory_xact_lock"},
        {"SELECT ARRAY[1] @> ARRAY[1]", "用到了运算符@>"},
        {"SELECT ARRAY[1] && ARRAY[1]", "用到了运算符&&"},
        {"SELECT point(0, 0) <-> point(1, 1)", "运算符<->"},
        {"SELECT 'a & a'::tsquery", "用到了类型tsquery"},
        {"SELECT '{}'::jsonb", "类型jsonb"},
        {"SELECT CAST(x AS regclass) FROM t", "类型regclass"},
        {"SELECT 1 OPERATOR(public.+) 1", "OPERATOR(…)指定了pg_catalog以外的模式"},
        {"SELECT 'x' OPERATOR(pg_catalog.||) pg_logical_emit_message(true, 'p', 'x')",
         "pg_logical_emit_message"},
        {"SELECT * FROM t FOR UPDATE", "FOR UPDATE或FOR SHARE"},
        {"SELECT * FROM t FOR KEY SHARE", "FOR UPDATE或FOR SHARE"},
        {"SELECT * INTO u FROM t", "SELECT … INTO"},
        {"SELECT xmlelement(name a)", "XML表达式"},
        {"SELECT 1 FROM t TABLESAMPLE system_rows (10)", "TABLESAMPLE只能用SYSTEM或BERNOULLI"},
        {"WITH RECURSIVE a(x) AS (SELECT 1) SEARCH DEPTH FIRST BY x SET s SELECT * FROM a", "SEARCH或CYCLE"},
        {"WITH a AS (DELETE FROM t RETURNING *) SELECT * FROM a", "DeleteStmt"},
        {"SELECT 1; SELECT 2", "多条语句"},
        {"SHOW ALL", "SELECT"},
        // Where: the line and the character in it, in the user's text ("?" numbered, E'' added).
        {"SELECT ?, ?,\n  upper(s),\n  txid_current() FROM t", "第3行第3个字符处调用了函数txid_current"},
        {"SELECT 1 +\n\n  FROM t", "第3行第3个字符处有错误：syntax error at or near \"FROM\""},
    });
    // With standard_conforming_strings off a backslash escapes in a plain literal, as the server
    // reads it then: the quote it escapes does not end the literal.
    EXPECT_EQ(SqlRowSource::CheckPgFunctions("SELECT 'a\\', txid_current() -- '", false), "");
    EXPECT_NE(SqlRowSource::CheckPgFunctions("SELECT 'a\\', txid_current() -- '", true), "");
}

// Every call whose result's size an argument sets is held to the count rule: format()'s widths,
// written or taken from an argument, and the calls that repeat their first argument (repeat,
// replace, regexp_replace) by the product of the counts around each other; generate_series's
// step is read exactly, so a step that rounds to 0 in a double does not pass.
TEST(SqlRowSourcePgTree, SizesSetByAnArgumentAreHeldToTheCountRule) {
    const std::string a64(64, 'a');
    ExpectTreeCases({
        {"SELECT format('%s-%10s|%-5s|%3$s %%', s, s, s), format('%*s|%-*s', 10, s, -20, s), "
         "format('%1$*2$s', s, 10000), format('%10000I', s), format('plain') FROM t",
         nullptr},
        {"SELECT repeat(repeat('ab', 100), 100), repeat(lpad(s, 100), 100), "
         "replace(replace(replace(s, '&', '&amp;'), '<', '&lt;'), '>', '&gt;'), "
         "regexp_replace(regexp_replace(s, '[^0-9]', '', 'g'), '^0+', '') FROM t",
         nullptr},
        {"SELECT * FROM generate_series(1, 2, 0.5), generate_series(0.0, 1.0, 1e-7), "
         "generate_series(100000000000000000000, 100000000000000000100, 1), generate_series(1, 2, -1e-400), "
         "generate_series(5, 1, -1), generate_series(1, 2, 0), generate_series(-5, 5, 1), "
         "generate_series(-0, 0)",
         nullptr},
        {"SELECT format('%1000000000s', 'x')", "调用了函数format，其格式的宽度1000000000超过了10000"},
        {"SELECT format('%1$-10001s', 'x')", "宽度10001超过了10000"},
        {"SELECT format('%*s', 20000, 'x')", "宽度20000超过了10000"},
        {"SELECT format('%*s', -20000, 'x')", "宽度20000超过了10000"},
        {"SELECT format('%s %1$*2$s', 'x', 20000)", "宽度20000超过了10000"},
        {"SELECT format('%*s', n, 'x') FROM t", "宽度“*”取自的参数不是整数常量"},
        {"SELECT format('%*s', VARIADIC ARRAY['99999', 'x'])", "宽度“*”取自的参数不是整数常量"},
        {"SELECT format(s, 'x') FROM t", "其第1个参数（格式）不是字符串常量"},
        {"SELECT repeat(repeat('x', 10000), 2)", "各层的次数（或长度）之积20000超过了10000"},
        {"SELECT repeat(format('%10000s', s), 2) FROM t", "调用了函数format，它在repeat"},
        {"SELECT replace(replace(replace(s, 'a', '" + a64 + "'), 'a', '" + a64 + "'), 'a', '" + a64 +
             "') FROM t",
         "之积262144超过了10000"},
        // The parser writes a negative integer as it writes 0: it is read at its place in the text.
        {"SELECT * FROM generate_series(- /* far */ 2000000000, 0)", "generate_series"},
        {"SELECT regexp_replace(repeat(s, 1000), '', 'xxxxxxxxxx', 'g') FROM t", "调用了函数repeat，它在"},
        {"SELECT regexp_replace(s, '', s, 'g') FROM t", "调用了函数regexp_replace，其第3个参数"},
        {"SELECT quote_literal(quote_literal(repeat(s, 5000))) FROM t", "之积20000超过了10000"},
        {"SELECT encode(convert_to(repeat(s, 5000), 'UTF8'), 'escape') FROM t", "之积20000超过了10000"},
        {"SELECT generate_series(1, 2, 1e-400)", "generate_series"},
        {"SELECT generate_series(0.0, 1.0, 1e-8)", "generate_series"},
        {"SELECT generate_series(1, 100000001)", "generate_series"},
        {"SELECT generate_series(1, 100000000), generate_series(-(-1), 100000000, 1), generate_series(5, "
         "-99999994, "
         "-1)",
         nullptr},
        {"SELECT generate_series(1e5000, 2e5000, 1e4999)", "generate_series"},
    });
}

// Past the size limit a text is refused before the parser sees it; within it, the longest chains
// (each term a level of the tree, which the parser walks by recursion) and the widest lists (each
// element looked at once) are read whole.
TEST(SqlRowSourcePgTree, LongChainsAreReadWithinTheLimitAndRefusedPastIt) {
    const std::size_t limit = static_cast<std::size_t>(QVLimits::PgSqlMaxBytes);
#if defined(QV_ASAN)
    // A quarter of the limit under the sanitizers (10 s at the limit): the same shapes, still far
    // past the parser's own stack of 10,000 parentheses.
    const std::size_t size = limit / 4;
#else
    const std::size_t size = limit;
#endif
    struct Chain {
        const char* head;
        const char* term;
        const char* tail;
        const char* why; // nullptr: passes
    };
    for (const Chain& chain : {
             Chain{"SELECT 1", "+1", "", nullptr},
             Chain{"SELECT 1", " UNION SELECT 1", "", nullptr},
             Chain{"SELECT 1 FROM t a0", " JOIN t ON true", "", nullptr},
             Chain{"SELECT x", "::int", " FROM t", nullptr},
             Chain{"SELECT ", "(", "", "有错误"}, // past the parser's own stack
             Chain{"SELECT s LIKE ANY (ARRAY['a'", ", 'a'", "]) FROM t", nullptr},
             Chain{"SELECT replace(s, 'a', 'b'", ", 1", ") FROM t", nullptr},
             Chain{"SELECT (s)", ".abs", " FROM t", nullptr},
             Chain{"SELECT t.s", ".abs", " FROM t", nullptr},
         }) {
        SCOPED_TRACE(chain.term);
        std::string sql = chain.head;
        while (sql.size() + std::strlen(chain.term) + std::strlen(chain.tail) < size - 16)
            sql += chain.term;
        sql += chain.tail;
        const std::string reason = SqlRowSource::CheckPgFunctions(sql);
        if (chain.why)
            EXPECT_NE(reason.find(chain.why), std::string::npos) << reason;
        else
            EXPECT_EQ(reason, "");
    }
    EXPECT_NE(SqlRowSource::CheckPgFunctions("SELECT 1" + std::string(limit, ' ')).find("字节上限"),
              std::string::npos);
}

class SqlRowSourcePgTreeTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        if (!Exec("CREATE TABLE t (id integer, s text, z text)") ||
            !Exec("INSERT INTO t VALUES (1, 'a,b;c', 'UTC'), (2, '2024-03-05', 'Asia/Shanghai')") ||
            !Exec("CREATE ROLE qv_tree LOGIN") || !Exec("GRANT SELECT ON t TO qv_tree"))
            startError_() = "cannot set up the tree test server";
    }

    static std::vector<std::vector<std::string>> Rows(QSqlDatabase db, const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QString::fromStdString(sql))) << sql << ": " << q.lastError().text().toStdString();
        while (q.next()) {
            rows.emplace_back();
            for (int c = 0; c < q.record().count(); ++c)
                rows.back().push_back(q.value(c).toString().toStdString());
        }
        return rows;
    }
    static QSqlDatabase Login(const char* name) { return OpenAs(name, "qv_tree", "postgres", nullptr); }
};

// Every operator the server has, between two values of its types (or before one): refused unless
// its name is listed; a listed name with listed types passes.
TEST_F(SqlRowSourcePgTreeTest, EveryOperatorOfTheCatalogueIsRefusedUnlessListed) {
    // A type of the list, or an array of one (_text).
    auto listedType = [](const std::string& name) {
        const std::string_view element = name.rfind('_', 0) == 0 ? std::string_view(name).substr(1) : name;
        return name.empty() || std::binary_search(std::begin(SqlReading::kPgAllowedTypes),
                                                  std::end(SqlReading::kPgAllowedTypes), element);
    };
    int refused = 0, passed = 0;
    std::vector<std::string> wrong;
    for (const std::vector<std::string>& row :
         Rows(Db(), "SELECT o.oprname, coalesce(pg_catalog.format_type(NULLIF(o.oprleft, 0), NULL), ''), "
                    "pg_catalog.format_type(o.oprright, NULL), coalesce(l.typname, ''), r.typname "
                    "FROM pg_operator o LEFT JOIN pg_type l ON l.oid = o.oprleft JOIN pg_type r ON r.oid = "
                    "o.oprright")) {
        const std::string& op = row[0];
        const std::string text = "SELECT " + (row[1].empty() ? "" : "NULL::" + row[1] + " ") +
                                 "OPERATOR(pg_catalog." + op + ") NULL::" + row[2];
        const bool listed =
            std::binary_search(std::begin(SqlReading::kPgAllowedOperators),
                               std::end(SqlReading::kPgAllowedOperators), std::string_view(op));
        const std::string reason = SqlRowSource::CheckPgFunctions(text, true);
        // A pattern's NULL::type is a short literal too, so LIKE passes as any listed name.
        // "?" is a parameter marker wherever it stands: an operator with one cannot be written.
        const bool passes =
            listed && listedType(row[3]) && listedType(row[4]) && op.find('?') == std::string::npos;
        if (passes ? !reason.empty()
                   : reason.empty() || (!listed && op.find('?') == std::string::npos &&
                                        reason.find("运算符" + op) == std::string::npos))
            wrong.push_back(text + " -> " + (reason.empty() ? "passed" : reason));
        (reason.empty() ? passed : refused)++;
    }
    std::printf("operators: %d refused, %d passed\n", refused, passed);
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " wrong, the first: " << (wrong.empty() ? "" : wrong.front());
}

// Every type the server has in a cast and a typed literal: refused unless listed (or an array of a
// listed one).
TEST_F(SqlRowSourcePgTreeTest, EveryTypeOfTheCatalogueIsRefusedUnlessListed) {
    auto listed = [](const std::string& name) {
        return std::binary_search(std::begin(SqlReading::kPgAllowedTypes),
                                  std::end(SqlReading::kPgAllowedTypes), std::string_view(name));
    };
    std::vector<std::string> wrong;
    int refused = 0, passed = 0;
    for (const std::vector<std::string>& row :
         Rows(Db(),
              "SELECT pg_catalog.format_type(y.oid, NULL), y.typname, coalesce(e.typname, '') FROM pg_type y "
              "LEFT JOIN pg_type e ON e.oid = y.typelem AND y.typcategory = 'A' AND y.typname LIKE '\\_%' "
              "WHERE y.typtype <> 'p'")) {
        const bool passes = listed(row[1]) || (!row[2].empty() && listed(row[2]));
        for (const std::string& text : {"SELECT NULL::" + row[0], "SELECT CAST(NULL AS " + row[0] + ")"}) {
            const std::string reason = SqlRowSource::CheckPgFunctions(text);
            if (passes ? !reason.empty() : reason.find("类型") == std::string::npos)
                wrong.push_back(text + " -> " + (reason.empty() ? "passed" : reason));
            (reason.empty() ? passed : refused)++;
        }
    }
    std::printf("types: %d refused, %d passed\n", refused, passed);
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " wrong, the first: " << (wrong.empty() ? "" : wrong.front());
}

// The everyday functions with literal needles, sets, formats, counts and zones, and the harmless
// forms once refused, load and answer as the server answers the same text on a plain connection.
TEST_F(SqlRowSourcePgTreeTest, EverydayFunctionsAnswerAsThePlainServer) {
    const char* const texts[] = {
        "SELECT replace(s, ',', '-'), position(';' IN s)::text, strpos(s, 'b')::text, split_part(s, ',', 2), "
        "translate(s, 'abc', 'xyz'), btrim(s, 'a,'), TRIM(TRAILING 'c' FROM s), (s LIKE 'a%')::text, "
        "(s ILIKE '%B%')::text, repeat('-', 3), lpad(s, 8, '*'), rpad(s, 3) FROM t ORDER BY id",
        "SELECT to_date(s, 'YYYY-MM-DD')::text, to_timestamp(s, 'YYYY-MM-DD')::text FROM t WHERE id = 2",
        "SELECT (TIMESTAMPTZ '2024-01-01 00:00:00+00' AT TIME ZONE 'Asia/Shanghai')::text, "
        "(INTERVAL '1.5' DAY TO SECOND(3))::text",
        "SELECT count(*)::text FROM t TABLESAMPLE SYSTEM (100)",
        "SELECT string_agg(g::text, ',') FROM generate_series(1, 5) g",
    };
    {
        QSqlDatabase db = Login("qv-tree");
        ASSERT_TRUE(db.isOpen());
        for (const char* sql : texts) {
            SCOPED_TRACE(sql);
            SqlReadOptions options;
            options.resetSession = true;
            SqlRowSource src(db, sql, {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            std::vector<std::vector<std::string>> loaded;
            for (bool ok = src.First(); ok && !src.Eof(); ok = src.Next()) {
                loaded.emplace_back();
                for (int c = 0; c < src.FieldCount(); ++c) {
                    Variant v;
                    ASSERT_TRUE(src.Value(c, v));
                    loaded.back().push_back(v.toString());
                }
            }
            EXPECT_EQ(loaded, Rows(Db(), sql));
        }
    }
    Drop("qv-tree");
}

// Through ODBC the tree is judged as the session reads the text: with standard_conforming_strings
// on or off, a text with no backslash at all is checked all the same.
TEST(SqlRowSourcePgTree, TheSessionsReadingOfStringsNeverSkipsTheCheck) {
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard);
        PgServerFacts facts;
        facts.standardStrings = standard;
        EXPECT_NE(
            SqlRowSource::CheckSelect("SELECT pg_terminate_backend(1)", SqlServerKind::PostgreSql, &facts)
                .find("pg_terminate_backend"),
            std::string::npos);
        EXPECT_EQ(SqlRowSource::CheckSelect("SELECT 'a' AS x", SqlServerKind::PostgreSql, &facts), "");
    }
}
