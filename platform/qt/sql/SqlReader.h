// What the report SQL readers share: the reader's state and bounds (SqlRowSource::Impl), the
// messages and the value conversions every reader uses, and one opener for each kind of driver.
#pragma once

#include "platform/SqlRowSource.h"
#include "platform/Variant.h"

#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace SqlReading {

const char* const kNotOpen = "数据库连接没有打开";
const char* const kNoReadGuard = "数据库不支持事务，无法保证查询只读，查询被拒绝";
const char* const kDatabaseRefused = "数据源的SQL被数据库拒绝：";
const char* const kCancelled = "读取数据已停止";
const char* const kInTransaction = "连接正在一个事务中，无法只读地运行数据源的SQL";

using Clock = std::chrono::steady_clock;

// How often a waiting source answers its reader: well inside the 200 ms it promises.
constexpr auto kTickInterval = std::chrono::milliseconds(100);

std::string Utf8(const QString& text);
// The length of a text in UTF-8, without converting it.
std::int64_t Utf8Bytes(const QString& text);
Variant IntegerVariant(long long v);
// A parameter as the driver binds it. SQLite keeps dates as text in the stored form, so a date
// compares with what is stored; other servers take a date-time.
QVariant BindValue(const Variant& p, bool sqlite);
bool IsDateType(TFieldType type);
std::string TimeoutMessage(int seconds);
// Why a load is refused while held calls (server calls loads gave up on, of one kind) are at
// QVLimits::MaxGivenUpCalls; empty below it.
std::string HeldCallsRefusal(int held);

// Why the "?" of a PostgreSQL text (outside literals, quoted names and comments, as the session's
// standard_conforming_strings reads them) are not one for each parameter given, empty when they
// are: each is a parameter, natively ($1, $2, ... in the text sent) as through ODBC, so that the
// check and the server read the same text. Where the server would read a "?" as an operator (one
// of its own, ?| or ?& of jsonb, ?# of the geometric types, ...) the message names that operator.
std::string PlaceholderRefusal(std::string_view sql, bool standardStrings, std::size_t parameters);

// Runs job on a thread of its own, left to end by itself; false (job not run) when the system
// cannot start one.
bool StartDetached(std::function<void()> job);

// SqlRowSource::MissingSqliteFunctions.
std::string MissingListedFunctions();

// Report SQL on PostgreSQL, on a connection that is not in a transaction: the tree check
// (PgTree::Check, read as the session reads strings), then the server's analysis of the text in a
// transaction of its own that is rolled back (PgResolved.h), every statement sent through ask.
// Every "?" is a parameter, each sent of unknown type. Empty, or why the text may not run.
std::string CheckPgResolved(const SqlRowSource::PgAsk& ask, std::string_view sql, bool standardStrings,
                            int timeoutSeconds);

// The readers, each opened on its text: a failed open leaves the reader inactive with its reason.
std::unique_ptr<SqlRowSource::Impl> OpenSqliteReader(const QSqlDatabase& db, const std::string& sql,
                                                     const std::vector<Variant>& params,
                                                     const SqlReadOptions& options);
std::unique_ptr<SqlRowSource::Impl> OpenPgReader(const QSqlDatabase& db, const std::string& sql,
                                                 const std::vector<Variant>& params,
                                                 const SqlReadOptions& options);
std::unique_ptr<SqlRowSource::Impl> OpenOdbcReader(const QSqlDatabase& db, const std::string& sql,
                                                   const std::vector<Variant>& params,
                                                   const SqlReadOptions& options);
std::unique_ptr<SqlRowSource::Impl> OpenQtReader(const QSqlDatabase& db, const std::string& sql,
                                                 const std::vector<Variant>& params,
                                                 const SqlReadOptions& options);
// Whether a load gave the ODBC connection up (SqlRowSource::GivenUp); closes those whose calls
// have all returned.
bool OdbcGivenUp(const QSqlDatabase& db);
// The ODBC connections given up on whose calls have not all returned, on one server (as
// OdbcReader names it).
int OdbcHeld(const std::string& server);
// A reader on a connection that is not open: inactive, with the reason.
std::unique_ptr<SqlRowSource::Impl> NotOpenReader(const QSqlDatabase& db, const SqlReadOptions& options);

} // namespace SqlReading

// ---------------------------------------------------------------------------------------------
// The shared part of the three readers: columns, state, bounds and the reader's handler.

struct SqlRowSource::Impl {
    SqlReadOptions options;
    std::function<bool()> wait;
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    int recordCount = -1;
    bool active = false;
    bool started = false;
    bool onRow = false;
    bool cancelled = false;
    bool timedOut = false;
    bool finished = false;
    bool answerWhileEnding = false;
    std::int64_t rows = 0;
    LoadBytes bytes;
    std::string error;
    SqlReading::Clock::time_point lastEvent = SqlReading::Clock::now();
    SqlReading::Clock::time_point deadline = SqlReading::Clock::time_point::max();

    explicit Impl(const SqlReadOptions& o) : options(o), bytes(o.maxBytes) {}
    virtual ~Impl() = default;

    // Moves to the next row (onRow false past the last); false with the reason on a failure.
    virtual bool Fetch() = 0;
    virtual bool Cell(int index, Variant& out) = 0;
    // Ends the statement; the connection keeps nothing of it. May be called more than once.
    virtual void Finish() = 0;
    // Waits for what the open left to come (the columns of a statement still being prepared),
    // answering the reader meanwhile; a failure leaves the reader inactive with its reason.
    virtual void Settle() {}

    void Fail(const std::string& message) {
        error = cancelled  ? SqlReading::kCancelled
                : timedOut ? SqlReading::TimeoutMessage(options.timeoutSeconds)
                           : message;
        active = false;
        onRow = false;
    }
    // Counts a row of cells about to be copied (see LoadBytes::TakeRow); false, with the load
    // failed, past the byte limits.
    bool TakeRow(std::int64_t rowBytes, std::int64_t largest, std::int64_t cells) {
        if (bytes.TakeRow(rowBytes, largest, cells))
            return true;
        Fail(bytes.Why());
        return false;
    }
    // Reads the resident size at a fetch from the server (LoadBytes::Resident); false, with the
    // load failed, past the limit and its margin.
    bool CheckResident() {
        if (bytes.Resident())
            return true;
        Fail(bytes.Why());
        return false;
    }
    void StartClock() {
        lastEvent = SqlReading::Clock::now();
        RestartDeadline();
    }
    // The time limit is the server's time for one statement or fetch: the caller's time
    // between rows does not count.
    void RestartDeadline(SqlReading::Clock::time_point now = SqlReading::Clock::now()) {
        const int seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : 1;
        deadline = now + std::chrono::seconds(seconds);
    }
    // Ends the read from inside Next, where the reader is still reading and may be answered
    // while the end waits on the server.
    void EndFromNext() {
        answerWhileEnding = true;
        Finish();
        answerWhileEnding = false;
        finished = true;
    }
    // Answers the reader where its answer can no longer stop anything (a cancel already sent,
    // the read ending).
    void Answer() {
        if (!wait || SqlReading::Clock::now() - lastEvent < SqlReading::kTickInterval)
            return;
        lastEvent = SqlReading::Clock::now();
        wait();
        lastEvent = SqlReading::Clock::now();
    }
    // Called while the statement runs: false when it must stop (its time is up, or the reader's
    // handler answered false). A row's fetch reads the clock once, for this and the deadline.
    bool Tick(SqlReading::Clock::time_point now = SqlReading::Clock::now()) {
        if (cancelled || timedOut)
            return false;
        if (now >= deadline) {
            timedOut = true;
            return false;
        }
        if (wait && now - lastEvent >= SqlReading::kTickInterval) {
            lastEvent = now;
            if (!wait()) {
                cancelled = true;
                return false;
            }
            lastEvent = SqlReading::Clock::now();
        }
        return true;
    }
};
