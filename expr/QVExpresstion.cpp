#include "expr/QVExpresstion.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVFunctions.h"
#include "expr/QVParaManager.h"
#include "expr/QVPartManager.h"
#include "expr/QVResManager.h"
#include "expr/QVVariManager.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"
#include "model/QVRecordSet.h"
#include "platform/LegacyText.h"
#include "platform/TextRoom.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

// Deeper nesting than this is refused before parsing, so that the recursive walk cannot
// exhaust the stack.
constexpr int kMaxNesting = 256;

// Evaluations and checks in progress (an aggregate evaluates its argument inside another one).
int g_nActive = 0;
// Counts the top-level checks and evaluations; never 0 while one runs.
unsigned g_nSerial = 0;

// Levels of the walk in progress, nested walks included; the stack stays far from its end.
int g_nDepth = 0;
constexpr int kMaxDepth = 600;

// Counts a level of the walk where the grammar table says so.
class DepthGuard {
public:
    explicit DepthGuard(bool counted) : FCounted(counted) { g_nDepth += counted; }
    ~DepthGuard() { g_nDepth -= FCounted; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool TooDeep() const { return FCounted && g_nDepth > kMaxDepth; }

private:
    bool FCounted;
};

// A nested check or evaluation must not lose what the outer one recorded: the outer messages
// are put aside and come back in front of the inner ones.
class MessageScope {
public:
    MessageScope() : FNested(g_nActive > 0) {
        ++g_nActive;
        if (FNested) {
            FErrors.swap(TQVCompileExp::GetErrors());
            FWarnings.swap(TQVCompileExp::GetWarnings());
        } else {
            TQVCompileExp::ClearMessages();
            if (++g_nSerial == 0)
                g_nSerial = 1;
        }
    }
    ~MessageScope() {
        --g_nActive;
        if (!FNested)
            return;
        TStrings& errors = TQVCompileExp::GetErrors();
        TStrings& warnings = TQVCompileExp::GetWarnings();
        FErrors.insert(FErrors.end(), std::make_move_iterator(errors.begin()),
                       std::make_move_iterator(errors.end()));
        for (std::string& w : warnings)
            if (std::find(FWarnings.begin(), FWarnings.end(), w) == FWarnings.end())
                FWarnings.push_back(std::move(w));
        errors.swap(FErrors);
        warnings.swap(FWarnings);
    }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

private:
    bool FNested;
    TStrings FErrors;
    TStrings FWarnings;
};

std::string QuoteString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        if (c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace

unsigned TQVExpresstion::WalkSerial() {
    return g_nActive > 0 ? g_nSerial : 0;
}

TQVExpresstion::TQVExpresstion(TQVExpManager* manager) : m_pExpManager(manager), m_pCurWord(&EndElement()) {
    if (manager)
        UseTokenCache(&manager->Tokens);
}

TQVExpresstion::~TQVExpresstion() = default;

std::string TQVExpresstion::IllegalSymbol() const {
    if (!AtEnd())
        return "非法符号\"" + CurWord().Text + "\"";
    // Characters up to the last one that is not blank (UTF-8: every byte but continuations).
    size_t end = m_strLastText.find_last_not_of(" \t\r\n");
    int64_t characters = 0;
    for (size_t i = 0; end != std::string::npos && i <= end; ++i)
        characters += (static_cast<unsigned char>(m_strLastText[i]) & 0xC0) != 0x80;
    if (characters == 0)
        return "非法符号：表达式为空";
    return "非法符号：表达式在第" + std::to_string(characters) + "个字符后意外结束";
}

void TQVExpresstion::NextWord() {
    const int count = TokenCount();
    if (m_nWordIndex >= 0 && m_nWordIndex < count) {
        m_pCurWord = &TokenAt(m_nWordIndex++);
        return;
    }
    if (m_nWordIndex == count) {
        m_nWordIndex = -1;
        m_pCurWord = &EndElement();
        return;
    }
    Error("出现系统错误");
    m_pCurWord = &EndElement();
}

RunBudget* TQVExpresstion::Budget() const {
    TKTReport* report = m_pExpManager ? m_pExpManager->Report() : nullptr;
    return report ? &report->Budget : nullptr;
}

void TQVExpresstion::Forget() {
    m_bReusable = false;
    m_bLexFailed = false;
    ClearTokens();
    m_pPlan.reset();
    m_PlanBytes.Clear();
    m_bPlanChecked = false;
    std::string().swap(m_strLastText);
    m_TextBytes.Clear();
}

void TQVExpresstion::KeepText(const std::string& text) {
    m_TextBytes.Clear();
    m_TextBytes.Keep(Budget(), QVTextHeapBytes(text));
    std::string(text).swap(m_strLastText);
}

// Lexes the text for a new check or evaluation; false after a lexer error or too deep nesting,
// or when lexing or keeping the tokens passed a budget of the run (which stops at its next
// check, with the budget's message).
bool TQVExpresstion::Begin(const std::string& text) {
    m_bHalted = false;
    m_nWordIndex = 0;
    m_pCurWord = &EndElement();
    UseBudget(Budget());
    try {
        return Lex(text);
    } catch (const RunBudgetExceeded&) {
        Forget();
        return false;
    }
}

bool TQVExpresstion::Lex(const std::string& text) {
    // The same text again (a row loop): its tokens and flags are those of the last pass, kept
    // on into this run.
    if (m_bReusable && Generation() == m_nLexedGeneration && text == m_strLastText) {
        RenewTokens();
        m_TextBytes.Renew(Budget());
        m_PlanBytes.Renew(Budget());
        return true;
    }
    // The same text that failed to lex (a row loop over a long text with a bad character):
    // the messages its lexing recorded are recorded again, in order, without lexing it.
    TStrings& errors = GetErrors();
    TStrings& warnings = GetWarnings();
    if (m_bLexFailed && Generation() == m_nLexedGeneration && text == m_strLastText) {
        m_TextBytes.Renew(Budget());
        errors.insert(errors.end(), m_LexErrors.begin(), m_LexErrors.end());
        warnings.insert(warnings.end(), m_LexWarnings.begin(), m_LexWarnings.end());
        return false;
    }
    Forget();
    const size_t errorsBefore = errors.size(), warningsBefore = warnings.size();
    WordAnalyse(text);
    if (ErrorCount() > 0) {
        if (errors.size() > errorsBefore && warnings.size() >= warningsBefore) {
            m_LexErrors.assign(errors.begin() + long(errorsBefore), errors.end());
            m_LexWarnings.assign(warnings.begin() + long(warningsBefore), warnings.end());
            KeepText(text);
            m_nLexedGeneration = Generation();
            m_bLexFailed = true;
        }
        return false;
    }
    int depth = 0;
    m_bLowLevels = false;
    for (const ELEMENT_STRUNCT& token : Tokens()) {
        if (token.Type == tkLeftParen) {
            if (++depth > kMaxNesting) {
                Error("表达式嵌套层数太多");
                return false;
            }
        } else if (token.Type == tkRightParen) {
            if (depth > 0)
                --depth;
        } else if (QVOperatorLevel(token) < lvAdditive) {
            m_bLowLevels = true;
        }
    }
    KeepText(text);
    m_bReusable = true;
    m_nLexedGeneration = Generation();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Check

ELEMENT_STRUNCT TQVExpresstion::CheckExpression(const std::string& text) {
    QVCheckEngineThread();
    if (LegacyText::IsBlank(text))
        return ELEMENT_STRUNCT(etString);
    MessageScope scope;
    if (!Begin(text))
        return ELEMENT_STRUNCT(etError);
    NextWord();
    if (m_nWordIndex == -1)
        return ELEMENT_STRUNCT(0);
    ELEMENT_STRUNCT result = CheckConcat();
    if (m_nWordIndex != -1) {
        Error("表达式不完整，确定是否缺少运算符");
        result.Type = etError;
    }
    if (m_bHalted)
        result.Type = etError;
    return result;
}

// Records that the nesting is too deep and gives up the rest of the text.
void TQVExpresstion::Halt() {
    Error("表达式嵌套层数太多");
    m_bHalted = true;
    m_nWordIndex = -1;
    m_pCurWord = &EndElement();
}

// True when the walk is too deep (recorded once) or gave up before.
bool TQVExpresstion::GivesUp(bool tooDeep) {
    if (!tooDeep && !m_bHalted)
        return false;
    if (!m_bHalted)
        Halt();
    return true;
}

ELEMENT_STRUNCT TQVExpresstion::CheckConcat() {
    return CheckLevel(lvConcat);
}

ELEMENT_STRUNCT TQVExpresstion::CheckAdditive() {
    return CheckLevel(lvAdditive);
}

// One level of the grammar table and the levels below it, in the table's form.
ELEMENT_STRUNCT TQVExpresstion::CheckLevel(TQVLevel level) {
    const TQVLevelRule& rule = QVLevelRule(level);
    DepthGuard guard(rule.Counted);
    if (rule.Counted && GivesUp(guard.TooDeep()))
        return ELEMENT_STRUNCT(etError);
    if (rule.Form == TQVForm::Operand)
        return CheckParens();
    TQVOperation operation = QVOperationAt(level, CurWord());
    if (rule.Form == TQVForm::Prefix) {
        if (operation == opNone)
            return CheckLevel(rule.Operand);
        const std::string op = QVOperatorText(operation, CurWord());
        NextWord();
        ELEMENT_STRUNCT result = CheckLevel(rule.Operand);
        if (result.Type != etError) {
            // A keyword keeps a blank from its operand, a sign does not.
            result.Text = " " + op + (QVIsKeywordOperation(operation) ? " " : "") + result.Text;
            result.Type = rule.Result;
        }
        return result;
    }
    const bool strings = rule.StringOperand;
    ELEMENT_STRUNCT result = strings && CurWord().Type == tkString ? CheckString() : CheckLevel(rule.Operand);
    while ((operation = QVOperationAt(level, CurWord())) != opNone) {
        const std::string op = QVOperatorText(operation, CurWord());
        NextWord();
        if (rule.MissingOperand && m_nWordIndex == -1) {
            Error(rule.MissingOperand);
            result.Type = etError;
            break;
        }
        ELEMENT_STRUNCT right =
            strings && CurWord().Type == tkString ? CheckString() : CheckLevel(rule.Operand);
        if (right.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += " " + op + " " + right.Text;
            result.Type = rule.Result;
        }
        if (rule.Form == TQVForm::Single)
            break;
    }
    return result;
}

// A string literal, where the level takes one as a whole operand.
ELEMENT_STRUNCT TQVExpresstion::CheckString() {
    ELEMENT_STRUNCT result(QuoteString(CurWord().Text), etString);
    NextWord();
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckParens() {
    if (CurWord().Type != tkLeftParen)
        return CheckPrimary();
    NextWord();
    ELEMENT_STRUNCT result = CheckLevel(QVLevelRule(lvOperand).Operand);
    if (result.Type != etError)
        result.Text = " ( " + result.Text;
    if (CurWord().Type != tkRightParen) {
        Error("缺少')'");
        return result;
    }
    if (result.Type != etError)
        result.Text += " ) ";
    NextWord();
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckPrimary() {
    const ELEMENT_STRUNCT& word = CurWord();
    switch (word.Type) {
    case tkInteger:
    case tkReal: {
        ELEMENT_STRUNCT result = word;
        NextWord();
        return result;
    }
    case tkString:
        return CheckString();
    case tkName:
    case tkBracketName:
        return CheckName();
    default:
        Error(IllegalSymbol());
        if (m_nWordIndex != -1)
            NextWord();
        return ELEMENT_STRUNCT(etError);
    }
}

// The manager that owns the current name, as the expression manager resolves it.
static TQVPartManager* QVResolveName(TQVExpresstion& parser) {
    TQVExpManager& manager = *parser.m_pExpManager;
    return manager.PartOf(manager.ResolveAt(parser.Tokens(), parser.m_nWordIndex - 1));
}

ELEMENT_STRUNCT TQVExpresstion::CheckName() {
    return QVResolveName(*this)->Check(*this);
}

// ---------------------------------------------------------------------------------------------
// Evaluate

// An integer literal of up to nine digits always fits; longer ones go through the platform's
// conversion, which reports an overflow.
static bool SmallInteger(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

struct TQVFastPlan {
    enum Code : uint8_t { pushInteger, pushReal, pushField, applyPrefix, applyBinary };
    struct Op {
        Code code;
        TQVOperation operation; // of applyPrefix and applyBinary
        int arg;                // token index of an operand
        int value;              // an integer literal's value
        double real = 0.0;      // a real literal's value
    };
    std::vector<Op> ops;
    int fields = 0;
    // Token index of each distinct field name; a pushField's value is its place here, so that
    // a long text naming the same fields over and over resolves each name once a run.
    std::vector<int> names;
};

namespace {

constexpr size_t kMaxPlans = 1024;
constexpr size_t kMaxPlanStack = 64;

// The operations a plan runs: the arithmetic of the additive, multiplicative and sign levels.
bool Planned(TQVOperation operation) {
    return operation >= opAdd && operation <= opMinus;
}

// "+", "-", "*" and "/" over doubles; NaN for a division by zero.
double Arithmetic(TQVOperation operation, double a, double b) {
    switch (operation) {
    case opAdd:
        return a + b;
    case opSubtract:
        return a - b;
    case opMultiply:
        return a * b;
    default:
        return b != 0.0 ? a / b : NAN;
    }
}

// The platform's operation for the same doubles, which gives its own error where the result is
// not finite.
Variant PlatformArithmetic(TQVOperation operation, double a, double b) {
    const Variant va(a);
    const Variant vb(b);
    switch (operation) {
    case opAdd:
        return varAdd(va, vb);
    case opSubtract:
        return varSub(va, vb);
    case opMultiply:
        return varMul(va, vb);
    default:
        return varDiv(va, vb);
    }
}

// Builds a plan by the grammar table; fails on any operation a plan does not run and on any
// operand other than a number or a field.
class PlanBuilder {
public:
    // The plan's room is counted in the run's budget before it grows (raising its message).
    PlanBuilder(const TQVTokenList& tokens, std::function<bool(int)> isField, RunBudget* budget,
                TQVRunBytes& bytes)
        : FTokens(tokens), FIsField(std::move(isField)), FBudget(budget), FBytes(bytes) {}

    bool Build(TQVFastPlan& plan) {
        FPlan = &plan;
        return Level(lvConcat) && FIndex == static_cast<int>(FTokens.size()) &&
               FDepth <= static_cast<int>(kMaxPlanStack);
    }

private:
    const ELEMENT_STRUNCT& Token() const {
        return FIndex < static_cast<int>(FTokens.size()) ? FTokens[FIndex] : TQVCompileExp::EndElement();
    }
    template <typename T> void Room(std::vector<T>& list) {
        if (list.size() < list.capacity())
            return;
        const size_t room = std::max<size_t>(16, 2 * list.capacity());
        FBytes.Keep(FBudget, int64_t((room - list.capacity()) * sizeof(T)));
        list.reserve(room);
    }
    void Emit(TQVFastPlan::Code code, int arg, int value = 0, TQVOperation operation = opNone) {
        Room(FPlan->ops);
        FPlan->ops.push_back({code, operation, arg, value});
        if (code == TQVFastPlan::applyBinary)
            --FStack;
        else if (code != TQVFastPlan::applyPrefix)
            FDepth = std::max(FDepth, ++FStack);
        if (code == TQVFastPlan::pushField) {
            ++FPlan->fields;
            const auto [at, added] =
                FNames.try_emplace(FTokens[arg].Text, static_cast<int>(FPlan->names.size()));
            if (added) {
                Room(FPlan->names);
                FPlan->names.push_back(arg);
            }
            FPlan->ops.back().value = at->second;
        }
    }
    bool Level(TQVLevel level) {
        const TQVLevelRule& rule = QVLevelRule(level);
        if (rule.Form == TQVForm::Operand)
            return Parens();
        TQVOperation operation = QVOperationAt(level, Token());
        if (rule.Form == TQVForm::Prefix) {
            if (operation == opNone)
                return Level(rule.Operand);
            ++FIndex;
            if (!Planned(operation) || !Level(rule.Operand))
                return false;
            Emit(TQVFastPlan::applyPrefix, 0, 0, operation);
            return true;
        }
        if (!Level(rule.Operand))
            return false;
        while ((operation = QVOperationAt(level, Token())) != opNone) {
            ++FIndex;
            if (!Planned(operation) || !Level(rule.Operand))
                return false;
            Emit(TQVFastPlan::applyBinary, 0, 0, operation);
            if (rule.Form == TQVForm::Single)
                break;
        }
        return true;
    }
    bool Parens() {
        if (Token().Type != tkLeftParen)
            return Primary();
        ++FIndex;
        if (!Level(QVLevelRule(lvOperand).Operand) || Token().Type != tkRightParen)
            return false;
        ++FIndex;
        return true;
    }
    bool Primary() {
        const int kind = Token().Type;
        if (kind == tkInteger) {
            int value = 0;
            if (!SmallInteger(FTokens[FIndex].Text, value))
                return false;
            Emit(TQVFastPlan::pushInteger, FIndex++, value);
            return true;
        }
        if (kind == tkReal) {
            // A literal that does not convert is left to the walk, which reports it.
            double real = 0.0;
            try {
                real = Variant(FTokens[FIndex].Text).toDouble();
            } catch (const std::exception&) {
                return false;
            }
            Emit(TQVFastPlan::pushReal, FIndex++);
            FPlan->ops.back().real = real;
            return true;
        }
        if ((kind == tkName || kind == tkBracketName) && FIsField(FIndex)) {
            Emit(TQVFastPlan::pushField, FIndex++);
            return true;
        }
        return false;
    }

    const TQVTokenList& FTokens;
    std::function<bool(int)> FIsField;
    RunBudget* FBudget;
    TQVRunBytes& FBytes;
    std::unordered_map<std::string, int> FNames; // field name: its place in the plan's names
    TQVFastPlan* FPlan = nullptr;
    int FIndex = 0;
    int FStack = 0;
    int FDepth = 0;
};

} // namespace

// A name that the walk would read as a data-source field.
bool TQVExpresstion::PlanName(int index) const {
    return m_pExpManager->ResolveAt(Tokens(), index) == nkField;
}

// Heap bytes a plan keeps.
static int64_t QVPlanBytes(const TQVFastPlan& plan) {
    return int64_t(sizeof(TQVFastPlan) + plan.ops.capacity() * sizeof(TQVFastPlan::Op) +
                   plan.names.capacity() * sizeof(int));
}

std::shared_ptr<const TQVFastPlan> TQVExpresstion::MakePlan() {
    if (m_bLowLevels || !m_pExpManager)
        return nullptr;
    TQVExpManager& manager = *m_pExpManager;
    auto& plans = manager.Plans;
    auto found = plans.find(m_strLastText);
    if (found != plans.end()) {
        if (found->second)
            m_PlanBytes.Keep(Budget(), QVPlanBytes(*found->second));
        return found->second;
    }
    m_PlanBytes.Keep(Budget(), int64_t(sizeof(TQVFastPlan)));
    auto plan = std::make_shared<TQVFastPlan>();
    PlanBuilder builder(
        Tokens(), [this](int index) { return PlanName(index); }, Budget(), m_PlanBytes);
    std::shared_ptr<const TQVFastPlan> result;
    if (builder.Build(*plan))
        result = std::move(plan);
    else
        m_PlanBytes.Clear();
    const int64_t bytes = int64_t(m_strLastText.size()) + (result ? QVPlanBytes(*result) : 0);
    if (plans.size() >= kMaxPlans || manager.PlanBytes + bytes > TQVExpManager::MaxPlanBytes) {
        plans.clear();
        manager.PlanBytes = 0;
    }
    if (bytes <= TQVExpManager::MaxPlanBytes) {
        plans.emplace(m_strLastText, result);
        manager.PlanBytes += bytes;
    }
    return result;
}

bool TQVExpresstion::TakePlan() {
    if (m_bPlanChecked)
        return true;
    try {
        m_pPlan = MakePlan();
        m_bPlanChecked = true;
        return true;
    } catch (const RunBudgetExceeded&) {
        m_pPlan.reset();
        m_PlanBytes.Clear();
        return false;
    }
}

namespace {

// A value on the plan's stack: a field's value as read, or a number that the walk would hold
// as a double or an integer variant.
struct PlanSlot {
    // Cell: a field's value, read in place in the record set; Value: a value the platform's
    // routines computed, on the parser's stack; Double and Integer: what the walk would hold as a
    // double or an integer variant.
    enum Tag : uint8_t { Cell, Value, Double, Integer } tag;
    double number;
    int integer;
    const Variant* cell;
    size_t value; // index into the parser's stack
};

} // namespace

// Runs a plan: operands in the walk's order, each field's value checked for a marker as the walk
// checks every operand, every operation converting as the walk's routines do (and handing
// anything unusual to them). False when a name is no longer a field; nothing has been read
// then, and the walk takes over. Field values are read where the record set keeps them: nothing
// runs between reading a cell and its last use that could change the record set.
bool TQVExpresstion::RunPlan(const TQVFastPlan& plan, Variant& result) {
    TQVResManager& res = *m_pExpManager->ResManager;
    std::vector<_QVFieldXch*>& fields = m_PlanFields;
    fields.clear();
    for (int name : plan.names) {
        _QVFieldXch* field = res.FindReportField(TokenAt(name).Text);
        if (!field)
            return false;
        fields.push_back(field);
    }
    // Values computed by the platform's routines live here for this run only.
    m_Stack.clear();
    PlanSlot slots[kMaxPlanStack];
    size_t top = 0;
    auto variant = [&](const PlanSlot& slot) -> const Variant& {
        return slot.tag == PlanSlot::Cell ? *slot.cell : m_Stack[slot.value];
    };
    // The variant the walk would hold for a slot.
    auto materialise = [&](const PlanSlot& slot) -> Variant {
        switch (slot.tag) {
        case PlanSlot::Double:
            return Variant(slot.number);
        case PlanSlot::Integer:
            return Variant(slot.integer);
        default:
            return variant(slot);
        }
    };
    auto push = [&](PlanSlot& slot, Variant&& value) {
        m_Stack.push_back(std::move(value));
        slot = {PlanSlot::Value, 0.0, 0, nullptr, m_Stack.size() - 1};
    };
    auto fail = [&](const std::exception& e) {
        Fail(result, e);
        return true;
    };
    for (const TQVFastPlan::Op& op : plan.ops) {
        switch (op.code) {
        case TQVFastPlan::pushInteger:
            slots[top++] = {PlanSlot::Integer, 0.0, op.value, nullptr, 0};
            break;
        case TQVFastPlan::pushReal:
            slots[top++] = {PlanSlot::Double, op.real, 0, nullptr, 0};
            break;
        case TQVFastPlan::pushField: {
            const Variant& cell = res.FieldCell(fields[static_cast<size_t>(op.value)]);
            if (cell.isMarker() || ErrorCount() > 0) {
                result = cell;
                Stop(result);
                return true;
            }
            slots[top++] = {PlanSlot::Cell, 0.0, 0, &cell, 0};
            break;
        }
        case TQVFastPlan::applyPrefix: {
            PlanSlot& slot = slots[top - 1];
            try {
                const double a = slot.tag == PlanSlot::Double    ? slot.number
                                 : slot.tag == PlanSlot::Integer ? static_cast<double>(slot.integer)
                                                                 : variant(slot).toDouble();
                if (!std::isfinite(a)) {
                    Variant value = materialise(slot);
                    if (!ApplyPrefix(value, op.operation)) {
                        result = Variant::error();
                        return true;
                    }
                    push(slot, std::move(value));
                    break;
                }
                slot = {PlanSlot::Double, op.operation == opMinus ? -a : a, 0, nullptr, 0};
            } catch (const std::exception& e) {
                return fail(e);
            }
            break;
        }
        case TQVFastPlan::applyBinary: {
            PlanSlot& left = slots[top - 2];
            const PlanSlot& right = slots[top - 1];
            const TQVOperation operation = op.operation;
            if (operation == opIntDivide || operation == opMod) {
                // Integers, by the walk's routine.
                Variant value = materialise(left);
                if (!ApplyBinary(value, materialise(right), operation)) {
                    result = Variant::error();
                    return true;
                }
                push(left, std::move(value));
                --top;
                break;
            }
            // "+" and "-" convert strictly, "*" and "/" leniently, as the walk does.
            const bool additive = operation == opAdd || operation == opSubtract;
            auto number = [&](const PlanSlot& slot) {
                if (slot.tag == PlanSlot::Double)
                    return slot.number;
                if (slot.tag == PlanSlot::Integer)
                    return static_cast<double>(slot.integer);
                return additive ? variant(slot).toDouble() : QVVarToDouble(variant(slot));
            };
            try {
                const double a = number(left);
                const double b = number(right);
                const double value = Arithmetic(operation, a, b);
                if (std::isfinite(value))
                    left = {PlanSlot::Double, value, 0, nullptr, 0};
                else
                    push(left, PlatformArithmetic(operation, a, b));
            } catch (const std::exception& e) {
                return fail(e);
            }
            --top;
            break;
        }
        }
    }
    result = materialise(slots[0]);
    return true;
}

// After an operand: true when the level must stop, with the value turned into what the level
// returns (pending stays pending; an error recorded or an error value gives varExpError). Every
// level returns one named value on all paths, so nothing is copied on the way up.
bool TQVExpresstion::Stop(Variant& value) const {
    if (!value.isMarker() && ErrorCount() == 0)
        return false;
    if (!value.isPending())
        value = Variant::error();
    return true;
}

bool TQVExpresstion::Fail(Variant& value, const std::exception& e) {
    Error(e.what());
    value = Variant::error();
    return true;
}

Variant TQVExpresstion::Evaluate(const std::string& text) {
    QVCheckEngineThread();
    if (LegacyText::IsBlank(text))
        return Variant(std::string());
    MessageScope scope;
    if (!Begin(text))
        return Variant::error();
    // An evaluation walks each of its tokens once at most (a function's own work is bounded by
    // the text limit): that is the work it spends from the run. Past the run's allowance it
    // gives up, and the run stops with the budget's message at its next check.
    if (TKTReport* report = m_pExpManager->Report(); report && !report->Budget.Spend(TokenCount() + 1))
        return Variant::error();
    if (!TakePlan())
        return Variant::error();
    if (m_pPlan && m_pExpManager->UsePlans) {
        Variant planned;
        if (RunPlan(*m_pPlan, planned)) {
            ++m_pExpManager->PlanRuns;
            if (planned.isPending())
                return planned;
            if (ErrorCount() > 0 || planned.isError())
                return Variant::error();
            return planned;
        }
    }
    NextWord();
    if (CurWord().Type == tkEqual) {
        NextWord();
        if (m_nWordIndex == -1)
            return Variant::error();
    }
    Variant result = EvalConcat();
    if (result.isPending())
        return result;
    if (ErrorCount() > 0 || result.isError())
        return Variant::error();
    if (m_nWordIndex == -1)
        return result;
    Error("表达式不完整");
    return Variant::error();
}

TQVSoleField TQVExpresstion::SoleField(const std::string& text) {
    QVCheckEngineThread();
    if (LegacyText::IsBlank(text) || !m_pExpManager || !m_pExpManager->UsePlans)
        return {};
    TKTReport* source = m_pExpManager->ResManager->Report();
    const TQVRecordSet* records = source ? source->RecordSet.get() : nullptr;
    if (!records)
        return {};
    MessageScope scope;
    if (!Begin(text))
        return {};
    if (!TakePlan())
        return {};
    // One field pushed and nothing applied to it: the plan's value is the cell itself.
    if (!m_pPlan || m_pPlan->ops.size() != 1 || m_pPlan->ops[0].code != TQVFastPlan::pushField)
        return {};
    TQVResManager& res = *m_pExpManager->ResManager;
    const _QVFieldXch* field = res.FindReportField(TokenAt(m_pPlan->names[0]).Text);
    const int column = field ? res.FieldColumn(field) : -1;
    if (column < 0 || column >= records->FieldCount())
        return {};
    return {column, m_pExpManager->Report() ? TokenCount() + 1 : 0, records, records->RowsGeneration()};
}

void TQVExpresstion::ReadSoleField(const std::string& text, const TQVSoleField& field, Variant& value) {
    TKTReport* source = m_pExpManager ? m_pExpManager->ResManager->Report() : nullptr;
    const TQVRecordSet* records = source ? source->RecordSet.get() : nullptr;
    if (field.Column < 0 || !records || records != field.Records || records->RowsGeneration() != field.Rows ||
        !m_pExpManager->UsePlans || !m_pExpManager->ResManager->EngineHolds()) {
        value = Evaluate(text);
        return;
    }
    // What Evaluate spends, and what its plan gives: the cell, a marker as it stands (a pending
    // value stays pending, an error value is the error value).
    TKTReport* report = m_pExpManager->Report();
    if (report && !report->Budget.Spend(field.Steps)) {
        value = Variant::error();
        return;
    }
    ++m_pExpManager->PlanRuns;
    value = records->CellValue(field.Column);
}

Variant TQVKeptParser::Evaluate(TQVExpManager* manager, const std::string& text) {
    if (FBusy) {
        TQVExpresstion parser(manager);
        return parser.Evaluate(text);
    }
    if (!FParser || FParser->m_pExpManager != manager)
        FParser = std::make_unique<TQVExpresstion>(manager);
    struct Busy {
        bool& busy;
        explicit Busy(bool& b) : busy(b) { busy = true; }
        ~Busy() { busy = false; }
    } busy(FBusy);
    return FParser->Evaluate(text);
}

TQVSoleField TQVKeptParser::SoleField(TQVExpManager* manager, const std::string& text) {
    if (FBusy)
        return {};
    if (!FParser || FParser->m_pExpManager != manager)
        FParser = std::make_unique<TQVExpresstion>(manager);
    return FParser->SoleField(text);
}

void TQVKeptParser::ReadSoleField(TQVExpManager* manager, const std::string& text, const TQVSoleField& field,
                                  Variant& value) {
    if (FBusy || !FParser || FParser->m_pExpManager != manager) {
        value = Evaluate(manager, text);
        return;
    }
    FParser->ReadSoleField(text, field, value);
}

Variant TQVExpresstion::EvalConcat() {
    return EvalLevel(lvConcat);
}

Variant TQVExpresstion::EvalAdditive() {
    return EvalLevel(lvAdditive);
}

// One level of the grammar table and the levels below it, in the table's form. After every
// operand the level stops at a marker or a recorded error (Stop).
Variant TQVExpresstion::EvalLevel(TQVLevel level) {
    const TQVLevelRule& rule = QVLevelRule(level);
    DepthGuard guard(rule.Counted);
    if (rule.Counted && GivesUp(guard.TooDeep()))
        return Variant::error();
    if (rule.Form == TQVForm::Operand)
        return EvalParens();
    // Without an operator of the levels above the additive one anywhere in the text those
    // levels would only pass the value through; a string literal still takes its operand rule.
    if (level < lvAdditive && !m_bLowLevels && !(rule.StringOperand && CurWord().Type == tkString))
        return EvalLevel(lvAdditive);
    TQVOperation operation = QVOperationAt(level, CurWord());
    if (rule.Form == TQVForm::Prefix) {
        if (operation == opNone)
            return EvalLevel(rule.Operand);
        NextWord();
        Variant value = EvalLevel(rule.Operand);
        if (Stop(value))
            return value;
        ApplyPrefix(value, operation);
        return value;
    }
    const bool strings = rule.StringOperand;
    Variant result = strings && CurWord().Type == tkString ? EvalString() : EvalLevel(rule.Operand);
    if (Stop(result))
        return result;
    // Joins append in place, so a chain of them costs the length of its result; a result
    // beyond the text limit is an error.
    std::string joined;
    bool joining = false;
    while ((operation = QVOperationAt(level, CurWord())) != opNone) {
        NextWord();
        if (rule.MissingOperand && m_nWordIndex == -1) {
            Error(rule.MissingOperand);
            result = Variant::error();
            return result;
        }
        Variant right = strings && CurWord().Type == tkString ? EvalString() : EvalLevel(rule.Operand);
        if (Stop(right)) {
            result = std::move(right);
            return result;
        }
        if (operation == opConcat) {
            if (!Join(joined, joining, result, right))
                return result;
        } else if (!ApplyBinary(result, right, operation)) {
            return result;
        }
        if (rule.Form == TQVForm::Single)
            break;
    }
    if (joining)
        result = Variant(std::move(joined));
    return result;
}

// A string literal, where the level takes one as a whole operand.
Variant TQVExpresstion::EvalString() {
    Variant result(CurWord().Text);
    NextWord();
    return result;
}

// Appends the right operand to the text joined so far (the left operand's on the first join).
// False, with the value turned into varExpError and the message recorded, when it fails.
bool TQVExpresstion::Join(std::string& joined, bool& joining, Variant& result, const Variant& right) {
    try {
        // The left text is taken over and the right one appended where it is kept: a long text
        // read from a control is copied once, into the result.
        if (!joining) {
            joined = QVVarToStr(std::move(result));
            joining = true;
        }
        std::string converted;
        const std::string* part = right.textData();
        if (!part) {
            converted = QVVarToStr(right);
            part = &converted;
        }
        if (static_cast<int64_t>(joined.size() + part->size()) > QVMaxTextBytes) {
            Error("字符串合并的结果长度不能超过" + std::to_string(QVMaxTextBytes) + "字节");
            result = Variant::error();
            return false;
        }
        if (TKTReport* report = m_pExpManager->Report();
            report && !report->Budget.SpendText(int64_t(part->size()))) {
            result = Variant::error();
            return false;
        }
        // A text grown past its room moves to room twice its size, as appending would take.
        if (joined.size() + part->size() > joined.capacity())
            QVTextRoom::Reserve(joined, std::max(joined.size() + part->size(), 2 * joined.capacity()));
        joined += *part;
        return true;
    } catch (const std::exception& e) {
        return !Fail(result, e);
    }
}

// The operations of the binary levels but "&", and of the prefixes. False, with the value
// turned into varExpError and the platform's message recorded, when the operation fails.
bool TQVExpresstion::ApplyBinary(Variant& result, const Variant& right, TQVOperation operation) {
    try {
        switch (operation) {
        case opOr:
        case opAnd:
        case opXor: {
            // Both sides are always evaluated, then combined as booleans.
            const bool a = result.toBool();
            const bool b = right.toBool();
            result = Variant(operation == opOr ? a || b : operation == opAnd ? a && b : a != b);
            return true;
        }
        case opAdd:
        case opSubtract:
        case opMultiply:
        case opDivide: {
            // "+" and "-" convert strictly, "*" and "/" leniently.
            const bool additive = operation == opAdd || operation == opSubtract;
            const double a = additive ? result.toDouble() : QVVarToDouble(result);
            const double b = additive ? right.toDouble() : QVVarToDouble(right);
            const double value = Arithmetic(operation, a, b);
            // A finite result is what the platform gives; anything else goes to it for its error.
            result = std::isfinite(value) ? Variant(value) : PlatformArithmetic(operation, a, b);
            return true;
        }
        case opIntDivide:
            result = varIntDiv(Variant(QVVarToInt(result)), Variant(QVVarToInt(right)));
            return true;
        case opMod:
            result = varMod(Variant(QVVarToInt(result)), Variant(QVVarToInt(right)));
            return true;
        default:
            break;
        }
        const int order = varCompare(result, right);
        bool holds;
        switch (operation) {
        case opGreater:
            holds = order > 0;
            break;
        case opGreaterEqual:
            holds = order >= 0;
            break;
        case opEqual:
            holds = order == 0;
            break;
        case opLess:
            holds = order < 0;
            break;
        case opLessEqual:
            holds = order <= 0;
            break;
        default:
            holds = order != 0;
            break;
        }
        result = Variant(holds);
        return true;
    } catch (const std::exception& e) {
        return !Fail(result, e);
    }
}

bool TQVExpresstion::ApplyPrefix(Variant& value, TQVOperation operation) {
    try {
        if (operation == opNot) {
            value = Variant(!value.toBool());
            return true;
        }
        Variant number(value.toDouble());
        value = operation == opMinus ? varMul(number, Variant(-1)) : std::move(number);
        return true;
    } catch (const std::exception& e) {
        return !Fail(value, e);
    }
}

Variant TQVExpresstion::EvalParens() {
    if (CurWord().Type != tkLeftParen)
        return EvalPrimary();
    NextWord();
    Variant value = EvalLevel(QVLevelRule(lvOperand).Operand);
    if (Stop(value))
        return value;
    if (CurWord().Type != tkRightParen) {
        Error("缺少')'");
        value = Variant::error();
        return value;
    }
    NextWord();
    return value;
}

Variant TQVExpresstion::EvalPrimary() {
    const ELEMENT_STRUNCT& word = CurWord();
    switch (word.Type) {
    case tkInteger:
    case tkReal:
    case tkString: {
        int small = 0;
        if (word.Type == tkInteger && SmallInteger(word.Text, small)) {
            Variant value(small);
            NextWord();
            return value;
        }
        Variant value;
        try {
            if (word.Type == tkInteger)
                value = Variant(Variant(word.Text).toInt());
            else if (word.Type == tkReal)
                value = Variant(Variant(word.Text).toDouble());
            else
                value = Variant(word.Text);
        } catch (const std::exception& e) {
            Fail(value, e);
            return value;
        }
        NextWord();
        return value;
    }
    case tkName:
    case tkBracketName:
        return EvalName();
    default:
        Error(IllegalSymbol());
        return Variant::error();
    }
}

Variant TQVExpresstion::EvalName() {
    try {
        return QVResolveName(*this)->Evaluate(*this);
    } catch (const std::exception& e) {
        Error(e.what());
        return Variant::error();
    }
}
