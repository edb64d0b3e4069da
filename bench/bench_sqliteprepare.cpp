// Report SQL on SQLite runs in a load process of its own. For each chain SQLite cannot prepare in
// time (30,000 WITH queries deep, 10,000 of 20 columns, 30 each reading the one before twice, a
// parameter token of the form SQLite reads whole before the chain; 30,000 views and a doubled chain
// of views in the file): how long the load takes to end against its statement timeout, and the
// longest wait of the event loop meanwhile (a timer every 10 ms, the loop turned by the reader's
// handler as the driver turns it). Then what the process costs an ordinary load: a small query,
// opened and read, and 1,000,000 rows read, each beside plain SQLite in this process on the same
// file (the peer), with the ratio; and beside a second peer that also makes each cell the value
// the row source gives (`values_ratio`: what the process and its socket cost the rows). Both
// peers take no mutex, as the load process's SQLite takes none. With an argument it runs the
// ordinary loads alone. Prints `name: value`.
#include "bench/BenchTime.h"
#include "platform/LegacyText.h"
#include "platform/SqlRowSource.h"
#include "platform/tests/SqliteChains.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bench::Clock;
using sqlite_chains::Chain;

constexpr int kTimeoutSeconds = 3;

// Reads a load to its end; the rows read.
long long ReadAll(SqlRowSource& src) {
    long long rows = 0;
    if (src.First())
        while (!src.Eof()) {
            ++rows;
            Variant v;
            for (int i = 0; i < src.FieldCount(); ++i)
                src.Value(i, v);
            if (!src.Next())
                break;
        }
    return rows;
}

// One load of the text under the timeout with the event loop turned while it waits: the seconds
// it took to end, and the longest gap between two ticks of a 10 ms timer.
void Hostile(const QSqlDatabase& db, const char* name, const std::string& sql) {
    QTimer timer;
    Clock::time_point last = Clock::now();
    double gap = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        gap = std::max(gap, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    timer.start(10);
    SqlReadOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    const Clock::time_point start = Clock::now();
    last = start;
    SqlRowSource src(db, sql, {}, options);
    src.SetWaitHandler([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    ReadAll(src);
    const double took = bench::Seconds(start);
    const Clock::time_point end = Clock::now();
    gap = std::max(gap, std::chrono::duration<double>(end - last).count());
    const std::string& why = src.LastError();
    const char* outcome = why.find("超过了") != std::string::npos     ? "timeout"
                          : why.find("异常结束") != std::string::npos ? "crash"
                          : why.empty()                               ? "rows"
                                                                      : "refused";
    std::printf("sqlite_load_%s_end_s: %.3f\n", name, took);
    std::printf("sqlite_load_%s_over_timeout_s: %.3f\n", name, took - kTimeoutSeconds);
    std::printf("sqlite_load_%s_event_loop_gap_ms: %.1f\n", name, gap * 1000);
    std::printf("sqlite_load_%s_outcome: %s\n", name, outcome);
}

// The peer: the same query on plain SQLite in this process, opened, prepared and read.
long long PlainRead(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    long long rows = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                if (sqlite3_column_type(stmt, i) == SQLITE_TEXT)
                    sqlite3_column_text(stmt, i);
        }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The peer that delivers what the load delivers: the same query on plain SQLite in this process,
// each cell made the value the row source gives (a number as it is, a UTF-8 text checked and
// copied into its value).
long long ValuesRead(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    long long rows = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        const int n = sqlite3_column_count(stmt);
        Variant v;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < n; ++i)
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    v = Variant(static_cast<int>(sqlite3_column_int64(stmt, i)));
                    break;
                case SQLITE_FLOAT:
                    v = Variant(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT: {
                    const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
                    if (LegacyText::IsValidUtf8(text))
                        v = Variant(std::string(text));
                    break;
                }
                default:
                    v = Variant::null();
                    break;
                }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Median seconds of the load and of the two peers, interleaved.
void Ordinary(const QSqlDatabase& db, const std::string& file, const char* name, const std::string& sql,
              int runs) {
    std::vector<double> load, plain, values;
    long long rows = 0;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        {
            SqlRowSource src(db, sql);
            rows = ReadAll(src);
        }
        load.push_back(bench::Seconds(start));
        start = Clock::now();
        PlainRead(file, sql);
        plain.push_back(bench::Seconds(start));
        start = Clock::now();
        ValuesRead(file, sql);
        values.push_back(bench::Seconds(start));
    }
    const double l = bench::Median(load), p = bench::Median(plain), v = bench::Median(values);
    std::printf("sqlite_%s_rows: %lld\n", name, rows);
    std::printf("sqlite_%s_load_process_ms: %.3f\n", name, l * 1000);
    std::printf("sqlite_%s_plain_ms: %.3f\n", name, p * 1000);
    std::printf("sqlite_%s_ratio: %.2f\n", name, p > 0 ? l / p : 0);
    std::printf("sqlite_%s_in_process_values_ms: %.3f\n", name, v * 1000);
    std::printf("sqlite_%s_values_ratio: %.2f\n", name, v > 0 ? l / v : 0);
    if (rows > 1000) {
        std::printf("sqlite_%s_load_process_rows_per_s: %.0f\n", name, rows / l);
        std::printf("sqlite_%s_in_process_values_rows_per_s: %.0f\n", name, rows / v);
    }
}

void WriteViews(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA writable_schema = ON; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('view', ?1, ?1, 0, ?2)",
        -1, &insert, nullptr);
    for (const Chain chain : {Chain::Deep, Chain::Doubled})
        for (const auto& [name, sql] : sqlite_chains::ViewChain(chain, chain == Chain::Deep ? 30000 : 30)) {
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, sql.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

QSqlDatabase Open(const char* name, const std::string& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(file));
    db.open();
    return db;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string rows = dir.filePath("rows.db").toStdString(),
                      views = dir.filePath("views.db").toStdString();
    {
        sqlite3* db = nullptr;
        sqlite3_open(rows.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE t (id INTEGER, name TEXT, amount REAL); "
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000) "
                     "INSERT INTO t SELECT x, '产品' || x, x * 0.5 FROM c; "
                     "CREATE INDEX t_id ON t (id)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    WriteViews(views);
    QSqlDatabase rowsDb = Open("bench-rows", rows), viewsDb = Open("bench-views", views);
    std::printf("sqlite_load_timeout_s: %d\n", kTimeoutSeconds);
    const auto& forms = sqlite_chains::Forms();
    const sqlite_chains::Form& parameter = forms[10]; // $v((()
    const sqlite_chains::Form& string = forms[2];     // 'a0'
    if (argc < 2) {
        Hostile(rowsDb, "with_chain_30000", sqlite_chains::FormChain(forms[0], Chain::Deep, 30000));
        Hostile(rowsDb, "with_chain_30000_parameter_token",
                sqlite_chains::FormChain(parameter, Chain::Deep, 30000));
        Hostile(rowsDb, "with_chain_10000_20_columns",
                sqlite_chains::FormChain(forms[0], Chain::Wide, 10000));
        Hostile(rowsDb, "with_doubled_30_string_names", sqlite_chains::FormChain(string, Chain::Doubled, 30));
        Hostile(viewsDb, "views_chain_30000", "SELECT x FROM v29999");
        Hostile(viewsDb, "views_chain_1600", "SELECT x FROM v1600");
        Hostile(viewsDb, "views_doubled_30", "SELECT x FROM d29");
    }
    Ordinary(rowsDb, rows, "small_query", "SELECT id, name FROM t WHERE id = 7", 21);
    Ordinary(rowsDb, rows, "million_rows", "SELECT id, name, amount FROM t", 5);
    return 0;
}
