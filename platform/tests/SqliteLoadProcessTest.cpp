// Report SQL on SQLite runs in a load process the operating system bounds: whatever the text and
// the database file (chains of WITH queries or views, deep, wide or doubled, named and
// parameterised in every form SQLite reads), a load ends within its time limit with the
// program's message, the reader is answered while SQLite prepares, and this process lives on.
#include "platform/SqlRowSource.h"
#include "platform/tests/SqliteChains.h"
#include "platform/tests/TimeBounds.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using sqlite_chains::Chain;

const std::string kTimedOut = "查询运行超过了1秒的上限（Option.ini中的StatementTimeoutSeconds），已停止";
const std::string kCrashed = "读取数据源的SQLite进程异常结束";

class SqliteLoadProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath("views.db").toStdString();
        db_ = QSqlDatabase::addDatabase("QSQLITE", kConnection);
        db_.setDatabaseName(QString::fromStdString(file_));
        ASSERT_TRUE(db_.open());
    }
    void TearDown() override {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    // The views written into the file's schema as its rows (a CREATE VIEW each would read the
    // whole schema again: minutes for 30,000), on a connection of the test's own.
    void WriteViews(const std::vector<std::pair<std::string, std::string>>& views) {
        sqlite3* plain = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &plain), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(plain, "PRAGMA writable_schema = ON; BEGIN", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(plain,
                                     "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) "
                                     "VALUES ('view', ?1, ?1, 0, ?2)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (const auto& [name, sql] : views) {
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, sql.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(plain);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        EXPECT_EQ(sqlite3_exec(plain, "COMMIT; PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(plain);
    }

    struct Ended {
        std::string text;
        std::string error;
        Clock::duration took;
    };

    // Loads every text at once, each under a 1 s limit, and reads each to its end: the texts'
    // load processes run side by side, so a batch takes about as long as its slowest.
    std::vector<Ended> LoadAll(const std::vector<std::string>& texts) {
        SqlReadOptions options;
        options.timeoutSeconds = 1;
        std::vector<Ended> ended;
        constexpr std::size_t kAtOnce = 6;
        for (std::size_t first = 0; first < texts.size(); first += kAtOnce) {
            const Clock::time_point start = Clock::now();
            std::vector<std::unique_ptr<SqlRowSource>> loads;
            for (std::size_t i = first; i < std::min(texts.size(), first + kAtOnce); ++i)
                loads.push_back(
                    std::make_unique<SqlRowSource>(db_, texts[i], std::vector<Variant>{}, options));
            for (std::size_t i = 0; i < loads.size(); ++i) {
                SqlRowSource& load = *loads[i];
                if (load.First())
                    while (!load.Eof() && load.Next()) {
                    }
                ended.push_back({texts[first + i].substr(0, 120), load.LastError(), Clock::now() - start});
            }
        }
        return ended;
    }

    static constexpr const char* kConnection = "sqliteloadprocess";
    QTemporaryDir dir_;
    std::string file_;
    QSqlDatabase db_;
};

// Each form SQLite reads as a name or a parameter, in each chain: 30,000 WITH queries deep,
// 10,000 of 20 columns, 30 each reading the one before twice. Each load ends with the program's
// message (its time limit, the load process's crash) or its rows, within the limit.
TEST_F(SqliteLoadProcessTest, ChainsInEveryLexicalFormEndWithinTheLimit) {
    const std::pair<Chain, int> chains[] = {{Chain::Deep, 30000}, {Chain::Wide, 10000}, {Chain::Doubled, 30}};
    std::vector<std::string> texts;
    for (const auto& [chain, n] : chains)
        for (const sqlite_chains::Form& form : sqlite_chains::Forms())
            texts.push_back(sqlite_chains::FormChain(form, chain, n));
    for (const Ended& e : LoadAll(texts)) {
        SCOPED_TRACE(e.text);
        EXPECT_LT(e.took, qvtest::TenTimes(std::chrono::seconds(1)));
        EXPECT_TRUE(e.error.empty() || e.error == kTimedOut || e.error.rfind(kCrashed, 0) == 0 ||
                    e.error.rfind("数据源的SQL被数据库拒绝：", 0) == 0)
            << e.error;
    }
    // The doubled chain never ends by itself: its time limit ends it.
    const std::vector<Ended> doubled =
        LoadAll({sqlite_chains::FormChain(sqlite_chains::Forms()[2], Chain::Doubled, 30)});
    EXPECT_EQ(doubled[0].error, kTimedOut);
}

// A database file of 30,000 views, each reading the one before, and of 30 views each reading the
// one before twice: reading the last ends within the limit, and the program's connection to the
// file goes on reading.
TEST_F(SqliteLoadProcessTest, ChainedViewsInTheFileEndWithinTheLimit) {
    auto views = sqlite_chains::ViewChain(Chain::Deep, 30000);
    for (auto& v : sqlite_chains::ViewChain(Chain::Doubled, 30))
        views.push_back(std::move(v));
    WriteViews(views);
    for (const Ended& e : LoadAll({"SELECT x FROM v29999", "SELECT x FROM v1600", "SELECT x FROM d29"})) {
        SCOPED_TRACE(e.text);
        EXPECT_LT(e.took, qvtest::TenTimes(std::chrono::seconds(1)));
        EXPECT_TRUE(e.error == kTimedOut || e.error.rfind(kCrashed, 0) == 0) << e.error;
    }
    SqlRowSource ordinary(db_, "SELECT x FROM v3");
    ASSERT_TRUE(ordinary.First()) << ordinary.LastError();
    Variant x;
    ASSERT_TRUE(ordinary.Value(0, x));
    EXPECT_EQ(x.asInt(), 1);
}

// Rows of every size come through the socket as SQLite gives them: many small rows to a read,
// rows that straddle one read and the next, rows larger than a read (a text and a blob past it),
// numbers past an int, NULLs and empty values, each cell compared with plain SQLite's reading of
// the same file.
TEST_F(SqliteLoadProcessTest, RowsOfEverySizeReadAsSqliteGivesThem) {
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &plain), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(plain, "CREATE TABLE r (id INTEGER, n, t TEXT, b BLOB); BEGIN", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, "INSERT INTO r VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr),
              SQLITE_OK);
    // Sizes about a read of the socket and the reader's buffer (256 KiB), then a pseudo-random run.
    std::vector<std::size_t> sizes = {0,      1,      15,     16,     4095,   65536,   131072, 262100,
                                      262130, 262144, 262200, 300000, 700000, 1 << 20, 3,      0};
    std::uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        sizes.push_back(i % 3 == 0 ? (seed >> 8) % 200000 : (seed >> 8) % 300);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string text;
        while (text.size() + 8 <= sizes[i])
            text += "行" + std::to_string(i % 10000);
        std::vector<unsigned char> blob(sizes[i] / 3);
        for (std::size_t k = 0; k < blob.size(); ++k)
            blob[k] = static_cast<unsigned char>(i * 7 + k);
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
        switch (i % 4) {
        case 0:
            sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(i) * 1000000000000000LL - 7);
            break;
        case 1:
            sqlite3_bind_double(insert, 2, 0.1 * static_cast<double>(i));
            break;
        case 2:
            sqlite3_bind_null(insert, 2);
            break;
        default:
            sqlite3_bind_int64(insert, 2, -static_cast<sqlite3_int64>(i));
            break;
        }
        sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (i % 5 == 4)
            sqlite3_bind_null(insert, 4);
        else if (blob.empty())
            sqlite3_bind_zeroblob(insert, 4, 0);
        else
            sqlite3_bind_blob(insert, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(plain);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    const char* const sql = "SELECT id, n, t, b FROM r ORDER BY id";
    SqlRowSource load(db_, sql);
    ASSERT_TRUE(load.IsActive()) << load.LastError();
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, sql, -1, &read, nullptr), SQLITE_OK);
    std::size_t rows = 0;
    for (bool moved = load.First(); moved && !load.Eof(); moved = load.Next(), ++rows) {
        ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
        SCOPED_TRACE("row " + std::to_string(rows));
        for (int f = 0; f < 4; ++f) {
            Variant got;
            ASSERT_TRUE(load.Value(f, got)) << load.LastError();
            switch (sqlite3_column_type(read, f)) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(read, f);
                EXPECT_EQ(got.toDouble(), static_cast<double>(v));
                EXPECT_EQ(got.type(), v == static_cast<int>(v) ? varInteger : varDouble);
                break;
            }
            case SQLITE_FLOAT:
                EXPECT_EQ(got.type(), varDouble);
                EXPECT_EQ(got.toDouble(), sqlite3_column_double(read, f));
                break;
            case SQLITE_TEXT:
                EXPECT_EQ(got.type(), varString);
                EXPECT_EQ(got.toString(),
                          std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, f)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(read, f))));
                break;
            case SQLITE_BLOB: {
                const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(read, f));
                ASSERT_EQ(got.type(), varByteArray);
                EXPECT_EQ(got.bytes(), std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(read, f)));
                break;
            }
            default:
                EXPECT_TRUE(got.isNull());
                break;
            }
        }
    }
    EXPECT_EQ(load.LastError(), "");
    EXPECT_EQ(rows, sizes.size());
    EXPECT_EQ(sqlite3_step(read), SQLITE_DONE);
    sqlite3_finalize(read);
    sqlite3_close(plain);
}

// While SQLite prepares, the reader is answered as often as while rows come, and its stop ends
// the load at its next answer.
TEST_F(SqliteLoadProcessTest, TheReaderIsAnsweredWhileSqlitePreparesAndItsStopEndsTheLoad) {
    SqlReadOptions options;
    options.timeoutSeconds = 60;
    SqlRowSource load(db_, sqlite_chains::FormChain(sqlite_chains::Forms()[0], Chain::Doubled, 30), {},
                      options);
    std::vector<Clock::time_point> answers;
    const Clock::time_point start = Clock::now();
    load.SetWaitHandler([&] {
        answers.push_back(Clock::now());
        return answers.size() < 5;
    });
    EXPECT_FALSE(load.IsActive());
    EXPECT_EQ(load.LastError(), "读取数据已停止");
    EXPECT_TRUE(load.Cancelled());
    ASSERT_EQ(answers.size(), 5u);
    Clock::time_point previous = start;
    for (const Clock::time_point& answer : answers) {
        EXPECT_LT(answer - previous, qvtest::kAnswerGapBound);
        previous = answer;
    }
    EXPECT_LT(Clock::now() - answers.back(), qvtest::kAnswerGapBound);
}

} // namespace
