#include "platform/qt/sql/PgTreeCheck.h"

#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/qt/sql/PgFunctionList.h"

#include <pg_query.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace PgTree {

namespace {

template <std::size_t N> bool Listed(const std::string_view (&list)[N], std::string_view word) {
    return std::binary_search(std::begin(list), std::end(list), word);
}

static_assert(std::is_sorted(std::begin(SqlReading::kPgAllowedFunctions),
                             std::end(SqlReading::kPgAllowedFunctions)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgAllowedOperators),
                             std::end(SqlReading::kPgAllowedOperators)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgPatternOperators),
                             std::end(SqlReading::kPgPatternOperators)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgOperatorFunctions),
                             std::end(SqlReading::kPgOperatorFunctions)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgAllowedTypes), std::end(SqlReading::kPgAllowedTypes)));

const char* const kRefusedTail = "，查询被拒绝";
const char* const kNotAllowedFunction =
    "：报表SQL只能调用docs/report-sql.md列出的函数（其开销随参数线性增长，或能被取消），查询被拒绝；"
    "其他函数可由管理员通过视图提供";
const char* const kSchemaCall = "：报表SQL只能调用pg_catalog中列出的函数，查询被拒绝";
const char* const kOperatorSchema =
    "：OPERATOR(…)指定了pg_catalog以外的模式，报表SQL只能使用pg_catalog的运算符，查询被拒绝";
const char* const kNotAllowedOperator = "：报表SQL只能使用docs/report-sql.md列出的运算符，查询被拒绝";
const char* const kNotAllowedType = "：报表SQL只能转换为docs/report-sql.md列出的类型，查询被拒绝";
const char* const kRowFunction =
    "：数据库会把它读作以点前的值为参数的函数调用，而此函数不在报表SQL可调用的函数中，查询被拒绝";
const char* const kNotAllowedSyntax =
    "：报表SQL只能是一条只读的SELECT（可含WITH、连接、子查询、集合运算、窗口和VALUES），"
    "只能使用docs/report-sql.md列出的语法，查询被拒绝";
const char* const kNotSelect = "数据源只能是一条SELECT（或WITH … SELECT）查询语句";
const char* const kEmpty = "数据源的SQL是空的";
const char* const kSeveral = "数据源只能是一条查询语句，这段SQL含有多条语句";

// ---- The parser's JSON, read without recursion ----

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Item {
    enum Type : unsigned char { Object, Array, String, Scalar } type;
    std::uint32_t parent = kNone, first = kNone, next = kNone;
    std::uint32_t key = 0, keyLength = 0; // the member's name in its parent object
    std::uint32_t raw = 0, rawLength = 0; // a string's text between its quotes, or a scalar's
};

// The items of a JSON text in document order (a parent before its children); false when the text
// is not JSON.
bool ReadJson(std::string_view json, std::vector<Item>& items) {
    std::vector<std::uint32_t> open, last;
    std::size_t i = 0;
    const std::size_t n = json.size();
    auto blank = [&] {
        while (i < n && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t'))
            ++i;
    };
    auto string = [&](std::uint32_t& begin, std::uint32_t& length) {
        if (i >= n || json[i] != '"')
            return false;
        const std::size_t start = ++i;
        while (i < n && json[i] != '"')
            i += json[i] == '\\' ? 2 : 1;
        if (i >= n)
            return false;
        begin = static_cast<std::uint32_t>(start);
        length = static_cast<std::uint32_t>(i - start);
        ++i;
        return true;
    };
    for (;;) {
        blank();
        Item item{};
        const bool inObject = !open.empty() && items[open.back()].type == Item::Object;
        if (inObject) {
            if (!string(item.key, item.keyLength))
                return false;
            blank();
            if (i >= n || json[i] != ':')
                return false;
            ++i;
            blank();
        }
        if (i >= n)
            return false;
        const char c = json[i];
        if (c == '{' || c == '[') {
            item.type = c == '{' ? Item::Object : Item::Array;
            ++i;
        } else if (c == '"') {
            item.type = Item::String;
            if (!string(item.raw, item.rawLength))
                return false;
        } else {
            item.type = Item::Scalar;
            const std::size_t start = i;
            while (i < n && json[i] != ',' && json[i] != '}' && json[i] != ']' && json[i] != ' ')
                ++i;
            if (i == start)
                return false;
            item.raw = static_cast<std::uint32_t>(start);
            item.rawLength = static_cast<std::uint32_t>(i - start);
        }
        const auto index = static_cast<std::uint32_t>(items.size());
        if (!open.empty()) {
            item.parent = open.back();
            if (last.back() == kNone)
                items[open.back()].first = index;
            else
                items[last.back()].next = index;
            last.back() = index;
        }
        items.push_back(item);
        if (item.type == Item::Object || item.type == Item::Array) {
            open.push_back(index);
            last.push_back(kNone);
            blank();
            if (i < n && (json[i] == '}' || json[i] == ']')) {
                ++i;
                open.pop_back();
                last.pop_back();
            } else {
                continue;
            }
        }
        // After a value: a comma, or the end of containers.
        for (;;) {
            blank();
            if (open.empty())
                return i == n;
            if (i < n && json[i] == ',') {
                ++i;
                break;
            }
            const char close = items[open.back()].type == Item::Object ? '}' : ']';
            if (i >= n || json[i] != close)
                return false;
            ++i;
            open.pop_back();
            last.pop_back();
        }
    }
}

// A JSON string's text decoded (escapes, \u with surrogate pairs) into UTF-8.
std::string Decode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    auto hex4 = [&](std::size_t at, std::uint32_t& value) {
        if (at + 4 > raw.size())
            return false;
        value = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char d = raw[k];
            const int v = d >= '0' && d <= '9'   ? d - '0'
                          : d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                 : -1;
            if (v < 0)
                return false;
            value = value * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char e = raw[++i];
        std::uint32_t c = 0;
        switch (e) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u':
            if (hex4(i + 1, c)) {
                i += 4;
                std::uint32_t low = 0;
                if (c >= 0xD800 && c < 0xDC00 && i + 2 < raw.size() && raw[i + 1] == '\\' &&
                    raw[i + 2] == 'u' && hex4(i + 3, low) && low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                LegacyText::AppendUtf8(out, c);
            }
            break;
        default:
            out.push_back(e);
            break;
        }
    }
    return out;
}

// ---- The grammar: node kinds and their fields ----

// Each kind a report's tree may hold, with the fields it may have. A field "name:Kind" holds a
// struct of that kind in place (not wrapped as a node); "name:*Kind" an array of them. Any other
// kind, or a field not named here (SELECT ... INTO's intoClause, a WITH query's SEARCH and CYCLE),
// is refused. Sorted by kind.
struct KindFields {
    std::string_view kind;
    std::string_view fields;
};
constexpr KindFields kKinds[] = {
    {"A_ArrayExpr", "elements location"},
    {"A_Const", "ival:Integer fval:Float boolval:Boolean sval:String bsval:BitString isnull location"},
    {"A_Expr", "kind name lexpr rexpr location"},
    {"A_Indices", "is_slice lidx uidx"},
    {"A_Indirection", "arg indirection"},
    {"A_Star", ""},
    {"Alias", "aliasname colnames"},
    {"BitString", "bsval"},
    {"BoolExpr", "boolop args location"},
    {"Boolean", "boolval"},
    {"BooleanTest", "arg booltesttype location"},
    {"CaseExpr", "arg args defresult location"},
    {"CaseWhen", "expr result location"},
    {"CoalesceExpr", "args location"},
    {"CollateClause", "arg collname location"},
    {"ColumnDef", "colname typeName:TypeName is_local location"},
    {"ColumnRef", "fields location"},
    {"CommonTableExpr", "ctename aliascolnames ctematerialized ctequery location"},
    {"Float", "fval"},
    {"FuncCall", "funcname args agg_order agg_filter over:WindowDef agg_within_group agg_star agg_distinct "
                 "func_variadic funcformat location"},
    {"GroupingFunc", "args location"},
    {"GroupingSet", "kind content location"},
    {"Integer", "ival"},
    {"JoinExpr", "jointype isNatural larg rarg usingClause join_using_alias:Alias quals alias:Alias"},
    {"List", "items"},
    {"MinMaxExpr", "op args location"},
    {"NamedArgExpr", "arg name argnumber location"},
    {"NullTest", "arg nulltesttype location"},
    {"ParamRef", "number location"},
    {"RangeFunction", "lateral ordinality is_rowsfrom functions alias:Alias coldeflist"},
    {"RangeSubselect", "lateral subquery alias:Alias"},
    {"RangeTableSample", "relation method args repeatable location"},
    {"RangeVar", "catalogname schemaname relname inh relpersistence alias:Alias location"},
    {"RawStmt", "stmt stmt_location stmt_len"},
    {"ResTarget", "name indirection val location"},
    {"RowExpr", "args row_format colnames location"},
    {"SQLValueFunction", "op typmod location"},
    {"SelectStmt",
     "distinctClause targetList fromClause whereClause groupClause groupDistinct havingClause "
     "windowClause valuesLists sortClause limitOffset limitCount limitOption withClause:WithClause "
     "op all larg:SelectStmt rarg:SelectStmt"},
    {"SortBy", "node sortby_dir sortby_nulls useOp location"},
    {"String", "sval"},
    {"SubLink", "subLinkType subLinkId testexpr operName subselect location"},
    {"Top", "version stmts:*RawStmt"},
    {"TypeCast", "arg typeName:TypeName location"},
    {"TypeName", "names typmods typemod arrayBounds location"},
    {"WindowDef", "name refname partitionClause orderClause frameOptions startOffset endOffset location"},
    {"WithClause", "ctes recursive location"},
};
constexpr std::string_view kAExprKinds[] = {
    "AEXPR_BETWEEN", "AEXPR_BETWEEN_SYM", "AEXPR_DISTINCT",        "AEXPR_ILIKE",        "AEXPR_IN",
    "AEXPR_LIKE",    "AEXPR_NOT_BETWEEN", "AEXPR_NOT_BETWEEN_SYM", "AEXPR_NOT_DISTINCT", "AEXPR_NULLIF",
    "AEXPR_OP",      "AEXPR_OP_ALL",      "AEXPR_OP_ANY",          "AEXPR_SIMILAR",
};
static_assert(std::is_sorted(std::begin(kAExprKinds), std::end(kAExprKinds)));

constexpr bool KindsSorted() {
    for (std::size_t i = 1; i < std::size(kKinds); ++i)
        if (!(kKinds[i - 1].kind < kKinds[i].kind))
            return false;
    return true;
}
static_assert(KindsSorted());

int KindIndex(std::string_view kind) {
    const auto* it =
        std::lower_bound(std::begin(kKinds), std::end(kKinds), kind,
                         [](const KindFields& k, std::string_view name) { return k.kind < name; });
    return it != std::end(kKinds) && it->kind == kind ? static_cast<int>(it - std::begin(kKinds)) : -1;
}

// A field of a kind: whether it is allowed, and the kind it holds in place (empty: a node, a list
// or a value); array true where it holds an array of that kind.
bool FieldOf(int kind, std::string_view field, std::string_view& inlineKind, bool& array) {
    std::string_view fields = kKinds[kind].fields;
    while (!fields.empty()) {
        const std::size_t space = fields.find(' ');
        const std::string_view spec = fields.substr(0, space);
        fields = space == std::string_view::npos ? std::string_view() : fields.substr(space + 1);
        const std::size_t colon = spec.find(':');
        if (spec.substr(0, colon) != field)
            continue;
        inlineKind = colon == std::string_view::npos ? std::string_view() : spec.substr(colon + 1);
        array = !inlineKind.empty() && inlineKind[0] == '*';
        if (array)
            inlineKind.remove_prefix(1);
        return true;
    }
    return false;
}

// What the user meets for a refused kind or field.
std::string SyntaxName(std::string_view kindOrField) {
    if (kindOrField == "intoClause" || kindOrField == "IntoClause")
        return "SELECT … INTO";
    if (kindOrField == "lockingClause" || kindOrField == "LockingClause")
        return "FOR UPDATE或FOR SHARE";
    if (kindOrField.substr(0, 3) == "Xml" || kindOrField == "RangeTableFunc")
        return "XML表达式";
    if (kindOrField == "search_clause" || kindOrField == "cycle_clause")
        return "WITH的SEARCH或CYCLE";
    return std::string(kindOrField);
}

// ---- The parse, on a thread with a stack of its own ----

struct Parse {
    const char* text = nullptr;
    std::string json, error;
    int errorPosition = 0; // 1-based character, 0 for none
};

void* RunParse(void* argument) {
    auto* parse = static_cast<Parse*>(argument);
    PgQueryParseResult result = pg_query_parse(parse->text);
    if (result.error) {
        parse->error = result.error->message ? result.error->message : "syntax error";
        parse->errorPosition = result.error->cursorpos;
    } else if (result.parse_tree) {
        parse->json = result.parse_tree;
    }
    pg_query_free_parse_result(result);
    // Each parse frees its own memory; the thread keeps only the parser's small state.
    return nullptr;
}

// One thread of the process parses, in turn, on a stack of PgParseStackBytes: the parser
// takes a key of thread-local storage for every thread it runs on (a thread for each parse ran
// out of keys after about a thousand).
struct ParseWorker {
    std::mutex turn;  // one parse at a time
    std::mutex state; // job
    std::condition_variable wake, finished;
    Parse* job = nullptr;
    pid_t process = 0; // the process whose thread this is (a forked child starts its own)
};

void* WorkerMain(void* argument) {
    auto& worker = *static_cast<ParseWorker*>(argument);
    std::unique_lock lock(worker.state);
    for (;;) {
        worker.wake.wait(lock, [&] { return worker.job != nullptr; });
        RunParse(worker.job);
        worker.job = nullptr;
        worker.finished.notify_all();
    }
    return nullptr;
}

bool ParseAside(Parse& parse) {
    // Never destroyed: its thread waits on it until the process ends.
    static std::atomic<ParseWorker*> current{nullptr};
    static std::mutex starting;
    ParseWorker* worker = current.load();
    if (!worker || worker->process != getpid()) {
        std::lock_guard once(starting);
        worker = current.load();
        if (!worker || worker->process != getpid()) {
            auto* fresh = new ParseWorker;
            fresh->process = getpid();
            pthread_attr_t attributes;
            pthread_t thread;
            const bool started = pthread_attr_init(&attributes) == 0 &&
                                 pthread_attr_setstacksize(&attributes, QVLimits::PgParseStackBytes) == 0 &&
                                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                                 pthread_create(&thread, &attributes, WorkerMain, fresh) == 0;
            pthread_attr_destroy(&attributes);
            if (!started) {
                delete fresh;
                return false;
            }
            current.store(fresh);
            worker = fresh;
        }
    }
    std::lock_guard turn(worker->turn);
    std::unique_lock lock(worker->state);
    worker->job = &parse;
    worker->wake.notify_one();
    worker->finished.wait(lock, [&] { return worker->job == nullptr; });
    return true;
}

// ---- The check ----

class Checker {
public:
    Checker(std::string_view sql, const std::vector<SqlLexer::Token>& tokens, bool standardStrings)
        : sql_(sql), tokens_(tokens), text_(SqlLexer::PgParsedText(sql, tokens, standardStrings, &shifts_)) {}

    std::string Run() {
        if (static_cast<std::int64_t>(sql_.size()) > QVLimits::PgSqlMaxBytes)
            return "数据源的SQL有" + std::to_string(sql_.size()) + "字节，超过了报表SQL的" +
                   std::to_string(QVLimits::PgSqlMaxBytes) + "字节上限";
        if (sql_.find('\0') != std::string_view::npos)
            return "数据源的SQL中有空字符（0x00），查询被拒绝";
        Parse parse;
        parse.text = text_.c_str();
        if (!ParseAside(parse))
            return "无法启动检查报表SQL的线程，查询被拒绝";
        if (!parse.error.empty()) {
            std::size_t byte = 0;
            for (int k = 1; k < parse.errorPosition && byte < text_.size(); ++k)
                for (++byte; byte < text_.size() && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80;)
                    ++byte;
            return (parse.errorPosition > 0 ? Where(byte) : std::string("数据源的SQL")) + "有错误：" +
                   parse.error;
        }
        json_ = std::move(parse.json);
        if (!ReadJson(json_, items_) || items_.empty() || items_[0].type != Item::Object)
            return "报表SQL的语法树无法读取，查询被拒绝";
        return Walk();
    }

private:
    // The byte of the user's text at a byte of the parsed text. Within what the parsed text put in
    // place of the user's ($n, an inserted E, NCHAR E), no further than where the user's resumes:
    // the E of E'...' is the literal's quote.
    std::size_t Original(std::size_t parsedByte) const {
        std::size_t byte = parsedByte;
        const auto after =
            std::upper_bound(shifts_.begin(), shifts_.end(), parsedByte,
                             [](std::size_t b, const SqlLexer::TextShift& s) { return b < s.parsed; });
        if (after != shifts_.begin()) {
            const SqlLexer::TextShift& s = *std::prev(after);
            byte = s.original + (parsedByte - s.parsed);
        }
        if (after != shifts_.end())
            byte = std::min(byte, after->original);
        return std::min(byte, sql_.size());
    }

    // "数据源的SQL在第L行第C个字符处" for a byte of the parsed text.
    std::string Where(std::size_t parsedByte) const {
        const std::size_t byte = Original(parsedByte);
        std::size_t line = 1, lineStart = 0;
        for (std::size_t k = 0; k < byte; ++k)
            if (sql_[k] == '\n') {
                ++line;
                lineStart = k + 1;
            }
        return "数据源的SQL在第" + std::to_string(line) + "行第" +
               std::to_string(SqlLexer::CharacterAt(sql_.substr(lineStart), byte - lineStart)) + "个字符处";
    }

    std::string_view Key(std::uint32_t i) const {
        return std::string_view(json_).substr(items_[i].key, items_[i].keyLength);
    }
    std::string_view Raw(std::uint32_t i) const {
        return std::string_view(json_).substr(items_[i].raw, items_[i].rawLength);
    }
    std::uint32_t Member(std::uint32_t object, std::string_view key) const {
        if (object == kNone || items_[object].type != Item::Object)
            return kNone;
        for (std::uint32_t c = items_[object].first; c != kNone; c = items_[c].next)
            if (Key(c) == key)
                return c;
        return kNone;
    }
    std::size_t Count(std::uint32_t array) const {
        std::size_t n = 0;
        if (array != kNone && items_[array].type == Item::Array)
            for (std::uint32_t c = items_[array].first; c != kNone; c = items_[c].next)
                ++n;
        return n;
    }
    // The first element of an array (each element's next is the one after it).
    std::uint32_t First(std::uint32_t array) const {
        return array != kNone && items_[array].type == Item::Array ? items_[array].first : kNone;
    }
    // The k-th element of an array: for the first few arguments alone (a walk from the first).
    std::uint32_t Element(std::uint32_t array, std::size_t k) const {
        if (array == kNone || items_[array].type != Item::Array)
            return kNone;
        std::uint32_t c = items_[array].first;
        for (; c != kNone && k > 0; --k)
            c = items_[c].next;
        return c;
    }
    // A node (a wrapper object {"Kind": {...}}): its kind and fields.
    std::string_view NodeKind(std::uint32_t wrapper) const {
        return wrapper != kNone && items_[wrapper].type == Item::Object && items_[wrapper].first != kNone
                   ? Key(items_[wrapper].first)
                   : std::string_view();
    }
    std::uint32_t NodeFields(std::uint32_t wrapper) const {
        return NodeKind(wrapper).empty() ? kNone : items_[wrapper].first;
    }
    // The texts of a list of String nodes ("*" for anything else).
    std::vector<std::string> Names(std::uint32_t array) const {
        std::vector<std::string> names;
        if (array == kNone || items_[array].type != Item::Array)
            return names;
        for (std::uint32_t c = items_[array].first; c != kNone; c = items_[c].next) {
            const std::uint32_t s = Member(NodeFields(c), "sval");
            names.push_back(NodeKind(c) == "String" && s != kNone ? Decode(Raw(s)) : std::string("*"));
        }
        return names;
    }
    // The nearest place the tree gives for an item: its own location or an enclosing one's.
    std::size_t Location(std::uint32_t i) const {
        for (; i != kNone; i = items_[i].parent) {
            const std::uint32_t at = Member(i, "location");
            if (at != kNone) {
                const long value = std::strtol(std::string(Raw(at)).c_str(), nullptr, 10);
                if (value >= 0)
                    return static_cast<std::size_t>(value);
            }
        }
        return 0;
    }
    std::string Refused(std::uint32_t i, const std::string& why) const { return Where(Location(i)) + why; }

    // The name a qualified list names where its qualifier is pg_catalog or absent; false otherwise.
    static bool CatalogName(const std::vector<std::string>& names, std::string& name) {
        if (names.empty() || names.size() > 2 || (names.size() == 2 && names[0] != "pg_catalog"))
            return false;
        name = names.back();
        return true;
    }

    // ---- Literals ----

    // The A_Const fields of a node, through casts of it (a typed literal); kNone when not a literal.
    std::uint32_t Constant(std::uint32_t node) const {
        for (int casts = 0; casts < 4 && NodeKind(node) == "TypeCast"; ++casts)
            node = Member(NodeFields(node), "arg");
        return NodeKind(node) == "A_Const" ? NodeFields(node) : kNone;
    }
    bool ShortLiteral(std::uint32_t node) const {
        const std::uint32_t c = Constant(node);
        if (c == kNone)
            return false;
        const std::uint32_t s = Member(Member(c, "sval"), "sval");
        return s == kNone ||
               static_cast<std::int64_t>(Decode(Raw(s)).size()) <= QVLimits::PgPatternLiteralBytes;
    }
    // The A_Const fields of a literal with an optional unary minus before it (negative set), or
    // kNone.
    std::uint32_t SignedConstant(std::uint32_t node, bool& negative) const {
        negative = false;
        if (NodeKind(node) == "A_Expr" && Member(NodeFields(node), "lexpr") == kNone &&
            Names(Member(NodeFields(node), "name")) == std::vector<std::string>{"-"}) {
            negative = true;
            node = Member(NodeFields(node), "rexpr");
        }
        return NodeKind(node) == "A_Const" ? NodeFields(node) : kNone;
    }
    // An integer literal (unary minus allowed); false when the node is not one.
    bool Integer(std::uint32_t node, std::int64_t& value) const {
        bool negative = false;
        const std::uint32_t c = SignedConstant(node, negative);
        if (c == kNone)
            return false;
        const std::uint32_t ival = Member(c, "ival");
        if (ival == kNone)
            return false;
        value = IntegerOf(c, ival);
        if (negative)
            value = -value;
        return true;
    }
    // The value of an integer constant's ival. The parser's JSON writes a negative one as it
    // writes 0 (no value at all; the grammar folds the minus into the constant, placed at the
    // minus sign), so that one is read from the text at its place: the sign, blanks and
    // comments, the digits.
    std::int64_t IntegerOf(std::uint32_t constant, std::uint32_t ival) const {
        if (const std::uint32_t digits = Member(ival, "ival"); digits != kNone)
            return std::strtoll(std::string(Raw(digits)).c_str(), nullptr, 10);
        std::size_t k = Location(constant);
        if (k >= text_.size() || text_[k] != '-')
            return 0;
        ++k;
        for (int depth = 0; k < text_.size();) {
            if (depth == 0 && std::isdigit(static_cast<unsigned char>(text_[k])))
                break;
            if (text_.compare(k, 2, "/*") == 0) {
                ++depth;
                k += 2;
            } else if (depth > 0 && text_.compare(k, 2, "*/") == 0) {
                --depth;
                k += 2;
            } else if (depth == 0 && text_.compare(k, 2, "--") == 0) {
                while (k < text_.size() && text_[k] != '\n' && text_[k] != '\r')
                    ++k;
            } else {
                ++k;
            }
        }
        std::int64_t value = 0;
        for (; k < text_.size() && std::isdigit(static_cast<unsigned char>(text_[k])); ++k)
            value = std::min<std::int64_t>(value * 10 + (text_[k] - '0'), std::int64_t{1} << 40);
        return -value;
    }

    // ---- Nodes ----

    std::string CheckFunction(std::uint32_t fields) const {
        const std::vector<std::string> names = Names(Member(fields, "funcname"));
        std::string name;
        if (!CatalogName(names, name)) {
            std::string schema;
            for (std::size_t k = 0; k + 1 < names.size(); ++k)
                schema += (k ? "." : "") + names[k];
            return Refused(fields, "调用了函数" + (names.empty() ? std::string() : names.back()) + "（模式" +
                                       schema + "）" + kSchemaCall);
        }
        if (!Listed(SqlReading::kPgAllowedFunctions, name))
            return Refused(fields, "调用了函数" + name + kNotAllowedFunction);
        const std::uint32_t args = Member(fields, "args");
        const std::size_t count = Count(args);
        auto positional = [&] {
            if (Member(fields, "func_variadic") != kNone)
                return false;
            for (std::uint32_t arg = First(args); arg != kNone; arg = items_[arg].next)
                if (NodeKind(arg) == "NamedArgExpr")
                    return false;
            return true;
        };
        std::int64_t formatWidth = 0;
        for (const SqlReading::PgArgumentRule& rule : SqlReading::kPgArgumentRules) {
            if (rule.function != name || static_cast<std::size_t>(rule.argument) >= count)
                continue;
            const std::uint32_t arg = Element(args, static_cast<std::size_t>(rule.argument));
            const std::string which =
                "调用了函数" + name + "，其第" + std::to_string(rule.argument + 1) + "个参数";
            std::int64_t value = 0;
            switch (rule.shape) {
            case SqlReading::PgArgumentShape::ShortLiteral:
                if (!positional() || !ShortLiteral(arg))
                    return Refused(
                        fields, which + "不是不超过" + std::to_string(QVLimits::PgPatternLiteralBytes) +
                                    "字节的字符串常量：此函数的开销随两个参数的长度之积增长，且不能被取消；"
                                    "请把这个参数写成这样的常量（如replace(s, 'a', 'b')）" +
                                    kRefusedTail);
                break;
            case SqlReading::PgArgumentShape::Count:
                if (!positional() || !Integer(arg, value) || value > QVLimits::PgCountLiteralMax)
                    return Refused(fields,
                                   which + "不是不超过" + std::to_string(QVLimits::PgCountLiteralMax) +
                                       "的整数常量：结果随它增长；请把它写成这样的常量（如repeat('-', 20)）" +
                                       kRefusedTail);
                break;
            case SqlReading::PgArgumentShape::Format:
                if (std::string why = CheckFormat(fields, args, count, positional(), formatWidth);
                    !why.empty())
                    return why;
                break;
            case SqlReading::PgArgumentShape::Literal:
                if (!positional() || Constant(arg) == kNone)
                    return Refused(fields, which +
                                               "（时区）不是常量：数据库会为每个不同的时区名保留内存；"
                                               "请把时区写成常量（如AT TIME ZONE 'Asia/Shanghai'）" +
                                               kRefusedTail);
                break;
            }
        }
        if (name == "generate_series")
            return CheckSeries(fields, args, count);
        // What the call makes of its first argument, or the length it makes, against the calls
        // around it that repeat what it makes.
        std::int64_t size = formatWidth, factor = 1;
        if (name == "repeat" || name == "lpad" || name == "rpad") {
            std::int64_t value = 0;
            if (count >= 2 && Integer(Element(args, 1), value))
                size = std::max<std::int64_t>(value, 1);
            if (name == "repeat")
                factor = size;
        } else if (name == "replace" && count == 3) {
            // Each match of the needle becomes the replacement.
            const std::int64_t needle = LiteralBytes(Element(args, 1)),
                               replacement = LiteralBytes(Element(args, 2));
            factor = needle > 0 ? std::max<std::int64_t>(1, (replacement + needle - 1) / needle) : 1;
            size = factor;
        } else if (name == "regexp_replace" && count >= 3) {
            // A match may be empty, before every character, and the replacement may repeat it.
            factor = size = std::max<std::int64_t>(LiteralBytes(Element(args, 2)), 0) + 1;
        } else if (name == "quote_literal" || name == "quote_nullable" || name == "quote_ident") {
            factor = size = 2; // each quote or backslash doubled
        } else if (name == "encode") {
            factor = size = 4; // a byte as \ooo at the most
        }
        const std::int64_t product = Times(growth_[fields], size);
        if (product > QVLimits::PgCountLiteralMax)
            return Refused(fields,
                           "调用了函数" + name +
                               "，它在repeat、replace或regexp_replace的第1个参数中：其结果被外层的调用重复，"
                               "各层的次数（或长度）之积" +
                               std::to_string(product) + "超过了" +
                               std::to_string(QVLimits::PgCountLiteralMax) + kRefusedTail);
        factor_[fields] = factor;
        return {};
    }

    static std::int64_t Times(std::int64_t a, std::int64_t b) {
        constexpr std::int64_t kMost = std::int64_t{1} << 40;
        return a == 0 || b == 0 ? 0 : a > kMost / b ? kMost : a * b;
    }

    // The bytes of a literal as the server reads it (a string's decoded, a number's digits); -1
    // for anything else.
    std::int64_t LiteralBytes(std::uint32_t node) const {
        const std::uint32_t c = Constant(node);
        if (c == kNone)
            return -1;
        if (const std::uint32_t ival = Member(c, "ival"); ival != kNone)
            return static_cast<std::int64_t>(std::to_string(IntegerOf(c, ival)).size());
        for (const char* field : {"sval", "fval", "bsval"})
            if (const std::uint32_t value = Member(Member(c, field), field); value != kNone)
                return static_cast<std::int64_t>(Decode(Raw(value)).size());
        return 0;
    }

    // format(): its format a literal, each width it writes, or takes from an argument
    // ("*", "*n$", an integer literal there), at most PgCountLiteralMax; the widest in width.
    std::string CheckFormat(std::uint32_t fields, std::uint32_t args, std::size_t count, bool positional,
                            std::int64_t& width) const {
        const std::string max = std::to_string(QVLimits::PgCountLiteralMax);
        const std::uint32_t c = Constant(Element(args, 0));
        const std::uint32_t text = Member(Member(c, "sval"), "sval");
        if (count == 0 || c == kNone)
            return Refused(fields,
                           "调用了函数format，其第1个参数（格式）不是字符串常量：格式中的宽度决定结果的长度；"
                           "请把格式写成常量（如format('%s-%s', a, b)）" +
                               std::string(kRefusedTail));
        // A literal of another kind (a number) is its text, which holds no "%".
        const std::string format = text == kNone ? std::string() : Decode(Raw(text));
        auto digits = [&](std::size_t& k, std::int64_t& n) {
            if (k >= format.size() || !std::isdigit(static_cast<unsigned char>(format[k])))
                return false;
            n = 0;
            for (; k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])); ++k)
                n = std::min<std::int64_t>(n * 10 + (format[k] - '0'), std::int64_t{1} << 40);
            return true;
        };
        std::size_t next = 1; // the argument an unnumbered place takes, as the server counts them
        for (std::size_t k = 0; k < format.size(); ++k) {
            if (format[k] != '%')
                continue;
            if (++k < format.size() && format[k] == '%')
                continue;
            // [position$][-...][width | *[position$]] then the conversion, as the server reads it.
            std::int64_t n = 0, written = 0, position = -1, starPosition = 0;
            bool star = false, widthFirst = false;
            if (digits(k, n)) {
                if (k < format.size() && format[k] == '$') {
                    position = n;
                    ++k;
                } else {
                    written = n; // a width alone: the conversion follows
                    widthFirst = true;
                }
            }
            if (!widthFirst) {
                while (k < format.size() && format[k] == '-')
                    ++k;
                if (k < format.size() && format[k] == '*') {
                    star = true;
                    ++k;
                    if (digits(k, n) && k < format.size() && format[k] == '$') {
                        starPosition = n;
                        ++k;
                    }
                } else if (digits(k, n)) {
                    written = n;
                }
            }
            std::int64_t value = written;
            if (star) {
                const std::size_t at = starPosition > 0 ? static_cast<std::size_t>(starPosition) : next;
                next = at + 1;
                if (!positional || !Integer(Element(args, at), value))
                    return Refused(fields,
                                   "调用了函数format，其格式的宽度“*”取自的参数不是整数常量：结果随宽度增长；"
                                   "请把宽度写成不超过" +
                                       max + "的常量" + kRefusedTail);
                value = value < 0 ? -value : value;
            }
            if (value > QVLimits::PgCountLiteralMax)
                return Refused(fields, "调用了函数format，其格式的宽度" + std::to_string(value) + "超过了" +
                                           max + "：结果随宽度增长" + kRefusedTail);
            width = std::max(width, value);
            next = (position > 0 ? static_cast<std::size_t>(position) : next) + 1;
        }
        return {};
    }

    // A number literal (unary minus allowed) as sign, digits and exponent: its value is
    // mantissa * 10^exponent, the mantissa in [1, 10) from its first digits, or zero; false when
    // the node is not one. Exact in the exponent (1e-400 is not 0), as the server's numeric reads it.
    struct Decimal {
        bool negative = false, zero = true;
        long double mantissa = 0;
        std::int64_t exponent = 0;
        bool integer = false; // an integer constant (32 bits), exactly whole
        std::int64_t whole = 0;
    };
    bool Number(std::uint32_t node, Decimal& value) const {
        bool negative = false;
        const std::uint32_t c = SignedConstant(node, negative);
        if (c == kNone)
            return false;
        std::string text;
        std::int64_t whole = 0;
        const std::uint32_t ival = Member(c, "ival");
        if (ival != kNone) {
            whole = IntegerOf(c, ival);
            text = std::to_string(whole);
        } else if (const std::uint32_t fval = Member(Member(c, "fval"), "fval"); fval != kNone) {
            text = Raw(fval);
        } else {
            return false;
        }
        const bool minus = negative; // a unary minus before the constant
        if (!text.empty() && text[0] == '-') {
            negative = !negative;
            text.erase(0, 1);
        }
        value = {};
        value.negative = negative;
        value.integer = ival != kNone;
        value.whole = minus ? -whole : whole;
        // The digits without the point, the places before it, and the exponent after an e.
        constexpr std::int64_t kFar = std::int64_t{1} << 50;
        std::string digits;
        std::int64_t before = -1, exponent = 0;
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char d = text[k];
            if (d >= '0' && d <= '9') {
                digits.push_back(d);
            } else if (d == '.') {
                before = static_cast<std::int64_t>(digits.size());
            } else if (d == 'e' || d == 'E') {
                std::size_t m = k + 1;
                const bool minus = m < text.size() && text[m] == '-';
                if (m < text.size() && (text[m] == '-' || text[m] == '+'))
                    ++m;
                for (; m < text.size() && text[m] >= '0' && text[m] <= '9'; ++m)
                    exponent = std::min(exponent * 10 + (text[m] - '0'), kFar);
                if (minus)
                    exponent = -exponent;
                break;
            }
        }
        if (before < 0)
            before = static_cast<std::int64_t>(digits.size());
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos)
            return true; // zero
        // 0.ddd * 10^before: the leading digit at 10^(before - first - 1).
        value.zero = false;
        value.exponent = before - static_cast<std::int64_t>(first) - 1 + exponent;
        for (std::size_t k = first; k < digits.size() && k < first + 30; ++k)
            value.mantissa += static_cast<long double>(digits[k] - '0') *
                              std::pow(10.0L, -static_cast<long double>(k - first));
        return true;
    }
    // The type a cast or typed literal names, empty for anything else.
    std::string CastType(std::uint32_t node) const {
        std::string name;
        if (NodeKind(node) != "TypeCast" ||
            !CatalogName(Names(Member(Member(NodeFields(node), "typeName"), "names")), name))
            return {};
        return name;
    }

    // generate_series takes literals: over numbers at most PgSeriesRowsMax rows; over dates and
    // timestamps (the first a typed literal), as the statement's time allows, since it checks for
    // interrupts between rows.
    std::string CheckSeries(std::uint32_t fields, std::uint32_t args, std::size_t count) const {
        Decimal bounds[3];
        bounds[2].zero = false;
        bounds[2].mantissa = 1;
        bounds[2].integer = true;
        bounds[2].whole = 1;
        bool numbers = count == 2 || count == 3;
        for (std::size_t k = 0; numbers && k < count; ++k)
            numbers = Number(Element(args, k), bounds[k]);
        if (numbers) {
            if (SeriesWithinRows(bounds[0], bounds[1], bounds[2]))
                return {};
        } else if (count == 3) {
            const std::string type = CastType(Element(args, 0));
            bool literals = type == "date" || type == "timestamp" || type == "timestamptz";
            for (std::size_t k = 0; literals && k < count; ++k)
                literals = Constant(Element(args, k)) != kNone;
            if (literals)
                return {};
        }
        return Refused(fields,
                       "调用了函数generate_series，其参数不全是常量，或按常量算出的行数超过了" +
                           std::to_string(QVLimits::PgSeriesRowsMax) +
                           "：请用常量给出起止和步长（如generate_series(1, 100)或generate_series(DATE "
                           "'2024-01-01', '2024-12-31', '1 day')）" +
                           kRefusedTail);
    }

    // Whether a series from start to stop by step has at most PgSeriesRowsMax rows, read so that
    // no rounding lets one more through: the step by its exponent exactly (a step of 1e-400 is
    // not 0), the span stop - start in long double with its rounding counted against it, bounds
    // beyond long double refused. A step of 0 the server refuses itself.
    static bool SeriesWithinRows(const Decimal& start, const Decimal& stop, const Decimal& step) {
        if (step.zero)
            return true;
        if (start.integer && stop.integer && step.integer) {
            const std::int64_t span = stop.whole - start.whole; // each within 32 bits
            return span / step.whole < QVLimits::PgSeriesRowsMax;
        }
        constexpr std::int64_t kRange = 4900; // long double's decimal exponents, with room
        auto value = [](const Decimal& d) {
            return d.zero ? 0.0L
                          : (d.negative ? -1 : 1) * d.mantissa *
                                std::pow(10.0L, static_cast<long double>(d.exponent));
        };
        for (const Decimal* d : {&start, &stop})
            if (!d->zero && (d->exponent > kRange || d->exponent < -kRange))
                return false;
        const long double a = value(start), b = value(stop);
        const long double span = step.negative ? a - b : b - a;
        const long double rounding = (std::fabs(a) + std::fabs(b)) * std::ldexp(1.0L, -56);
        if (span < -rounding)
            return true; // no row
        const long double most = std::fabs(span) + rounding;
        if (most == 0)
            return true;
        const long double rowsAfterFirst =
            std::log10(most) - std::log10(step.mantissa) - static_cast<long double>(step.exponent);
        return rowsAfterFirst <= std::log10(static_cast<long double>(QVLimits::PgSeriesRowsMax - 1));
    }

    std::string CheckOperator(std::uint32_t fields, const std::vector<std::string>& names) const {
        std::string op;
        if (!CatalogName(names, op))
            return Refused(fields,
                           "用到了运算符" + (names.empty() ? std::string() : names.back()) + kOperatorSchema);
        if (!Listed(SqlReading::kPgAllowedOperators, op))
            return Refused(fields, "用到了运算符" + op + kNotAllowedOperator);
        return {};
    }

    std::string CheckExpression(std::uint32_t fields) const {
        const std::uint32_t kindItem = Member(fields, "kind");
        const std::string kind = kindItem == kNone ? std::string() : Decode(Raw(kindItem));
        if (!Listed(kAExprKinds, kind))
            return Refused(fields, "用到了" + kind + kNotAllowedSyntax);
        if (kind.find("BETWEEN") != std::string::npos)
            return {}; // its name is the keyword; its comparisons are <= and >=
        const std::vector<std::string> names = Names(Member(fields, "name"));
        if (std::string why = CheckOperator(fields, names); !why.empty())
            return why;
        if (!Listed(SqlReading::kPgPatternOperators, names.back()))
            return {};
        // LIKE and ILIKE: a short literal pattern, or an array of them for ANY and ALL.
        std::uint32_t pattern = Member(fields, "rexpr");
        bool short_ = true;
        if (kind == "AEXPR_OP_ANY" || kind == "AEXPR_OP_ALL") {
            const std::uint32_t elements = Member(NodeFields(pattern), "elements");
            short_ = NodeKind(pattern) == "A_ArrayExpr";
            for (std::uint32_t e = First(elements); short_ && e != kNone; e = items_[e].next)
                short_ = ShortLiteral(e);
        } else {
            std::string escape;
            if (NodeKind(pattern) == "FuncCall" &&
                CatalogName(Names(Member(NodeFields(pattern), "funcname")), escape) &&
                escape == "like_escape")
                pattern = Element(Member(NodeFields(pattern), "args"), 0);
            short_ = ShortLiteral(pattern);
        }
        if (!short_)
            return Refused(fields, "的LIKE或ILIKE的模式不是不超过" +
                                       std::to_string(QVLimits::PgPatternLiteralBytes) +
                                       "字节的字符串常量：其开销随文本与模式的长度之积增长，且不能被取消；"
                                       "请把模式写成这样的常量（如LIKE 'ab%'）" +
                                       kRefusedTail);
        return {};
    }

    std::string CheckType(std::uint32_t fields) const {
        const std::vector<std::string> names = Names(Member(fields, "names"));
        std::string name;
        if (!CatalogName(names, name) || !Listed(SqlReading::kPgAllowedTypes, name))
            return Refused(fields,
                           "用到了类型" + (names.empty() ? std::string() : names.back()) + kNotAllowedType);
        std::int64_t length = 0;
        if (name == "bpchar" && Count(Member(fields, "typmods")) > 0 &&
            (!Integer(Element(Member(fields, "typmods"), 0), length) || length > QVLimits::PgCountLiteralMax))
            return Refused(fields, "的char(n)长于" + std::to_string(QVLimits::PgCountLiteralMax) +
                                       "个字符：每个值都会补足到这个长度" + kRefusedTail);
        return {};
    }

    // A name after a value's "." (t.f, t.c.f, (x).f): the server calls f with the value when the
    // value has no field f. After a table's name (rowOfTable) that value is a whole row, which may
    // have a column f: the server resolves it, and a function it resolves to is judged there
    // (PgResolved.h); after anything else it may be a value of any type, so the name must be a
    // listed function.
    std::string CheckAttribute(std::uint32_t at, std::uint32_t nameNode, bool rowOfTable) const {
        if (NodeKind(nameNode) != "String")
            return {};
        const std::string name = Decode(Raw(Member(NodeFields(nameNode), "sval")));
        // A function whose first argument's shape is asked takes it in a call only.
        const bool shaped =
            name == "generate_series" ||
            std::any_of(
                std::begin(SqlReading::kPgArgumentRules), std::end(SqlReading::kPgArgumentRules),
                [&](const SqlReading::PgArgumentRule& r) { return r.function == name && r.argument == 0; });
        const bool refused = !rowOfTable && !Listed(SqlReading::kPgAllowedFunctions, name);
        if (refused || shaped)
            return Refused(at, "调用了函数" + name + "（x." + name + "的写法）" +
                                   (refused ? kRowFunction
                                            : "：此函数只能写成" + name + "(…)，以便检查其参数" +
                                                  std::string(kRefusedTail)));
        return {};
    }

    // What a node of a listed kind holds beyond its fields' names.
    std::string CheckNode(std::string_view kind, std::uint32_t fields) const {
        if (kind == "FuncCall")
            return CheckFunction(fields);
        if (kind == "A_Expr")
            return CheckExpression(fields);
        if (kind == "TypeName")
            return CheckType(fields);
        if (kind == "SubLink" && Member(fields, "operName") != kNone) {
            const std::vector<std::string> names = Names(Member(fields, "operName"));
            if (std::string why = CheckOperator(fields, names); !why.empty())
                return why;
            if (Listed(SqlReading::kPgPatternOperators, names.back()))
                return Refused(fields, "的LIKE或ILIKE的模式来自子查询：模式只能是字符串常量" +
                                           std::string(kRefusedTail));
        }
        if (kind == "SortBy" && Member(fields, "useOp") != kNone)
            return CheckOperator(fields, Names(Member(fields, "useOp")));
        if (kind == "ColumnRef") {
            const std::uint32_t list = Member(fields, "fields");
            std::size_t k = 0;
            for (std::uint32_t field = First(list); field != kNone; field = items_[field].next, ++k)
                if (std::string why = k == 0 ? std::string() : CheckAttribute(fields, field, k == 1);
                    !why.empty())
                    return why;
        }
        if (kind == "A_Indirection") {
            const std::uint32_t list = Member(fields, "indirection");
            for (std::uint32_t name = First(list); name != kNone; name = items_[name].next)
                if (std::string why = CheckAttribute(fields, name, false); !why.empty())
                    return why;
        }
        if (kind == "RangeTableSample") {
            std::string method;
            if (!CatalogName(Names(Member(fields, "method")), method) ||
                (method != "system" && method != "bernoulli"))
                return Refused(fields, "的TABLESAMPLE只能用SYSTEM或BERNOULLI" + std::string(kRefusedTail));
        }
        if (kind == "RawStmt" && NodeKind(Member(fields, "stmt")) != "SelectStmt")
            return kNotSelect;
        if (kind == "Top") {
            const std::size_t statements = Count(Member(fields, "stmts"));
            if (statements == 0)
                return kEmpty;
            if (statements > 1)
                return kSeveral;
        }
        return {};
    }

    // Every item once, in document order: each object's kind follows from its parent's.
    std::string Walk() const {
        constexpr int kScalar = -1, kWrapper = -2, kNodeArray = -3;
        std::vector<int> kindOf(items_.size(), kScalar);
        std::vector<int> elementKind(items_.size(), kScalar); // for arrays of structs in place
        growth_.assign(items_.size(), 1);
        factor_.assign(items_.size(), 1);
        kindOf[0] = KindIndex("Top");
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            if (item.parent != kNone) {
                const int parent = kindOf[item.parent];
                if (parent == kWrapper) {
                    // {"Kind": {...}}: a node of that kind.
                    const std::string_view kind = Key(i);
                    const int index = KindIndex(kind);
                    if (index < 0 || item.type != Item::Object)
                        return Refused(i, "用到了" + SyntaxName(kind) + kNotAllowedSyntax);
                    kindOf[i] = index;
                } else if (parent == kNodeArray) {
                    // A list's element: a node, or {} for none.
                    if (item.type != Item::Object)
                        return Refused(i, std::string("用到了未知的语法") + kNotAllowedSyntax);
                    kindOf[i] = elementKind[item.parent] >= 0 ? elementKind[item.parent] : kWrapper;
                } else if (parent >= 0) {
                    std::string_view inlineKind;
                    bool array = false;
                    if (!FieldOf(parent, Key(i), inlineKind, array))
                        return Refused(item.parent, "用到了" + SyntaxName(Key(i)) + kNotAllowedSyntax);
                    if (item.type == Item::Array) {
                        kindOf[i] = kNodeArray;
                        if (array)
                            elementKind[i] = KindIndex(inlineKind);
                    } else if (item.type == Item::Object) {
                        kindOf[i] = inlineKind.empty() ? kWrapper : KindIndex(inlineKind);
                    }
                }
            }
            // What repeats this item's value: the product of the calls around it whose first
            // argument holds it (repeat, replace, regexp_replace).
            if (item.parent != kNone) {
                growth_[i] = growth_[item.parent];
                const Item& list = items_[item.parent];
                if (list.type == Item::Array && list.first == i && Key(item.parent) == "args" &&
                    list.parent != kNone && kindOf[list.parent] == KindIndex("FuncCall"))
                    growth_[i] = Times(growth_[i], factor_[list.parent]);
            }
            if (kindOf[i] >= 0)
                if (std::string why = CheckNode(kKinds[kindOf[i]].kind, i); !why.empty())
                    return why;
        }
        return {};
    }

public:
    // The text the server analyses in place of the user's (PgTree::Check): the tokens of the text
    // as the server receives it, but each string literal the user wrote a NULL of unknown type
    // (a typed literal whose type is not named in pg_catalog a CAST of NULL to that type), each
    // parameter a NULL of unknown type; empty, or why it cannot be made.
    std::string Analysis(std::string& out) const {
        out.clear();
        // What goes before a token, and what replaces it (with its UESCAPE clause), by token.
        std::vector<const char*> before(tokens_.size(), nullptr);
        std::vector<std::string> instead(tokens_.size());
        std::vector<bool> replaced(tokens_.size(), false);
        auto tokenAt = [&](std::size_t byte) -> std::size_t {
            const auto it =
                std::lower_bound(tokens_.begin(), tokens_.end(), byte,
                                 [](const SqlLexer::Token& t, std::size_t b) { return t.begin < b; });
            return it != tokens_.end() && it->begin == byte ? static_cast<std::size_t>(it - tokens_.begin())
                                                            : tokens_.size();
        };
        const std::string kLost = "报表SQL交给数据库分析时无法对应到原文，查询被拒绝";
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            if (items_[i].type != Item::Object || items_[i].parent == kNone)
                continue;
            const std::string_view key = Key(i);
            if (key == "A_Const") {
                if (Member(i, "sval") == kNone)
                    continue;
                const long at = LocationOf(i);
                const std::size_t k =
                    at < 0 ? tokens_.size() : tokenAt(Original(static_cast<std::size_t>(at)));
                // A constant the grammar made of a word (EXTRACT's field) is no literal of the user's.
                if (k == tokens_.size() || tokens_[k].kind != SqlLexer::Token::String)
                    continue;
                replaced[k] = true;
                instead[k] = "NULL";
                const std::uint32_t wrapper = items_[i].parent;
                const std::uint32_t cast = Key(wrapper) == "arg" ? items_[wrapper].parent : kNone;
                if (cast == kNone || Key(cast) != "TypeCast")
                    continue;
                const std::uint32_t type = Member(cast, "typeName");
                const std::vector<std::string> names = Names(Member(type, "names"));
                const long typeAt = LocationOf(type);
                if (names.size() == 2 && names[0] == "pg_catalog") {
                    // Its input is pg_catalog's (INTERVAL '1' DAY, TIMESTAMP '...'): kept as written.
                    replaced[k] = false;
                } else if (typeAt >= 0 && typeAt < at) {
                    // type 'text': a CAST of NULL to the type as written.
                    const std::size_t t = tokenAt(Original(static_cast<std::size_t>(typeAt)));
                    if (t == tokens_.size())
                        return kLost;
                    before[t] = "CAST(NULL AS ";
                    instead[k] = ")";
                }
            } else if (key == "ParamRef") {
                const long at = LocationOf(i);
                const std::size_t k =
                    at < 0 ? tokens_.size() : tokenAt(Original(static_cast<std::size_t>(at)));
                if (k == tokens_.size())
                    return kLost;
                replaced[k] = true;
                instead[k] = "NULL";
            }
        }
        std::size_t end = tokens_.size();
        while (end > 0 && tokens_[end - 1].kind == SqlLexer::Token::Semicolon)
            --end;
        // A word put in place of a literal stays a word of its own beside a name ('a'AS x).
        auto wordPart = [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return std::isalnum(u) || u == '_' || u == '$' || u >= 0x80;
        };
        auto put = [&](std::string_view words) {
            if (!out.empty() && wordPart(out.back()) && wordPart(words.front()))
                out += ' ';
            out += words;
        };
        std::size_t copied = 0;
        int depth = 0;
        for (std::size_t k = 0; k < end; ++k) {
            const SqlLexer::Token& t = tokens_[k];
            if (t.kind == SqlLexer::Token::Open)
                ++depth;
            else if ((t.kind == SqlLexer::Token::Close && --depth < 0) ||
                     t.kind == SqlLexer::Token::Semicolon)
                return kLost;
            if (before[k]) {
                out.append(sql_.substr(copied, t.begin - copied));
                put(before[k]);
                copied = t.begin;
            }
            if (!replaced[k])
                continue;
            out.append(sql_.substr(copied, t.begin - copied));
            put(instead[k]);
            copied = t.end;
            // U&'...' UESCAPE '!': the clause goes with its literal.
            if (k + 2 < end && tokens_[k + 1].kind == SqlLexer::Token::Word &&
                tokens_[k + 1].word == "UESCAPE" && tokens_[k + 2].kind == SqlLexer::Token::String) {
                copied = tokens_[k + 2].end;
                k += 2;
            }
            if (copied < sql_.size() && wordPart(out.back()) && wordPart(sql_[copied]))
                out += ' ';
        }
        if (end == 0 || depth != 0)
            return kLost;
        out.append(sql_.substr(copied, tokens_[end - 1].end - copied));
        return {};
    }

private:
    // The location an object of the tree gives itself, -1 where it has none.
    long LocationOf(std::uint32_t fields) const {
        const std::uint32_t at = Member(fields, "location");
        return at == kNone ? -1 : std::strtol(std::string(Raw(at)).c_str(), nullptr, 10);
    }

    std::string_view sql_;
    const std::vector<SqlLexer::Token>& tokens_;
    std::vector<SqlLexer::TextShift> shifts_;
    std::string text_; // what the parser reads (SqlLexer::PgParsedText)
    std::string json_;
    std::vector<Item> items_;
    // For each item of the walk: the product of the repeating calls around it, and for a call's
    // fields how many times it repeats its first argument (PgCountLiteralMax bounds the product).
    mutable std::vector<std::int64_t> growth_, factor_;
};

} // namespace

std::string Check(std::string_view sql, const std::vector<SqlLexer::Token>& tokens, bool standardStrings,
                  std::string* analysis) {
    Checker checker(sql, tokens, standardStrings);
    std::string why = checker.Run();
    if (why.empty() && analysis)
        why = checker.Analysis(*analysis);
    return why;
}

} // namespace PgTree
