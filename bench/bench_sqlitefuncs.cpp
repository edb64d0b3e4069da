// The growth of every function report SQL may call on SQLite: each is called through the row
// source (the report connection's own functions in place) with adversarial arguments of size n
// and 4n (long numbers and texts, many keys, long patterns, deep nesting, many rows for an
// aggregate), and the ratio of the two times is printed as `name: ratio`. A function linear in its
// arguments' bytes shows about 4; one that counts its work and stops (LIKE, GLOB, the trim family)
// shows about 1 once both sizes reach its limit; the square of the size shows 16. Each time is the
// median of five, the two sizes interleaved, each the mean of as many loads as fill 100 ms; n
// doubles from the case's start until a load takes 1 ms, and 4n stays within a few megabytes (past
// them the virtual machines' page faults, not the functions, set the figures). Names given on the
// command line run those functions alone. The list is the loaded SQLite's: a listed name the
// library lacks fails the benchmark, as a function without a case does.
#include "bench/BenchTime.h"
#include "platform/SqlRowSource.h"
#include "platform/qt/sql/SqliteFunctionList.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using Args = std::vector<Variant>;

constexpr int kRuns = 5;
constexpr double kEnoughSeconds = 0.001;    // a load at n
constexpr double kTimedSeconds = 0.1;       // the loads of one time
constexpr std::int64_t kLargestN = 1 << 18; // 4n: a text of 256 KB

std::string Repeat(const std::string& part, std::int64_t times) {
    std::string out;
    out.reserve(part.size() * static_cast<std::size_t>(std::max<std::int64_t>(times, 0)));
    for (std::int64_t i = 0; i < times; ++i)
        out += part;
    return out;
}
// A number of n digits.
Variant Digits(std::int64_t n) {
    return Variant("1." + Repeat("1", n));
}
Variant Text(std::int64_t n) {
    return Variant(Repeat("a", n));
}
// An object of n keys, each "kI": I.
std::string Keys(std::int64_t n, const char* prefix = "k") {
    std::string out = "{";
    for (std::int64_t i = 0; i < n; ++i)
        out += (i ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\":" + std::to_string(i);
    return out + "}";
}
// Arrays nested n deep (SQLite reads JSON at most 1,000 deep).
std::string Deep(std::int64_t n) {
    return Repeat("[", n) + "1" + Repeat("]", n);
}
// An array of n numbers: a row each through json_each.
std::string Numbers(std::int64_t n) {
    std::string out = "[";
    for (std::int64_t i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(i % 1000);
    return out + "]";
}

struct Case {
    std::string function; // as the list names it
    std::string sql;
    std::function<Args(std::int64_t)> args;
    std::int64_t start; // the first n tried
    std::int64_t largest = kLargestN;
    const char* shape = ""; // where a function is measured in more than one shape: the other's name
};

// One argument of the kind given, of size n.
std::function<Args(std::int64_t)> One(Variant (*make)(std::int64_t)) {
    return [make](std::int64_t n) { return Args{make(n)}; };
}
std::function<Args(std::int64_t)> Twice(Variant (*make)(std::int64_t)) {
    return [make](std::int64_t n) { return Args{make(n), make(n)}; };
}
std::function<Args(std::int64_t)> Json(std::string (*make)(std::int64_t)) {
    return [make](std::int64_t n) { return Args{Variant(make(n))}; };
}
std::string KeysOf(std::int64_t n) {
    return Keys(n);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Numbers given as long texts: each is read whole.
    for (const char* f :
         {"abs",      "acos",      "acosh",     "asin",     "asinh",     "atan",       "atanh", "ceil",
          "ceiling",  "cos",       "cosh",      "degrees",  "exp",       "floor",      "ln",    "log",
          "log10",    "log2",      "radians",   "sign",     "sin",       "sinh",       "sqrt",  "tan",
          "tanh",     "trunc",     "round",     "likely",   "unlikely",  "typeof",     "quote", "hex",
          "length",   "lower",     "upper",     "soundex",  "unicode",   "json_quote", "date",  "time",
          "datetime", "julianday", "unixepoch", "zeroblob", "randomblob"})
        cases.push_back({f, std::string("SELECT length(CAST(") + f + "(?) AS BLOB))", One(Digits), 1024});
    // zeroblob and randomblob make n bytes from a number: n itself, not its digits.
    for (Case& c : cases)
        if (c.function == "zeroblob" || c.function == "randomblob")
            c.args = [](std::int64_t n) { return Args{Variant(static_cast<int>(n))}; };
    for (const char* f : {"atan2", "mod", "pow", "power", "log", "round", "likelihood", "coalesce", "ifnull",
                          "nullif", "instr", "strftime", "printf", "format"})
        cases.push_back(
            {f, std::string("SELECT length(CAST(") + f + "(?, ?) AS BLOB))", Twice(Digits), 1024});
    for (Case& c : cases)
        if (c.function == "likelihood")
            c.sql = "SELECT length(likelihood(?, 0.5))", c.args = One(Digits);
        else if (c.function == "printf" || c.function == "format")
            c.args = [](std::int64_t n) { return Args{Variant(Repeat("%s%d%q%w%c", n / 10)), Text(n)}; };
        else if (c.function == "strftime")
            c.args = [](std::int64_t n) {
                return Args{Variant(Repeat("%Y%j%J%f%s", n / 10)), Variant("now")};
            };
        else if (c.function == "instr")
            c.args = [](std::int64_t n) { return Args{Text(n), Variant(Repeat("a", n / 2) + "b")}; };
    cases.push_back({"char", "SELECT length(char(?, ?, ?))", Twice(Digits), 1024});
    cases.back().args = [](std::int64_t n) { return Args{Digits(n), Digits(n), Digits(n)}; };
    cases.push_back({"iif", "SELECT length(iif(?, ?, ?))", Twice(Digits), 1024});
    cases.back().args = [](std::int64_t n) { return Args{Digits(n), Text(n), Text(n)}; };
    cases.push_back({"substr", "SELECT length(substr(?, ?, ?))", Twice(Digits), 1024});
    cases.back().args = [](std::int64_t n) {
        return Args{Variant(Repeat("报", n)), Variant(int(n / 2)), Variant(int(n))};
    };
    cases.push_back(cases.back());
    cases.back().function = "substring", cases.back().sql = "SELECT length(substring(?, ?, ?))";
    cases.push_back({"replace", "SELECT length(replace(?, ?, ?))", Twice(Digits), 1024});
    cases.back().args = [](std::int64_t n) { return Args{Text(n), Variant("a"), Text(4)}; };
    // Patterns and trimmed sets: the work these count stops the call at its limit.
    for (const char* f : {"like", "glob"}) {
        const std::string any = std::string(f) == "like" ? "%" : "*";
        // SQLite refuses a LIKE or GLOB pattern of more than 50,000 bytes.
        // The text 64 times the pattern: both sizes pass the limit of the work.
        cases.push_back({f, std::string("SELECT ") + f + "(?, ?)", Twice(Digits), 2048, 8192});
        cases.back().args = [any](std::int64_t n) {
            return Args{Variant(Repeat(any + "a", n / 2) + "b"), Text(64 * n)};
        };
    }
    for (const char* f : {"trim", "ltrim", "rtrim"}) {
        cases.push_back({f, std::string("SELECT length(") + f + "(?, ?))", Twice(Digits), 65536, 1 << 20});
        cases.back().args = [](std::int64_t n) {
            return Args{Text(n), Variant(Repeat("bcdefgh", n / 7) + "a")};
        };
    }
    // Date and time with many modifiers is bounded by the number of arguments; a long text each.
    // JSON: many keys, deep nesting, many paths.
    for (const char* f : {"json", "json_valid", "json_type", "json_array_length"})
        cases.push_back(
            {f, std::string("SELECT length(CAST(") + f + "(?) AS BLOB))", Json(KeysOf), 256, 16384});
    for (const char* f : {"json_extract", "->", "->>"}) {
        const std::string call = f[0] == '-' ? std::string("? ") + f + " ?" : std::string(f) + "(?, ?)";
        cases.push_back({f, "SELECT length(CAST(" + call + " AS BLOB))", Json(KeysOf), 256, 16384});
        cases.back().args = [](std::int64_t n) {
            return Args{Variant(Keys(n)), Variant("$.k" + std::to_string(n - 1))};
        };
    }
    for (const char* f : {"json_insert", "json_replace", "json_set"}) {
        // As many paths as a call may have (each a key near the end), on an object of n keys.
        std::string sql = std::string("SELECT length(CAST(") + f + "(?";
        for (int i = 0; i < 40; ++i)
            sql += ", '$.k" + std::to_string(i) + "x', 1";
        cases.push_back({f, sql + ") AS BLOB))", Json(KeysOf), 256, 16384});
    }
    for (const char* f : {"json_remove"}) {
        std::string sql = std::string("SELECT length(CAST(") + f + "(?";
        for (int i = 0; i < 80; ++i)
            sql += ", '$.k" + std::to_string(i) + "'";
        cases.push_back({f, sql + ") AS BLOB))", Json(KeysOf), 256, 16384});
    }
    // Paths of n steps (at 4n within the limit of steps), through as many levels of the document,
    // and as many made anew.
    for (const char* f : {"json_extract", "json_set", "json_insert", "json_remove"}) {
        cases.push_back(
            {f, std::string("SELECT length(CAST(") + f + "(?, ?) AS BLOB))", Json(Deep), 16, 2048, "path"});
        cases.back().args = [](std::int64_t n) {
            return Args{Variant(Repeat("{\"a\":", n / 2) + "1" + Repeat("}", n / 2)),
                        Variant("$" + Repeat(".a", n / 2))};
        };
        if (std::string(f) == "json_set" || std::string(f) == "json_insert")
            cases.back().sql = std::string("SELECT length(") + f + "(?, ?, 1))";
    }
    // Off the list: the square of the keys; the square of the depth (run when named).
    cases.push_back(
        {"json_patch", "SELECT length(CAST(json_patch(?, ?) AS BLOB))", Json(KeysOf), 256, 16384});
    cases.back().args = [](std::int64_t n) { return Args{Variant(Keys(n)), Variant(Keys(n, "p"))}; };
    cases.push_back(
        {"json_tree", "SELECT count(*), sum(length(fullkey)) FROM json_tree(?)", Json(Deep), 16, 1000});
    cases.push_back({"json_each", "SELECT count(*) FROM json_each(?)", Json(KeysOf), 256, 16384});
    for (const char* f : {"json_array", "json_object"})
        cases.push_back({f, std::string("SELECT length(CAST(") + f + "(?, ?) AS BLOB))", Twice(Text), 1024});
    // Aggregates over n rows, one call over all of them; window functions over the same rows.
    for (const char* f : {"avg", "count", "max", "min", "sum", "total", "json_group_array"})
        cases.push_back({f, std::string("SELECT length(CAST(") + f + "(value) AS BLOB)) FROM json_each(?)",
                         Json(Numbers), 1024, 65536});
    for (const char* f : {"group_concat", "json_group_object"})
        cases.push_back({f,
                         std::string("SELECT length(CAST(") + f + "(key, value) AS BLOB)) FROM json_each(?)",
                         Json(Numbers), 1024, 65536});
    for (const char* f : {"row_number", "rank", "dense_rank", "percent_rank", "cume_dist"})
        cases.push_back({f,
                         std::string("SELECT max(w) FROM (SELECT ") + f +
                             "() OVER (ORDER BY value) AS w FROM json_each(?))",
                         Json(Numbers), 1024, 65536});
    for (const char* call : {"ntile(1000000)", "lag(value, 1000000)", "lead(value, 1000000)",
                             "first_value(value)", "last_value(value)", "nth_value(value, 1000000)"}) {
        const std::string name(call, std::string(call).find('('));
        cases.push_back({name,
                         std::string("SELECT count(w) FROM (SELECT ") + call +
                             " OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS w "
                             "FROM json_each(?))",
                         Json(Numbers), 1024, 65536});
    }
    // No arguments, or none that grow: called once a row over n rows.
    for (const char* f : {"pi", "random", "changes", "total_changes", "last_insert_rowid", "sqlite_version",
                          "sqlite_source_id", "current_date", "current_time", "current_timestamp"}) {
        // The current date and time are called by their name alone.
        const std::string call = std::string(f) + (std::string(f).compare(0, 8, "current_") == 0 ? "" : "()");
        cases.push_back({f, "SELECT count(" + call + ") FROM json_each(?)", Json(Numbers), 1024, 65536});
    }
    cases.push_back({"sqlite_compileoption_get",
                     "SELECT count(sqlite_compileoption_get(value)) FROM json_each(?)", Json(Numbers), 1024,
                     65536});
    cases.push_back({"sqlite_compileoption_used", "SELECT sqlite_compileoption_used(?)", One(Text), 1024});
    return cases;
}

// Seconds to read the statement's rows through the row source; negative when it failed.
double Run(const QSqlDatabase& db, const Case& c, std::int64_t n, std::string& error) {
    const Args args = c.args(n);
    const Clock::time_point start = Clock::now();
    SqlReadOptions options;
    options.timeoutSeconds = 120;
    SqlRowSource src(db, c.sql, args, options);
    bool ok = src.IsActive() && src.First();
    while (ok && !src.Eof())
        ok = src.Next();
    const double seconds = bench::Seconds(start);
    error = ok ? std::string() : src.LastError();
    // A call that counts its work and stops at its limit is bounded there: its time is the figure.
    if (error.find("步的计算上限") != std::string::npos)
        error.clear();
    return seconds;
}

// The name a case's figures go by: its function's, the operators spelled out, and the count of its
// arguments where the function is measured twice.
std::string Label(const Case& c) {
    if (c.function == "->" || c.function == "->>")
        return c.function == "->" ? "json_arrow" : "json_arrow_text";
    if ((c.function == "log" || c.function == "round") && c.sql.find("?, ?") != std::string::npos)
        return c.function + "_2";
    return *c.shape ? c.function + "_" + c.shape : c.function;
}

// The mean time of a load over as many as fill kTimedSeconds.
double Timed(const QSqlDatabase& db, const Case& c, std::int64_t n, std::string& error) {
    return bench::MeanOver(kTimedSeconds, error, [&](std::string& e) { return Run(db, c, n, e); });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Freed memory stays with the process: a run at 4n between two at n would otherwise give its
    // blocks back to the system and the next run pay page faults the function never caused
    // (several times its own time on a virtual machine).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::set<std::string> wanted(argv + 1, argv + argc);
    QTemporaryDir dir;
    const QString path = dir.filePath("funcs.db");
    sqlite3* file = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &file) != SQLITE_OK ||
        sqlite3_exec(file, "CREATE TABLE t (x)", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    sqlite3_close(file);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "funcs");
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    const std::vector<Case> cases = Cases();
    // The list is the library's: a name it lacks is a fault of the list, as a function without a case.
    const std::string absent = SqlRowSource::MissingSqliteFunctions();
    if (!absent.empty())
        std::fprintf(stderr, "not in SQLite %s: %s\n", sqlite3_libversion(), absent.c_str());
    int missing = absent.empty() ? 0 : 1;
    for (std::string_view name : SqlReading::kAllowedFunctions)
        if (std::none_of(cases.begin(), cases.end(), [&](const Case& c) { return c.function == name; })) {
            std::fprintf(stderr, "no case for %.*s\n", static_cast<int>(name.size()), name.data());
            ++missing;
        }
    double worst = 0;
    for (const Case& c : cases) {
        const bool listed =
            std::find(std::begin(SqlReading::kAllowedFunctions), std::end(SqlReading::kAllowedFunctions),
                      c.function) != std::end(SqlReading::kAllowedFunctions);
        if (!wanted.empty() ? !wanted.count(c.function) : !listed)
            continue;
        std::string error;
        std::int64_t n = c.start;
        while (8 * n <= std::min(c.largest, kLargestN) && Run(db, c, n, error) < kEnoughSeconds &&
               error.empty())
            n *= 2;
        std::string warm;
        Run(db, c, 4 * n, warm);
        std::vector<double> small, large;
        for (int run = 0; run < kRuns && error.empty(); ++run) {
            small.push_back(Timed(db, c, n, error));
            std::string largeError;
            large.push_back(Timed(db, c, 4 * n, largeError));
            // A call its limit stops at 4n is bounded there; one that fails at n is no case.
            if (!largeError.empty() && run == 0)
                std::fprintf(stderr, "%s at %lld: %s\n", c.function.c_str(), static_cast<long long>(4 * n),
                             largeError.c_str());
        }
        if (!error.empty()) {
            std::fprintf(stderr, "%s at %lld: %s\n", c.function.c_str(), static_cast<long long>(n),
                         error.c_str());
            ++missing;
            continue;
        }
        const double ratio = bench::GrowthRatio(c.function, small, large);
        worst = std::max(worst, ratio);
        const std::string label = Label(c);
        std::printf("sqlite_%s_n: %lld\nsqlite_%s_ratio: %.2f\n", label.c_str(), static_cast<long long>(n),
                    label.c_str(), ratio);
        std::fflush(stdout);
    }
    std::printf("sqlite_functions_worst_ratio: %.2f\nsqlite_functions_without_case: %d\n", worst, missing);
    return missing == 0 ? 0 : 1;
}
