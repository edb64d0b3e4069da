// ---------------------------------------------------------------------------------------------
// SQLite: report SQL runs in a load process of its own (SqliteLoadProcess.cpp), which the
// operating system bounds and this side kills at the time limit or the reader's stop; its rows
// come through a socket.

#include "platform/qt/sql/SqlReader.h"
#include "platform/qt/sql/SqliteFunctionList.h"
#include "platform/qt/sql/SqliteLoadWire.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/qt/sql/SqlLexer.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

extern char** environ;

namespace SqlReading {
namespace {

const char* const kRefusedPrefix = "数据源的SQL被拒绝：";

// How often a reader waiting for the load process is answered: its window's event loop turns
// well within the 100 ms a user notices.
constexpr std::chrono::milliseconds kAnswerEvery{40};

// Qt's SQLite driver waits this long for a lock unless its options say otherwise.
constexpr int kQtBusyMilliseconds = 5000;

// The load process beside this library.
const std::string& ProgramPath() {
    static const std::string path = [] {
        Dl_info info;
        std::string folder = ".";
        if (dladdr(reinterpret_cast<void*>(&OpenSqliteReader), &info) && info.dli_fname) {
            const std::string library = info.dli_fname;
            const std::size_t slash = library.rfind('/');
            if (slash != std::string::npos)
                folder = library.substr(0, slash);
        }
        return folder + "/" + SqliteWire::kProgram;
    }();
    return path;
}

// Why a load process ended without its answer, from how it ended.
std::string EndedMessage(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return {}; // its processor time: the time limit's message
        const char* name = signal == SIGSEGV   ? "SIGSEGV"
                           : signal == SIGBUS  ? "SIGBUS"
                           : signal == SIGABRT ? "SIGABRT"
                                               : nullptr;
        return std::string("读取数据源的SQLite进程异常结束（") +
               (name ? name : "信号" + std::to_string(signal)) +
               "），多半是数据源的SQL或数据库中的视图嵌套太深，读取已停止";
    }
    return "读取数据源的SQLite进程意外结束（退出码" +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "），读取已停止";
}

// A load run by the load process, its rows read from the socket into the record set.
struct SqliteReader : SqlRowSource::Impl {
    // Bytes of the longest text a date or boolean field converts: a date with its time and
    // offset, padded with blanks, is far shorter.
    static constexpr int kLongestConvertedText = 256;
    // What is read from the socket at once. A row that fits is read whole into it and its texts
    // are read from there; a larger row's cells are read each into its own place (one larger
    // than half of the buffer straight from the socket).
    static constexpr std::size_t kBuffer = std::size_t{256} << 10;
    static constexpr int kAhead = 1 << 20;

    struct Value {
        int kind = SQLITE_NULL;
        std::int64_t i = 0;
        double d = 0;
        std::string_view text; // in the buffer, or in bytes
        std::string bytes;
    };

    pid_t child = -1;
    int socket = -1;
    bool settling = false; // the load not handed over or its columns not read yet
    std::string request;   // the load, until it is handed over
    std::vector<char> buffer = std::vector<char>(kBuffer);
    std::size_t at = 0, end = 0;
    std::vector<Value> row;

    explicit SqliteReader(const SqlReadOptions& o) : Impl(o) {}
    ~SqliteReader() override { Finish(); }

    void Open(const QSqlDatabase& connection, const std::string& sql, const std::vector<Variant>& params) {
        const QString options = connection.connectOptions();
        std::int32_t flags = 0, busy = kQtBusyMilliseconds;
        for (const QString& option : options.split(u';', Qt::SkipEmptyParts)) {
            const QString o = option.trimmed();
            if (o == QLatin1String("QSQLITE_OPEN_URI"))
                flags |= SqliteWire::kUriName;
            else if (o.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT=")))
                busy = o.mid(21).toInt();
        }
        SqliteWire::Out message;
        message.Put(SqliteWire::kMagic);
        message.Put(QVLimits::SqliteMemoryPerLoad);
        message.Put(bytes.Limit());
        message.Put(static_cast<std::int32_t>(options_timeout()));
        message.Put(busy);
        message.Put(flags);
        message.Text(Utf8(connection.databaseName()));
        message.Text(sql);
        message.Put(static_cast<std::uint32_t>(params.size()));
        for (const Variant& p : params) {
            const QVariant v = BindValue(p, true);
            if (v.isNull()) {
                message.Put(SqliteWire::kNull);
            } else if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Int) {
                message.Put(SqliteWire::kInteger);
                message.Put(static_cast<std::int64_t>(v.toLongLong()));
            } else if (v.typeId() == QMetaType::Double) {
                message.Put(SqliteWire::kFloat);
                message.Put(v.toDouble());
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                message.Put(SqliteWire::kBlob);
                message.Text(b.constData(), static_cast<std::size_t>(b.size()));
            } else {
                message.Put(SqliteWire::kText);
                message.Text(Utf8(v.toString()));
            }
        }
        if (!Start(message))
            return;
        // The statement's time runs from here: preparing it is part of it.
        StartClock();
        settling = true;
        active = true;
    }

    int options_timeout() const { return options.timeoutSeconds > 0 ? options.timeoutSeconds : 1; }

    // Starts the load process and hands it the load; false, with the load failed, when it
    // cannot start.
    bool Start(SqliteWire::Out& message) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            Fail(std::string("不能启动读取数据源的SQLite进程：") + std::strerror(errno));
            return false;
        }
        // The load process works on while the reader is busy, up to this much ahead of it (the
        // system's own ceiling, net.core.wmem_max, may hold it to less).
        ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &kAhead, sizeof kAhead);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        const std::string parent = std::to_string(::getpid());
        char* const argv[] = {const_cast<char*>(ProgramPath().c_str()), const_cast<char*>(parent.c_str()),
                              nullptr};
        const int rc = ::posix_spawn(&child, ProgramPath().c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        socket = pair[0];
        if (rc != 0) {
            child = -1;
            Fail("不能启动读取数据源的SQLite进程" + ProgramPath() + "：" + std::strerror(rc));
            return false;
        }
        request = message.Take();
        return true;
    }

    // The load process ended (its socket closed): reaped, and the load failed with why.
    bool Ended() {
        int status = 0;
        if (child > 0) {
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            child = -1;
        }
        const std::string why = EndedMessage(status);
        if (why.empty())
            timedOut = true;
        Fail(why);
        return false;
    }

    // Ends the load process at once (the time limit, the reader's stop, the end of the read).
    void Kill() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            child = -1;
        }
    }

    // Waits until the socket has bytes, answering the reader; false, with the process killed,
    // when the load must stop.
    bool Await(short events = POLLIN) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int slice =
                static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kAnswerEvery.count()));
            pollfd p{socket, events, 0};
            const int ready = ::poll(&p, 1, slice);
            bool go = Tick();
            if (go && wait && Clock::now() - lastEvent >= kAnswerEvery) {
                lastEvent = Clock::now();
                go = wait();
                cancelled = !go;
                lastEvent = Clock::now();
            }
            if (!go) {
                Kill();
                Fail(kCancelled);
                return false;
            }
            if (ready != 0)
                return true;
        }
    }

    // Hands the load process its load, answering the reader while it reads (a long text goes
    // in pieces); false, with the load failed, when it stopped.
    bool SendRequest() {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t w =
                ::send(socket, request.data() + sent, request.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w > 0)
                sent += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return Ended();
            else if (!Await(POLLOUT))
                return false;
        }
        std::string().swap(request);
        return true;
    }

    // Receives what the socket holds after the buffer's end; false, with the load failed, when
    // the load stopped.
    bool Receive() {
        for (;;) {
            const ssize_t r = ::recv(socket, buffer.data() + end, kBuffer - end, MSG_DONTWAIT);
            if (r > 0) {
                end += static_cast<std::size_t>(r);
                return true;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return Ended();
            if (errno != EINTR && !Await())
                return false;
        }
    }

    // Makes the next n bytes (at most kBuffer) lie whole in the buffer; false, with the load
    // failed, when it stopped.
    bool Fill(std::size_t n) {
        if (end - at >= n)
            return true;
        if (kBuffer - at < n) {
            std::memmove(buffer.data(), buffer.data() + at, end - at);
            end -= at;
            at = 0;
        }
        while (end - at < n)
            if (!Receive())
                return false;
        return true;
    }

    // Reads n bytes of the answer into data; false, with the load failed, when it stopped.
    bool Read(void* data, std::size_t n) {
        char* out = static_cast<char*>(data);
        while (n > 0) {
            if (at < end) {
                const std::size_t take = std::min(n, end - at);
                std::memcpy(out, buffer.data() + at, take);
                at += take;
                out += take;
                n -= take;
                continue;
            }
            at = end = 0;
            if (n < kBuffer / 2) {
                if (!Receive())
                    return false;
                continue;
            }
            const ssize_t r = ::recv(socket, out, n, MSG_DONTWAIT);
            if (r > 0) {
                out += r;
                n -= static_cast<std::size_t>(r);
            } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return Ended();
            } else if (errno != EINTR && !Await()) {
                return false;
            }
        }
        return true;
    }
    template <class T> bool Get(T& v) { return Read(&v, sizeof v); }
    bool GetText(std::string& s) {
        std::uint64_t n = 0;
        if (!Get(n))
            return false;
        // A value is counted before its bytes are read (a row's, in Fetch); a name or a message
        // is SQLite's own and short.
        if (n > static_cast<std::uint64_t>(QVLimits::MaxTextBytes)) {
            Kill();
            Fail(LoadBytes::ValueTooLargeMessage());
            return false;
        }
        s.resize(n);
        return Read(s.data(), n);
    }

    // The load process's reason in the program's words.
    void Stopped() {
        std::uint8_t why = 0;
        std::string text;
        if (!Get(why) || !GetText(text))
            return;
        switch (static_cast<SqliteWire::Stop>(why)) {
        case SqliteWire::Stop::Refused:
            Fail(std::string(kRefusedPrefix) + text + "，数据源只能读取数据");
            break;
        case SqliteWire::Stop::Function:
            Fail(text);
            break;
        case SqliteWire::Stop::Memory:
            Fail(bytes.LimitMessage());
            break;
        case SqliteWire::Stop::TempFiles:
            Fail(bytes.TempFilesMessage());
            break;
        case SqliteWire::Stop::TooBig:
            Fail(LoadBytes::ValueTooLargeMessage());
            break;
        case SqliteWire::Stop::Empty:
            Fail(SqlLexer::kEmpty);
            break;
        case SqliteWire::Stop::Several:
            Fail(SqlLexer::kSeveral);
            break;
        case SqliteWire::Stop::Writes:
            Fail(std::string(kRefusedPrefix) + "它会修改数据，数据源只能读取数据");
            break;
        case SqliteWire::Stop::NotHardened:
            Fail("SQLite数据库连接不能设为只读取报表数据的状态，查询被拒绝");
            break;
        default:
            Fail(std::string(kDatabaseRefused) + text);
            break;
        }
    }

    // The columns, once: the load process answers when SQLite has prepared the statement.
    void Settle() override {
        if (!settling)
            return;
        settling = false;
        char frame = 0;
        std::uint32_t n = 0;
        if (!SendRequest() || !Get(frame))
            return Finish();
        if (frame != SqliteWire::kColumns) {
            if (frame == SqliteWire::kStopped)
                Stopped();
            else
                Fail("读取数据源的SQLite进程的回答无法读懂，读取已停止");
            return Finish();
        }
        if (!Get(n) || n > static_cast<std::uint32_t>(QVLimits::SqliteColumns))
            return Finish();
        std::string name, declared;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!GetText(name) || !GetText(declared))
                return Finish();
            names.push_back(name);
            types.push_back(SqlRowSource::FieldTypeFromDeclaredType(declared));
        }
        row.resize(n);
    }

    // The answer could not be read: the load stops.
    bool Garbled() {
        Kill();
        Fail("读取数据源的SQLite进程的回答无法读懂，读取已停止");
        return false;
    }

    // A row that lies whole in the buffer: its cells read where they lie.
    bool RowInBuffer(std::size_t length) {
        const char* p = buffer.data() + at;
        const char* const stop = p + length;
        at += length;
        auto take = [&p, stop](auto& v) {
            if (static_cast<std::size_t>(stop - p) < sizeof v)
                return false;
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
            return true;
        };
        std::int64_t rowBytes = 0, largest = 0;
        if (!take(rowBytes) || !take(largest))
            return Garbled();
        if (!TakeRow(rowBytes, largest, static_cast<std::int64_t>(row.size())))
            return false;
        for (Value& cell : row) {
            std::uint8_t kind = 0;
            if (!take(kind))
                return Garbled();
            cell.kind = kind;
            if (kind == SQLITE_INTEGER) {
                if (!take(cell.i))
                    return Garbled();
            } else if (kind == SQLITE_FLOAT) {
                if (!take(cell.d))
                    return Garbled();
            } else if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) {
                std::uint64_t n = 0;
                if (!take(n) || n > static_cast<std::uint64_t>(stop - p))
                    return Garbled();
                cell.text = std::string_view(p, n);
                p += n;
            }
        }
        return p == stop || Garbled();
    }

    // A row larger than the buffer: each cell read into its own place.
    bool RowInPieces() {
        // The row is counted before any of its cells is read.
        std::int64_t rowBytes = 0, largest = 0;
        if (!Get(rowBytes) || !Get(largest))
            return false;
        if (!TakeRow(rowBytes, largest, static_cast<std::int64_t>(row.size())))
            return false;
        for (Value& cell : row) {
            std::uint8_t kind = 0;
            if (!Get(kind))
                return false;
            cell.kind = kind;
            if (kind == SQLITE_INTEGER) {
                if (!Get(cell.i))
                    return false;
            } else if (kind == SQLITE_FLOAT) {
                if (!Get(cell.d))
                    return false;
            } else if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) {
                if (cell.bytes.capacity() > kBuffer)
                    std::string().swap(cell.bytes); // a large value is not kept past its row
                if (!GetText(cell.bytes))
                    return false;
                cell.text = cell.bytes;
            }
        }
        return true;
    }

    bool Fetch() override {
        Settle();
        if (!active || child <= 0) {
            onRow = false;
            return active;
        }
        char frame = 0;
        if (!Get(frame))
            return false;
        if (frame == SqliteWire::kDone) {
            onRow = false;
            return true;
        }
        if (frame != SqliteWire::kRow) {
            if (frame == SqliteWire::kStopped)
                Stopped();
            else
                Garbled();
            return false;
        }
        std::uint64_t length = 0;
        if (!Get(length) || !(length <= kBuffer ? Fill(length) && RowInBuffer(length) : RowInPieces()))
            return false;
        onRow = true;
        return true;
    }

    bool Cell(int index, Variant& out) override {
        const Value& cell = row[static_cast<size_t>(index)];
        const TFieldType type = types[static_cast<size_t>(index)];
        // Binary data becomes bytes whatever the field's type.
        if (cell.kind == SQLITE_BLOB) {
            out = Variant::fromBytes(std::vector<uint8_t>(cell.text.begin(), cell.text.end()));
            return true;
        }
        // Numbers and UTF-8 texts of fields that take them as they are become what going
        // through Qt's types gives, without the round trip (a text that is not strict UTF-8, or
        // starts with a byte order mark, takes it). A text too long to be a date or a boolean
        // stays a text of any field without being converted for the attempt.
        const bool asIs = type != ftBoolean && !IsDateType(type);
        if (asIs || (cell.kind == SQLITE_TEXT && cell.text.size() > kLongestConvertedText)) {
            if (cell.kind == SQLITE_INTEGER) {
                out = IntegerVariant(cell.i);
                return true;
            }
            if (cell.kind == SQLITE_FLOAT) {
                out = Variant(cell.d);
                return true;
            }
            if (cell.kind == SQLITE_TEXT && cell.text.compare(0, 3, "\xEF\xBB\xBF") != 0 &&
                LegacyText::IsValidUtf8(cell.text)) {
                out = Variant(std::string(cell.text));
                return true;
            }
        }
        QVariant value;
        switch (cell.kind) {
        case SQLITE_INTEGER:
            value = QVariant(static_cast<qlonglong>(cell.i));
            break;
        case SQLITE_FLOAT:
            value = QVariant(cell.d);
            break;
        case SQLITE_TEXT:
            value = QVariant(QString::fromUtf8(cell.text.data(), static_cast<qsizetype>(cell.text.size())));
            break;
        default:
            break; // NULL
        }
        out = SqlRowSource::ToVariant(value, type);
        return true;
    }

    void Finish() override {
        settling = false;
        Kill();
        if (socket >= 0) {
            ::close(socket);
            socket = -1;
        }
    }
};

} // namespace

std::string MissingListedFunctions() {
    std::vector<std::string> has;
    sqlite3* library = nullptr;
    sqlite3_stmt* names = nullptr;
    if (sqlite3_open_v2(":memory:", &library, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(library,
                           "SELECT name FROM pragma_function_list UNION SELECT name FROM pragma_module_list",
                           -1, &names, nullptr) == SQLITE_OK)
        while (sqlite3_step(names) == SQLITE_ROW)
            if (const unsigned char* name = sqlite3_column_text(names, 0))
                has.emplace_back(reinterpret_cast<const char*>(name));
    sqlite3_finalize(names);
    sqlite3_close(library);
    std::sort(has.begin(), has.end());
    std::string missing;
    for (const std::string_view name : kAllowedFunctions)
        if (!std::binary_search(has.begin(), has.end(), name))
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    return missing;
}

std::unique_ptr<SqlRowSource::Impl> OpenSqliteReader(const QSqlDatabase& db, const std::string& sql,
                                                     const std::vector<Variant>& params,
                                                     const SqlReadOptions& options) {
    // The list of functions describes the library loaded: a name it lacks is reported once.
    static std::once_flag checked;
    std::call_once(checked, [] {
        const std::string missing = MissingListedFunctions();
        if (!missing.empty())
            NVError(std::string("报表SQL允许调用的函数中，载入的SQLite ") + sqlite3_libversion() + "没有：" +
                        missing + "；这些函数不能调用",
                    "SqlRowSource", __LINE__);
    });
    auto reader = std::make_unique<SqliteReader>(options);
    reader->Open(db, sql, params);
    return reader;
}

} // namespace SqlReading
