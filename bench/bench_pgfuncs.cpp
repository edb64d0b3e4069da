// The growth of every function report SQL may call on PostgreSQL (SqlReading::kPgAllowedFunctions),
// on a throw-away server: each is called with adversarial arguments of size n and 4n (long texts,
// long numbers, long patterns and needles that make a search compare much, long format strings,
// many elements, many rows for an aggregate, a window or a function of a scalar), and the ratio of
// the two times is printed as `name: ratio`. A function linear in its arguments shows about 4, the
// square of the size 16. Each text is first checked as report SQL (CheckPgFunctions), so that
// every case is one a report could run. Each time is the median of five, the two sizes
// interleaved, each the mean of as many statements as fill 50 ms; n doubles from the case's start
// until a statement takes 5 ms. The functions that check for interrupts (the regular expressions,
// generate_series, pg_sleep) are stopped by the load's cancel and time limit whatever their
// growth: their worst ratio is printed apart. Names given on the command line run those alone,
// listed or not (bench_pgfuncs string_to_array shows why that is off the list). The searches,
// trims given a set, formats and LIKE take their needle, set, format or pattern as a literal of
// at most QVLimits::PgPatternLiteralBytes, and are measured at that length; every operator and
// cast report SQL may write is measured too (op_*, cast_*).
#include "bench/BenchTime.h"
#include "platform/Limits.h"
#include "platform/SqlRowSource.h"
#include "platform/qt/sql/PgFunctionList.h"
#include "platform/tests/PgServerProcess.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using bench::Clock;

constexpr int kRuns = 5;
constexpr double kEnoughSeconds = 0.005;
constexpr double kTimedSeconds = 0.05;

struct Case {
    std::string function;
    std::string sql; // {n} stands for the size
    long long start;
    long long largest;
};

// The families that check for interrupts: a cancel stops them at the load's limit.
bool Interruptible(const std::string& f) {
    return f.rfind("regexp_", 0) == 0 || f == "generate_series" || f == "pg_sleep";
}

// {n} stands for the size, {r:text} for the text written n times (a literal of that size).
std::string Fill(std::string sql, long long n) {
    for (size_t at = sql.find("{r:"); at != std::string::npos; at = sql.find("{r:", at)) {
        const size_t end = sql.find('}', at);
        std::string piece = sql.substr(at + 3, end - at - 3), written;
        for (long long k = 0; k < n; ++k)
            written += piece;
        sql.replace(at, end - at + 1, written);
        at += written.size();
    }
    for (size_t at = sql.find("{n}"); at != std::string::npos; at = sql.find("{n}", at))
        sql.replace(at, 3, std::to_string(n));
    return sql;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    auto add = [&c](const std::string& f, const std::string& sql, long long start = 1024,
                    long long largest = 1 << 19) {
        c.push_back({f, sql, start, largest});
    };
    const std::string text = "repeat('a报', {n})";
    // One long text.
    for (const char* f : {"ascii",
                          "bit_length",
                          "char_length",
                          "character_length",
                          "initcap",
                          "length",
                          "lower",
                          "md5",
                          "octet_length",
                          "quote_ident",
                          "quote_literal",
                          "quote_nullable",
                          "reverse",
                          "upper",
                          "to_json",
                          "pg_column_size",
                          "pg_column_compression",
                          "pg_typeof",
                          "num_nulls",
                          "num_nonnulls",
                          "concat",
                          "text",
                          "varchar",
                          "bpchar",
                          "json_build_array"})
        add(f, std::string("SELECT length(pg_catalog.") + f + "(" + text + ")::text)");
    add("concat_ws", "SELECT length(concat_ws(" + text + ", " + text + ", " + text + "))");
    add("row_to_json", "SELECT length(row_to_json(ROW(" + text + "))::text)");
    add("json_build_object", "SELECT length(json_build_object(" + text + ", " + text + ")::text)");
    add("sha256", "SELECT length(sha256(convert_to(" + text + ", 'UTF8')))");
    add("convert_to", "SELECT length(convert_to(" + text + ", 'UTF8'))");
    add("convert_from", "SELECT length(convert_from(convert_to(" + text + ", 'UTF8'), 'UTF8'))");
    add("encode", "SELECT length(encode(convert_to(" + text + ", 'UTF8'), 'base64'))");
    add("decode", "SELECT length(decode(repeat('0a', {n}), 'hex'))");
    add("left", "SELECT length(left(" + text + ", -1))");
    add("right", "SELECT length(right(" + text + ", -1))");
    add("substr", "SELECT length(substr(" + text + ", {n}, {n}))");
    add("substring", "SELECT length(substring(" + text + " FROM {n} FOR {n}))");
    add("overlay", "SELECT length(overlay(" + text + " PLACING " + text + " FROM {n}))");
    // Counts are literals of at most PgCountLiteralMax: the result grows with the text given.
    add("repeat", "SELECT length(repeat(" + text + ", 8))");
    add("lpad", "SELECT length(lpad(" + text + ", 10000, 'xyz'))");
    add("rpad", "SELECT length(rpad(" + text + ", 10000, 'xyz'))");
    add("starts_with", "SELECT starts_with(repeat('a', {n}), repeat('a', {n}))");
    // Searches for a needle that nearly matches everywhere, the needle a literal of the longest
    // length report SQL may give (QVLimits::PgPatternLiteralBytes): each place compares at most
    // that much, so the time is linear in the text.
    const std::string longest(static_cast<std::size_t>(QVLimits::PgPatternLiteralBytes) - 1, 'a');
    const std::string hay = "repeat(repeat('a', 4), {n})", needle = "'b" + longest + "'";
    add("strpos", "SELECT strpos(" + hay + ", " + needle + ")");
    add("position", "SELECT position(" + needle + " IN " + hay + ")");
    add("replace", "SELECT length(replace(" + hay + ", " + needle + ", 'x'))");
    add("split_part", "SELECT length(split_part(" + hay + ", " + needle + ", 2))");
    add("string_to_array", "SELECT cardinality(string_to_array(" + hay + ", " + needle + "))");
    add("string_to_table", "SELECT count(*) FROM string_to_table(" + hay + ", " + needle + ")");
    // Trims and translations, each character of the text looked for in a set of that length
    // whose last character is the text's.
    std::string set;
    for (int k = 0; k + 1 < QVLimits::PgPatternLiteralBytes; ++k)
        set += static_cast<char>('0' + k % 40);
    set += 'z';
    for (const char* f : {"btrim", "ltrim", "rtrim"})
        add(f, std::string("SELECT length(") + f + "(repeat(' ', {n}) || " + text + " || repeat(' ', {n})))");
    for (const char* f : {"btrim", "ltrim", "rtrim"})
        add(std::string(f) + "_set",
            std::string("SELECT length(") + f + "(repeat('z', {n}) || 'y', '" + set + "'))");
    add("translate", "SELECT length(translate(repeat('z', {n}), '" + set + "', 'c'))");
    // LIKE and ILIKE with a pattern of that length that nearly matches everywhere.
    const std::string like =
        "'%" + std::string(static_cast<std::size_t>(QVLimits::PgPatternLiteralBytes) - 3, 'a') + "b%'";
    add("like", "SELECT repeat(repeat('a', 4), {n}) LIKE " + like);
    add("ilike", "SELECT repeat(repeat('a', 4), {n}) ILIKE " + like);
    add("bytea_like", "SELECT convert_to(repeat(repeat('a', 4), {n}), 'UTF8') LIKE " + like + "::bytea");
    // Regular expressions: a backreference after a nested repetition.
    const std::string subject = "(repeat('a', {n}) || 'c')", pattern = "'(a+)+\\1(a|c)\\1'";
    for (const char* f : {"regexp_count", "regexp_instr", "regexp_like", "regexp_substr"})
        add(f, std::string("SELECT ") + f + "(" + subject + ", " + pattern + ")::text", 256);
    add("regexp_match", "SELECT regexp_match(" + subject + ", " + pattern + ")::text", 256);
    add("regexp_matches", "SELECT count(*) FROM regexp_matches(" + subject + ", " + pattern + ", 'g')", 256);
    add("regexp_replace", "SELECT length(regexp_replace(" + subject + ", " + pattern + ", 'x', 'g'))", 256);
    add("regexp_split_to_array",
        "SELECT cardinality(regexp_split_to_array(" + subject + ", " + pattern + "))", 256);
    add("regexp_split_to_table",
        "SELECT count(*) FROM regexp_split_to_table(" + subject + ", " + pattern + ")", 256);
    // Formatting: long format strings, long numbers.
    // format() takes its format as a literal, each width at most PgCountLiteralMax, written or from
    // an integer literal ("*"): the result grows with the format's text, at the widest widths
    // PgCountLiteralMax bytes for each place of it.
    add("format",
        "SELECT length(format('{r:%s%I%L}', VARIADIC ARRAY(SELECT 'x' FROM "
        "generate_series(1, {n}) a, generate_series(1, 3) b)))",
        256);
    const std::string widest = std::to_string(QVLimits::PgCountLiteralMax);
    add("format_width",
        "SELECT length(format('{r:%" + widest + "s%-" + widest +
            "I}', VARIADIC ARRAY(SELECT 'x' FROM "
            "generate_series(1, 2 * {n}))))",
        16, 1 << 14);
    add("format_star", "SELECT length(format('{r:%1$*2$s}', 'x', " + widest + "))", 16, 1 << 14);
    add("to_char", "SELECT length(to_char(now(), repeat('YYYY-MM-DD HH24:MI:SS.US TZ ', {n})))");
    // The format a literal of at most PgPatternLiteralBytes, the text long.
    const std::string format = "'YYYY-MM-DD HH24:MI:SS YYYY-MM-DD HH24:MI:SS'";
    add("to_date", "SELECT to_date(repeat('2024-01-02 03:04:05 ', {n}), " + format + ")");
    add("to_timestamp", "SELECT to_timestamp(repeat('2024-01-02 03:04:05 ', {n}), " + format + ")");
    // Each cast report SQL may write, from a text of n (a long number, a long text, many elements).
    const std::string digitsText = "repeat('7', {n})";
    for (const char* type : {"numeric", "text", "varchar", "bpchar", "bytea", "json", "name"})
        add(std::string("cast_") + type,
            "SELECT length((" +
                (std::string(type) == "numeric" ? digitsText
                 : std::string(type) == "json"  ? "to_json(" + text + ")::text"
                                                : text) +
                ")::" + type + "::text)",
            1024, std::string(type) == "numeric" ? 65536 : 1 << 19);
    // Types of fixed width: a cast a row over n rows.
    const std::pair<const char*, const char*> samples[] = {
        {"int2", "'7'"},
        {"int4", "'7'"},
        {"int8", "'7'"},
        {"float4", "'7.5'"},
        {"float8", "'7.5'"},
        {"bool", "'true'"},
        {"oid", "'7'"},
        {"money", "'7.5'"},
        {"date", "'2024-01-01'"},
        {"time", "'12:00'"},
        {"timetz", "'12:00+08'"},
        {"timestamp", "'2024-01-01 12:00'"},
        {"timestamptz", "'2024-01-01 12:00+08'"},
        {"interval", "'1 day 2 hours'"},
        {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}};
    for (const auto& [type, sample] : samples)
        add(std::string("cast_") + type,
            std::string("SELECT count((") + sample + " || '')::" + type + ") FROM generate_series(1, {n})");
    // Each operator report SQL may use, on operands of n (texts, numbers of n digits, bit strings,
    // JSON of n keys); LIKE and ILIKE are above.
    const std::string num = "('1' || repeat('7', {n}))::numeric", bits = "repeat('10', {n})::varbit",
                      json = "('{' || (SELECT string_agg('\"k' || g || '\": ' || g, ',') FROM "
                             "generate_series(1, {n}) g) || '}')";
    const std::pair<const char*, std::string> operators[] = {
        {"concat", "SELECT length(" + text + " || " + text + ")"},
        {"eq", "SELECT " + text + " = " + text},
        {"lt", "SELECT " + text + " < " + text},
        {"ne", "SELECT " + text + " <> " + text},
        {"le", "SELECT " + text + " <= " + text},
        {"ge", "SELECT " + text + " >= " + text},
        {"gt", "SELECT " + text + " > " + text},
        {"plus", "SELECT length((" + num + " + " + num + ")::text)"},
        {"minus", "SELECT length((" + num + " - " + num + ")::text)"},
        {"times", "SELECT length((" + num + " * 7)::text)"},
        {"divide", "SELECT length((" + num + " / 7)::text)"},
        {"modulo", "SELECT length((" + num + " % 7)::text)"},
        {"power", "SELECT length((" + num + " ^ 1)::text)"},
        {"abs", "SELECT length((@ -" + num + ")::text)"},
        {"sqrt", "SELECT |/ length(" + text + ")::float8, ||/ length(" + text + ")::float8"},
        {"bit_and", "SELECT length((" + bits + " & " + bits + ")::text)"},
        {"bit_or", "SELECT length((" + bits + " | " + bits + ")::text)"},
        {"bit_xor", "SELECT length((" + bits + " # " + bits + ")::text)"},
        {"bit_not", "SELECT length((~ " + bits + ")::text)"},
        {"shift_left", "SELECT length((" + bits + " << 3)::text)"},
        {"shift_right", "SELECT length((" + bits + " >> 3)::text)"},
        {"regex",
         "SELECT " + text + " ~ 'a报b', " + text + " ~* 'A报B', " + text + " !~ 'x', " + text + " !~* 'X'"},
        {"json_field", "SELECT " + json + "::json -> 'k1', " + json + "::json ->> 'k1'"},
        {"json_path", "SELECT " + json + "::json #> '{k1}', " + json + "::json #>> '{k1}'"},
        {"starts_with_op", "SELECT " + text + " ^@ 'a报'"},
    };
    for (const auto& [name, sql] : operators)
        add(std::string("op_") + name, sql, 1024, sql.find("numeric") != std::string::npos ? 65536 : 1 << 19);
    add("like_escape", "SELECT length(like_escape(" + text + ", '!'))");
    add("similar_to_escape", "SELECT length(similar_to_escape(" + text + ", '!'))");
    add("to_number", "SELECT to_number(repeat('9', {n}), repeat('9', {n}))", 64, 900);
    add("chr", "SELECT count(chr(g % 1000 + 32)) FROM generate_series(1, {n}) g");
    add("to_hex", "SELECT count(to_hex(g)) FROM generate_series(1, {n}) g");
    // Numbers of many digits (numeric holds 131,072 before the point, 16,383 after).
    const std::string digits = "('1.' || repeat('7', {n}))::numeric";
    for (const char* f : {"abs",     "ceil", "ceiling", "floor", "round",   "trunc",  "sign", "scale",
                          "numeric", "int8", "int4",    "int2",  "float8",  "float4", "sqrt", "exp",
                          "ln",      "log",  "log10",   "cbrt",  "degrees", "radians"})
        add(f, std::string("SELECT length(pg_catalog.") + f + "(" + digits + ")::text)", 256, 16383);
    for (const char* f : {"div", "mod", "power", "pow", "log"})
        add(f, std::string("SELECT length(") + f + "(" + digits + ", " + digits + ")::text)", 256, 16383);
    add("width_bucket", "SELECT width_bucket(" + digits + ", 0, " + digits + " + 1, 10)", 256, 16383);
    // Functions of a scalar, once a row over n rows.
    for (const char* f : {"acos", "asin", "atan", "cos", "sin", "tan", "bool", "date", "time", "timetz",
                          "timestamp", "timestamptz", "interval", "isfinite", "justify_days", "justify_hours",
                          "justify_interval", "age", "pg_sleep"}) {
        std::string arg = "g::float8 / 1e9";
        const std::string name = f;
        if (name == "bool")
            arg = "g % 2";
        else if (name == "date" || name == "timestamp" || name == "timestamptz" || name == "isfinite" ||
                 name == "age")
            arg = "'2024-01-01'::timestamp + g * interval '1 second'";
        else if (name == "time" || name == "timetz")
            arg = "'2024-01-01'::timestamptz + g * interval '1 second'";
        else if (name == "interval" || name.rfind("justify", 0) == 0)
            arg = "g * interval '1 hour'";
        else if (name == "pg_sleep")
            arg = "0";
        add(f, "SELECT count(pg_catalog." + name + "(" + arg + ")::text) FROM generate_series(1, {n}) g");
    }
    add("atan2", "SELECT count(atan2(g, 2)) FROM generate_series(1, {n}) g");
    add("random", "SELECT count(random()) FROM generate_series(1, {n}) g");
    add("pi", "SELECT count(pi()) FROM generate_series(1, {n}) g");
    for (const char* f : {"now", "clock_timestamp", "statement_timestamp", "transaction_timestamp",
                          "current_database", "current_schema", "version"})
        add(f, std::string("SELECT count(") + f + "()) FROM generate_series(1, {n}) g");
    const std::string ts = "('2024-01-01'::timestamp + g * interval '1 minute')";
    add("date_part", "SELECT count(date_part('epoch', " + ts + ")) FROM generate_series(1, {n}) g");
    add("extract", "SELECT count(EXTRACT(EPOCH FROM " + ts + ")) FROM generate_series(1, {n}) g");
    add("date_trunc", "SELECT count(date_trunc('month', " + ts + ")) FROM generate_series(1, {n}) g");
    add("date_bin", "SELECT count(date_bin('15 minutes', " + ts +
                        ", '2000-01-01'::timestamp)) FROM generate_series(1, {n}) g");
    add("timezone", "SELECT count(timezone('UTC', " + ts + ")) FROM generate_series(1, {n}) g");
    add("overlaps", "SELECT count((" + ts + ", " + ts + ") OVERLAPS (" + ts + ", " + ts +
                        ")) FROM generate_series(1, {n}) g");
    add("make_date", "SELECT count(make_date(2024, 1, 1 + g % 28)) FROM generate_series(1, {n}) g");
    add("make_time", "SELECT count(make_time(1, 2, g % 60)) FROM generate_series(1, {n}) g");
    add("make_timestamp",
        "SELECT count(make_timestamp(2024, 1, 1, 1, 2, g % 60)) FROM generate_series(1, {n}) g");
    add("make_timestamptz",
        "SELECT count(make_timestamptz(2024, 1, 1, 1, 2, g % 60)) FROM generate_series(1, {n}) g");
    add("make_interval", "SELECT count(make_interval(days => g)) FROM generate_series(1, {n}) g");
    // A series itself, and arrays of n elements.
    add("generate_series", "SELECT count(*) FROM generate_series(1, {n})");
    const std::string array = "ARRAY(SELECT g FROM generate_series(1, {n}) g)";
    for (const char* f : {"array_dims", "array_length", "array_lower", "array_upper", "array_ndims",
                          "cardinality", "array_to_string"}) {
        const std::string name = f;
        const std::string extra = name == "array_length" || name == "array_lower" || name == "array_upper"
                                      ? ", 1"
                                  : name == "array_to_string" ? ", ','"
                                                              : "";
        add(f, "SELECT length(" + name + "(" + array + extra + ")::text)");
    }
    add("array_append", "SELECT cardinality(array_append(" + array + ", 0))");
    add("array_prepend", "SELECT cardinality(array_prepend(0, " + array + "))");
    add("array_cat", "SELECT cardinality(array_cat(" + array + ", " + array + "))");
    add("array_position", "SELECT array_position(" + array + ", -1)");
    add("array_positions", "SELECT cardinality(array_positions(" + array + ", 1))");
    add("array_remove", "SELECT cardinality(array_remove(" + array + ", 1))");
    add("array_replace", "SELECT cardinality(array_replace(" + array + ", 1, 2))");
    add("trim_array", "SELECT cardinality(trim_array(" + array + ", 1))");
    add("unnest", "SELECT count(*) FROM unnest(" + array + ")");
    add("generate_subscripts", "SELECT count(*) FROM generate_subscripts(" + array + ", 1)");
    // Aggregates and window functions over n rows.
    for (const char* f :
         {"avg", "count", "max", "min", "sum", "bit_and", "bit_or", "bool_and", "bool_or", "every", "stddev",
          "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp", "array_agg", "json_agg"}) {
        const std::string name = f;
        const std::string arg = name.rfind("bool", 0) == 0 || name == "every" ? "g % 2 = 0" : "g";
        add(f, "SELECT length(" + name + "(" + arg + ")::text) FROM generate_series(1, {n}) g");
    }
    for (const char* f : {"corr", "covar_pop", "covar_samp"})
        add(f, std::string("SELECT ") + f + "(g, g % 7) FROM generate_series(1, {n}) g");
    add("string_agg", "SELECT length(string_agg(g::text, ',')) FROM generate_series(1, {n}) g");
    add("mode", "SELECT mode() WITHIN GROUP (ORDER BY g % 1000) FROM generate_series(1, {n}) g");
    add("percentile_cont",
        "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY g) FROM generate_series(1, {n}) g");
    add("percentile_disc",
        "SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY g) FROM generate_series(1, {n}) g");
    for (const char* call : {"row_number()", "rank()", "dense_rank()", "percent_rank()", "cume_dist()",
                             "ntile(1000000)", "lag(g, 1000000)", "lead(g, 1000000)", "first_value(g)",
                             "last_value(g)", "nth_value(g, 1000000)"}) {
        const std::string text = call;
        add(text.substr(0, text.find('(')), "SELECT count(w) FROM (SELECT " + text +
                                                " OVER (ORDER BY g ROWS BETWEEN UNBOUNDED PRECEDING AND "
                                                "CURRENT ROW) AS w FROM generate_series(1, {n}) g) s");
    }
    // Conversions of one long text.
    add("pg_collation_for", "SELECT count(pg_collation_for(g::text)) FROM generate_series(1, {n}) g");
    return c;
}

// Seconds for the statement; negative with the reason when it failed.
double Run(const QSqlDatabase& db, const Case& c, long long n, std::string& error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const Clock::time_point start = Clock::now();
    const bool ok = q.exec(QString::fromStdString(Fill(c.sql, n)));
    while (ok && q.next()) {
    }
    const double seconds = bench::Seconds(start);
    if (!ok)
        error = q.lastError().text().toStdString();
    return seconds;
}

double Timed(const QSqlDatabase& db, const Case& c, long long n, std::string& error) {
    return bench::MeanOver(kTimedSeconds, error, [&](std::string& e) { return Run(db, c, n, e); });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::set<std::string> wanted(argv + 1, argv + argc);
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        std::fprintf(stderr, "bench_pgfuncs: skipped: the QPSQL driver of QtSql is not available\n");
        return 0;
    }
    // The server's freed memory stays with its process, as bench_sqlitefuncs keeps the program's:
    // a text of a few megabytes would otherwise be mapped anew for each statement, and the page
    // faults of a virtual machine, not the function, set the time at 4n.
    setenv("MALLOC_MMAP_THRESHOLD_", "33554432", 1);
    setenv("MALLOC_TRIM_THRESHOLD_", "1073741824", 1);
    PgServer server;
    std::string error;
    bool notInstalled = false;
    if (!server.Start(error, &notInstalled)) {
        std::fprintf(stderr, "bench_pgfuncs: %s%s\n", notInstalled ? "skipped: " : "", error.c_str());
        return notInstalled ? 0 : 1;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pgfuncs");
    db.setHostName(QString::fromStdString(server.SocketDir()));
    db.setPort(server.Port());
    db.setUserName(PgServer::kUser);
    db.setDatabaseName("postgres");
    if (!db.open()) {
        std::fprintf(stderr, "cannot connect: %s\n", db.lastError().text().toUtf8().constData());
        return 1;
    }
    // A series in FROM is kept in memory up to work_mem, then in a temporary file: past 4 MB the
    // disk, not the function, would set the time at 4n.
    QSqlQuery(db).exec("SET work_mem = '256MB'");
    const std::vector<Case> cases = Cases();
    int missing = 0;
    for (std::string_view name : SqlReading::kPgAllowedFunctions)
        if (std::none_of(cases.begin(), cases.end(), [&](const Case& c) { return c.function == name; })) {
            std::fprintf(stderr, "no case for %.*s\n", static_cast<int>(name.size()), name.data());
            ++missing;
        }
    double worst = 0, worstInterruptible = 0;
    std::set<std::string> labels;
    for (const Case& c : cases) {
        // The cases of functions off the list (searches, trims, to_date) run when named, to show why.
        const bool listed = std::binary_search(std::begin(SqlReading::kPgAllowedFunctions),
                                               std::end(SqlReading::kPgAllowedFunctions), c.function);
        // Operators, casts, LIKE and the trims given a set are measured with the functions.
        const bool shape = c.function.rfind("op_", 0) == 0 || c.function.rfind("cast_", 0) == 0 ||
                           c.function.find("like") != std::string::npos ||
                           c.function.find("_set") != std::string::npos ||
                           c.function.rfind("format_", 0) == 0;
        if (!wanted.empty() ? !wanted.count(c.function) : !(listed || shape))
            continue;
        if (const std::string why = SqlRowSource::CheckPgFunctions(Fill(c.sql, c.start));
            listed && !why.empty()) {
            std::fprintf(stderr, "%s: the case is no report SQL: %s\n", c.function.c_str(), why.c_str());
            ++missing;
            continue;
        }
        std::string failure;
        long long n = c.start;
        while (8 * n <= c.largest && Run(db, c, n, failure) < kEnoughSeconds && failure.empty())
            n *= 2;
        std::string warm;
        Run(db, c, 4 * n, warm);
        std::vector<double> small, large;
        for (int run = 0; run < kRuns && failure.empty(); ++run) {
            small.push_back(Timed(db, c, n, failure));
            large.push_back(Timed(db, c, 4 * n, failure));
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "%s at %lld: %s\n", c.function.c_str(), n, failure.c_str());
            ++missing;
            continue;
        }
        const double ratio = bench::GrowthRatio(c.function, small, large);
        (Interruptible(c.function) ? worstInterruptible : worst) =
            std::max(Interruptible(c.function) ? worstInterruptible : worst, ratio);
        // A function measured twice (log of one and of two arguments) goes by its count the second time.
        const std::string label = c.function + (labels.insert(c.function).second ? "" : "_2");
        std::printf("pg_%s_n: %lld\npg_%s_ratio: %.2f\n", label.c_str(), n, label.c_str(), ratio);
        std::fflush(stdout);
    }
    std::printf("pg_functions_worst_ratio: %.2f\npg_functions_interruptible_worst_ratio: %.2f\n"
                "pg_functions_without_case: %d\n",
                worst, worstInterruptible, missing);
    return missing == 0 ? 0 : 1;
}
