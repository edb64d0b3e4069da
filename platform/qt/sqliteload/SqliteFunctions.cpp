// The functions report SQL may call on SQLite, and the bounded versions registered in place of
// SQLite's own where one call could run unbounded.

#include "platform/qt/sqliteload/SqliteLoad.h"

#include "platform/qt/sql/SqliteFunctionList.h"

#include "platform/LegacyText.h"
#include "platform/Limits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace SqlReading {

// Where a function of the report connection records why it stopped the load on this thread.
thread_local std::string* tFunctionStop = nullptr;

bool IsAllowedFunction(const char* name) {
    if (!name)
        return false;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::binary_search(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), lower);
}

namespace {

// The report connection's own functions are flagged as SQLite flags its built-in ones: the same
// answer for the same arguments, and safe in the database's views (with the schema untrusted,
// SQLite refuses a function not so flagged there: a view of replace() could not be read).
constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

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

// ---------------------------------------------------------------------------------------------
// JSON functions that walk a path. SQLite walks a path by recursion, a level a step, and
// json_set and json_insert make each missing level the same way: a long path overflows the stack
// inside one call. On the report connection these are the program's own: the steps of every path
// are counted first, and past the limit the call stops the load; within it the call is SQLite's
// own, made on a connection of its built-in functions alone, with the arguments bound where they
// are (not copied).

constexpr std::int64_t kMaxPathSteps = QVLimits::SqliteJsonPathSteps;

// SQLite's mark of a value that is JSON ('J'): such a value is inserted as JSON, not as a text.
constexpr unsigned kJsonSubtype = 74;

// The message of a call whose path is past the limit, recorded as what stopped the load.
std::string PathRefused(const char* function) {
    std::string message = std::string("函数") + function + "的JSON路径超过了" +
                          std::to_string(kMaxPathSteps) + "步的上限（路径中的“.”和“[”各算一步），读取已停止";
    if (tFunctionStop && tFunctionStop->empty())
        *tFunctionStop = message;
    return message;
}

// Which arguments of a function are paths.
enum class PathArguments {
    AllButFirst, // json_extract, json_remove
    Odd,         // json_insert, json_replace, json_set: a path and a value after the document
    Second,      // ->, ->>, json_type, json_array_length, json_each
};

bool IsPath(PathArguments paths, int index) {
    switch (paths) {
    case PathArguments::AllButFirst:
        return index >= 1;
    case PathArguments::Odd:
        return index % 2 == 1;
    case PathArguments::Second:
        return index == 1;
    }
    return false;
}

// The most steps SQLite can take along the path: each step starts with '.' or '['; a label
// given to -> or ->> instead of a path ("a", "[0]", 2) is one step after the "$" SQLite adds.
std::int64_t PathSteps(sqlite3_value* path) {
    if (sqlite3_value_type(path) == SQLITE_NULL)
        return 0;
    const unsigned char* text = sqlite3_value_text(path);
    if (!text)
        return 0; // no memory for the text: SQLite's own call fails the same way
    const std::string_view p(reinterpret_cast<const char*>(text),
                             static_cast<size_t>(sqlite3_value_bytes(path)));
    std::int64_t steps = p.empty() || p[0] != '$' ? 1 : 0;
    for (const char c : p)
        steps += c == '.' || c == '[';
    return steps;
}

// True when every path among the arguments is within the limit; else the call is refused and
// the load stopped.
bool PathsWithinLimit(sqlite3_context* context, const char* function, PathArguments paths, int argc,
                      sqlite3_value** argv) {
    for (int i = 1; i < argc; ++i)
        if (IsPath(paths, i) && PathSteps(argv[i]) > kMaxPathSteps) {
            sqlite3_result_error(context, PathRefused(function).c_str(), -1);
            return false;
        }
    return true;
}

struct PathFunctionSpec {
    const char* name;
    int args; // -1: any number, as SQLite registers it
    PathArguments paths;
};

// As SQLite 3.40 registers them (json_type and json_array_length once for each count).
constexpr PathFunctionSpec kPathFunctions[] = {
    {"json_extract", -1, PathArguments::AllButFirst},
    {"json_remove", -1, PathArguments::AllButFirst},
    {"json_insert", -1, PathArguments::Odd},
    {"json_replace", -1, PathArguments::Odd},
    {"json_set", -1, PathArguments::Odd},
    {"->", 2, PathArguments::Second},
    {"->>", 2, PathArguments::Second},
    {"json_type", 1, PathArguments::Second},
    {"json_type", 2, PathArguments::Second},
    {"json_array_length", 1, PathArguments::Second},
    {"json_array_length", 2, PathArguments::Second},
};

// The name under which the library's connection marks an argument as JSON again.
constexpr const char* kMarkJson = "qv_json";

void MarkJson(sqlite3_context* context, int, sqlite3_value** argv) {
    sqlite3_result_value(context, argv[0]);
    sqlite3_result_subtype(context, kJsonSubtype);
}

// Binds an argument of the report's call to a statement of the library's connection where it is:
// the statement is reset before the call returns.
int BindAsIs(sqlite3_stmt* stmt, int index, sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(stmt, index, sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_bind_double(stmt, index, sqlite3_value_double(value));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        if (!text)
            return SQLITE_NOMEM;
        return sqlite3_bind_text64(stmt, index, reinterpret_cast<const char*>(text),
                                   static_cast<sqlite3_uint64>(sqlite3_value_bytes(value)), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(value);
        const int bytes = sqlite3_value_bytes(value);
        if (!blob && bytes > 0)
            return SQLITE_NOMEM;
        return blob
                   ? sqlite3_bind_blob64(stmt, index, blob, static_cast<sqlite3_uint64>(bytes), SQLITE_STATIC)
                   : sqlite3_bind_zeroblob(stmt, index, 0);
    }
    default:
        return sqlite3_bind_null(stmt, index);
    }
}

// A connection of SQLite's built-in functions beside one report connection, and its statements
// that call them. Belongs to the report connection's registrations (SQLite destroys it with them).
class LibraryCalls {
public:
    // At most this many statements are kept; past it they are all made anew (a report's text
    // calls a few shapes).
    static constexpr size_t kKeptStatements = 32;

    ~LibraryCalls() {
        for (const Kept& kept : statements_)
            sqlite3_finalize(kept.stmt);
        sqlite3_close_v2(library_); // once the statements of json_each's cursors are finalized too
    }

    bool Open() {
        return sqlite3_open_v2(":memory:", &library_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                   SQLITE_OK &&
               sqlite3_create_function_v2(library_, kMarkJson, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                          MarkJson, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The library's function called with the arguments, its answer (or its error) the context's.
    void Call(sqlite3_context* context, const PathFunctionSpec& f, int argc, sqlite3_value** argv) {
        // The statement's shape: the function, and which arguments are JSON ('j').
        std::string marks(static_cast<size_t>(argc), '-');
        for (int i = 0; i < argc; ++i)
            if (sqlite3_value_subtype(argv[i]) == kJsonSubtype)
                marks[static_cast<size_t>(i)] = 'j';
        sqlite3_stmt* stmt = Statement(f, marks);
        if (!stmt) {
            sqlite3_result_error(context, sqlite3_errmsg(library_), -1);
            sqlite3_result_error_code(context, sqlite3_extended_errcode(library_));
            return;
        }
        LimitAs(sqlite3_context_db_handle(context));
        int rc = SQLITE_OK;
        for (int i = 0; i < argc && rc == SQLITE_OK; ++i)
            rc = BindAsIs(stmt, i + 1, argv[i]);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            sqlite3_value* answer = sqlite3_column_value(stmt, 0);
            sqlite3_result_value(context, answer);
            if (sqlite3_value_subtype(answer) == kJsonSubtype)
                sqlite3_result_subtype(context, kJsonSubtype);
        } else if ((rc & 0xff) == SQLITE_NOMEM) {
            sqlite3_result_error_nomem(context);
        } else if ((rc & 0xff) == SQLITE_TOOBIG) {
            sqlite3_result_error_toobig(context);
        } else {
            sqlite3_result_error(context, sqlite3_errmsg(library_), -1);
            sqlite3_result_error_code(context, rc);
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    sqlite3* Library() const { return library_; }

    // The library's connection makes no value the report's may not.
    void LimitAs(sqlite3* report) {
        sqlite3_limit(library_, SQLITE_LIMIT_LENGTH, sqlite3_limit(report, SQLITE_LIMIT_LENGTH, -1));
    }

private:
    // The statement that calls the function on arguments marked so, kept; made outside the memory of the load
    // that asks (it outlives the load).
    sqlite3_stmt* Statement(const PathFunctionSpec& f, const std::string& marks) {
        for (const Kept& kept : statements_)
            if (kept.function == &f && kept.marks == marks)
                return kept.stmt;
        auto argument = [&marks](size_t i) {
            const std::string bound = "?" + std::to_string(i + 1);
            return marks[i] == 'j' ? std::string(kMarkJson) + "(" + bound + ")" : bound;
        };
        std::string sql = "SELECT ";
        if (f.name[0] == '-') {
            sql += argument(0) + " " + f.name + " " + argument(1);
        } else {
            sql += std::string(f.name) + "(";
            for (size_t i = 0; i < marks.size(); ++i)
                sql += (i ? ", " : "") + argument(i);
            sql += ")";
        }
        HeapAllowance* const load = tCurrentHeap;
        tCurrentHeap = nullptr;
        if (statements_.size() >= kKeptStatements) {
            for (const Kept& kept : statements_)
                sqlite3_finalize(kept.stmt);
            statements_.clear();
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(library_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) ==
            SQLITE_OK)
            statements_.push_back({&f, marks, stmt});
        tCurrentHeap = load;
        return stmt;
    }

    struct Kept {
        const PathFunctionSpec* function;
        std::string marks;
        sqlite3_stmt* stmt;
    };
    sqlite3* library_ = nullptr;
    std::vector<Kept> statements_;
};

// json_each(json[, path]): the table function in place of SQLite's, with the path's steps counted
// before SQLite's own reads the rows (on the library's connection, a statement for each cursor).
// Its columns and its use of the arguments as SQLite declares them.
namespace each {

enum Column { kKey, kValue, kType, kAtom, kId, kParent, kFullKey, kPath, kJson, kRoot };
constexpr const char* kSchema =
    "CREATE TABLE x(key,value,type,atom,id,parent,fullkey,path,json HIDDEN,root HIDDEN)";
// The columns before the hidden ones: those answer the arguments (copied once, not on each row).
constexpr const char* kRead[] = {
    "SELECT key, value, type, atom, id, parent, fullkey, path FROM json_each(?1)",
    "SELECT key, value, type, atom, id, parent, fullkey, path FROM json_each(?1, ?2)"};

struct Table {
    sqlite3_vtab base{};
    LibraryCalls* calls = nullptr;
    sqlite3* report = nullptr;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    sqlite3_stmt* stmt = nullptr;
    int arguments = 0; // the statement's: 1 or 2
    bool onRow = false;
    sqlite3_int64 rowid = 0;
    sqlite3_value* json = nullptr; // the arguments, copies
    sqlite3_value* root = nullptr;

    void Forget() {
        sqlite3_value_free(json);
        sqlite3_value_free(root);
        json = root = nullptr;
    }
};

int Connect(sqlite3* db, void* calls, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, kSchema);
    if (rc != SQLITE_OK)
        return rc;
    auto* table = static_cast<Table*>(sqlite3_malloc(sizeof(Table)));
    if (!table)
        return SQLITE_NOMEM;
    new (table) Table;
    table->calls = static_cast<LibraryCalls*>(calls);
    table->report = db;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    *out = &table->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

// As SQLite's own: the document and the path taken from equality constraints on the hidden
// columns; none usable where one of them is constrained and cannot be used.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int at[2] = {-1, -1};
    int unusable = 0, used = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn < kJson)
            continue;
        const int which = c.iColumn - kJson, mask = 1 << which;
        if (!c.usable) {
            unusable |= mask;
        } else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            at[which] = i;
            used |= mask;
        }
    }
    if (unusable & ~used)
        return SQLITE_CONSTRAINT;
    if (at[0] < 0) {
        info->idxNum = 0;
        return SQLITE_OK;
    }
    info->estimatedCost = 1.0;
    info->aConstraintUsage[at[0]].argvIndex = 1;
    info->aConstraintUsage[at[0]].omit = 1;
    info->idxNum = 1;
    if (at[1] >= 0) {
        info->aConstraintUsage[at[1]].argvIndex = 2;
        info->aConstraintUsage[at[1]].omit = 1;
        info->idxNum = 3;
    }
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
    if (!cursor)
        return SQLITE_NOMEM;
    new (cursor) Cursor;
    *out = &cursor->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    sqlite3_finalize(cursor->stmt);
    cursor->Forget();
    sqlite3_free(base);
    return SQLITE_OK;
}

// The library's error as the table's.
int Failed(sqlite3_vtab_cursor* base, sqlite3* library, int rc) {
    sqlite3_free(base->pVtab->zErrMsg);
    base->pVtab->zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(library));
    return rc;
}

int Next(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    const int rc = sqlite3_step(cursor->stmt);
    cursor->onRow = rc == SQLITE_ROW;
    ++cursor->rowid;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return SQLITE_OK;
    return Failed(base, sqlite3_db_handle(cursor->stmt), rc);
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    const Table& table = *reinterpret_cast<Table*>(base->pVtab);
    LibraryCalls& calls = *table.calls;
    cursor->onRow = false;
    cursor->rowid = 0;
    cursor->Forget();
    if (idxNum == 0 || argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return SQLITE_OK;
    if (argc > 1 && PathSteps(argv[1]) > kMaxPathSteps) {
        sqlite3_free(base->pVtab->zErrMsg);
        base->pVtab->zErrMsg = sqlite3_mprintf("%s", PathRefused("json_each").c_str());
        return SQLITE_ERROR;
    }
    const int arguments = argc > 1 ? 2 : 1;
    if (cursor->stmt && cursor->arguments != arguments) {
        sqlite3_finalize(cursor->stmt);
        cursor->stmt = nullptr;
    }
    if (!cursor->stmt) {
        if (sqlite3_prepare_v2(calls.Library(), kRead[arguments - 1], -1, &cursor->stmt, nullptr) !=
            SQLITE_OK)
            return Failed(base, calls.Library(), sqlite3_errcode(calls.Library()));
        cursor->arguments = arguments;
    }
    sqlite3_reset(cursor->stmt);
    calls.LimitAs(table.report);
    cursor->json = sqlite3_value_dup(argv[0]);
    cursor->root = arguments > 1 ? sqlite3_value_dup(argv[1]) : nullptr;
    if (!cursor->json || (arguments > 1 && !cursor->root))
        return SQLITE_NOMEM;
    for (int i = 0; i < arguments; ++i) {
        const int rc = sqlite3_bind_value(cursor->stmt, i + 1, i ? cursor->root : cursor->json);
        if (rc != SQLITE_OK)
            return rc;
    }
    const int rc = Next(base);
    cursor->rowid = 0;
    return rc;
}

int Eof(sqlite3_vtab_cursor* base) {
    return !reinterpret_cast<Cursor*>(base)->onRow;
}

int ColumnValue(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const auto* cursor = reinterpret_cast<Cursor*>(base);
    if (column >= kJson) {
        // As SQLite's own: the document as a text, the path or "$".
        sqlite3_value* given = column == kJson ? cursor->json : cursor->root;
        const unsigned char* text = given ? sqlite3_value_text(given) : nullptr;
        if (given && !text)
            return SQLITE_NOMEM;
        sqlite3_result_text(context, text ? reinterpret_cast<const char*>(text) : "$", -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    sqlite3_value* value = sqlite3_column_value(cursor->stmt, column);
    sqlite3_result_value(context, value);
    if (sqlite3_value_subtype(value) == kJsonSubtype)
        sqlite3_result_subtype(context, kJsonSubtype);
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<Cursor*>(base)->rowid;
    return SQLITE_OK;
}

// Read alone, as SQLite's own: no xCreate (a table function by its name only), no xUpdate.
const sqlite3_module kModule = {0,       nullptr, Connect, BestIndex, Disconnect, nullptr,
                                Open,    Close,   Filter,  Next,      Eof,        ColumnValue,
                                Rowid,   nullptr, nullptr, nullptr,   nullptr,    nullptr,
                                nullptr, nullptr, nullptr, nullptr,   nullptr,    nullptr};

} // namespace each

// What one registration of a path function carries.
struct PathFunctions;
struct PathCall {
    const PathFunctionSpec* spec = nullptr;
    LibraryCalls* calls = nullptr;
    PathFunctions* owner = nullptr;
};

// The path functions' registrations on one report connection, and the library's connection they
// call through.
struct PathFunctions {
    LibraryCalls calls;
    PathCall bound[std::size(kPathFunctions)];
};

void PathFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto& call = *static_cast<const PathCall*>(sqlite3_user_data(context));
    if (PathsWithinLimit(context, call.spec->name, call.spec->paths, argc, argv))
        call.calls->Call(context, *call.spec, argc, argv);
}

void DestroyPathFunctions(void* call) {
    delete static_cast<PathCall*>(call)->owner;
}

// Puts the path functions in place on db; false when SQLite refuses.
bool BoundPathFunctions(sqlite3* db) {
    auto functions = std::make_unique<PathFunctions>();
    if (!functions->calls.Open())
        return false;
    for (size_t i = 0; i < std::size(kPathFunctions); ++i)
        functions->bound[i] = {&kPathFunctions[i], &functions->calls, functions.get()};
    // The first registration owns them all (SQLite destroys what it is given when it fails);
    // json_each's module, registered last, uses them.
    PathFunctions* const owned = functions.release();
    for (size_t i = 0; i < std::size(kPathFunctions); ++i) {
        const PathFunctionSpec& f = kPathFunctions[i];
        if (sqlite3_create_function_v2(db, f.name, f.args, kFlags, &owned->bound[i], PathFunction, nullptr,
                                       nullptr, i == 0 ? DestroyPathFunctions : nullptr) != SQLITE_OK)
            return false;
    }
    return sqlite3_create_module_v2(db, "json_each", &each::kModule, &owned->calls, nullptr) == SQLITE_OK;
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

} // namespace

// Puts the functions in place on db, once; false when SQLite refuses (statements still running
// on the connection).
bool BoundFunctions(sqlite3* db) {
    {
        const std::lock_guard<std::mutex> lock(gBoundedFunctionsMutex);
        if (std::find(gBoundedFunctions.begin(), gBoundedFunctions.end(), db) != gBoundedFunctions.end())
            return true;
    }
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
    if (!BoundPathFunctions(db))
        return false;
    // Last, and the one that tells when the connection closes.
    if (sqlite3_create_function_v2(db, "instr", 2, kFlags, db, InstrFunction, nullptr, nullptr,
                                   ForgetBoundedFunctions) != SQLITE_OK)
        return false;
    const std::lock_guard<std::mutex> lock(gBoundedFunctionsMutex);
    gBoundedFunctions.push_back(db);
    return true;
}

} // namespace SqlReading
