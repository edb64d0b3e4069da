// ---------------------------------------------------------------------------------------------
// The SQLite load process: one load of report SQL, started by the program for each load with a
// socket as its standard input. Report SQL and the database file it reads decide how deep SQLite
// recurses and how long it prepares (a WITH query is made anew for each reference to it, a view
// for each use), and SQLite asks no callback while it prepares: here the operating system bounds
// that work. The process has a stack, an address space and (while SQLite prepares) a processor
// time of its own; the program kills it at the statement's time limit or at its reader's stop,
// and a crash is the load's message, never the program's end. Inside, the load is guarded as it
// always was: read-only, an authorizer that allows reading alone and the listed functions, no
// ATTACH or extension, SQLite's memory counted and its temporary files bounded.

#include "platform/qt/sql/SqliteLoadWire.h"
#include "platform/qt/sqliteload/SqliteLoad.h"

#include "platform/Limits.h"
#include "platform/LoadBytes.h"

#include <sqlite3.h>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SqlReading;
using SqliteWire::Stop;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The stack SQLite runs on: the program's main thread's usual stack, where loads ran before, so
// every statement that prepared there prepares here; a chain of WITH queries or views deeper than
// it holds ends the process with the message of a crash (30,000 in 1-9 s).
constexpr std::size_t kStackBytes = std::size_t{8} << 20;
// The address space beside SQLite's counted memory and that stack: the program's code, its
// libraries, the allocator's own.
constexpr rlim_t kAddressSpaceMargin = rlim_t{256} << 20;

const int kIn = 0; // the socket to the program

// Rows made are sent at the latest this long after the first of them, while SQLite works on.
constexpr std::int64_t kPendingMilliseconds = 20;

// The request, read whole from the socket.
struct Request {
    std::int64_t heapLimit = 0, tempLimit = 0;
    std::int32_t timeoutSeconds = 1, busyMilliseconds = 0, flags = 0;
    std::string name, sql;
    struct Param {
        std::uint8_t kind = SqliteWire::kNull;
        std::int64_t i = 0;
        double d = 0;
        std::string bytes;
    };
    std::vector<Param> params;
};

bool ReadAll(void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(kIn, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
template <class T> bool Get(T& v) {
    return ReadAll(&v, sizeof v);
}
bool GetText(std::string& s) {
    std::uint64_t n = 0;
    if (!Get(n) || n > static_cast<std::uint64_t>(QVLimits::MaxTextBytes) * 16)
        return false;
    s.resize(n);
    return ReadAll(s.data(), n);
}

bool ReadRequest(Request& r) {
    std::uint32_t magic = 0, count = 0;
    if (!Get(magic) || magic != SqliteWire::kMagic || !Get(r.heapLimit) || !Get(r.tempLimit) ||
        !Get(r.timeoutSeconds) || !Get(r.busyMilliseconds) || !Get(r.flags) || !GetText(r.name) ||
        !GetText(r.sql) || !Get(count))
        return false;
    r.params.resize(count);
    for (Request::Param& p : r.params) {
        if (!Get(p.kind))
            return false;
        const bool ok = p.kind == SqliteWire::kInteger                               ? Get(p.i)
                        : p.kind == SqliteWire::kFloat                               ? Get(p.d)
                        : p.kind == SqliteWire::kText || p.kind == SqliteWire::kBlob ? GetText(p.bytes)
                                                                                     : true;
        if (!ok)
            return false;
    }
    return true;
}

// A setting of the connection the load needs.
struct DbConfig {
    int op;
    int wanted;
};

class Load {
public:
    explicit Load(const Request& r) : request_(r) {
        temp_->limit = r.tempLimit;
        heap_->limit = r.heapLimit;
    }
    ~Load() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }

    void Run() {
        const SteppingLoad stepping(temp_, heap_, &functionStop_);
        const int flags =
            SQLITE_OPEN_READONLY | (request_.flags & SqliteWire::kUriName ? SQLITE_OPEN_URI : 0);
        if (sqlite3_open_v2(request_.name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            Stopped(Stop::Database, db_ ? sqlite3_errmsg(db_) : "out of memory");
            return;
        }
        if (request_.busyMilliseconds > 0)
            sqlite3_busy_timeout(db_, request_.busyMilliseconds);
        if (!Harden()) {
            Stopped(Stop::NotHardened, "");
            return;
        }
        if (!Prepare() || !Bind())
            return;
        Rows();
    }

private:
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
        auto* load = static_cast<Load*>(self);
        switch (action) {
        case SQLITE_READ:
            // json_tree makes each row's path anew: its time grows with the square of the depth.
            if (arg1 && sqlite3_stricmp(arg1, "json_tree") == 0) {
                if (load->refusal_.empty())
                    load->refusal_ = "它读取了json_tree：它的时间随JSON嵌套深度的平方增长，报表中不允许";
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (IsAllowedFunction(arg2))
                return SQLITE_OK;
            if (load->refusal_.empty())
                load->refusal_ = std::string("它调用了报表中不允许的函数“") + (arg2 ? arg2 : "") + "”";
            return SQLITE_DENY;
        default:
            break;
        }
        // A CREATE or DROP is first asked about as a write of the schema table.
        const bool schema =
            arg1 && (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) &&
            (sqlite3_stricmp(arg1, "sqlite_master") == 0 || sqlite3_stricmp(arg1, "sqlite_schema") == 0 ||
             sqlite3_stricmp(arg1, "sqlite_temp_master") == 0);
        if (load->refusal_.empty())
            load->refusal_ = schema ? Describe(SQLITE_ALTER_TABLE) : Describe(action);
        return SQLITE_DENY;
    }

    // Sends what is gathered while SQLite works towards the next row: a slow query's rows reach
    // the program as they come, a fast one's in pieces.
    static int Progress(void* self) {
        auto* load = static_cast<Load*>(self);
        if (load->out_.Size() == 0 || Milliseconds() - load->pendingSince_ < kPendingMilliseconds)
            return 0;
        return load->out_.Send(kIn) ? 0 : 1;
    }

    static std::int64_t Milliseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    // The connection as a load needs it; false when it does not go through the counting VFS or
    // takes no setting.
    bool Harden() {
        sqlite3_vfs* vfs = nullptr;
        if (!kCountingVfsRegistered || !gHeapCounted ||
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
            vfs != &gCountingVfs || !BoundFunctions(db_))
            return false;
        // SQLite's guidance for SQL from elsewhere: no writes to the schema by any route, no
        // functions run from the schema, no pointers through fts3_tokenizer; no extension.
        const DbConfig configs[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                    {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
                                    {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}};
        for (const DbConfig& c : configs) {
            int now = -1;
            if (sqlite3_db_config(db_, c.op, c.wanted, &now) != SQLITE_OK || now != c.wanted)
                return false;
        }
        // No value larger than one value may be (SQLite stops it where it is made), no sorter
        // threads, whose temporary files would not be counted, and SQLite's own limits of a query.
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, static_cast<int>(QVLimits::MaxTextBytes));
        sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, 0);
        sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, QVLimits::SqliteColumns);
        sqlite3_limit(db_, SQLITE_LIMIT_EXPR_DEPTH, QVLimits::SqliteExpressionDepth);
        sqlite3_limit(db_, SQLITE_LIMIT_COMPOUND_SELECT, QVLimits::SqliteCompoundSelects);
        sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
        // SQLite connects its JSON table functions (json_each the program's own, put in place
        // above) the first time a statement names them, and asks the authorizer then as if their
        // declaration were written to the schema: connected here, before the authorizer, a load
        // that reads them is asked only about reading (and json_tree refused by name).
        for (const char* warm : {"SELECT * FROM json_each('[]')", "SELECT * FROM json_tree('[]')"}) {
            sqlite3_stmt* connect = nullptr;
            sqlite3_prepare_v2(db_, warm, -1, &connect, nullptr);
            sqlite3_finalize(connect);
        }
        sqlite3_set_authorizer(db_, Authorize, this);
        return true;
    }

    // The processor time the process may still spend from now: past it the system ends it.
    static void LimitProcessorTime(rlim_t seconds) {
        rlimit cpu{};
        if (::getrlimit(RLIMIT_CPU, &cpu) != 0)
            return;
        rusage used{};
        ::getrusage(RUSAGE_SELF, &used);
        const rlim_t now = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
        cpu.rlim_cur = seconds == RLIM_INFINITY ? cpu.rlim_max : std::min(cpu.rlim_max, now + seconds);
        ::setrlimit(RLIMIT_CPU, &cpu);
    }

    // The first statement, then nothing but blanks, semicolons and comments: what SQLite itself
    // finds no statement in.
    bool Prepare() {
        LimitProcessorTime(static_cast<rlim_t>(std::max(request_.timeoutSeconds, 1)) + 1);
        const char* text = request_.sql.c_str();
        const char* const stop = text + request_.sql.size();
        while (!stmt_ && text < stop) {
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(db_, text, static_cast<int>(stop - text), &stmt_, &tail) != SQLITE_OK) {
                if (!refusal_.empty())
                    Stopped(Stop::Refused, refusal_);
                else
                    StoppedAt(sqlite3_extended_errcode(db_));
                return false;
            }
            if (!tail || tail <= text)
                break;
            text = tail;
        }
        if (!stmt_) {
            Stopped(Stop::Empty, "");
            return false;
        }
        while (text < stop) {
            sqlite3_stmt* more = nullptr;
            const char* tail = nullptr;
            const int rc = sqlite3_prepare_v2(db_, text, static_cast<int>(stop - text), &more, &tail);
            if (more)
                sqlite3_finalize(more);
            if (rc != SQLITE_OK || more) {
                Stopped(Stop::Several, "");
                return false;
            }
            if (!tail || tail <= text)
                break;
            text = tail;
        }
        LimitProcessorTime(RLIM_INFINITY);
        if (!sqlite3_stmt_readonly(stmt_)) {
            Stopped(Stop::Writes, "");
            return false;
        }
        return true;
    }

    bool Bind() {
        int index = 0;
        for (const Request::Param& p : request_.params) {
            ++index;
            int rc = SQLITE_OK;
            switch (p.kind) {
            case SqliteWire::kInteger:
                rc = sqlite3_bind_int64(stmt_, index, p.i);
                break;
            case SqliteWire::kFloat:
                rc = sqlite3_bind_double(stmt_, index, p.d);
                break;
            case SqliteWire::kText:
                rc = sqlite3_bind_text64(stmt_, index, p.bytes.data(), p.bytes.size(), SQLITE_STATIC,
                                         SQLITE_UTF8);
                break;
            case SqliteWire::kBlob:
                rc = sqlite3_bind_blob64(stmt_, index, p.bytes.data(), p.bytes.size(), SQLITE_STATIC);
                break;
            default:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            }
            if (rc != SQLITE_OK) {
                Stopped(Stop::Database, sqlite3_errmsg(db_));
                return false;
            }
        }
        return true;
    }

    void Rows() {
        const int n = sqlite3_column_count(stmt_);
        out_.Put(SqliteWire::kColumns);
        out_.Put(static_cast<std::uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            const char* declared = sqlite3_column_decltype(stmt_, i);
            out_.Text(name ? name : "", name ? std::strlen(name) : 0);
            out_.Text(declared ? declared : "", declared ? std::strlen(declared) : 0);
        }
        if (!out_.Send(kIn))
            return;
        sqlite3_progress_handler(db_, 10000, Progress, this);
        for (;;) {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) {
                out_.Put(SqliteWire::kDone);
                out_.Send(kIn);
                return;
            }
            if (rc != SQLITE_ROW) {
                StoppedAt(rc);
                return;
            }
            if (!Row(n))
                return;
            // Pieces of about a socket's buffer: fewer calls, and the program reads while SQLite
            // makes the next rows.
            if (out_.Size() >= (std::size_t{128} << 10) && !out_.Send(kIn))
                return;
        }
    }

    // One row: its length, what the program counts for it (each cell's bytes at least
    // LoadBytes::CellBytes, and the largest), then its cells. Each cell's type is asked once, a
    // text or blob is read where SQLite keeps it, and the row is written into room made once.
    bool Row(int n) {
        using SqliteWire::Write;
        cells_.resize(static_cast<std::size_t>(n));
        std::int64_t bytes = 0, largest = 0;
        std::uint64_t length = 2 * sizeof(std::int64_t) + static_cast<std::uint64_t>(n);
        for (int i = 0; i < n; ++i) {
            Cell& cell = cells_[static_cast<std::size_t>(i)];
            cell.kind = sqlite3_column_type(stmt_, i);
            cell.size = 0;
            if (cell.kind == SQLITE_INTEGER || cell.kind == SQLITE_FLOAT) {
                length += sizeof(std::int64_t);
            } else if (cell.kind == SQLITE_TEXT || cell.kind == SQLITE_BLOB) {
                // A value SQLite could not make (past the load's memory) fails the load instead of
                // reading as empty.
                cell.data = cell.kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt_, i))
                                                     : sqlite3_column_blob(stmt_, i);
                cell.size = sqlite3_column_bytes(stmt_, i);
                if (!cell.data && (cell.kind == SQLITE_TEXT || cell.size > 0)) {
                    StoppedAt(sqlite3_errcode(db_));
                    return false;
                }
                length += sizeof(std::uint64_t) + static_cast<std::uint64_t>(cell.size);
            }
            bytes += LoadBytes::CellBytes(cell.size);
            largest = std::max<std::int64_t>(largest, cell.size);
        }
        if (out_.Size() == 0)
            pendingSince_ = Milliseconds();
        char* p = out_.Place(1 + sizeof length + length);
        p = Write(p, SqliteWire::kRow);
        p = Write(p, length);
        p = Write(p, bytes);
        p = Write(p, largest);
        for (int i = 0; i < n; ++i) {
            const Cell& cell = cells_[static_cast<std::size_t>(i)];
            p = Write(p, static_cast<std::uint8_t>(cell.kind));
            if (cell.kind == SQLITE_INTEGER) {
                p = Write(p, static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
            } else if (cell.kind == SQLITE_FLOAT) {
                p = Write(p, sqlite3_column_double(stmt_, i));
            } else if (cell.kind == SQLITE_TEXT || cell.kind == SQLITE_BLOB) {
                p = Write(p, static_cast<std::uint64_t>(cell.size));
                if (cell.size > 0)
                    std::memcpy(p, cell.data, static_cast<std::size_t>(cell.size));
                p += cell.size;
            }
        }
        return true;
    }

    // Why a statement failed: the load's own bounds, else the database's message.
    void StoppedAt(int rc) {
        if (!functionStop_.empty())
            Stopped(Stop::Function, functionStop_);
        else if ((rc & 0xff) == SQLITE_NOMEM && heap_->exceeded)
            Stopped(Stop::Memory, "");
        else if ((rc & 0xff) == SQLITE_FULL && temp_->exceeded)
            Stopped(Stop::TempFiles, "");
        else if ((rc & 0xff) == SQLITE_TOOBIG)
            Stopped(Stop::TooBig, "");
        else
            Stopped(Stop::Database, sqlite3_errmsg(db_));
    }

    void Stopped(Stop why, const std::string& text) {
        out_.Put(SqliteWire::kStopped);
        out_.Put(static_cast<std::uint8_t>(why));
        out_.Text(text);
        out_.Send(kIn);
    }

    const Request& request_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string refusal_;
    std::shared_ptr<TempAllowance> temp_ = std::make_shared<TempAllowance>();
    HeapAllowance* heap_ = new HeapAllowance; // the process ends with the load
    std::string functionStop_;
    SqliteWire::Out out_;
    struct Cell {
        int kind = SQLITE_NULL;
        const void* data = nullptr;
        int size = 0;
    };
    std::vector<Cell> cells_;       // the row being sent
    std::int64_t pendingSince_ = 0; // when the first row not yet sent was made
};

void* RunLoad(void* request) {
    Load(*static_cast<const Request*>(request)).Run();
    return nullptr;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
// Under the sanitizer a stack overflow is what it is in the program's own build: the process ends
// by its signal, which the program reports as the load's message, and what the ended load left
// is no leak.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:detect_leaks=0";
}
#endif
#endif

int main(int argc, char** argv) {
    // Ends with the program that started it, whatever that program's end.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || ::getppid() != static_cast<pid_t>(std::atoll(argv[1])))
        return 2;
    Request request;
    if (!ReadRequest(request)) {
        SqliteWire::Out out;
        out.Put(SqliteWire::kStopped);
        out.Put(static_cast<std::uint8_t>(Stop::BadRequest));
        out.Text(std::string());
        out.Send(kIn);
        return 2;
    }
    if (!kSanitized) {
        const rlim_t space = static_cast<rlim_t>(std::max<std::int64_t>(request.heapLimit, 0)) + kStackBytes +
                             kAddressSpaceMargin;
        const rlimit as{space, space};
        ::setrlimit(RLIMIT_AS, &as);
    }
    // The load's thread takes its memory from the process's one heap, which grows in large steps;
    // a heap of its own would grow a page at a time as SQLite's page cache fills, each step a
    // system call.
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, RunLoad, &request) != 0)
        RunLoad(&request);
    else
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return 0;
}
