// ---------------------------------------------------------------------------------------------
// SQLite: its own parser decides the statement; an authorizer allows reading alone.

#include "platform/qt/sql/SqlReader.h"
#include "platform/qt/sql/SqliteLoad.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/qt/sql/SqlLexer.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SqlReading {
namespace {

const char* const kRefusedPrefix = "数据源的SQL被拒绝：";
using SqlLexer::kEmpty;
using SqlLexer::kSeveral;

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
        case SQLITE_READ:
            // json_tree makes each row's path anew: its time grows with the square of the depth.
            if (arg1 && sqlite3_stricmp(arg1, "json_tree") == 0) {
                auto* reader = static_cast<SqliteReader*>(self);
                if (reader->refusal.empty())
                    reader->refusal = "它读取了json_tree：它的时间随JSON嵌套深度的平方增长，报表中不允许";
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        case SQLITE_SELECT:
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
        hooked = true;
        if (!Harden()) {
            Fail("SQLite数据库连接不能设为只读取报表数据的状态，查询被拒绝");
            return;
        }
        // SQLite connects its JSON table functions (json_each the program's own, put in place
        // above) the first time a statement names them, and asks the authorizer then as if their
        // declaration were written to the schema: connected here, before the authorizer, a load
        // that reads them is asked only about reading (and json_tree refused by name).
        for (const char* warm : {"SELECT * FROM json_each('[]')", "SELECT * FROM json_tree('[]')"}) {
            sqlite3_stmt* connect = nullptr;
            sqlite3_prepare_v2(db, warm, -1, &connect, nullptr);
            sqlite3_finalize(connect);
        }
        sqlite3_set_authorizer(db, Authorize, this);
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
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                const int kind = sqlite3_column_type(stmt, i);
                const std::int64_t size =
                    kind == SQLITE_TEXT || kind == SQLITE_BLOB ? sqlite3_column_bytes(stmt, i) : 0;
                row += LoadBytes::CellBytes(size);
                largest = std::max(largest, size);
            }
            onRow = TakeRow(row, largest, n);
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

} // namespace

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
