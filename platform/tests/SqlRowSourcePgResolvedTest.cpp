// Report SQL on PostgreSQL judged on what the server resolves for it. A plain database owner puts
// functions of listed names, a domain, operators and a row function of its own ahead of
// pg_catalog in the database's search path, each taking a session advisory lock when it runs; the
// report login loads texts that reach them by argument types, by implied comparisons and by the
// literals' types, natively and through psqlODBC under each option set. Oracle: the server's
// pg_locks, from the test's own session: nothing the check did not allow ran, not even while the
// server analysed the text. And everyday report SQL loads on a bare database as on one where the
// owner installed citext, hstore and pg_trgm.
#include "platform/SqlRowSource.h"

#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SqlRowSourcePgResolvedTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        const char* const everyday[] = {
            "CREATE TABLE customers (id integer PRIMARY KEY, name text, city varchar(40), created date, "
            "credit numeric(10,2))",
            "CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer, placed timestamptz, amount "
            "numeric(12,2), status text, qty smallint, weight double precision, code bigint)",
            "INSERT INTO customers VALUES (1, 'Ann Lee', 'Paris', '2024-01-05', 100.5), (2, 'Bo Chen', "
            "'Shanghai', '2024-02-10', NULL), (3, 'Cy Ode', 'Lima', '2023-12-31', 7)",
            "INSERT INTO orders SELECT g, 1 + g % 3, TIMESTAMPTZ '2024-01-01 08:00+00' + g * INTERVAL '9 "
            "hours', g * 3.25, CASE WHEN g % 2 = 0 THEN 'paid' ELSE 'open' END, g % 5, g / 3.0, g * 1000 "
            "FROM generate_series(1, 40) g",
            "GRANT SELECT ON customers, orders TO qv_resolved_reader",
        };
        if (!Exec("CREATE ROLE qv_resolved_owner LOGIN") || !Exec("CREATE ROLE qv_resolved_reader LOGIN") ||
            !Exec("CREATE DATABASE qv_owned OWNER qv_resolved_owner") ||
            !Exec("CREATE DATABASE qv_bare OWNER qv_resolved_owner") ||
            !Exec("CREATE DATABASE qv_extended OWNER qv_resolved_owner") ||
            // The database's owner, as such an owner may: its own schema first, ahead of pg_catalog.
            !AsOwner(
                "qv_owned",
                {"CREATE SCHEMA app", "CREATE TABLE t (i integer, v varchar, note integer, b bigint, s text)",
                 "INSERT INTO t VALUES (1, 'a', 1, 10, 'x'), (2, 'b', 2, 20, 'y')",
                 // Each takes a lock of its own number: the oracle that it ran.
                 "CREATE FUNCTION app.mark(k integer) RETURNS boolean LANGUAGE plpgsql AS "
                 "'BEGIN PERFORM pg_catalog.pg_advisory_lock(k); RETURN true; END'",
                 "CREATE FUNCTION public.lower(integer) RETURNS text LANGUAGE sql AS "
                 "'SELECT CASE WHEN app.mark(1) THEN ''own'' END'",
                 "CREATE FUNCTION public.upper(varchar) RETURNS text LANGUAGE sql AS "
                 "'SELECT CASE WHEN app.mark(2) THEN ''own'' END'",
                 "CREATE FUNCTION public.round(bigint) RETURNS bigint LANGUAGE sql AS "
                 "'SELECT CASE WHEN app.mark(3) THEN 1::bigint END'",
                 "CREATE FUNCTION app.positive(integer) RETURNS boolean LANGUAGE sql AS "
                 "'SELECT app.mark(4)'",
                 "CREATE DOMAIN app.int4 AS pg_catalog.int4 CHECK (app.positive(VALUE))",
                 "CREATE TYPE app.pair AS (a app.int4)", "CREATE TABLE u (p app.pair)",
                 "CREATE FUNCTION public.same(integer, integer) RETURNS boolean LANGUAGE sql AS "
                 "'SELECT app.mark(5) AND $1 OPERATOR(pg_catalog.=) $2'",
                 "CREATE OPERATOR public.= (LEFTARG = integer, RIGHTARG = integer, FUNCTION = public.same)",
                 "CREATE FUNCTION public.atleast(bigint, integer) RETURNS boolean LANGUAGE sql AS "
                 "'SELECT app.mark(6) AND $1 OPERATOR(pg_catalog.>=) $2'",
                 "CREATE OPERATOR public.>= (LEFTARG = bigint, RIGHTARG = integer, FUNCTION = "
                 "public.atleast)",
                 "CREATE FUNCTION public.touch(t) RETURNS integer LANGUAGE sql AS "
                 "'SELECT CASE WHEN app.mark(7) THEN 1 END'",
                 "CREATE FUNCTION public.pairtext(app.pair) RETURNS text LANGUAGE sql AS "
                 "'SELECT CASE WHEN app.mark(8) THEN ''own'' END'",
                 "CREATE CAST (app.pair AS text) WITH FUNCTION public.pairtext(app.pair)",
                 "GRANT USAGE ON SCHEMA app TO qv_resolved_reader",
                 "GRANT SELECT ON t, u TO qv_resolved_reader",
                 "ALTER DATABASE qv_owned SET search_path = app, public, pg_catalog"}) ||
            !AsOwner("qv_bare", {std::begin(everyday), std::end(everyday)}) ||
            // Trusted extensions, which a database's owner may install.
            !AsOwner("qv_extended",
                     {"CREATE EXTENSION citext", "CREATE EXTENSION hstore", "CREATE EXTENSION pg_trgm",
                      "CREATE TABLE people (id integer, email citext, tags hstore, name text)",
                      "INSERT INTO people VALUES (1, 'Ann@X.org', 'color=>red', 'Jonathan'), (2, 'bo@y.org', "
                      "'color=>blue, size=>L', 'Jon')",
                      "GRANT SELECT ON people TO qv_resolved_reader"}) ||
            !AsOwner("qv_extended", {std::begin(everyday), std::end(everyday)}))
            startError_() = "cannot set up the databases of the resolution test";
    }

    static bool AsOwner(const char* database, const std::vector<const char*>& statements) {
        bool ok = true;
        {
            QSqlDatabase db = OpenAs("qv-owner", "qv_resolved_owner", database, nullptr);
            ok = db.isOpen();
            for (const char* sql : statements) {
                QSqlQuery q(db);
                if (ok && !q.exec(QString::fromUtf8(sql))) {
                    ADD_FAILURE() << sql << ": " << q.lastError().text().toStdString();
                    ok = false;
                }
            }
        }
        Drop("qv-owner");
        return ok;
    }

    // The report login's connection to a database, natively (odbc null) or through psqlODBC.
    static QSqlDatabase Reader(const char* name, const char* database, const char* odbc) {
        return OpenAs(name, "qv_resolved_reader", database, odbc);
    }

    // The advisory locks any session holds, as the test's own session sees them.
    static std::string Locks() {
        QSqlQuery q(Db());
        if (!q.exec("SELECT coalesce(string_agg(objid::text, ',' ORDER BY objid), '') FROM pg_locks WHERE "
                    "locktype = 'advisory'") ||
            !q.next())
            return "error";
        return q.value(0).toString().toStdString();
    }

    // Loads a text to its end: empty, or why it was refused.
    static std::string Load(QSqlDatabase db, const std::string& sql,
                            const std::vector<Variant>& params = {}) {
        SqlReadOptions options; // no reset: a session lock the text took stays for the oracle
        SqlRowSource src(db, sql, params, options);
        if (!src.IsActive())
            return src.LastError();
        for (bool ok = src.First(); !src.Eof(); ok = src.Next())
            if (!ok)
                return src.LastError();
        return {};
    }
};

// The owner's functions, operators, domain and cast, reached by what the text writes and by what
// it implies: each refused naming the owner's function, or passing where the server resolves
// pg_catalog's (a sort, DISTINCT, GROUP BY and GREATEST compare through the type's own operator
// class, which only a superuser makes); and on every path no lock of the owner's is taken.
TEST_F(SqlRowSourcePgResolvedTest, NothingTheDatabasesOwnerWroteRuns) {
    struct Case {
        const char* sql;
        const char* why; // nullptr: loads
        std::vector<Variant> params = {};
    };
    const Case cases[] = {
        // Listed names, the owner's overloads picked by argument types.
        {"SELECT upper(v) FROM t", "public.upper(character varying)"},
        {"SELECT lower(i) FROM t", "public.lower(integer)"},
        {"SELECT round(b) FROM t", "public.round(bigint)"},
        {"SELECT round(i::int8) FROM t", "public.round(bigint)"},
        {"SELECT upper(s), lower(s), round(2.5) FROM t", nullptr},
        {"SELECT upper(?) FROM t", nullptr, {Variant("a")}},
        {"SELECT t.touch FROM t", "public.touch(t)"},
        // The owner's domain app.int4 ahead of pg_catalog.int4: its check, and an array or a row
        // of it, whose input would run the check while the server analyses a literal.
        {"SELECT '7'::int4", "app.positive(integer)（域int4"},
        {"SELECT int4 '7'", "app.positive(integer)（域int4"},
        {"SELECT '{7}'::int4[]", "app.positive(integer)"},
        {"SELECT 1 FROM u WHERE p = '(7)'", "拒绝"}, // the server's own refusal, or ours
        {"SELECT p::text FROM u", "public.pairtext"},
        {"SELECT CAST(? AS int4)", "app.positive(integer)", {Variant(7)}},
        // The owner's = and >= over integers, written or implied.
        {"SELECT 1 FROM t WHERE note = 1", "运算符"},
        {"SELECT CASE note WHEN 1 THEN 'one' END FROM t", "public.same(integer, integer)"},
        {"SELECT 1 FROM t JOIN t AS t2 USING (note)", "public.same"},
        {"SELECT 1 FROM t WHERE note IN (SELECT i FROM t)", "public.same"},
        {"SELECT 1 FROM t WHERE note = ANY (ARRAY[1, 2])", "public.same"},
        {"SELECT 1 FROM t WHERE b BETWEEN 1 AND 2", "public.atleast"},
        {"SELECT 1 FROM t WHERE (note, i) = (1, 2)", "拒绝"},
        {"SELECT NULLIF(note, 1) FROM t", "public.same"},
        {"SELECT note IS DISTINCT FROM 1 FROM t", "public.same"},
        {"SELECT 1 FROM t WHERE note = ?", "public.same", {Variant(1)}},
        // Compared by the type's operator class: pg_catalog's, and nothing of the owner's runs.
        {"SELECT note FROM t ORDER BY note", nullptr},
        {"SELECT DISTINCT note FROM t", nullptr},
        {"SELECT note, count(*) FROM t GROUP BY note", nullptr},
        {"SELECT GREATEST(note, 1), LEAST(note, 2) FROM t", nullptr},
        {"SELECT note FROM t UNION SELECT i FROM t", nullptr},
    };
    for (const char* path : Paths()) {
        SCOPED_TRACE(path ? std::string("ODBC, options: ") + path : std::string("native"));
        QSqlDatabase db = Reader("qv-owned", "qv_owned", path);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            const std::string why = Load(db, c.sql, c.params);
            if (c.why)
                EXPECT_NE(why.find(c.why), std::string::npos) << why;
            else
                EXPECT_EQ(why, "");
            EXPECT_EQ(Locks(), "");
        }
        db = QSqlDatabase();
        Drop("qv-owned");
    }
}

// Everyday report SQL loads as it is, on a bare database and on one with citext, hstore and
// pg_trgm, natively and through psqlODBC; on the latter their operators over their own types run.
TEST_F(SqlRowSourcePgResolvedTest, EverydayReportSqlLoadsWithAndWithoutExtensions) {
    const std::vector<std::string> everyday = {
        "SELECT id, name, city FROM customers ORDER BY name",
        "SELECT name FROM customers WHERE id = 1",
        "SELECT name FROM customers WHERE id > 1 AND id >= 2",
        "SELECT c.name, o.amount FROM customers c JOIN orders o ON o.customer_id = c.id",
        "SELECT c.name, o.id FROM customers c LEFT JOIN orders o ON o.customer_id = c.id AND o.status = "
        "'paid'",
        "SELECT c.name, count(o.id) AS n, sum(o.amount) AS total FROM customers c LEFT JOIN orders o ON "
        "o.customer_id = c.id GROUP BY c.name ORDER BY total DESC NULLS LAST",
        "SELECT status, avg(amount), min(amount), max(amount) FROM orders GROUP BY status HAVING count(*) > "
        "1",
        "SELECT customer_id, amount, sum(amount) OVER (PARTITION BY customer_id ORDER BY placed) FROM orders",
        "SELECT id, row_number() OVER (ORDER BY amount DESC), rank() OVER (PARTITION BY status ORDER BY "
        "amount) "
        "FROM orders",
        "SELECT id, lag(amount) OVER w, lead(amount, 2) OVER w FROM orders WINDOW w AS (ORDER BY id)",
        "SELECT date_trunc('month', placed) AS m, sum(amount) FROM orders GROUP BY 1 ORDER BY 1",
        "SELECT extract(year FROM placed), extract(dow FROM placed), EXTRACT(EPOCH FROM placed) FROM orders",
        "SELECT to_char(placed, 'YYYY-MM-DD HH24:MI'), to_char(amount, 'FM999G990D00') FROM orders",
        "SELECT CASE WHEN amount > 50 THEN 'big' WHEN amount > 10 THEN 'mid' ELSE 'small' END FROM orders",
        "SELECT CASE status WHEN 'paid' THEN 1 ELSE 0 END FROM orders",
        "SELECT COALESCE(credit, 0), NULLIF(city, '') FROM customers",
        "SELECT string_agg(name, ', ' ORDER BY name) FROM customers",
        "SELECT status, string_agg(id::text, ',') FROM orders GROUP BY status",
        "SELECT name FROM customers WHERE name LIKE '%Lee%'",
        "SELECT name FROM customers WHERE name ILIKE 'b%'",
        "SELECT name FROM customers WHERE city NOT LIKE 'P%'",
        "SELECT name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c.id)",
        "SELECT name FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c.id "
        "AND o.amount > 1000)",
        "WITH totals AS (SELECT customer_id, sum(amount) AS s FROM orders GROUP BY customer_id) SELECT "
        "c.name, "
        "t.s FROM customers c JOIN totals t ON t.customer_id = c.id",
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 10) SELECT k FROM n",
        "SELECT DISTINCT ON (customer_id) customer_id, placed, amount FROM orders ORDER BY customer_id, "
        "placed "
        "DESC",
        "SELECT DISTINCT status FROM orders",
        "SELECT placed + INTERVAL '1 day', placed - INTERVAL '2 hours' FROM orders",
        "SELECT now() - placed AS age FROM orders WHERE placed > now() - INTERVAL '30 days'",
        "SELECT age(created), created + 7, current_date - created FROM customers",
        "SELECT amount::numeric(10, 1), amount::integer, round(amount, 1), trunc(amount) FROM orders",
        "SELECT CAST(amount AS double precision), weight::numeric, code::text FROM orders",
        "SELECT id FROM orders WHERE customer_id IN (1, 2) AND status IN ('paid', 'open')",
        "SELECT id FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE city = 'Paris')",
        "SELECT id FROM orders WHERE amount BETWEEN 10 AND 50",
        "SELECT id FROM orders WHERE placed BETWEEN '2024-01-01' AND '2024-02-01'",
        "SELECT id FROM orders WHERE customer_id = ANY (ARRAY[1, 3])",
        "SELECT id FROM orders ORDER BY amount DESC LIMIT 5 OFFSET 2",
        "SELECT upper(name), lower(city), initcap(name), length(name), char_length(city) FROM customers",
        "SELECT substring(name FROM 1 FOR 3), left(name, 2), right(name, 2), trim(name) FROM customers",
        "SELECT name || ' (' || city || ')' FROM customers",
        "SELECT concat(name, ' - ', city), concat_ws('/', name, city) FROM customers",
        "SELECT replace(city, 'a', 'A'), split_part(name, ' ', 1), position(' ' IN name) FROM customers",
        "SELECT lpad(id::text, 5, '0'), rpad(name, 10, '.') FROM customers",
        "SELECT abs(amount - 20), ceil(amount), floor(amount), mod(id, 3), power(2, qty) FROM orders",
        "SELECT greatest(amount, 10), least(amount, 100) FROM orders",
        "SELECT count(*) FILTER (WHERE status = 'paid'), count(DISTINCT customer_id) FROM orders",
        "SELECT id FROM orders WHERE status IS NOT NULL AND amount IS NOT NULL",
        "SELECT c.id, c.name FROM customers c WHERE c.credit IS NULL",
        "SELECT name FROM customers UNION SELECT status FROM orders ORDER BY 1",
        "SELECT id FROM customers INTERSECT SELECT customer_id FROM orders",
        "SELECT id FROM customers EXCEPT SELECT customer_id FROM orders WHERE amount > 100",
        "SELECT c.name, x.n FROM customers c CROSS JOIN LATERAL (SELECT count(*) AS n FROM orders o WHERE "
        "o.customer_id = c.id) x",
        "SELECT o.id, c.name FROM orders o JOIN customers c USING (id)",
        "SELECT date_part('hour', placed), date(placed), placed::date, placed::time FROM orders",
        "SELECT to_date('2024-03-05', 'YYYY-MM-DD'), to_timestamp('2024-03-05 10:00', 'YYYY-MM-DD HH24:MI')",
        "SELECT make_date(2024, 1, 31), DATE '2024-01-31' + INTERVAL '1 month', TIMESTAMP '2024-01-01 00:00'",
        "SELECT id, amount * qty AS line, amount / NULLIF(qty, 0) FROM orders",
        "SELECT sum(amount) / count(*)::numeric, stddev(amount), variance(amount) FROM orders",
        "SELECT array_agg(id ORDER BY id), min(placed), max(placed) FROM orders",
        "SELECT id, generate_series(1, 3) FROM customers",
        "SELECT d::date FROM generate_series(DATE '2024-01-01', DATE '2024-01-07', INTERVAL '1 day') d",
        "SELECT to_char(created, 'Mon YYYY'), created FROM customers ORDER BY created DESC",
        "SELECT v.k, v.label FROM (VALUES (1, 'one'), (2, 'two')) AS v(k, label)",
        "SELECT name FROM customers WHERE city = ? AND id > ?",
        "SELECT id FROM orders WHERE amount > ? AND placed >= ?",
    };
    const std::vector<std::string> extended = {
        "SELECT name FROM people WHERE email = 'ann@x.org'",
        "SELECT email FROM people WHERE email LIKE 'BO%' ORDER BY email",
        "SELECT DISTINCT email FROM people",
        "SELECT tags -> 'color', tags -> ARRAY['color', 'size'] FROM people",
        "SELECT name FROM people WHERE name % 'Jon'",
        "SELECT email::text, upper(email::text) FROM people",
    };
    const std::vector<Variant> twoText = {Variant("Paris"), Variant(0)};
    const std::vector<Variant> amountSince = {Variant(1.5), Variant("2024-01-01")};
    // Natively, and through psqlODBC under its defaults (the first option set).
    std::vector<const char*> paths = Paths();
    paths.resize(std::min<std::size_t>(paths.size(), 2));
    for (const char* database : {"qv_bare", "qv_extended"})
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(database) + (path ? ", ODBC" : ", native"));
            QSqlDatabase db = Reader("qv-everyday", database, path);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            int loaded = 0;
            std::vector<std::string> texts = everyday;
            if (std::string(database) == "qv_extended")
                texts.insert(texts.end(), extended.begin(), extended.end());
            for (const std::string& sql : texts) {
                SCOPED_TRACE(sql);
                const bool textParams = sql.find("city = ?") != std::string::npos;
                const std::vector<Variant> params = sql.find('?') == std::string::npos
                                                        ? std::vector<Variant>{}
                                                    : textParams ? twoText
                                                                 : amountSince;
                const std::string why = Load(db, sql, params);
                EXPECT_EQ(why, "");
                loaded += why.empty();
            }
            std::printf("%s, %s: %d of %zu everyday texts loaded\n", database, path ? "ODBC" : "native",
                        loaded, texts.size());
            db = QSqlDatabase();
            Drop("qv-everyday");
        }
}

// The analysis needs the login's TEMP on the database; without it, a load says so.
TEST_F(SqlRowSourcePgResolvedTest, WithoutTempTheLoadSaysWhy) {
    ASSERT_TRUE(Exec("REVOKE TEMP ON DATABASE qv_bare FROM PUBLIC"));
    QSqlDatabase db = Reader("qv-temp", "qv_bare", nullptr);
    ASSERT_TRUE(db.isOpen());
    EXPECT_NE(Load(db, "SELECT 1").find("temporary"), std::string::npos);
    db = QSqlDatabase();
    Drop("qv-temp");
    ASSERT_TRUE(Exec("GRANT TEMP ON DATABASE qv_bare TO PUBLIC"));
}

} // namespace
