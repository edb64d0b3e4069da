// Preparing report SQL on SQLite at the limits of its nesting (QVLimits::SqliteWithQueries,
// SqliteNestingLevels, SqlitePrepareWork): for each costliest shape, the largest size the count
// lets through and the time a load takes to prepare it (SQLite runs no progress handler then),
// and the same at a quarter of that size. Each time is the median of five loads through the row
// source; the load is refused or prepared, never stepped. Prints `name: value`.
#include "bench/BenchTime.h"
#include "platform/SqlRowSource.h"
#include "platform/tests/SqliteNestingShapes.h"

#include <QCoreApplication>
#include <QSqlDatabase>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Clock;

struct Costly {
    const char* name;
    std::string (*text)(int n);
};

// Whether a text is let through to SQLite, and how long its load took.
bool Prepared(const QSqlDatabase& db, const std::string& sql, double& seconds) {
    const Clock::time_point start = Clock::now();
    const SqlRowSource src(db, sql);
    seconds = bench::Seconds(start);
    return src.IsActive();
}

double MedianSeconds(const QSqlDatabase& db, const std::string& sql) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        double s = 0;
        Prepared(db, sql, s);
        times.push_back(s);
    }
    return bench::Median(times);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-sqlite-prepare");
    db.setDatabaseName(":memory:");
    if (!db.open()) {
        std::fprintf(stderr, "no SQLite connection\n");
        return 1;
    }
    using namespace sqlite_nesting;
    const Costly shapes[] = {
        // The most columns a result may have, read again at every level: the costliest per step.
        {"with_chain_2000_columns", [](int n) { return WithChain(n, 2000); }},
        {"with_chain", [](int n) { return WithChain(n, 1); }},
        {"with_doubling_2000_columns", [](int n) { return WithDoubling(n, 2000); }},
        {"with_unread", [](int n) { return ShapeText("with_unread", n); }},
        {"nested_from", [](int n) { return ShapeText("nested_from", n); }},
        {"union_chain", [](int n) { return ShapeText("union_chain", n); }},
    };
    for (const Costly& shape : shapes) {
        // The largest size let through, doubling and then halving the step.
        int n = 1;
        double s = 0;
        while (n < (1 << 20) && Prepared(db, shape.text(n * 2), s))
            n *= 2;
        for (int step = n / 2; step > 0; step /= 2)
            if (Prepared(db, shape.text(n + step), s))
                n += step;
        std::printf("sqlite_prepare_%s_limit_n: %d\n", shape.name, n);
        std::printf("sqlite_prepare_%s_at_limit_s: %.4f\n", shape.name, MedianSeconds(db, shape.text(n)));
        std::printf("sqlite_prepare_%s_quarter_s: %.4f\n", shape.name,
                    MedianSeconds(db, shape.text(n / 4 > 0 ? n / 4 : 1)));
        std::printf("sqlite_prepare_%s_past_limit_refused_s: %.4f\n", shape.name,
                    MedianSeconds(db, shape.text(n + 1)));
    }
    return 0;
}
