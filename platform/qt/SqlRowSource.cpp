#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/qt/SqlLexer.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTime>
#include <QVariant>

#include <libpq-fe.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kNotOpen = "数据库连接没有打开";
const char* const kNoReadGuard = "数据库不支持事务，无法保证查询只读，查询被拒绝";
const char* const kNoRow = "数据源没有当前记录";
const char* const kBadColumn = "字段超出边界";

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The length of a text in UTF-8, without converting it.
std::int64_t Utf8Bytes(const QString& text) {
    std::int64_t bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is one four-byte character: two bytes for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

Variant IntegerVariant(long long v) {
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(v));
    // No 64-bit integer type code: wider numbers travel as doubles.
    return Variant(static_cast<double>(v));
}

bool ToDateTime(const QDate& date, const QTime& time, TDateTime& out) {
    if (!date.isValid() && !time.isValid())
        return false;
    DateParts parts;
    if (date.isValid()) {
        parts.year = date.year();
        parts.month = date.month();
        parts.day = date.day();
    }
    if (time.isValid()) {
        parts.hour = time.hour();
        parts.minute = time.minute();
        parts.second = time.second();
        parts.msec = time.msec();
    }
    try {
        out = EncodeDateTime(parts);
        return true;
    } catch (const EVariantError&) {
        return false; // outside the years dates can hold
    }
}

// Reads n digits at text[pos]; false when any is not a digit.
bool Digits(const QString& text, qsizetype pos, int n, int& out) {
    if (pos + n > text.size())
        return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

// "hh:mm[:ss[.fff...]]" from pos to the end of the text.
bool ParseTimePart(const QString& text, qsizetype pos, QTime& out) {
    int h, m, sec = 0, ms = 0;
    if (!Digits(text, pos, 2, h) || pos + 2 >= text.size() || text.at(pos + 2) != u':' ||
        !Digits(text, pos + 3, 2, m))
        return false;
    pos += 5;
    if (pos < text.size()) {
        if (text.at(pos) != u':' || !Digits(text, pos + 1, 2, sec))
            return false;
        pos += 3;
        if (pos < text.size()) {
            if (text.at(pos) != u'.' || pos + 1 >= text.size())
                return false;
            // Milliseconds from the first three fraction digits; further digits are dropped.
            int scale = 100;
            for (++pos; pos < text.size(); ++pos) {
                const char16_t c = text.at(pos).unicode();
                if (c < u'0' || c > u'9')
                    return false;
                ms += (c - u'0') * scale;
                scale /= 10;
            }
        }
    }
    out = QTime(h, m, sec, ms);
    return out.isValid();
}

// Date texts as databases write them: "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]" (or with
// "T"), "hh:mm[:ss]"; other forms go through the ISO reader and the locale profile's own forms.
bool ParseDateText(const QString& raw, TDateTime& out) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    int y, mo, dd;
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-' && Digits(text, 0, 4, y) &&
        Digits(text, 5, 2, mo) && Digits(text, 8, 2, dd)) {
        const QDate date(y, mo, dd);
        if (!date.isValid())
            return false;
        if (text.size() == 10)
            return ToDateTime(date, QTime(), out);
        QTime time;
        if ((text.at(10) == u' ' || text.at(10) == u'T') && ParseTimePart(text, 11, time))
            return ToDateTime(date, time, out);
    } else if (text.size() >= 5 && text.at(2) == u':') {
        QTime time;
        if (ParseTimePart(text, 0, time))
            return ToDateTime(QDate(), time, out);
    }
    // Offsets and other ISO forms: the wall-clock time as written.
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid())
        return ToDateTime(dt.date(), dt.time(), out);
    return TryStrToDateTime(Utf8(text), out);
}

// A parameter as the driver binds it. SQLite keeps dates as text in the stored form, so a date
// compares with what is stored; other servers take a date-time.
QVariant BindValue(const Variant& p, bool sqlite) {
    switch (p.type()) {
    case varEmpty:
    case varNull:
    case varExpError:
    case varExpPending:
        return QVariant(QMetaType(QMetaType::QString));
    case varBoolean:
        return QVariant(p.asBool());
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        return QVariant(p.asInt());
    case varSingle:
    case varDouble:
    case varCurrency:
        return QVariant(p.asDouble());
    case varDate: {
        QDateTime dt;
        try {
            const DateParts parts = DecodeDateTime(p.asDate());
            dt = QDateTime(QDate(parts.year, parts.month, parts.day),
                           QTime(parts.hour, parts.minute, parts.second, parts.msec));
        } catch (const EVariantError&) {
            return QVariant(QMetaType(QMetaType::QDateTime)); // outside the years dates can hold
        }
        if (!sqlite)
            return QVariant(dt);
        // The stored form: the time left out at midnight.
        return QVariant(dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                                 : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    case varByteArray: {
        const std::vector<uint8_t>& b = p.bytes();
        return QVariant(
            QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
    default: {
        const std::string text = p.asString();
        return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    }
}

bool IsDateType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
}

using Clock = std::chrono::steady_clock;

// How often a waiting source answers its reader: well inside the 200 ms it promises.
constexpr auto kTickInterval = std::chrono::milliseconds(100);

const char* const kRefusedPrefix = "数据源的SQL被拒绝：";
const char* const kDatabaseRefused = "数据源的SQL被数据库拒绝：";
const char* const kCancelled = "读取数据已停止";
using SqlLexer::kEmpty;
using SqlLexer::kSeveral;
const char* const kInTransaction = "连接正在一个事务中，无法只读地运行数据源的SQL";
const char* const kSameLogin =
    "报表SQL需要只读的报表登录：请在Option.ini的[Setting]中设置ReportConnectionString（见README）";
const char* const kNoCatalogueLogin = "无法确认报表连接与报表目录的登录名不同：";
const char* const kPrivileged =
    "数据源的SQL被拒绝：连接数据库的登录名是超级用户，或能读写服务器文件、运行服务器程序、复制数据（REPLICATI"
    "O"
    "N）或结束其他会话（pg_signal_backend），不能运行报表中写的SQL。"
    "请在Option.ini的[Setting]中用ReportConnectionString为报表指定一个只能读取数据的登录名";

std::string TimeoutMessage(int seconds) {
    return "查询运行超过了" + std::to_string(seconds) +
           "秒的上限（Option.ini中的StatementTimeoutSeconds），已停止";
}

std::string RowLimitMessage(std::int64_t rows) {
    return "数据源的记录超过了" + std::to_string(rows) +
           "条的上限（Option.ini中的MaxRowsPerLoad），读取已停止";
}

} // namespace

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
    Clock::time_point lastEvent = Clock::now();
    Clock::time_point deadline = Clock::time_point::max();

    explicit Impl(const SqlReadOptions& o) : options(o), bytes(o.maxBytes) {}
    virtual ~Impl() = default;

    // Moves to the next row (onRow false past the last); false with the reason on a failure.
    virtual bool Fetch() = 0;
    virtual bool Cell(int index, Variant& out) = 0;
    // Ends the statement; the connection keeps nothing of it. May be called more than once.
    virtual void Finish() = 0;

    void Fail(const std::string& message) {
        error = cancelled ? kCancelled : timedOut ? TimeoutMessage(options.timeoutSeconds) : message;
        active = false;
        onRow = false;
    }
    // Counts a row about to be copied (see LoadBytes::TakeRow); false, with the load failed,
    // past the byte limits.
    bool TakeRow(std::int64_t rowBytes, std::int64_t largest) {
        if (bytes.TakeRow(rowBytes, largest))
            return true;
        Fail(bytes.Why());
        return false;
    }
    void StartClock() {
        lastEvent = Clock::now();
        RestartDeadline();
    }
    // The time limit is the server's time for one statement or fetch: the caller's time
    // between rows does not count.
    void RestartDeadline() {
        const int seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : 1;
        deadline = Clock::now() + std::chrono::seconds(seconds);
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
        if (!wait || Clock::now() - lastEvent < kTickInterval)
            return;
        lastEvent = Clock::now();
        wait();
        lastEvent = Clock::now();
    }
    // Called while the statement runs: false when it must stop (its time is up, or the reader's
    // handler answered false).
    bool Tick() {
        if (cancelled || timedOut)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            timedOut = true;
            return false;
        }
        if (wait && now - lastEvent >= kTickInterval) {
            lastEvent = now;
            if (!wait()) {
                cancelled = true;
                return false;
            }
            lastEvent = Clock::now();
        }
        return true;
    }
};

namespace {

const char* const kCountingVfsName = "quilvane-temp-counting";

// ---------------------------------------------------------------------------------------------
// SQLite's temporary files (sorts, materialized views, statement journals) written during a
// load are counted by a thin VFS over the default one, which this library makes the default:
// every connection opened after it loads goes through it. Files other than temporary ones are
// the default VFS's own files, untouched; a temporary file opened while a load steps counts its
// growth against that load's allowance and fails as a full disk past it.

// What a load's temporary files may hold, shared with the files it opened (they close when its
// statement is finalized, but an allowance that outlives them costs nothing).
struct TempAllowance {
    std::int64_t limit = 0;
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> exceeded{false};
};

// The load stepping on this thread, if any. SQLite opens a statement's temporary files on the
// thread that steps it (the load keeps worker threads at 0).
thread_local std::shared_ptr<TempAllowance> tCurrentTemp;

struct TempFile {
    sqlite3_file base; // this file's methods
    std::shared_ptr<TempAllowance>* allowance;
    std::int64_t size;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* gRealVfs = nullptr;

TempFile* AsTemp(sqlite3_file* f) {
    return reinterpret_cast<TempFile*>(f);
}

// Grows the file's counted size to end; false when the load's allowance would pass.
bool Grow(TempFile* f, std::int64_t end) {
    if (end <= f->size)
        return true;
    TempAllowance& a = **f->allowance;
    const std::int64_t growth = end - f->size;
    if (a.bytes.fetch_add(growth) + growth > a.limit) {
        a.bytes.fetch_sub(growth);
        a.exceeded = true;
        return false;
    }
    f->size = end;
    return true;
}

void Shrink(TempFile* f, std::int64_t end) {
    if (end >= f->size)
        return;
    (*f->allowance)->bytes.fetch_sub(f->size - end);
    f->size = end;
}

int TempClose(sqlite3_file* file) {
    TempFile* f = AsTemp(file);
    Shrink(f, 0);
    const int rc = f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
    delete f->allowance;
    f->allowance = nullptr;
    return rc;
}
int TempRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return AsTemp(f)->real()->pMethods->xRead(AsTemp(f)->real(), buffer, amount, offset);
}
int TempWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    TempFile* f = AsTemp(file);
    if (!Grow(f, offset + amount))
        return SQLITE_FULL;
    return f->real()->pMethods->xWrite(f->real(), buffer, amount, offset);
}
int TempTruncate(sqlite3_file* file, sqlite3_int64 size) {
    TempFile* f = AsTemp(file);
    if (!Grow(f, size))
        return SQLITE_FULL;
    const int rc = f->real()->pMethods->xTruncate(f->real(), size);
    if (rc == SQLITE_OK)
        Shrink(f, size);
    return rc;
}
int TempSync(sqlite3_file* f, int flags) {
    return AsTemp(f)->real()->pMethods->xSync(AsTemp(f)->real(), flags);
}
int TempFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return AsTemp(f)->real()->pMethods->xFileSize(AsTemp(f)->real(), size);
}
int TempLock(sqlite3_file* f, int level) {
    return AsTemp(f)->real()->pMethods->xLock(AsTemp(f)->real(), level);
}
int TempUnlock(sqlite3_file* f, int level) {
    return AsTemp(f)->real()->pMethods->xUnlock(AsTemp(f)->real(), level);
}
int TempCheckReservedLock(sqlite3_file* f, int* out) {
    return AsTemp(f)->real()->pMethods->xCheckReservedLock(AsTemp(f)->real(), out);
}
int TempFileControl(sqlite3_file* f, int op, void* arg) {
    // A size hint would extend the file beside the counted writes.
    if (op == SQLITE_FCNTL_SIZE_HINT)
        return SQLITE_NOTFOUND;
    return AsTemp(f)->real()->pMethods->xFileControl(AsTemp(f)->real(), op, arg);
}
int TempSectorSize(sqlite3_file* f) {
    return AsTemp(f)->real()->pMethods->xSectorSize(AsTemp(f)->real());
}
int TempDeviceCharacteristics(sqlite3_file* f) {
    return AsTemp(f)->real()->pMethods->xDeviceCharacteristics(AsTemp(f)->real());
}

// Version 1: no shared memory and no memory mapping, which temporary files never use.
const sqlite3_io_methods kTempMethods = {1,
                                         TempClose,
                                         TempRead,
                                         TempWrite,
                                         TempTruncate,
                                         TempSync,
                                         TempFileSize,
                                         TempLock,
                                         TempUnlock,
                                         TempCheckReservedLock,
                                         TempFileControl,
                                         TempSectorSize,
                                         TempDeviceCharacteristics,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

int CountingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    constexpr int kTemporary =
        SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;
    if (!(flags & kTemporary) || !tCurrentTemp)
        return gRealVfs->xOpen(gRealVfs, name, file, flags, outFlags); // the default VFS's own file
    TempFile* f = AsTemp(file);
    f->base.pMethods = nullptr;
    f->allowance = nullptr;
    f->size = 0;
    const int rc = gRealVfs->xOpen(gRealVfs, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // A real file half opened is closed through its own methods; this one has none.
        if (f->real()->pMethods)
            f->real()->pMethods->xClose(f->real());
        return rc;
    }
    f->allowance = new std::shared_ptr<TempAllowance>(tCurrentTemp);
    f->base.pMethods = &kTempMethods;
    return SQLITE_OK;
}

sqlite3_vfs gCountingVfs;

// ---------------------------------------------------------------------------------------------
// SQLite's memory: every block it takes carries the load that took it, if any, so that what a
// load makes SQLite hold (values it computes, rows of a sort, a group's text) stops at an
// allowance of its own instead of growing until the process has none. Blocks are counted to
// their load wherever they are freed; the catalogue's and other connections' blocks count
// nowhere.

constexpr std::int64_t kSqliteMemoryPerLoad = QVLimits::SqliteMemoryPerLoad;

struct HeapAllowance {
    std::int64_t limit = kSqliteMemoryPerLoad;
    std::atomic<std::int64_t> used{0};
    std::atomic<std::int64_t> refs{1}; // the load's own, and one for each block it holds
    std::atomic<bool> exceeded{false};

    bool Take(std::int64_t n) {
        if (used.fetch_add(n) + n > limit) {
            used.fetch_sub(n);
            exceeded = true;
            return false;
        }
        return true;
    }
};

void Unref(HeapAllowance* a) {
    if (a->refs.fetch_sub(1) == 1)
        delete a;
}

// The load stepping on this thread, for its SQLite memory.
thread_local HeapAllowance* tCurrentHeap = nullptr;

struct BlockHeader {
    std::int64_t size;
    HeapAllowance* owner;
};
static_assert(sizeof(BlockHeader) == 16, "blocks stay aligned to 16 bytes");

BlockHeader* HeaderOf(void* p) {
    return static_cast<BlockHeader*>(p) - 1;
}

void* HeapMalloc(int n) {
    HeapAllowance* owner = tCurrentHeap;
    if (n < 0 || (owner && !owner->Take(n)))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + static_cast<size_t>(n)));
    if (!h) {
        if (owner)
            owner->used.fetch_sub(n);
        return nullptr;
    }
    h->size = n;
    h->owner = owner;
    if (owner)
        owner->refs.fetch_add(1);
    return h + 1;
}

void HeapFree(void* p) {
    if (!p)
        return;
    BlockHeader* h = HeaderOf(p);
    if (HeapAllowance* owner = h->owner) {
        owner->used.fetch_sub(h->size);
        Unref(owner);
    }
    std::free(h);
}

// A block grows against its own load; one made outside any load and grown during one becomes
// that load's.
void* HeapRealloc(void* p, int n) {
    if (n < 0)
        return nullptr;
    BlockHeader* h = HeaderOf(p);
    HeapAllowance* const had = h->owner;
    HeapAllowance* const owner = had ? had : tCurrentHeap;
    const std::int64_t counted = had ? h->size : 0;
    if (owner && n > counted && !owner->Take(n - counted))
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + static_cast<size_t>(n)));
    if (!moved) {
        if (owner && n > counted)
            owner->used.fetch_sub(n - counted);
        return nullptr;
    }
    if (owner && n < counted)
        owner->used.fetch_sub(counted - n);
    if (owner && !had)
        owner->refs.fetch_add(1);
    moved->size = n;
    moved->owner = owner;
    return moved + 1;
}

int HeapSize(void* p) {
    return p ? static_cast<int>(HeaderOf(p)->size) : 0;
}
int HeapRoundup(int n) {
    return (n + 7) & ~7;
}
int HeapInit(void*) {
    return SQLITE_OK;
}
void HeapShutdown(void*) {}

const sqlite3_mem_methods kHeapMethods = {HeapMalloc,  HeapFree, HeapRealloc,  HeapSize,
                                          HeapRoundup, HeapInit, HeapShutdown, nullptr};

// SQLite takes its memory through the counting functions: set before SQLite starts, which this
// library does as it loads.
bool gHeapCounted = false;

// Registers the counting VFS as the default, once.
bool RegisterCountingVfs() {
    static const bool registered = [] {
        gHeapCounted = sqlite3_config(SQLITE_CONFIG_MALLOC, &kHeapMethods) == SQLITE_OK;
        if (sqlite3_initialize() != SQLITE_OK)
            return false;
        gRealVfs = sqlite3_vfs_find(nullptr);
        if (!gRealVfs)
            return false;
        gCountingVfs = *gRealVfs;
        gCountingVfs.iVersion = std::min(gRealVfs->iVersion, 3);
        gCountingVfs.szOsFile =
            std::max<int>(gRealVfs->szOsFile, static_cast<int>(sizeof(TempFile)) + gRealVfs->szOsFile);
        gCountingVfs.pNext = nullptr;
        gCountingVfs.zName = kCountingVfsName;
        gCountingVfs.xOpen = CountingOpen;
        return sqlite3_vfs_register(&gCountingVfs, 1) == SQLITE_OK;
    }();
    return registered;
}

// Connections opened once this library is loaded go through the counting VFS.
const bool kCountingVfsRegistered = RegisterCountingVfs();

// Where a function of the report connection records why it stopped the load on this thread.
thread_local std::string* tFunctionStop = nullptr;

// Sets the load working with SQLite on this thread for the scope (none: the reader's handler,
// which may use SQLite for itself, a catalogue save among it), and gives back the one before.
struct SteppingLoad {
    SteppingLoad(const std::shared_ptr<TempAllowance>& temp, HeapAllowance* heap, std::string* stop)
        : temp_(std::move(tCurrentTemp)), heap_(tCurrentHeap), stop_(tFunctionStop) {
        tCurrentTemp = temp;
        tCurrentHeap = heap;
        tFunctionStop = stop;
    }
    ~SteppingLoad() {
        tCurrentTemp = std::move(temp_);
        tCurrentHeap = heap_;
        tFunctionStop = stop_;
    }
    SteppingLoad(const SteppingLoad&) = delete;
    SteppingLoad& operator=(const SteppingLoad&) = delete;

private:
    std::shared_ptr<TempAllowance> temp_;
    HeapAllowance* heap_;
    std::string* stop_;
};

// ---------------------------------------------------------------------------------------------
// SQLite: its own parser decides the statement; an authorizer allows reading alone.

// The functions report SQL may call on SQLite: the core scalar functions, the aggregate and
// window functions, the date and time, JSON and math functions. Every other function (those of
// extensions such as fts3_tokenizer, load_extension, ones an application registers) is refused.
// Sorted, for a binary search.
constexpr std::string_view kAllowedFunctions[] = {
    "->",
    "->>",
    "abs",
    "acos",
    "acosh",
    "asin",
    "asinh",
    "atan",
    "atan2",
    "atanh",
    "avg",
    "ceil",
    "ceiling",
    "changes",
    "char",
    "coalesce",
    "concat",
    "concat_ws",
    "cos",
    "cosh",
    "count",
    "cume_dist",
    "current_date",
    "current_time",
    "current_timestamp",
    "date",
    "datetime",
    "degrees",
    "dense_rank",
    "exp",
    "first_value",
    "floor",
    "format",
    "glob",
    "group_concat",
    "hex",
    "if",
    "ifnull",
    "iif",
    "instr",
    "json",
    "json_array",
    "json_array_length",
    "json_each",
    "json_error_position",
    "json_extract",
    "json_group_array",
    "json_group_object",
    "json_insert",
    "json_object",
    "json_patch",
    "json_pretty",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_set",
    "json_tree",
    "json_type",
    "json_valid",
    "jsonb",
    "jsonb_array",
    "jsonb_extract",
    "jsonb_group_array",
    "jsonb_group_object",
    "jsonb_insert",
    "jsonb_object",
    "jsonb_patch",
    "jsonb_remove",
    "jsonb_replace",
    "jsonb_set",
    "julianday",
    "lag",
    "last_insert_rowid",
    "last_value",
    "lead",
    "length",
    "like",
    "likelihood",
    "likely",
    "ln",
    "log",
    "log10",
    "log2",
    "lower",
    "ltrim",
    "max",
    "min",
    "mod",
    "nth_value",
    "ntile",
    "nullif",
    "octet_length",
    "percent_rank",
    "pi",
    "pow",
    "power",
    "printf",
    "quote",
    "radians",
    "random",
    "randomblob",
    "rank",
    "replace",
    "round",
    "row_number",
    "rtrim",
    "sign",
    "sin",
    "sinh",
    "soundex",
    "sqlite_compileoption_get",
    "sqlite_compileoption_used",
    "sqlite_offset",
    "sqlite_source_id",
    "sqlite_version",
    "sqrt",
    "strftime",
    "string_agg",
    "substr",
    "substring",
    "sum",
    "tan",
    "tanh",
    "time",
    "timediff",
    "total",
    "total_changes",
    "trim",
    "trunc",
    "typeof",
    "unhex",
    "unicode",
    "unixepoch",
    "unlikely",
    "upper",
    "zeroblob",
};

bool IsAllowedFunction(const char* name) {
    if (!name)
        return false;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::binary_search(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), lower);
}

// ---------------------------------------------------------------------------------------------
// Functions whose SQLite versions scan a text once for each character of a pattern, a needle or
// a character set, in one call that neither the time limit nor a stop reaches (SQLite asks its
// progress handler between steps, never inside one): registered on the report connection in
// their place with the same results. instr and replace find with memmem, linear in the text and
// the needle; LIKE, GLOB and the trim family stop past a stated amount of work.

constexpr std::int64_t kMaxPatternWork = QVLimits::SqlitePatternWork;

std::string PatternWorkMessage() {
    return "LIKE、GLOB或trim的一次调用超过了" + std::to_string(kMaxPatternWork) +
           "步的计算上限（文本的字节数乘以模式或字符集的字节数），读取已停止";
}

void RefuseWork(sqlite3_context* context) {
    const std::string message = PatternWorkMessage();
    if (tFunctionStop && tFunctionStop->empty())
        *tFunctionStop = message;
    sqlite3_result_error(context, message.c_str(), -1);
}

// One character as SQLite's own reader takes it from a UTF-8 text (a lead byte and the
// continuation bytes after it; what is not a character reads as U+FFFD).
unsigned ReadUtf8(const unsigned char*& z) {
    unsigned c = *z++;
    if (c >= 0xC0) {
        c = c < 0xE0   ? c & 0x1F
            : c < 0xF0 ? c & 0x0F
            : c < 0xF8 ? c & 0x07
            : c < 0xFC ? c & 0x03
            : c < 0xFE ? c & 0x01
                       : 0;
        while ((*z & 0xC0) == 0x80)
            c = (c << 6) + (0x3F & *z++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

// Past one character as SQLite skips it.
void SkipUtf8(const unsigned char*& z) {
    if (*z++ >= 0xC0)
        while ((*z & 0xC0) == 0x80)
            ++z;
}

// like(pattern, text[, escape]) and glob(pattern, text): SQLite's matching (sqlite3_strlike,
// sqlite3_strglob) under its pattern length limit and the work limit.
void PatternFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const bool glob = sqlite3_user_data(context) != nullptr;
    sqlite3* db = sqlite3_context_db_handle(context);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    if (patternBytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    unsigned escape = 0;
    if (argc == 3) {
        const unsigned char* e = sqlite3_value_text(argv[2]);
        if (!e)
            return;
        const unsigned char* end = e;
        int characters = 0;
        while (*end) {
            SkipUtf8(end);
            ++characters;
        }
        if (characters != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = ReadUtf8(e);
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!pattern || !text)
        return;
    const std::string_view p(pattern, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    const size_t wildcard = p.find(glob ? '*' : '%');
    if (wildcard != std::string_view::npos && static_cast<std::int64_t>(sqlite3_value_bytes(argv[1])) *
                                                      static_cast<std::int64_t>(p.size() - wildcard) >
                                                  kMaxPatternWork) {
        RefuseWork(context);
        return;
    }
    if (glob) {
        sqlite3_result_int(context, sqlite3_strglob(pattern, text) == 0);
        return;
    }
    if (escape != '%' && escape != '_') {
        sqlite3_result_int(context, sqlite3_strlike(pattern, text, escape) == 0);
        return;
    }
    // An escape that is a wildcard stops being one (SQLite's like does so): the pattern with
    // another escape, one no character of it reads as, says the same.
    std::vector<unsigned> read;
    for (const unsigned char* z = reinterpret_cast<const unsigned char*>(pattern); *z;)
        read.push_back(ReadUtf8(z));
    std::sort(read.begin(), read.end());
    unsigned other = 0xE000;
    for (auto at = std::lower_bound(read.begin(), read.end(), other); at != read.end() && *at == other;
         at = std::lower_bound(at, read.end(), other))
        ++other;
    std::string rewritten;
    rewritten.reserve(p.size() + 16);
    for (const unsigned char* z = reinterpret_cast<const unsigned char*>(pattern); *z;) {
        const unsigned char* start = z;
        SkipUtf8(z);
        if (*start == escape) {
            // The escape, and the character it makes plain as it is.
            LegacyText::AppendUtf8(rewritten, other);
            if (!*z)
                break;
            start = z;
            SkipUtf8(z);
        }
        rewritten.append(reinterpret_cast<const char*>(start), static_cast<size_t>(z - start));
    }
    sqlite3_result_int(context, sqlite3_strlike(rewritten.c_str(), text, other) == 0);
}

// The first place of needle in text at or after from, or npos. Searched in windows that start
// a little longer than the needle and double: a checker of memory (a sanitizer) looks at all of
// the text a call is given, and many finds in one text, each given the whole rest of it, would
// be quadratic there; so the text looked at stays within twice the way to the place found.
size_t Find(std::string_view text, std::string_view needle, size_t from) {
    const size_t m = needle.size();
    size_t window = 2 * m + 16;
    while (from <= text.size() && m <= text.size() - from) {
        const size_t span = std::min(text.size() - from, window + m - 1);
        if (const void* at = memmem(text.data() + from, span, needle.data(), m))
            return static_cast<size_t>(static_cast<const char*>(at) - text.data());
        if (span < window + m - 1)
            break; // searched to the end
        from += window;
        window *= 2;
    }
    return std::string_view::npos;
}

// instr(haystack, needle): the place of the first needle in characters (bytes when both are
// binary), 0 when there is none, NULL when either is NULL.
void InstrFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int typeHaystack = sqlite3_value_type(argv[0]);
    const int typeNeedle = sqlite3_value_type(argv[1]);
    if (typeHaystack == SQLITE_NULL || typeNeedle == SQLITE_NULL)
        return;
    const bool binary = typeHaystack == SQLITE_BLOB && typeNeedle == SQLITE_BLOB;
    // A binary value beside a text is read as a text from a copy, leaving the argument as it is.
    struct Copy {
        sqlite3_value* v = nullptr;
        ~Copy() { sqlite3_value_free(v); }
    } copies[2];
    std::string_view parts[2];
    for (int i = 0; i < 2; ++i) {
        sqlite3_value* v = argv[i];
        if (!binary && (typeHaystack == SQLITE_BLOB || typeNeedle == SQLITE_BLOB)) {
            v = copies[i].v = sqlite3_value_dup(argv[i]);
            if (!v) {
                sqlite3_result_error_nomem(context);
                return;
            }
        }
        const void* data = binary ? sqlite3_value_blob(v) : static_cast<const void*>(sqlite3_value_text(v));
        const int size = sqlite3_value_bytes(v);
        if (!data && size > 0) {
            sqlite3_result_error_nomem(context);
            return;
        }
        parts[i] = std::string_view(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
    }
    const std::string_view haystack = parts[0], needle = parts[1];
    if (needle.empty()) {
        sqlite3_result_int(context, 1);
        return;
    }
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // SQLite tries the first place and then each character's start: a needle that starts
    // inside a character can only be found at the first place.
    size_t at = !binary && continuation(needle[0])
                    ? (haystack.substr(0, needle.size()) == needle ? 0 : std::string_view::npos)
                    : Find(haystack, needle, 0);
    if (at == std::string_view::npos) {
        sqlite3_result_int(context, 0);
        return;
    }
    std::int64_t place = 1;
    if (binary)
        place += static_cast<std::int64_t>(at);
    else
        for (size_t i = 1; i <= at; ++i)
            place += continuation(haystack[i]) ? 0 : 1;
    sqlite3_result_int64(context, place);
}

// A function's argument as text, the view over SQLite's own bytes; false for NULL (or memory
// SQLite could not find for the conversion), when the function answers NULL.
bool TextArgument(sqlite3_value* value, std::string_view& out) {
    const unsigned char* text = sqlite3_value_text(value);
    if (!text)
        return false;
    out = std::string_view(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_value_bytes(value)));
    return true;
}

// replace(text, pattern, replacement): every pattern, left to right and not overlapping,
// replaced; the text as it is for an empty pattern; NULL when any is NULL.
void ReplaceFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    std::string_view text, pattern, replacement;
    if (!TextArgument(argv[0], text) || !TextArgument(argv[1], pattern))
        return;
    if (pattern.empty() || pattern[0] == 0) { // SQLite's own test: a pattern that starts with NUL
        sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    if (!TextArgument(argv[2], replacement))
        return;
    // The length first, so that a result past the value limit is refused before it is made.
    std::int64_t length = static_cast<std::int64_t>(text.size());
    for (size_t at = Find(text, pattern, 0); at != std::string_view::npos;
         at = Find(text, pattern, at + pattern.size()))
        length += static_cast<std::int64_t>(replacement.size()) - static_cast<std::int64_t>(pattern.size());
    if (length > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    auto* out = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(length) + 1));
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    char* w = out;
    size_t from = 0;
    for (size_t at = Find(text, pattern, 0); at != std::string_view::npos; at = Find(text, pattern, from)) {
        std::memcpy(w, text.data() + from, at - from);
        w += at - from;
        std::memcpy(w, replacement.data(), replacement.size());
        w += replacement.size();
        from = at + pattern.size();
    }
    std::memcpy(w, text.data() + from, text.size() - from);
    w += text.size() - from;
    *w = 0;
    sqlite3_result_text64(context, out, static_cast<sqlite3_uint64>(w - out), sqlite3_free, SQLITE_UTF8);
}

// trim, ltrim and rtrim (user data 3, 1, 2: which ends), with a character set or blanks: as
// SQLite trims, each end's characters tried against the set in its order, stopped past the
// work limit.
void TrimFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const unsigned char* in = sqlite3_value_text(argv[0]);
    if (!in)
        return;
    std::int64_t inBytes = sqlite3_value_bytes(argv[0]);
    std::vector<std::string_view> set;
    if (argc == 1) {
        set.emplace_back(" ", 1);
    } else {
        const unsigned char* chars = sqlite3_value_text(argv[1]);
        if (!chars)
            return;
        for (const unsigned char* z = chars; *z;) {
            const unsigned char* start = z;
            SkipUtf8(z);
            set.emplace_back(reinterpret_cast<const char*>(start), static_cast<size_t>(z - start));
        }
    }
    const auto ends = static_cast<int>(reinterpret_cast<std::intptr_t>(sqlite3_user_data(context)));
    std::int64_t work = 0;
    // The set's first character found at the start (or the end) of in[0, n), its bytes; 0 when none.
    auto match = [&](const unsigned char* start, std::int64_t n, bool atEnd) -> std::int64_t {
        for (const std::string_view c : set) {
            ++work;
            const auto len = static_cast<std::int64_t>(c.size());
            if (len <= n && std::memcmp(atEnd ? start + n - len : start, c.data(), c.size()) == 0)
                return len;
        }
        return 0;
    };
    if (!set.empty()) {
        if (ends & 1)
            for (std::int64_t len; inBytes > 0 && (len = match(in, inBytes, false)) > 0;) {
                in += len;
                inBytes -= len;
                if (work > kMaxPatternWork) {
                    RefuseWork(context);
                    return;
                }
            }
        if (ends & 2)
            for (std::int64_t len; inBytes > 0 && (len = match(in, inBytes, true)) > 0;) {
                inBytes -= len;
                if (work > kMaxPatternWork) {
                    RefuseWork(context);
                    return;
                }
            }
    }
    sqlite3_result_text64(context, reinterpret_cast<const char*>(in), static_cast<sqlite3_uint64>(inBytes),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Connections that have the functions above in place of SQLite's; a connection leaves when it
// closes (SQLite then destroys instr's registration).
std::mutex gBoundedFunctionsMutex;
std::vector<sqlite3*> gBoundedFunctions;

void ForgetBoundedFunctions(void* db) {
    const std::lock_guard<std::mutex> lock(gBoundedFunctionsMutex);
    gBoundedFunctions.erase(std::remove(gBoundedFunctions.begin(), gBoundedFunctions.end(), db),
                            gBoundedFunctions.end());
}

// Puts the functions in place on db, once; false when SQLite refuses (statements still
// running on the connection).
bool BoundFunctions(sqlite3* db) {
    {
        const std::lock_guard<std::mutex> lock(gBoundedFunctionsMutex);
        if (std::find(gBoundedFunctions.begin(), gBoundedFunctions.end(), db) != gBoundedFunctions.end())
            return true;
    }
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    auto tag = [](std::intptr_t v) { return reinterpret_cast<void*>(v); };
    struct Registration {
        const char* name;
        int args;
        void* data;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
    };
    const Registration registrations[] = {
        {"like", 2, nullptr, PatternFunction}, {"like", 3, nullptr, PatternFunction},
        {"glob", 2, tag(1), PatternFunction},  {"replace", 3, nullptr, ReplaceFunction},
        {"trim", 1, tag(3), TrimFunction},     {"trim", 2, tag(3), TrimFunction},
        {"ltrim", 1, tag(1), TrimFunction},    {"ltrim", 2, tag(1), TrimFunction},
        {"rtrim", 1, tag(2), TrimFunction},    {"rtrim", 2, tag(2), TrimFunction},
    };
    for (const Registration& r : registrations)
        if (sqlite3_create_function_v2(db, r.name, r.args, kFlags, r.data, r.function, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            return false;
    // Last, and the one that tells when the connection closes.
    if (sqlite3_create_function_v2(db, "instr", 2, kFlags, db, InstrFunction, nullptr, nullptr,
                                   ForgetBoundedFunctions) != SQLITE_OK)
        return false;
    const std::lock_guard<std::mutex> lock(gBoundedFunctionsMutex);
    gBoundedFunctions.push_back(db);
    return true;
}

// A setting of the connection held for one load and given back after it.
struct HeldDbConfig {
    int op;
    int wanted;
    int before = -1;
};

struct HeldLimit {
    int id;
    int wanted;
    int before = -1;
};

struct SqliteReader : SqlRowSource::Impl {
    // Bytes of the longest text a date or boolean field converts: a date with its time and
    // offset, padded with blanks, is far shorter.
    static constexpr int kLongestConvertedText = 256;

    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool hooked = false;
    std::string refusal; // what the authorizer refused first
    std::shared_ptr<TempAllowance> temp = std::make_shared<TempAllowance>();
    HeapAllowance* heap = new HeapAllowance; // SQLite's memory for the load
    std::string functionStop;                // why a function of the connection stopped the load
    // SQLite's guidance for SQL from elsewhere: no writes to the schema by any route, no
    // functions run from the schema, no pointers through fts3_tokenizer.
    HeldDbConfig configs[3] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                               {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                               {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0}};
    // No value larger than one value may be (SQLite stops it where it is made), and no sorter
    // threads, whose temporary files would not be counted.
    HeldLimit limits[2] = {{SQLITE_LIMIT_LENGTH, static_cast<int>(QVLimits::MaxTextBytes)},
                           {SQLITE_LIMIT_WORKER_THREADS, 0}};

    explicit SqliteReader(const SqlReadOptions& o) : Impl(o) { temp->limit = bytes.Limit(); }
    ~SqliteReader() override {
        Finish();
        Unref(heap);
    }

    // The scope of a call into SQLite for the load.
    SteppingLoad Stepping() { return SteppingLoad(temp, heap, &functionStop); }

    static const char* Describe(int action) {
        switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            return "它会修改数据";
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            return "它控制事务（BEGIN、COMMIT、SAVEPOINT等）";
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return "它附加或分离数据库文件（ATTACH、DETACH）";
        case SQLITE_PRAGMA:
            return "它含有PRAGMA，会改变数据库连接的设置";
        case SQLITE_FUNCTION:
            return "它调用了不允许的函数";
        default:
            return "它会修改数据库的结构或设置";
        }
    }

    static int Authorize(void* self, int action, const char* arg1, const char* arg2, const char*,
                         const char*) {
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (IsAllowedFunction(arg2))
                return SQLITE_OK;
            break;
        default:
            break;
        }
        auto* reader = static_cast<SqliteReader*>(self);
        if (action == SQLITE_FUNCTION) {
            if (reader->refusal.empty())
                reader->refusal = std::string("它调用了报表中不允许的函数“") + (arg2 ? arg2 : "") + "”";
            return SQLITE_DENY;
        }
        // A CREATE or DROP is first asked about as a write of the schema table.
        const bool schema =
            arg1 && (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) &&
            (sqlite3_stricmp(arg1, "sqlite_master") == 0 || sqlite3_stricmp(arg1, "sqlite_schema") == 0 ||
             sqlite3_stricmp(arg1, "sqlite_temp_master") == 0);
        if (reader->refusal.empty())
            reader->refusal = schema ? Describe(SQLITE_ALTER_TABLE) : Describe(action);
        return SQLITE_DENY;
    }

    static int Progress(void* self) {
        // The reader's handler works with SQLite on its own account, outside the load.
        const SteppingLoad outside(nullptr, nullptr, nullptr);
        return static_cast<SqliteReader*>(self)->Tick() ? 0 : 1;
    }

    std::string PrepareError() const {
        if (!refusal.empty())
            return std::string(kRefusedPrefix) + refusal + "，数据源只能读取数据";
        return StepError(sqlite3_extended_errcode(db));
    }

    // Why a statement failed: the load's own bounds by their messages, else the database's.
    std::string StepError(int rc) const {
        if (!functionStop.empty())
            return functionStop;
        if ((rc & 0xff) == SQLITE_NOMEM && heap->exceeded)
            return bytes.LimitMessage();
        if ((rc & 0xff) == SQLITE_FULL && temp->exceeded)
            return bytes.TempFilesMessage();
        if ((rc & 0xff) == SQLITE_TOOBIG)
            return LoadBytes::ValueTooLargeMessage();
        return std::string(kDatabaseRefused) + sqlite3_errmsg(db);
    }

    // Holds the connection's settings for the load; false when the connection does not go
    // through the counting VFS (opened before this library was loaded) or takes no setting.
    bool Harden() {
        sqlite3_vfs* vfs = nullptr;
        if (!kCountingVfsRegistered || !gHeapCounted ||
            sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
            vfs != &gCountingVfs || !BoundFunctions(db))
            return false;
        for (HeldDbConfig& c : configs) {
            int now = -1;
            if (sqlite3_db_config(db, c.op, -1, &c.before) != SQLITE_OK ||
                sqlite3_db_config(db, c.op, c.wanted, &now) != SQLITE_OK || now != c.wanted)
                return false;
        }
        for (HeldLimit& l : limits)
            l.before = sqlite3_limit(db, l.id, l.wanted);
        return true;
    }

    void Release() {
        for (HeldDbConfig& c : configs)
            if (c.before >= 0) {
                sqlite3_db_config(db, c.op, c.before, nullptr);
                c.before = -1;
            }
        for (HeldLimit& l : limits)
            if (l.before >= 0) {
                sqlite3_limit(db, l.id, l.before);
                l.before = -1;
            }
    }

    void Open(const QSqlDatabase& connection, const std::string& sql, const std::vector<Variant>& params) {
        const QVariant handle = connection.driver()->handle();
        if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0 ||
            !(db = *static_cast<sqlite3* const*>(handle.constData()))) {
            Fail(kNotOpen);
            return;
        }
        // SQLite connects its JSON table functions the first time a statement names them, and
        // asks the authorizer then as if their declaration were written to the schema: connected
        // here, before the authorizer, a load that reads them is asked only about reading.
        for (const char* warm : {"SELECT * FROM json_each('[]')", "SELECT * FROM json_tree('[]')"}) {
            sqlite3_stmt* connect = nullptr;
            sqlite3_prepare_v2(db, warm, -1, &connect, nullptr);
            sqlite3_finalize(connect);
        }
        sqlite3_set_authorizer(db, Authorize, this);
        hooked = true;
        if (!Harden()) {
            Fail("SQLite数据库连接不能设为只读取报表数据的状态，查询被拒绝");
            return;
        }
        const SteppingLoad stepping = Stepping();
        // The first statement, then nothing but blanks, semicolons and comments: what SQLite
        // itself finds no statement in.
        const char* text = sql.c_str();
        const char* const stop = text + sql.size();
        while (!stmt && text < stop) {
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(db, text, static_cast<int>(stop - text), &stmt, &tail) != SQLITE_OK) {
                Fail(PrepareError());
                return;
            }
            if (!tail || tail <= text)
                break;
            text = tail;
        }
        if (!stmt) {
            Fail(kEmpty);
            return;
        }
        while (text < stop) {
            sqlite3_stmt* more = nullptr;
            const char* tail = nullptr;
            const int rc = sqlite3_prepare_v2(db, text, static_cast<int>(stop - text), &more, &tail);
            if (more)
                sqlite3_finalize(more);
            if (rc != SQLITE_OK || more) {
                Fail(kSeveral);
                return;
            }
            if (!tail || tail <= text)
                break;
            text = tail;
        }
        if (!sqlite3_stmt_readonly(stmt)) {
            Fail(std::string(kRefusedPrefix) + "它会修改数据，数据源只能读取数据");
            return;
        }
        int index = 0;
        for (const Variant& p : params) {
            const QVariant v = BindValue(p, true);
            ++index;
            int rc;
            if (v.isNull()) {
                rc = sqlite3_bind_null(stmt, index);
            } else if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Int) {
                rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            } else if (v.typeId() == QMetaType::Double) {
                rc = sqlite3_bind_double(stmt, index, v.toDouble());
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(stmt, index, b.constData(), static_cast<int>(b.size()),
                                       SQLITE_TRANSIENT);
            } else {
                const QByteArray b = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, index, b.constData(), static_cast<int>(b.size()),
                                       SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) {
                Fail(std::string(kDatabaseRefused) + sqlite3_errmsg(db));
                return;
            }
        }
        const int n = sqlite3_column_count(stmt);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt, i);
            names.emplace_back(name ? name : "");
            const char* declared = sqlite3_column_decltype(stmt, i);
            types.push_back(SqlRowSource::FieldTypeFromDeclaredType(declared ? declared : ""));
        }
        active = true;
    }

    bool Fetch() override {
        if (!stmt) {
            onRow = false;
            return true;
        }
        const SteppingLoad stepping = Stepping();
        sqlite3_progress_handler(db, 1000, Progress, this);
        const int rc = sqlite3_step(stmt);
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        if (rc == SQLITE_ROW) {
            // The row's cells are counted before any is copied; sizes come without conversion.
            std::int64_t row = 0, largest = 0;
            for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
                const int kind = sqlite3_column_type(stmt, i);
                const std::int64_t size = kind == SQLITE_NULL ? 0
                                          : kind == SQLITE_TEXT || kind == SQLITE_BLOB
                                              ? sqlite3_column_bytes(stmt, i)
                                              : LoadBytes::FixedCellBytes;
                row += size;
                largest = std::max(largest, size);
            }
            onRow = TakeRow(row, largest);
            return onRow;
        }
        if (rc == SQLITE_DONE) {
            onRow = false;
            return true;
        }
        Fail(StepError(rc));
        return false;
    }

    bool Cell(int index, Variant& out) override {
        const SteppingLoad stepping = Stepping();
        const int kind = sqlite3_column_type(stmt, index);
        const TFieldType type = types[static_cast<size_t>(index)];
        // A value SQLite could not make (a zero-filled value past the load's memory, a text it
        // converts) fails the load instead of reading as empty.
        if ((kind == SQLITE_BLOB && !sqlite3_column_blob(stmt, index) &&
             sqlite3_column_bytes(stmt, index) > 0) ||
            (kind == SQLITE_TEXT && !sqlite3_column_text(stmt, index))) {
            Fail(StepError(sqlite3_errcode(db)));
            return false;
        }
        // Binary data becomes bytes whatever the field's type, copied once from SQLite's buffer.
        if (kind == SQLITE_BLOB) {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
            const int size = sqlite3_column_bytes(stmt, index);
            out = Variant::fromBytes(data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>());
            return true;
        }
        // Numbers and UTF-8 texts of fields that take them as they are become what going
        // through Qt's types gives, without the round trip (a text that is not strict UTF-8, or
        // starts with a byte order mark, takes it). A text too long to be a date or a boolean
        // stays a text of any field without being converted for the attempt.
        const bool asIs = type != ftBoolean && !IsDateType(type);
        if (asIs || (kind == SQLITE_TEXT && sqlite3_column_bytes(stmt, index) > kLongestConvertedText)) {
            if (kind == SQLITE_INTEGER) {
                out = IntegerVariant(sqlite3_column_int64(stmt, index));
                return true;
            }
            if (kind == SQLITE_FLOAT) {
                out = Variant(sqlite3_column_double(stmt, index));
                return true;
            }
            if (kind == SQLITE_TEXT) {
                const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)),
                                            static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
                if (text.substr(0, 3) != "\xEF\xBB\xBF" && LegacyText::IsValidUtf8(text)) {
                    out = Variant(std::string(text));
                    return true;
                }
            }
        }
        QVariant value;
        switch (kind) {
        case SQLITE_INTEGER:
            value = QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, index)));
            break;
        case SQLITE_FLOAT:
            value = QVariant(sqlite3_column_double(stmt, index));
            break;
        case SQLITE_TEXT: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            value = QVariant(QString::fromUtf8(data, sqlite3_column_bytes(stmt, index)));
            break;
        }
        default:
            break; // NULL
        }
        out = SqlRowSource::ToVariant(value, types[static_cast<size_t>(index)]);
        return true;
    }

    void Finish() override {
        if (stmt) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        if (hooked) {
            sqlite3_set_authorizer(db, nullptr, nullptr);
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            Release();
            hooked = false;
        }
    }
};

// ---------------------------------------------------------------------------------------------
// PostgreSQL through libpq: a cursor declared over the text in a read-only transaction, fetched
// in batches, every call sent asynchronously and waited for without blocking.

// The load's message for a row that the server refused as larger than a row may be, or than the
// load could take (SqlLexer::PgSizedSelect); empty for any other error.
std::string OversizedRowMessage(std::string_view why, const LoadBytes& bytes) {
    const std::int64_t size = SqlLexer::RowOverLimitBytes(why);
    if (size < 0)
        return {};
    return size > QVLimits::MaxRowBytes ? LoadBytes::RowTooLargeMessage() : bytes.LimitMessage();
}

struct PgResult {
    PGresult* r = nullptr;
    PgResult() = default;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { Reset(); }
    void Reset(PGresult* next = nullptr) {
        if (r)
            PQclear(r);
        r = next;
    }
};

// The value type Qt gives a column of a PostgreSQL type, by the type's oid.
QMetaType::Type PgMetaType(Oid type) {
    switch (type) {
    case 16:
        return QMetaType::Bool;
    case 20:
        return QMetaType::LongLong;
    case 21:
    case 23:
    case 26:
        return QMetaType::Int;
    case 700:
    case 701:
    case 1700:
        return QMetaType::Double;
    case 1082:
        return QMetaType::QDate;
    case 1083:
    case 1266:
        return QMetaType::QTime;
    case 1114:
    case 1184:
        return QMetaType::QDateTime;
    case 17:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

struct PgReader : SqlRowSource::Impl {
    static constexpr int kBatch = 1000;
    static constexpr const char* kCursor = "qv_report_rows";
    static constexpr auto kEndWait = std::chrono::seconds(QVLimits::PgEndWaitSeconds);
    static constexpr auto kCancelWait = std::chrono::seconds(QVLimits::PgCancelWaitSeconds);

    PGconn* conn = nullptr;
    std::vector<QMetaType::Type> metaTypes;
    std::deque<PgResult> batch; // the rows of the last FETCH, one result each
    size_t batchRow = 0;
    std::int64_t largestRow = 0;                           // bytes of the largest row fetched so far
    std::shared_ptr<std::atomic<bool>> cancelDone;         // the last cancel request has been delivered
    Clock::time_point giveUpAt = Clock::time_point::max(); // for the call a cancel was sent for
    bool inTransaction = false;
    bool ran = false;    // the text reached the server
    bool done = false;   // the cursor is exhausted
    bool broken = false; // a call never came back: the connection is unusable
    bool finishing = false;
    std::string sqlState;

    using Impl::Impl;
    ~PgReader() override { Finish(); }

    static std::string Trimmed(const char* message) {
        std::string s = message ? message : "";
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    // From a thread of its own: libpq waits for the server to close the request's connection,
    // which a stopped server never does.
    // A call that has not answered by giveUp (after its cancel) gives the connection up.
    void SendCancel(Clock::time_point giveUp) {
        giveUpAt = giveUp;
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        cancelDone = delivered;
        PGcancel* cancel = PQgetCancel(conn);
        if (!cancel) {
            delivered->store(true);
            return;
        }
        std::thread([cancel, delivered] {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
            delivered->store(true);
        }).detach();
    }

    // Gives up a connection whose server does not answer: its socket is shut, so libpq reads
    // it as closed and the server, when it runs again, ends the session and its transaction.
    void Abandon(std::string& why, const char* reason) {
        why = reason;
        broken = true;
        shutdown(PQsocket(conn), SHUT_RDWR);
        PQconsumeInput(conn);
    }

    // Waits for every result of the call just sent, answering the reader meanwhile; the last
    // result in out, unless take (given each result first) keeps it. False with the reason when
    // the call failed. A cancel it had to send has reached the server when it returns, so that
    // it cannot stop the next call; one that does not within the wait gives the connection up.
    bool Await(PgResult& out, std::string& why, const std::function<bool(PGresult*)>& take = {}) {
        why.clear();
        sqlState.clear();
        cancelDone.reset();
        giveUpAt = Clock::time_point::max();
        const Clock::time_point sent = Clock::now();
        for (;;) {
            while (PQisBusy(conn)) {
                pollfd p{PQsocket(conn), POLLIN, 0};
                poll(&p, 1, 40);
                if (!PQconsumeInput(conn)) {
                    why = Trimmed(PQerrorMessage(conn));
                    broken = true;
                    return false;
                }
                const Clock::time_point now = Clock::now();
                if (finishing) {
                    // Ending the read (ROLLBACK, DISCARD ALL) is bounded too: a cancel after
                    // kEndWait, the connection given up after twice that.
                    if (answerWhileEnding)
                        Answer();
                    if (!cancelDone && now - sent > kEndWait)
                        SendCancel(sent + 2 * kEndWait);
                } else if (cancelDone) {
                    Answer();
                } else if (!Tick()) {
                    SendCancel(now + kCancelWait);
                }
                if (now > giveUpAt) {
                    Abandon(why, "数据库服务器没有响应，连接已断开");
                    return false;
                }
            }
            PGresult* r = PQgetResult(conn);
            if (!r)
                break;
            const ExecStatusType status = PQresultStatus(r);
            if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && why.empty()) {
                why = Trimmed(PQresultErrorMessage(r));
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                sqlState = state ? state : "";
                if (why.empty())
                    why = "数据库服务器返回了错误";
            }
            if (!take || !take(r))
                out.Reset(r);
        }
        while (cancelDone && !cancelDone->load()) {
            if (Clock::now() > giveUpAt) {
                Abandon(why, "数据库服务器没有响应，连接已断开");
                return false;
            }
            if (answerWhileEnding || !finishing)
                Answer();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (sqlState == "57014" && !cancelled) // the server's own statement timeout
            timedOut = true;
        return why.empty();
    }

    bool Run(const std::string& sql, PgResult& out, std::string& why,
             const std::vector<const char*>& values = {}, const std::vector<int>& lengths = {},
             const std::vector<int>& formats = {}) {
        if (broken) {
            why = "数据库连接已不可用";
            return false;
        }
        if (!finishing)
            RestartDeadline();
        if (!PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0)) {
            why = Trimmed(PQerrorMessage(conn));
            return false;
        }
        return Await(out, why);
    }
    bool Run(const std::string& sql, std::string& why) {
        PgResult ignored;
        return Run(sql, ignored, why);
    }

    void Open(const QSqlDatabase& connection, const std::string& sql, const std::vector<Variant>& params) {
        const QVariant handle = connection.driver()->handle();
        if (!handle.isValid() ||
            (std::strcmp(handle.typeName(), "PGconn*") != 0 &&
             std::strcmp(handle.typeName(), "pg_conn*") != 0) ||
            !(conn = *static_cast<PGconn* const*>(handle.constData())) || PQstatus(conn) != CONNECTION_OK) {
            Fail(kNotOpen);
            return;
        }
        if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
            Fail(kInTransaction);
            return;
        }
        StartClock();
        std::string why;
        if (options.refusePrivilegedLogin) {
            const std::string refusal = SqlRowSource::CheckPgLogin(
                [this](const std::string& statement, std::vector<std::vector<std::string>>& rows,
                       std::string& reason) {
                    PgResult r;
                    if (!Run(statement, r, reason))
                        return false;
                    rows.clear();
                    const int columns = r.r ? PQnfields(r.r) : 0;
                    for (int row = 0; r.r && row < PQntuples(r.r); ++row) {
                        std::vector<std::string>& cells = rows.emplace_back();
                        for (int column = 0; column < columns; ++column)
                            cells.emplace_back(PQgetvalue(r.r, row, column),
                                               static_cast<size_t>(PQgetlength(r.r, row, column)));
                    }
                    return true;
                },
                options);
            if (!refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        // The text as this server's lexer reads it: no function that report SQL may not call.
        const char* scs = PQparameterStatus(conn, "standard_conforming_strings");
        const bool standardStrings = !scs || std::strcmp(scs, "off") != 0;
        if (const std::string refusal = SqlRowSource::CheckPgFunctions(sql, standardStrings);
            !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (!Run("BEGIN READ ONLY", why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        inTransaction = true;
        const std::string ms = std::to_string(
            static_cast<long long>(options.timeoutSeconds > 0 ? options.timeoutSeconds : 1) * 1000);
        const std::vector<const char*> settings{ms.c_str()};
        PgResult ignored;
        // From version 14 the server looks for a vanished client every second while a statement
        // runs, so a killed program's statement ends within seconds, not at its time limit; per
        // load, as DISCARD ALL resets it.
        std::string setConfig =
            "SELECT set_config('statement_timeout', $1, true), set_config('DateStyle', 'ISO', true), "
            "set_config('bytea_output', 'hex', true), set_config('extra_float_digits', '3', true)";
        if (PQserverVersion(conn) >= 140000)
            setConfig += ", set_config('client_connection_check_interval', '1000', true)";
        if (!Run(setConfig, ignored, why, settings, {0}, {0})) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }

        // The parameters as texts (bytes in binary), NULL as a null pointer.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const QVariant v = BindValue(params[i], false);
            if (v.isNull()) {
                values[i] = nullptr;
                continue;
            }
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                texts[i].assign(b.constData(), static_cast<size_t>(b.size()));
                formats[i] = 1;
            } else if (v.typeId() == QMetaType::Bool) {
                texts[i] = v.toBool() ? "true" : "false";
            } else if (v.typeId() == QMetaType::Double) {
                texts[i] = QString::number(v.toDouble(), 'g', 17).toStdString();
            } else if (v.typeId() == QMetaType::QDateTime) {
                texts[i] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            } else {
                texts[i] = Utf8(v.toString());
            }
            values[i] = texts[i].c_str();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        // One statement by the protocol itself; a cursor takes a SELECT or VALUES alone.
        ran = true;
        const std::string text = params.empty() ? sql : SqlLexer::NumberPlaceholders(sql, standardStrings);
        const std::string declare = std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR ";
        if (!Run(declare + text, ignored, why, values, lengths, formats)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        if (!PQsendDescribePortal(conn, kCursor)) {
            Fail(std::string(kDatabaseRefused) + Trimmed(PQerrorMessage(conn)));
            return;
        }
        PgResult description;
        if (!Await(description, why) || !description.r) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        const int n = PQnfields(description.r);
        std::vector<bool> fixedWidth;
        for (int i = 0; i < n; ++i) {
            fixedWidth.push_back(PQfsize(description.r, i) > 0); // the server's own size of the type
            names.emplace_back(PQfname(description.r, i));
            metaTypes.push_back(PgMetaType(PQftype(description.r, i)));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(metaTypes.back()));
        }
        // That cursor only described the rows (it never ran); they come through the program's
        // query around the text, which measures each row on the server and refuses there, before
        // sending it, one larger than a row may be or than the load could take.
        if (n > 0) {
            std::string sized;
            if (const std::string refusal =
                    SqlLexer::PgSizedSelect(text, standardStrings, fixedWidth,
                                            std::min(QVLimits::MaxRowBytes, BytesLeft()), 0, sized);
                !refusal.empty()) {
                Fail(refusal);
                return;
            }
            if (!Run(std::string("CLOSE ") + kCursor, why) ||
                !Run(declare + sized, ignored, why, values, lengths, formats)) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
        }
        active = true;
    }

    // The bytes of a row's cells as the server sent them (what the load counts for it), and
    // of its largest cell.
    static std::int64_t RowBytes(const PGresult* r, int row, std::int64_t* largest = nullptr) {
        std::int64_t size = 0;
        for (int i = 0, n = PQnfields(r); i < n; ++i) {
            const std::int64_t cell = PQgetisnull(r, row, i) ? 0 : PQgetlength(r, row, i);
            size += cell;
            if (largest)
                *largest = std::max(*largest, cell);
        }
        return size;
    }

    // Bytes the load may still take.
    std::int64_t BytesLeft() const { return bytes.Left(); }

    // Rows the next FETCH asks for: at most one past the row limit (the row that meets it), and
    // no more than the bytes the load may still take hold at the largest row seen so far; one
    // row before any has been seen.
    std::int64_t BatchRows() const {
        std::int64_t n = std::min<std::int64_t>(kBatch, options.maxRows - rows + 1);
        n = largestRow > 0 ? std::min(n, BytesLeft() / largestRow + 1) : 1;
        return std::max<std::int64_t>(n, 1);
    }

    // One FETCH, its rows taken one by one (single-row mode): the batch never holds more than
    // the bytes the load may still take and one row more. Past them the rest of the FETCH is
    // read and dropped (a cancel would wait for the server to finish sending a row anyway, and
    // could meet the next statement), no further batch is asked for, and the load's count ends
    // the read on the rows held.
    bool FetchBatch(std::string& why) {
        if (broken) {
            why = "数据库连接已不可用";
            return false;
        }
        RestartDeadline();
        const std::string sql = "FETCH FORWARD " + std::to_string(BatchRows()) + " FROM " + kCursor;
        if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            why = Trimmed(PQerrorMessage(conn));
            return false;
        }
        PQsetSingleRowMode(conn);
        const std::int64_t room = BytesLeft();
        std::int64_t held = 0;
        bool full = false;
        PgResult last;
        const bool ok = Await(last, why, [&](PGresult* r) {
            if (PQresultStatus(r) != PGRES_SINGLE_TUPLE)
                return false;
            if (full) {
                PQclear(r);
                return true;
            }
            const std::int64_t size = RowBytes(r, 0);
            largestRow = std::max(largestRow, size);
            held += size;
            batch.emplace_back().Reset(r);
            full = held > room;
            return true;
        });
        if (full)
            done = true;
        return ok;
    }

    bool Fetch() override {
        if (batchRow + 1 < batch.size()) {
            ++batchRow;
            return TakeCurrentRow();
        }
        batch.clear();
        batchRow = 0;
        if (done) {
            onRow = false;
            return true;
        }
        std::string why;
        if (!FetchBatch(why)) {
            const std::string oversized = OversizedRowMessage(why, bytes);
            Fail(oversized.empty() ? std::string(kDatabaseRefused) + why : oversized);
            return false;
        }
        if (batch.empty()) {
            done = true;
            onRow = false;
            return true;
        }
        return TakeCurrentRow();
    }

    // Counts the current row's cells before any is copied.
    bool TakeCurrentRow() {
        std::int64_t largest = 0;
        const std::int64_t size = RowBytes(batch[batchRow].r, 0, &largest);
        onRow = TakeRow(size, largest);
        return onRow;
    }

    bool Cell(int index, Variant& out) override {
        const PGresult* row = batch[batchRow].r;
        if (PQgetisnull(row, 0, index)) {
            out = Variant::null();
            return true;
        }
        const char* text = PQgetvalue(row, 0, index);
        const int length = PQgetlength(row, 0, index);
        QVariant value;
        switch (metaTypes[static_cast<size_t>(index)]) {
        case QMetaType::Bool:
            value = QVariant(text[0] == 't');
            break;
        case QMetaType::LongLong:
            value = QVariant(static_cast<qlonglong>(std::strtoll(text, nullptr, 10)));
            break;
        case QMetaType::Int: {
            const long long v = std::strtoll(text, nullptr, 10);
            value = v >= INT_MIN && v <= INT_MAX ? QVariant(static_cast<int>(v))
                                                 : QVariant(static_cast<qlonglong>(v));
            break;
        }
        case QMetaType::Double:
            value = QVariant(QByteArray(text, length).toDouble());
            break;
        case QMetaType::QByteArray: {
            size_t size = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            if (bytes) {
                value =
                    QVariant(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
                PQfreemem(bytes);
            }
            break;
        }
        default:
            // Dates and times as the server writes them (ISO), read by the field's type.
            value = QVariant(QString::fromUtf8(text, length));
            break;
        }
        out = SqlRowSource::ToVariant(value, types[static_cast<size_t>(index)]);
        return true;
    }

    void Finish() override {
        batch.clear();
        batchRow = 0;
        if (!conn || broken || finishing)
            return;
        finishing = true;
        std::string why;
        // A rollback or reset that fails leaves what the text did on the session: the
        // connection is given up instead, and the server ends the session with it.
        if (inTransaction) {
            if (!Run("ROLLBACK", why) && !broken)
                Abandon(why, "");
            inTransaction = false;
        }
        if (ran && options.resetSession && !broken) {
            // Session state the text may have left (advisory locks, settings, prepared
            // statements) goes; the connection keeps speaking UTF-8.
            if (!Run("DISCARD ALL", why))
                Abandon(why, "");
            else
                PQsetClientEncoding(conn, "UTF8");
            ran = false;
        }
        finishing = false;
    }
};

// ---------------------------------------------------------------------------------------------
// ODBC through the driver manager, on the connection's own handle. A call that may wait for the
// server runs on a worker thread; the reader's thread meanwhile answers its handler and cancels
// the statement (SQLCancel) when its time is up or the reader gives up. On PostgreSQL the text
// is read through a cursor in a read-only transaction, in batches, as on libpq; elsewhere in a
// transaction that is rolled back, and the connection is closed after the load.

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide characters are UTF-16");

const char* const kNoCancel = "数据库服务器没有响应取消请求";
const char* const kBroken = "数据库连接已不可用";

// How long ending a load (closing the cursor, ROLLBACK, DISCARD ALL) may take per statement.
constexpr int kEndSeconds = QVLimits::OdbcEndSeconds;
// How long a cancelled call may take to return before the connection is given up.
constexpr auto kCancelGrace = std::chrono::seconds(QVLimits::OdbcCancelGraceSeconds);

QString FromWide(const SQLWCHAR* text, std::size_t length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), static_cast<qsizetype>(length));
}

// The diagnostic records of a handle after a failed call: their texts, and the first SQLSTATE.
std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* sqlState = nullptr) {
    std::string out;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (record == 1 && sqlState)
            *sqlState = Utf8(FromWide(state, 5));
        const std::string text =
            Utf8(FromWide(message,
                          std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                std::size(message) - 1))
                     .trimmed());
        if (!text.empty())
            out += (out.empty() ? "" : "；") + text;
    }
    return out;
}

// One thread that runs a reader's calls, one at a time. A call that does not come back, not
// even after a cancel, keeps the thread and what the call holds (Abandon).
class OdbcWorker {
public:
    OdbcWorker() : shared(std::make_shared<Shared>()) { thread = std::thread(Loop, shared); }
    ~OdbcWorker() {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->quit = true;
        }
        shared->changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
    OdbcWorker(const OdbcWorker&) = delete;
    OdbcWorker& operator=(const OdbcWorker&) = delete;

    void Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->job = std::move(job);
            shared->busy = true;
        }
        shared->changed.notify_all();
    }
    // True when the call posted last has returned.
    bool Wait(std::chrono::milliseconds interval) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->changed.wait_for(lock, interval, [this] { return !shared->busy; });
    }
    void Abandon() {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->quit = true; // it ends if its call ever returns
        }
        thread.detach();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        bool busy = false;
        bool quit = false;
    };
    static void Loop(std::shared_ptr<Shared> s) {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->changed.wait(lock, [&s] { return s->quit || s->job; });
            if (s->quit)
                return;
            std::function<void()> job = std::move(s->job);
            s->job = nullptr;
            lock.unlock();
            job();
            lock.lock();
            s->busy = false;
            s->changed.notify_all();
        }
    }

    std::shared_ptr<Shared> shared;
    std::thread thread;
};

// The value type Qt's ODBC driver gives a column of an SQL type.
QMetaType::Type OdbcMetaType(SQLSMALLINT type, bool isUnsigned) {
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::Double;
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIT:
        return isUnsigned ? QMetaType::UInt : QMetaType::Int;
    case SQL_TINYINT:
        return QMetaType::UInt;
    case SQL_BIGINT:
        return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::QByteArray;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return QMetaType::QDate;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return QMetaType::QTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return QMetaType::QDateTime;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_GUID:
        return QMetaType::QString;
    default:
        return QMetaType::QByteArray;
    }
}

struct OdbcReader : SqlRowSource::Impl {
    static constexpr const char* kCursor = "qv_report_rows";
    static constexpr std::int64_t kMaxBatch = 1000;

    QSqlDatabase db;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SqlServerKind server = SqlServerKind::Other;
    std::unique_ptr<OdbcWorker> worker = std::make_unique<OdbcWorker>();
    std::vector<QMetaType::Type> metaTypes;
    std::vector<bool> fixedWidth;    // PostgreSQL: the columns of a type of fixed width
    std::vector<QVariant> cells;     // the current row
    std::vector<std::string> params; // texts bound to the statement, kept while it runs
    std::vector<SQLLEN> indicators;
    // The cancels sent for the statement, each from a thread of its own (SQLCancel may wait for
    // a server that does not answer): how many have not returned yet.
    struct Cancels {
        std::mutex mutex;
        std::condition_variable returned;
        int running = 0;
    };
    std::shared_ptr<Cancels> cancels = std::make_shared<Cancels>();
    bool cancelSentOnce = false; // a cancel was sent during this load
    std::string sqlState;
    std::string savedEncoding;  // PostgreSQL: the client encoding the driver set, put back after DISCARD ALL
    bool inTransaction = false; // PostgreSQL: BEGIN READ ONLY sent
    bool manualCommit = false;  // elsewhere: autocommit turned off for the load
    bool ran = false;           // the text reached the server
    bool resultOpen = false;    // the statement holds rows to fetch
    bool done = false;          // PostgreSQL: the cursor is exhausted
    bool broken = false;        // a call never came back: the connection is given up
    bool finishing = false;
    std::int64_t batch = 0;     // PostgreSQL: rows asked of the last FETCH
    std::int64_t batchRows = 0; // and rows it has given
    std::int64_t widestRow = 0; // the most bytes one row has counted

    OdbcReader(const QSqlDatabase& connection, const SqlReadOptions& o) : Impl(o), db(connection) {}
    ~OdbcReader() override {
        Finish();
        if (broken)
            worker->Abandon();
    }

    // The connection was closed under the reader: its statements went with it.
    bool ConnectionGone() {
        if (db.isOpen()) {
            const QVariant handle = db.driver()->handle();
            if (handle.isValid() && *static_cast<SQLHDBC const*>(handle.constData()) == dbc)
                return false;
        }
        stmt = SQL_NULL_HSTMT;
        return true;
    }

    // True when every cancel sent has returned, waiting for them until then.
    bool CancelsReturned(Clock::time_point until) {
        std::unique_lock<std::mutex> lock(cancels->mutex);
        return cancels->returned.wait_until(lock, until, [this] { return cancels->running == 0; });
    }

    // Frees the statement, unless a call or a cancel that never came back still holds it.
    void FreeStatement() {
        if (stmt && !broken && CancelsReturned(Clock::now() + kCancelGrace))
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
    }

    void SendCancel() {
        {
            const std::lock_guard<std::mutex> lock(cancels->mutex);
            ++cancels->running;
        }
        cancelSentOnce = true;
        std::thread([handle = stmt, c = cancels] {
            SQLCancel(handle);
            {
                const std::lock_guard<std::mutex> lock(c->mutex);
                --c->running;
            }
            c->returned.notify_all();
        }).detach();
    }

    // Runs call on the worker, answering the reader meanwhile; the statement is cancelled when it
    // runs past seconds or the reader gives up. False with the reason when the call failed.
    bool Await(const std::function<SQLRETURN()>& call, int seconds, std::string& why) {
        why.clear();
        sqlState.clear();
        if (broken) {
            why = kBroken;
            return false;
        }
        struct Result {
            SQLRETURN rc = SQL_ERROR;
            std::string diagnostics;
            std::string state;
        };
        auto result = std::make_shared<Result>();
        const SQLHSTMT handle = stmt;
        const SQLHDBC connection = dbc;
        worker->Post([call, result, handle, connection] {
            result->rc = call();
            if (!SQL_SUCCEEDED(result->rc) && result->rc != SQL_NO_DATA) {
                result->diagnostics = OdbcDiagnostics(SQL_HANDLE_STMT, handle, &result->state);
                if (result->diagnostics.empty())
                    result->diagnostics = OdbcDiagnostics(SQL_HANDLE_DBC, connection, &result->state);
            }
        });
        // The statement's own time: the reader's time between rows does not count.
        deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 1);
        bool cancelSent = false;
        Clock::time_point cancelAt;
        while (!worker->Wait(std::chrono::milliseconds(40))) {
            const Clock::time_point now = Clock::now();
            if (!cancelSent) {
                const bool late = now >= deadline;
                if (late || (!finishing && !Tick())) {
                    if (late && !finishing && !cancelled)
                        timedOut = true;
                    SendCancel();
                    cancelSent = true;
                    cancelAt = now;
                }
            } else if (now - cancelAt > kCancelGrace) {
                broken = true;
                why = kNoCancel;
                deadline = Clock::time_point::max();
                return false;
            }
        }
        // The next statement on the handle starts only once the cancel sent for this one has
        // returned (the server has it then), so that it cannot stop that statement instead.
        while (cancelSent && !CancelsReturned(Clock::now() + std::chrono::milliseconds(40))) {
            if (Clock::now() - cancelAt > kCancelGrace) {
                broken = true;
                why = kNoCancel;
                deadline = Clock::time_point::max();
                return false;
            }
            if (!finishing || answerWhileEnding)
                Answer();
        }
        deadline = Clock::time_point::max();
        if (SQL_SUCCEEDED(result->rc) || result->rc == SQL_NO_DATA)
            return true;
        sqlState = result->state;
        why = result->diagnostics.empty() ? std::string("数据库返回了错误") : result->diagnostics;
        // The server's statement timeout, or the driver's query timeout.
        if ((sqlState == "57014" || sqlState == "HYT00") && !cancelled && !finishing)
            timedOut = true;
        return false;
    }

    // Runs one statement on the reader's handle, its earlier rows dropped.
    bool Exec(const std::string& sql, int seconds, std::string& why) {
        resultOpen = false;
        const SQLHSTMT handle = stmt;
        auto text =
            std::make_shared<QString>(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())));
        if (!Await(
                [handle, text] {
                    SQLFreeStmt(handle, SQL_CLOSE);
                    return SQLExecDirectW(
                        handle, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text->utf16())),
                        static_cast<SQLINTEGER>(text->size()));
                },
                seconds, why))
            return false;
        SQLSMALLINT columns = 0;
        resultOpen = SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0;
        return true;
    }

    // A statement's answer as texts, for the login check and the settings.
    bool Ask(const std::string& sql, std::vector<std::vector<std::string>>& rows, std::string& why) {
        rows.clear();
        if (!Exec(sql, options.timeoutSeconds, why))
            return false;
        if (!resultOpen)
            return true;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            std::vector<std::string>& row = rows.emplace_back();
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR buffer[512];
                SQLLEN length = 0;
                const SQLRETURN rc = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &length);
                row.push_back(
                    SQL_SUCCEEDED(rc) && length > 0
                        ? Utf8(FromWide(buffer, std::min<std::size_t>(static_cast<std::size_t>(length) / 2,
                                                                      std::size(buffer) - 1)))
                        : std::string());
            }
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        resultOpen = false;
        return true;
    }

    void Open(const std::string& sql, const std::vector<Variant>& values) {
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() ||
            (std::strcmp(handle.typeName(), "void*") != 0 &&
             std::strcmp(handle.typeName(), "SQLHANDLE") != 0) ||
            !(dbc = *static_cast<SQLHDBC const*>(handle.constData()))) {
            Fail(kNotOpen);
            return;
        }
        {
            SQLWCHAR name[128] = {};
            SQLSMALLINT length = 0;
            if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
                server = SqlRowSource::ServerKind(
                    Utf8(FromWide(name, std::min<std::size_t>(
                                            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2,
                                            std::size(name) - 1))));
        }
        SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
        if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) &&
            autocommit != SQL_AUTOCOMMIT_ON) {
            Fail(kInTransaction); // the connection's own transaction is open
            return;
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            stmt = SQL_NULL_HSTMT;
            Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_DBC, dbc));
            return;
        }
        // The text goes to the server as it was checked: no escape clauses rewritten.
        SQLSetStmtAttr(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
        SQLSetStmtAttr(
            stmt, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(options.timeoutSeconds, 1))), 0);
        // The login is judged before the text reaches the server, by the check the native path
        // runs; its statements go on this handle before any parameter is bound to it.
        if (server == SqlServerKind::PostgreSql && options.refusePrivilegedLogin) {
            const std::string refusal = SqlRowSource::CheckPgLogin(
                [this](const std::string& statement, std::vector<std::vector<std::string>>& rows,
                       std::string& reason) { return Ask(statement, rows, reason); },
                options);
            if (!refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        if (const std::string refusal = SqlRowSource::CheckSelect(sql, server); !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (server == SqlServerKind::PostgreSql) {
            // The driver puts a parameter at every "?" it finds outside literals, names and
            // comments (the check above holds its reading to the server's).
            std::vector<SqlLexer::Token> tokens;
            SqlLexer::Tokenize(sql, SqlLexer::PgReading(true), tokens);
            const auto marks = std::count_if(tokens.begin(), tokens.end(), [](const SqlLexer::Token& t) {
                return t.kind == SqlLexer::Token::Question;
            });
            if (static_cast<std::size_t>(marks) != values.size()) {
                Fail("数据源的SQL中有" + std::to_string(marks) +
                     "个“?”：ODBC驱动程序把“?”读作参数标记，而给出的参数是" + std::to_string(values.size()) +
                     "个，查询被拒绝");
                return;
            }
        }
        if (!BindParams(values))
            return;
        if (server == SqlServerKind::PostgreSql)
            OpenPg(sql);
        else
            OpenOther(sql);
    }

    // The parameters by position, as texts (bytes as binary), NULL as the null indicator.
    bool BindParams(const std::vector<Variant>& values) {
        params.assign(values.size(), std::string());
        indicators.assign(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const QVariant v = BindValue(values[i], false);
            SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR;
            if (v.isNull()) {
                indicators[i] = SQL_NULL_DATA;
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                params[i].assign(b.constData(), static_cast<std::size_t>(b.size()));
                cType = SQL_C_BINARY;
                sqlType = SQL_VARBINARY;
            } else {
                QString text;
                if (v.typeId() == QMetaType::Bool)
                    text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
                else if (v.typeId() == QMetaType::Double)
                    text = QString::number(v.toDouble(), 'g', 17);
                else if (v.typeId() == QMetaType::QDateTime)
                    text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                else
                    text = v.toString();
                if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
                    sqlType = SQL_INTEGER;
                else if (v.typeId() == QMetaType::Double)
                    sqlType = SQL_DOUBLE;
                else if (v.typeId() == QMetaType::QDateTime)
                    sqlType = SQL_TYPE_TIMESTAMP;
                params[i].assign(reinterpret_cast<const char*>(text.utf16()),
                                 static_cast<std::size_t>(text.size()) * sizeof(char16_t));
            }
            if (!indicators[i])
                indicators[i] = static_cast<SQLLEN>(params[i].size());
            const SQLRETURN rc =
                SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                                 std::max<SQLULEN>(params[i].size(), 1), 0, params[i].data(),
                                 static_cast<SQLLEN>(params[i].size()), &indicators[i]);
            if (!SQL_SUCCEEDED(rc)) {
                Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_STMT, stmt));
                return false;
            }
        }
        return true;
    }

    void OpenPg(const std::string& sql) {
        std::string why;
        std::vector<std::vector<std::string>> rows;
        if (!Ask("BEGIN READ ONLY", rows, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        inTransaction = true;
        // From version 14 the server looks for a vanished client every second while a statement
        // runs, so a killed program's statement ends within seconds, not at its time limit.
        const std::string ms =
            std::to_string(static_cast<long long>(std::max(options.timeoutSeconds, 1)) * 1000);
        if (!Ask("SELECT pg_catalog.current_setting('client_encoding'), "
                 "pg_catalog.set_config('statement_timeout', '" +
                     ms +
                     "', true), pg_catalog.current_setting('standard_conforming_strings'), "
                     "pg_catalog.set_config('" +
                     SqlLexer::kPgLoadBytes +
                     "', '0', true), "
                     "CASE WHEN pg_catalog.current_setting('server_version_num')::int >= 140000 THEN "
                     "pg_catalog.set_config('client_connection_check_interval', '1000', true) END",
                 rows, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        if (!rows.empty() && !rows[0].empty())
            savedEncoding = rows[0][0];
        const bool standardStrings = rows.empty() || rows[0].size() < 3 || rows[0][2] != "off";
        ran = true;
        // A cursor takes a SELECT or VALUES alone; FETCH 0 reads no row but describes them.
        if (!Exec(std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR " + sql, options.timeoutSeconds,
                  why) ||
            !Exec(std::string("FETCH FORWARD 0 FROM ") + kCursor, options.timeoutSeconds, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        Describe();
        SQLFreeStmt(stmt, SQL_CLOSE);
        resultOpen = false;
        // That cursor only described the rows; they come through the program's query around the
        // text, which measures each row on the server and keeps the load's running total there:
        // the server refuses, before sending it, a row larger than a row may be or one that takes
        // the load past its bytes, so the driver, which holds a FETCH whole, never holds more.
        if (!names.empty()) {
            std::string sized;
            if (const std::string refusal = SqlLexer::PgSizedSelect(
                    sql, standardStrings, fixedWidth, std::min(QVLimits::MaxRowBytes, bytes.Left()),
                    bytes.Left(), sized);
                !refusal.empty()) {
                Fail(refusal);
                return;
            }
            if (!Exec(std::string("CLOSE ") + kCursor, options.timeoutSeconds, why) ||
                !Exec(std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR " + sized,
                      options.timeoutSeconds, why)) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
            resultOpen = false;
        }
        active = true;
    }

    void OpenOther(const std::string& sql) {
        SQLUSMALLINT capable = SQL_TC_NONE;
        if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)) ||
            capable == SQL_TC_NONE ||
            !SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            Fail(kNoReadGuard);
            return;
        }
        manualCommit = true;
        std::string why;
        // Read-only where the server takes it; one that does not starts a fresh transaction.
        if (!Exec("SET TRANSACTION READ ONLY", options.timeoutSeconds, why)) {
            if (broken || cancelled || timedOut) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        }
        ran = true;
        if (!Exec(sql, options.timeoutSeconds, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        Describe();
        active = true;
    }

    void Describe() {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt, c, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type,
                            &size, &digits, &nullable);
            SQLLEN isUnsigned = SQL_FALSE;
            SQLColAttribute(stmt, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
            names.push_back(Utf8(FromWide(
                name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                            std::size(name) - 1))));
            metaTypes.push_back(OdbcMetaType(type, isUnsigned == SQL_TRUE));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(metaTypes.back()));
            fixedWidth.push_back(FixedWidthType(type));
        }
    }

    // The driver's types for PostgreSQL's types of fixed width (booleans, integers, floating
    // numbers and money, dates, times and timestamps, uuid); numeric, intervals, texts and the
    // rest come as others.
    static bool FixedWidthType(SQLSMALLINT type) {
        switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_DATE:
        case SQL_TYPE_DATE:
        case SQL_TIME:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
        case SQL_GUID:
            return true;
        default:
            return false;
        }
    }

    // Reads the row the statement stands on into cells, each counted in bytes before it is kept;
    // false with the reason on a failure (overLimit set, the reason the limit's message, past the
    // byte limits). Runs on the reader's thread where the driver holds the rows already, else on
    // the worker (the counter is atomic, and the reader's thread waits meanwhile).
    static bool ReadRow(SQLHSTMT handle, const std::vector<QMetaType::Type>& kinds,
                        std::vector<QVariant>& out, LoadBytes& bytes, bool& overLimit, std::string& why) {
        out.assign(kinds.size(), QVariant());
        overLimit = false;
        auto refuse = [&](std::string message) {
            overLimit = true;
            why = std::move(message);
            return false;
        };
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
            SQLLEN length = 0;
            SQLRETURN rc = SQL_SUCCESS;
            QVariant& cell = out[i];
            // A value of fixed size into v; true when it is there and counted.
            auto fixed = [&](SQLSMALLINT cType, void* v) {
                rc = SQLGetData(handle, column, cType, v, 0, &length);
                return SQL_SUCCEEDED(rc) && length != SQL_NULL_DATA;
            };
            switch (kinds[i]) {
            case QMetaType::Double: {
                double v = 0;
                if (fixed(SQL_C_DOUBLE, &v))
                    cell = QVariant(v);
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong: {
                SQLBIGINT v = 0;
                if (fixed(SQL_C_SBIGINT, &v))
                    cell = kinds[i] == QMetaType::Int && v >= INT_MIN && v <= INT_MAX
                               ? QVariant(static_cast<int>(v))
                               : QVariant(static_cast<qlonglong>(v));
                break;
            }
            case QMetaType::QDate: {
                SQL_DATE_STRUCT v{};
                if (fixed(SQL_C_TYPE_DATE, &v))
                    cell = QVariant(QDate(v.year, v.month, v.day));
                break;
            }
            case QMetaType::QTime: {
                SQL_TIME_STRUCT v{};
                if (fixed(SQL_C_TYPE_TIME, &v))
                    cell = QVariant(QTime(v.hour, v.minute, v.second));
                break;
            }
            case QMetaType::QDateTime: {
                SQL_TIMESTAMP_STRUCT v{};
                if (fixed(SQL_C_TYPE_TIMESTAMP, &v))
                    cell = QVariant(
                        QDateTime(QDate(v.year, v.month, v.day),
                                  QTime(v.hour, v.minute, v.second, static_cast<int>(v.fraction / 1000000))));
                break;
            }
            default: {
                // Texts and bytes in parts, to the end: the whole cell counted at its first part
                // where the driver tells its size, else each part, and held to one value's size.
                const bool text = kinds[i] == QMetaType::QString;
                QByteArray data;
                QString textData; // texts straight into their string: one copy of a large cell
                char part[65536];
                bool counted = false;
                for (;;) {
                    rc = SQLGetData(handle, column, text ? SQL_C_WCHAR : SQL_C_BINARY, part, sizeof part,
                                    &length);
                    if (rc == SQL_NO_DATA) {
                        rc = SQL_SUCCESS;
                        break;
                    }
                    if (!SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA)
                        break;
                    // The part holds what fits, less the terminating zero of a text.
                    const std::size_t room = text ? sizeof part - sizeof(SQLWCHAR) : sizeof part;
                    const std::size_t got = length == SQL_NO_TOTAL || static_cast<std::size_t>(length) > room
                                                ? room
                                                : static_cast<std::size_t>(length);
                    if (!counted && length != SQL_NO_TOTAL) {
                        if (!bytes.Take(length))
                            return refuse(bytes.Why());
                        counted = true;
                        if (text)
                            textData.reserve(static_cast<qsizetype>(length / 2));
                        else
                            data.reserve(static_cast<qsizetype>(length));
                    } else if (!counted) {
                        const std::int64_t held = text ? textData.size() * 2 : data.size();
                        if (held + static_cast<std::int64_t>(got) > QVLimits::MaxTextBytes)
                            return refuse(LoadBytes::ValueTooLargeMessage());
                        if (!bytes.Take(static_cast<std::int64_t>(got)))
                            return refuse(bytes.Why());
                    }
                    if (text)
                        textData.append(FromWide(reinterpret_cast<const SQLWCHAR*>(part), got / 2));
                    else
                        data.append(part, static_cast<qsizetype>(got));
                    if (rc == SQL_SUCCESS)
                        break;
                }
                if (SQL_SUCCEEDED(rc) && length != SQL_NULL_DATA)
                    cell = text ? QVariant(std::move(textData)) : QVariant(std::move(data));
                break;
            }
            }
            if (!SQL_SUCCEEDED(rc)) {
                why = OdbcDiagnostics(SQL_HANDLE_STMT, handle);
                if (why.empty())
                    why = "数据库返回了错误";
                return false;
            }
            if (cell.isValid() && kinds[i] != QMetaType::QString && kinds[i] != QMetaType::QByteArray &&
                !bytes.Take(LoadBytes::FixedCellBytes))
                return refuse(bytes.Why());
        }
        return true;
    }

    // PostgreSQL: how many rows the next FETCH asks for. The driver holds a batch whole, so
    // batches start small and grow only while the row limit allows and the bytes left to the
    // load would hold them at the widest row read so far.
    std::int64_t NextBatch() const {
        const std::int64_t left = std::max<std::int64_t>(options.maxRows - rows + 1, 1);
        const std::int64_t n = std::min({batch <= 0 ? std::int64_t{16} : batch * 2, kMaxBatch, left});
        return widestRow > 0 ? std::clamp<std::int64_t>(bytes.Left() / widestRow, 1, n) : n;
    }

    bool Fetch() override {
        std::string why;
        for (;;) {
            if (resultOpen) {
                SQLRETURN rc;
                std::vector<QVariant> row;
                bool overLimit = false;
                const std::int64_t before = bytes.Count();
                if (server == SqlServerKind::PostgreSql) {
                    // The batch is in the driver's memory: nothing here waits for the server.
                    rc = SQLFetch(stmt);
                    if (SQL_SUCCEEDED(rc) && !ReadRow(stmt, metaTypes, row, bytes, overLimit, why)) {
                        Fail(overLimit ? why : std::string(kDatabaseRefused) + why);
                        return false;
                    }
                } else {
                    struct Read {
                        SQLRETURN fetched = SQL_ERROR;
                        std::vector<QVariant> row;
                        bool overLimit = false;
                        std::string why;
                    };
                    auto read = std::make_shared<Read>();
                    const SQLHSTMT handle = stmt;
                    const std::vector<QMetaType::Type> kinds = metaTypes;
                    LoadBytes* counter = &bytes;
                    if (!Await(
                            [handle, kinds, read, counter] {
                                read->fetched = SQLFetch(handle);
                                if (SQL_SUCCEEDED(read->fetched) &&
                                    !ReadRow(handle, kinds, read->row, *counter, read->overLimit, read->why))
                                    return SQLRETURN(SQL_ERROR);
                                return read->fetched;
                            },
                            options.timeoutSeconds, why)) {
                        Fail(read->overLimit
                                 ? read->why
                                 : std::string(kDatabaseRefused) + (read->why.empty() ? why : read->why));
                        return false;
                    }
                    rc = read->fetched;
                    row = std::move(read->row);
                }
                if (SQL_SUCCEEDED(rc)) {
                    cells = std::move(row);
                    widestRow = std::max(widestRow, bytes.Count() - before);
                    ++batchRows;
                    onRow = true;
                    return true;
                }
                if (rc != SQL_NO_DATA) {
                    Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_STMT, stmt));
                    return false;
                }
                resultOpen = false;
                if (server != SqlServerKind::PostgreSql || batchRows < batch)
                    done = true;
            }
            if (done || server != SqlServerKind::PostgreSql) {
                onRow = false;
                return true;
            }
            batch = NextBatch();
            batchRows = 0;
            if (!Exec("FETCH FORWARD " + std::to_string(batch) + " FROM " + kCursor, options.timeoutSeconds,
                      why)) {
                const std::string oversized = OversizedRowMessage(why, bytes);
                Fail(oversized.empty() ? std::string(kDatabaseRefused) + why : oversized);
                return false;
            }
            // Rows of no columns (SELECT alone) come as no result to read: the end, not another
            // FETCH.
            if (!resultOpen)
                done = true;
        }
    }

    bool Cell(int index, Variant& out) override {
        out = SqlRowSource::ToVariant(cells[static_cast<std::size_t>(index)],
                                      types[static_cast<std::size_t>(index)]);
        return true;
    }

    void Finish() override {
        cells.clear();
        if (!stmt || broken || finishing || ConnectionGone())
            return;
        finishing = true;
        std::string why;
        bool clean = true;
        // The server may take a cancel it got as the statement it was sent for ended when the
        // next one starts: an ending statement stopped so, after a cancel, runs once more.
        auto end = [&](const std::string& sql) {
            return Exec(sql, kEndSeconds, why) ||
                   (!broken && cancelSentOnce && sqlState == "57014" && Exec(sql, kEndSeconds, why));
        };
        if (inTransaction) {
            // Ends the cursor too.
            clean = end("ROLLBACK");
            inTransaction = false;
        }
        if (manualCommit) {
            const SQLHDBC connection = dbc;
            clean = Await([connection] { return SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK); },
                          kEndSeconds, why) &&
                    clean;
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            manualCommit = false;
        }
        if (ran && options.resetSession) {
            if (server == SqlServerKind::PostgreSql && clean) {
                // Session state the text may have left (advisory locks, settings) goes; the
                // connection keeps the encoding its driver set.
                clean = end("DISCARD ALL");
                if (clean && !savedEncoding.empty() &&
                    savedEncoding.find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                        std::string::npos)
                    clean = end("SET client_encoding TO '" + savedEncoding + "'");
            } else {
                clean = false; // no way to reset another server's session: the connection goes
            }
            ran = false;
        }
        resultOpen = false;
        if (broken) {
            finishing = false;
            return; // the worker keeps the statement
        }
        FreeStatement();
        if (!clean)
            db.close();
        finishing = false;
    }
};

// ---------------------------------------------------------------------------------------------
// Any other driver: one SELECT by the tokenizer, in a transaction that is rolled back.

struct QtReader : SqlRowSource::Impl {
    QSqlDatabase db;
    QSqlQuery query;
    bool rollback = false;

    QtReader(const QSqlDatabase& connection, const SqlReadOptions& o)
        : Impl(o), db(connection), query(connection) {}
    ~QtReader() override { Finish(); }

    void Open(const std::string& sql, const std::vector<Variant>& params) {
        const std::string why = SqlRowSource::CheckSelect(sql, SqlServerKind::Other);
        if (!why.empty()) {
            Fail(why);
            return;
        }
        if (!db.driver()->hasFeature(QSqlDriver::Transactions) || !db.transaction()) {
            Fail(kNoReadGuard);
            return;
        }
        rollback = true;
        {
            // Read-only where the server takes it; one that does not gets a fresh transaction.
            QSqlQuery readOnly(db);
            if (!readOnly.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
                readOnly.finish();
                db.rollback();
                if (!db.transaction()) {
                    rollback = false;
                    Fail(kNoReadGuard);
                    return;
                }
            }
        }
        query.setForwardOnly(true);
        if (!query.prepare(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())))) {
            FailFromQuery();
            return;
        }
        for (const Variant& p : params)
            query.addBindValue(BindValue(p, false));
        if (!query.exec()) {
            FailFromQuery();
            return;
        }
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            names.push_back(Utf8(record.fieldName(i)));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(record.field(i).metaType().id()));
        }
        if (db.driver()->hasFeature(QSqlDriver::QuerySize))
            recordCount = query.size();
        active = true;
    }

    void FailFromQuery() {
        const QSqlError e = query.lastError();
        std::string text = Utf8(e.databaseText());
        if (text.empty())
            text = Utf8(e.driverText());
        Fail(std::string(kDatabaseRefused) + (text.empty() ? std::string("原因不明") : text));
    }

    bool Fetch() override {
        onRow = query.next();
        if (!onRow && query.lastError().isValid()) {
            FailFromQuery();
            return false;
        }
        // The driver holds the row already; its cells are counted before they are converted.
        std::int64_t row = 0, largest = 0;
        for (int i = 0, n = onRow ? static_cast<int>(names.size()) : 0; i < n; ++i) {
            const QVariant value = query.value(i);
            std::int64_t size = LoadBytes::FixedCellBytes;
            if (value.isNull())
                size = 0;
            else if (value.typeId() == QMetaType::QByteArray)
                size = value.toByteArray().size();
            else if (value.typeId() == QMetaType::QString)
                size = Utf8Bytes(value.toString());
            row += size;
            largest = std::max(largest, size);
        }
        if (onRow && !TakeRow(row, largest)) {
            onRow = false;
            return false;
        }
        return true;
    }

    bool Cell(int index, Variant& out) override {
        out = SqlRowSource::ToVariant(query.value(index), types[static_cast<size_t>(index)]);
        return true;
    }

    void Finish() override {
        if (rollback) {
            query.finish();
            db.rollback();
            rollback = false;
        }
    }
};

} // namespace

SqlRowSource::SqlRowSource(const QSqlDatabase& db, const std::string& sql, const std::vector<Variant>& params,
                           const SqlReadOptions& options) {
    const QString driver = db.driverName();
    if (!db.isOpen()) {
        d = std::make_unique<QtReader>(db, options);
        d->Fail(kNotOpen);
    } else if (driver == QLatin1String("QSQLITE")) {
        auto reader = std::make_unique<SqliteReader>(options);
        reader->Open(db, sql, params);
        d = std::move(reader);
    } else if (driver == QLatin1String("QPSQL")) {
        auto reader = std::make_unique<PgReader>(options);
        reader->Open(db, sql, params);
        d = std::move(reader);
    } else if (driver == QLatin1String("QODBC")) {
        auto reader = std::make_unique<OdbcReader>(db, options);
        reader->Open(sql, params);
        d = std::move(reader);
    } else {
        auto reader = std::make_unique<QtReader>(db, options);
        reader->Open(sql, params);
        d = std::move(reader);
    }
    if (!d->active)
        d->Finish();
}

SqlServerKind SqlRowSource::ServerKind(std::string_view dbmsName) {
    // What psqlODBC answers for SQL_DBMS_NAME, whatever the server's version.
    std::string name(dbmsName);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "postgresql" ? SqlServerKind::PostgreSql : SqlServerKind::Other;
}

std::string SqlRowSource::CheckPgFunctions(std::string_view sql, bool standardStrings) {
    std::vector<SqlLexer::Token> tokens;
    std::string why = SqlLexer::Tokenize(sql, SqlLexer::PgReading(standardStrings), tokens);
    return why.empty() ? SqlLexer::CheckPgFunctions(sql, tokens) : why;
}

std::string SqlRowSource::CheckSelect(std::string_view sql, SqlServerKind server) {
    using SqlLexer::TextReading;
    std::vector<TextReading> readings;
    if (server == SqlServerKind::PostgreSql) {
        // standard_conforming_strings on, and off where it could matter; either through the
        // driver, held to where the driver reads as the server does.
        readings.push_back(SqlLexer::PgReading(true));
        if (sql.find('\\') != std::string_view::npos)
            readings.push_back(SqlLexer::PgReading(false));
        for (TextReading& reading : readings)
            reading.odbc = true;
    } else {
        // Each way of reading that the text gives a chance to differ; a reading without its sign
        // in the text reads as any other, so only those are combined.
        bool TextReading::*const choices[] = {&TextReading::backslashes,   &TextReading::brackets,
                                              &TextReading::backticks,     &TextReading::dollars,
                                              &TextReading::nested,        &TextReading::crEndsComment,
                                              &TextReading::dashNeedsBlank};
        const bool present[] = {
            sql.find('\\') != std::string_view::npos, sql.find('[') != std::string_view::npos,
            sql.find('`') != std::string_view::npos,  sql.find('$') != std::string_view::npos,
            sql.find("/*") != std::string_view::npos, sql.find('\r') != std::string_view::npos,
            sql.find("--") != std::string_view::npos};
        std::vector<bool TextReading::*> varied;
        for (size_t k = 0; k < std::size(choices); ++k)
            if (present[k])
                varied.push_back(choices[k]);
        for (unsigned mask = 0; mask < (1u << varied.size()); ++mask) {
            TextReading reading;
            for (size_t k = 0; k < varied.size(); ++k)
                reading.*varied[k] = (mask >> k) & 1;
            readings.push_back(reading);
        }
    }
    for (const TextReading& reading : readings) {
        std::vector<SqlLexer::Token> tokens;
        std::string why = SqlLexer::Tokenize(sql, reading, tokens);
        if (why.empty())
            why = SqlLexer::CheckStatement(tokens);
        if (why.empty() && reading.postgres)
            why = SqlLexer::CheckPgFunctions(sql, tokens);
        if (!why.empty())
            return why;
    }
    return {};
}

std::string SqlRowSource::NumberPlaceholders(std::string_view sql, bool standardStrings) {
    return SqlLexer::NumberPlaceholders(sql, standardStrings);
}

std::string SqlRowSource::CheckPgLogin(const PgAsk& ask, const SqlReadOptions& options) {
    // Every name is pg_catalog's, the operators too: a database owner can put a schema of its own
    // (a pg_roles view, an = operator) ahead of pg_catalog, and the pinned path alone would not
    // cover a caller whose path lists pg_catalog late on purpose.
    const char* const kQuery =
        "SELECT pg_catalog.count(*), SESSION_USER FROM pg_catalog.pg_roles r "
        "WHERE (r.rolsuper OR r.rolreplication OR r.rolname OPERATOR(pg_catalog.=) ANY ("
        "ARRAY['pg_execute_server_program', 'pg_write_server_files', 'pg_read_server_files', "
        "'pg_signal_backend']"
        "::pg_catalog.name[])) "
        "AND (pg_catalog.pg_has_role(SESSION_USER, r.oid, 'MEMBER') "
        "OR pg_catalog.pg_has_role(CURRENT_USER, r.oid, 'MEMBER'))";
    std::vector<std::vector<std::string>> rows;
    std::string why;
    if (!ask("BEGIN READ ONLY", rows, why))
        return std::string(kDatabaseRefused) + why;
    // SET LOCAL ends with the transaction: the report's SQL keeps the login's own search path.
    const bool asked =
        ask("SET LOCAL search_path TO pg_catalog, pg_temp", rows, why) && ask(kQuery, rows, why);
    std::string ignored;
    std::vector<std::vector<std::string>> none;
    const bool ended = ask("ROLLBACK", none, asked ? why : ignored);
    if (!asked || !ended)
        return std::string(kDatabaseRefused) + why;
    if (rows.size() != 1 || rows[0].size() != 2 || rows[0][0] != "0")
        return kPrivileged;
    if (options.catalogueLogin) {
        std::string catalogue;
        if (!options.catalogueLogin(catalogue, why))
            return kNoCatalogueLogin + why;
        if (!catalogue.empty() && catalogue == rows[0][1])
            return kSameLogin;
    }
    return {};
}

SqlRowSource::~SqlRowSource() = default;

bool SqlRowSource::IsActive() const {
    return d->active;
}

bool SqlRowSource::Reading() const {
    return d->started && !d->finished;
}

int SqlRowSource::FieldCount() const {
    return static_cast<int>(d->names.size());
}

std::string SqlRowSource::FieldName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d->names.size())
        return std::string();
    return d->names[static_cast<size_t>(index)];
}

TFieldType SqlRowSource::FieldType(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d->types.size())
        return ftUnknown;
    return d->types[static_cast<size_t>(index)];
}

int SqlRowSource::RecordCount() const {
    return d->recordCount;
}

bool SqlRowSource::First() {
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    if (d->started) {
        // Forward only: the first row is behind us unless we never left it.
        if (d->rows == 1 && d->onRow)
            return true;
        d->error = "数据源只能向前读取";
        return false;
    }
    d->StartClock();
    return Next();
}

bool SqlRowSource::Next() {
    if (!d->active) {
        d->onRow = false;
        return false;
    }
    if (!d->started) {
        d->started = true;
        d->StartClock();
    }
    d->RestartDeadline();
    if (!d->Tick() || !d->Fetch()) {
        d->Fail(d->error);
        d->EndFromNext();
        return false;
    }
    if (!d->onRow) {
        d->EndFromNext(); // past the last row: nothing of the read stays on the connection
        return true;
    }
    if (++d->rows > d->options.maxRows) {
        d->Fail(RowLimitMessage(d->options.maxRows));
        d->EndFromNext();
        return false;
    }
    return true;
}

bool SqlRowSource::Eof() const {
    return !d->onRow;
}

bool SqlRowSource::Value(int index, Variant& out) {
    if (!d->onRow) {
        d->error = kNoRow;
        return false;
    }
    if (index < 0 || static_cast<size_t>(index) >= d->types.size()) {
        d->error = kBadColumn;
        return false;
    }
    return d->Cell(index, out);
}

std::string SqlRowSource::LastError() const {
    return d->error;
}

void SqlRowSource::SetWaitHandler(std::function<bool()> handler) {
    d->wait = std::move(handler);
}

bool SqlRowSource::Cancelled() const {
    return d->cancelled;
}

std::int64_t SqlRowSource::BytesRead() const {
    return d->bytes.Count();
}

void SqlRowSource::Close() {
    d->Finish();
    d->finished = true;
    d->active = false;
    d->onRow = false;
}

TFieldType SqlRowSource::FieldTypeFromDeclaredType(std::string_view declared) {
    std::string upper(declared);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&upper](const char* part) { return upper.find(part) != std::string::npos; };
    if (has("INT"))
        return ftInteger;
    if (has("BOOL"))
        return ftBoolean;
    if (has("DATE") || has("TIME"))
        return ftDateTime;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC"))
        return ftFloat;
    if (has("BLOB"))
        return ftBlob;
    return ftString;
}

TFieldType SqlRowSource::FieldTypeFromMetaType(int id) {
    switch (id) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
        return ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return ftLargeint;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftString;
    }
}

Variant SqlRowSource::ToVariant(const QVariant& value, TFieldType type) {
    if (!value.isValid() || value.isNull())
        return Variant::null();
    Variant v;
    switch (value.typeId()) {
    case QMetaType::Bool:
        v = Variant(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        v = Variant(value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::LongLong:
    case QMetaType::Long:
        v = IntegerVariant(value.toLongLong());
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // PostgreSQL's driver hands non-negative bigints over as unsigned: small ones are
        // integers like their negative neighbours.
        const unsigned long long u = value.toULongLong();
        v = u <= static_cast<unsigned long long>(std::numeric_limits<int>::max())
                ? Variant(static_cast<int>(u))
                : Variant(static_cast<double>(u));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        v = Variant(value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        v = Variant::fromBytes(std::vector<uint8_t>(b.begin(), b.end()));
        break;
    }
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        TDateTime dt;
        if (value.typeId() == QMetaType::QDate ? ToDateTime(value.toDate(), QTime(), dt)
            : value.typeId() == QMetaType::QTime
                ? ToDateTime(QDate(), value.toTime(), dt)
                : ToDateTime(value.toDateTime().date(), value.toDateTime().time(), dt))
            return Variant(dt);
        return Variant(Utf8(value.toString()));
    }
    default:
        v = Variant(Utf8(value.toString()));
        break;
    }

    if (type == ftBoolean) {
        if (v.isNumeric())
            return Variant(v.asDouble() != 0.0);
        if (v.isText()) {
            const QString t = value.toString().trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return Variant(false);
        }
    } else if (IsDateType(type) && v.isText()) {
        TDateTime dt;
        if (ParseDateText(value.toString(), dt))
            return Variant(dt);
    }
    return v;
}
