// Loads 100,000 rows x 10 columns from an SQLite file into the record set, and reads the same
// rows with SQLite's C API into a plain vector, in the same run.
#include "bench/BenchTime.h"
#include "bench/ProcStatus.h"
#include "model/QVRecordSet.h"
#include "platform/SqlRowSource.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr int kRepeats = 5;

// Runs a statement that returns no rows. On failure it prints SQLite's message, or a fixed text
// when none was set, frees the message and returns false.
bool Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", message ? message : "sqlite error");
    sqlite3_free(message);
    return false;
}

// Integers, reals, texts (some Chinese, some Null), dates and booleans: what report sources hold.
bool MakeFile(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // The && chain stops at the first failure, so BEGIN runs only once the table exists. One
    // transaction around all 100,000 inserts keeps SQLite from committing each row on its own.
    bool ok = Exec(db, "CREATE TABLE sale (id INTEGER, qty INTEGER, price REAL, amount REAL, name TEXT, "
                       "code VARCHAR(8), sold DATE, active BOOLEAN, note TEXT, stamp DATETIME)") &&
              Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    // Once ok is false the prepare is skipped, st stays null and the loop below never runs.
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO sale VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) ==
                   SQLITE_OK;
    for (int i = 0; ok && i < kRows; ++i) {
        char name[64], code[16], sold[16], stamp[32];
        // Every fourth row (0, 4, 8, ...) gets the Chinese name and the rest get the ASCII one;
        // both fit the 64-byte buffer.
        std::snprintf(name, sizeof name, (i % 4 == 0) ? "客户%06d号" : "customer %06d", i);
        // Codes repeat after 50,000 rows, so row 50,001 gets C00001 like row 1.
        std::snprintf(code, sizeof code, "C%05d", i % 50000);
        // The day is 1 + i % 28, so every month gets a valid date; for example, i = 13 gives
        // 2024-02-14.
        std::snprintf(sold, sizeof sold, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
        std::snprintf(stamp, sizeof stamp, "2024-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24,
                      i % 60, (i * 7) % 60);
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_int(st, 2, i % 97);
        sqlite3_bind_double(st, 3, 0.25 * (i % 400));
        sqlite3_bind_double(st, 4, 1.5 * i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because these buffers are rewritten on the
        // next row; the note below is a literal, so SQLITE_STATIC is enough there.
        sqlite3_bind_text(st, 5, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, code, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, sold, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 8, i % 2);
        // Every third row (i = 0, 3, 6, ...) stores NULL as its note.
        if (i % 3 == 0)
            sqlite3_bind_null(st, 9);
        else
            sqlite3_bind_text(st, 9, "a note of modest length", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 10, stamp, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        // The reset lets the same statement be stepped again, and the next row's bindings
        // overwrite these.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // COMMIT runs only when every insert reached SQLITE_DONE.
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// A value as the plain reader keeps it.
using Cell = std::variant<std::monostate, long long, double, std::string, std::vector<unsigned char>>;

// Appends every cell in row order to `cells` and returns the row count; main expects exactly 10
// cells per row.
size_t ReadWithCApi(const std::string& path, std::vector<Cell>& cells) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM sale", -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            // The alternative follows each value's storage class, not the declared type, so DATE
            // comes back as text and BOOLEAN as an integer, as MakeFile bound them.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                cells.emplace_back(static_cast<long long>(sqlite3_column_int64(st, c)));
                break;
            case SQLITE_FLOAT:
                cells.emplace_back(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT:
                // The length comes from sqlite3_column_bytes, so the text is copied by byte count
                // rather than up to a terminator.
                cells.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                               static_cast<size_t>(sqlite3_column_bytes(st, c))));
                break;
            case SQLITE_BLOB: {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, c));
                cells.emplace_back(std::vector<unsigned char>(p, p + sqlite3_column_bytes(st, c)));
                break;
            }
            default:
                cells.emplace_back();
                break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Starts a new high-water mark of the resident set.
void ResetPeak() {
    // Writing 5 here resets Linux's VmHWM peak to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string path = dir.filePath("sale.db").toStdString();
    if (!dir.isValid() || !MakeFile(path)) {
        std::fprintf(stderr, "cannot build the data file\n");
        return 1;
    }

    // A named connection, "bench", leaves Qt's default connection untouched; it is removed at the
    // end of main.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the data file\n");
        return 1;
    }

    // Alternate the two readers and keep each one's best time: the machine may be busy.
    double best = 1e9, bestC = 1e9;
    double peakMb = 0;
    for (int i = 0; i < kRepeats; ++i) {
        {
            // This is read before the peak reset, so peak - before is what the load added, record
            // set and row source together.
            const long before = StatusKb("VmRSS:");
            ResetPeak();
            const auto t0 = Clock::now();
            TQVRecordSet rs;
            {
                // The row source has its own scope, so it is destroyed before the timer stops and
                // the peak is read.
                SqlRowSource src(db, "SELECT * FROM sale");
                rs.LoadFromRowSource(&src);
            }
            const double t = Seconds(t0);
            const long peak = StatusKb("VmHWM:");
            if (rs.RecordCount() != kRows || rs.FieldCount() != kColumns) {
                std::fprintf(stderr, "record set holds %d x %d\n", rs.RecordCount(), rs.FieldCount());
                return 1;
            }
            best = std::min(best, t);
            // The largest growth over the rounds, in MB: a peak of 300,000 kB over 100,000 kB
            // before gives 195.3.
            peakMb = std::max(peakMb, (peak - before) / 1024.0);
        }
        {
            const auto t0 = Clock::now();
            std::vector<Cell> cells;
            const size_t rows = ReadWithCApi(path, cells);
            bestC = std::min(bestC, Seconds(t0));
            // The check expects 1,000,000 cells.
            if (rows != static_cast<size_t>(kRows) || cells.size() != rows * kColumns) {
                std::fprintf(stderr, "C API read %zu rows\n", rows);
                return 1;
            }
        }
    }

    std::printf("recordset_load_rows_per_s: %.0f\n", kRows / best);
    std::printf("sqlite_c_rows_per_s: %.0f\n", kRows / bestC);
    // A ratio above 1 means the record set load is slower; for example, 0.5 s against 0.25 s
    // prints 2.00.
    std::printf("recordset_load_ratio_vs_sqlite: %.2f\n", best / bestC);
    std::printf("recordset_load_peak_mb: %.1f\n", peakMb);
    db.close();
    // The handle is emptied first, because Qt's removeDatabase expects no QSqlDatabase to still
    // refer to the connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench");
    return 0;
}
