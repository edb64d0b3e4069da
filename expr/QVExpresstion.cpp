#include "expr/QVExpresstion.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVFunctions.h"
#include "expr/QVParaManager.h"
#include "expr/QVPartManager.h"
#include "expr/QVResManager.h"
#include "expr/QVVariManager.h"
#include "model/QVExchange.h"
#include "platform/LegacyText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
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

class DepthGuard {
public:
    DepthGuard() { ++g_nDepth; }
    ~DepthGuard() { --g_nDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool TooDeep() const { return g_nDepth > kMaxDepth; }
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

bool IsCompareKind(int kind) {
    return kind == tkGreater || kind == tkLess || kind == tkGreaterEqual || kind == tkLessEqual ||
           kind == tkEqual || kind == tkNotEqual;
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

// Lexes the text for a new check or evaluation; false after a lexer error or too deep nesting.
bool TQVExpresstion::Begin(const std::string& text) {
    m_bHalted = false;
    m_nWordIndex = 0;
    m_pCurWord = &EndElement();
    // The same text again (a row loop): its tokens and flags are those of the last pass.
    if (m_bReusable && Generation() == m_nLexedGeneration && text == m_strLastText)
        return true;
    m_bReusable = false;
    ClearTokens();
    WordAnalyse(text);
    if (ErrorCount() > 0)
        return false;
    int depth = 0;
    m_bLowLevels = false;
    for (const ELEMENT_STRUNCT& token : Tokens()) {
        switch (token.Type) {
        case tkLeftParen:
            if (++depth > kMaxNesting) {
                Error("表达式嵌套层数太多");
                return false;
            }
            break;
        case tkRightParen:
            if (depth > 0)
                --depth;
            break;
        case tkAmpersand:
        case tkOr:
        case tkAnd:
        case tkGreater:
        case tkGreaterEqual:
        case tkEqual:
        case tkLess:
        case tkLessEqual:
        case tkNotEqual:
            m_bLowLevels = true;
            break;
        case tkName:
            if (QVIsLogicKeyword(QVKeywordOf(token.Text)))
                m_bLowLevels = true;
            break;
        default:
            break;
        }
    }
    m_strLastText = text;
    m_bReusable = true;
    m_bPlanChecked = false;
    m_pPlan.reset();
    m_nLexedGeneration = Generation();
    return true;
}

// Keywords are names in any case; a bracketed name or a string never is one.
bool TQVExpresstion::IsKeyword(TQVKeyword keyword) const {
    const ELEMENT_STRUNCT& word = CurWord();
    if (word.Type != tkName && word.Type != tkOr && word.Type != tkAnd)
        return false;
    return QVKeywordOf(word.Text) == keyword;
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

ELEMENT_STRUNCT TQVExpresstion::CheckConcat() {
    DepthGuard guard;
    if (guard.TooDeep() || m_bHalted) {
        if (!m_bHalted)
            Halt();
        return ELEMENT_STRUNCT(etError);
    }
    ELEMENT_STRUNCT result = CheckConcatOperand();
    while (CurWord().Type == tkAmpersand) {
        NextWord();
        if (m_nWordIndex == -1) {
            Error("多余的字符串合并运算符\"&\"");
            result.Type = etError;
            break;
        }
        ELEMENT_STRUNCT right = CheckConcatOperand();
        if (right.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += " & " + right.Text;
            result.Type = etString;
        }
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckConcatOperand() {
    if (CurWord().Type == tkString) {
        ELEMENT_STRUNCT result(QuoteString(CurWord().Text), etString);
        NextWord();
        return result;
    }
    return CheckOr();
}

// One level of the logical keywords: operands joined by the keyword give a boolean.
ELEMENT_STRUNCT TQVExpresstion::CheckLogic(TQVKeyword keyword, ELEMENT_STRUNCT (TQVExpresstion::*operand)()) {
    ELEMENT_STRUNCT result = (this->*operand)();
    while (IsKeyword(keyword)) {
        NextWord();
        ELEMENT_STRUNCT right = (this->*operand)();
        if (right.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += std::string(" ") + QVKeywordText(keyword) + " " + right.Text;
            result.Type = etBoolean;
        }
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckOr() {
    return CheckLogic(kwOr, &TQVExpresstion::CheckAnd);
}

ELEMENT_STRUNCT TQVExpresstion::CheckAnd() {
    return CheckLogic(kwAnd, &TQVExpresstion::CheckXor);
}

ELEMENT_STRUNCT TQVExpresstion::CheckXor() {
    return CheckLogic(kwXor, &TQVExpresstion::CheckNot);
}

ELEMENT_STRUNCT TQVExpresstion::CheckNot() {
    if (!IsKeyword(kwNot))
        return CheckCompare();
    NextWord();
    ELEMENT_STRUNCT result = CheckCompare();
    if (result.Type != etError) {
        result.Text = " not " + result.Text;
        result.Type = etBoolean;
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckCompare() {
    ELEMENT_STRUNCT result = CheckAdditive();
    if (!IsCompareKind(CurWord().Type))
        return result;
    const std::string op = CurWord().Text;
    NextWord();
    ELEMENT_STRUNCT right = CheckAdditive();
    if (right.Type == etError) {
        result.Type = etError;
    } else {
        result.Text += " " + op + " " + right.Text;
        result.Type = etBoolean;
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckAdditive() {
    DepthGuard guard;
    if (guard.TooDeep() || m_bHalted) {
        if (!m_bHalted)
            Halt();
        return ELEMENT_STRUNCT(etError);
    }
    ELEMENT_STRUNCT result = CheckMultiplicative();
    while (CurWord().Type == tkPlus || CurWord().Type == tkMinus) {
        const std::string op = CurWord().Text;
        NextWord();
        ELEMENT_STRUNCT right = CheckMultiplicative();
        if (right.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += " " + op + " " + right.Text;
            result.Type = etNumber;
        }
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckMultiplicative() {
    ELEMENT_STRUNCT result = CheckUnary();
    while (CurWord().Type == tkStar || CurWord().Type == tkSlash || CurWord().Type == tkBackslash ||
           IsKeyword(kwMod)) {
        const std::string op = CurWord().Text;
        NextWord();
        ELEMENT_STRUNCT right = CheckUnary();
        if (right.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += " " + op + " " + right.Text;
            result.Type = etNumber;
        }
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckUnary() {
    if (CurWord().Type != tkPlus && CurWord().Type != tkMinus)
        return CheckParens();
    const std::string sign = CurWord().Text;
    NextWord();
    ELEMENT_STRUNCT result = CheckParens();
    if (result.Type != etError) {
        result.Text = " " + sign + result.Text;
        result.Type = etNumber;
    }
    return result;
}

ELEMENT_STRUNCT TQVExpresstion::CheckParens() {
    if (CurWord().Type != tkLeftParen)
        return CheckPrimary();
    NextWord();
    ELEMENT_STRUNCT result = CheckConcat();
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
    case tkString: {
        ELEMENT_STRUNCT result(QuoteString(word.Text), etString);
        NextWord();
        return result;
    }
    case tkName:
    case tkBracketName:
        return CheckName();
    default:
        Error("非法符号\"" + word.Text + "\"");
        if (m_nWordIndex != -1)
            NextWord();
        return ELEMENT_STRUNCT(etError);
    }
}

// The manager that owns the current name, as the expression manager resolves it.
static TQVPartManager* QVResolveName(TQVExpresstion& parser) {
    TQVExpManager& manager = *parser.m_pExpManager;
    return manager.PartOf(
        manager.Resolve(parser.CurWord(), parser.TokenAt(parser.m_nWordIndex).Type == tkDot));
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
    enum Code : uint8_t { opInteger, opReal, opField, opSign, opAdditive, opMultiplicative };
    struct Op {
        Code code;
        int arg;           // token index of an operand, or the operator's token kind
        int value;         // an integer literal's value
        double real = 0.0; // a real literal's value
    };
    std::vector<Op> ops;
    int fields = 0;
};

namespace {

constexpr size_t kMaxPlans = 1024;
constexpr size_t kMaxPlanStack = 64;

// Builds a plan by the grammar of the additive level and below; fails on anything else.
class PlanBuilder {
public:
    PlanBuilder(const TQVTokenList& tokens, std::function<bool(int)> isField)
        : FTokens(tokens), FIsField(std::move(isField)) {}

    bool Build(TQVFastPlan& plan) {
        FPlan = &plan;
        return Additive() && FIndex == static_cast<int>(FTokens.size()) &&
               FDepth <= static_cast<int>(kMaxPlanStack);
    }

private:
    int Kind() const { return FIndex < static_cast<int>(FTokens.size()) ? FTokens[FIndex].Type : 0; }
    void Emit(TQVFastPlan::Code code, int arg, int value = 0) {
        FPlan->ops.push_back({code, arg, value});
        if (code == TQVFastPlan::opInteger || code == TQVFastPlan::opReal || code == TQVFastPlan::opField)
            FDepth = std::max(FDepth, ++FStack);
        else if (code != TQVFastPlan::opSign)
            --FStack;
        if (code == TQVFastPlan::opField)
            ++FPlan->fields;
    }
    bool IsMod() const { return Kind() == tkName && QVKeywordOf(FTokens[FIndex].Text) == kwMod; }
    bool Additive() {
        if (!Multiplicative())
            return false;
        while (Kind() == tkPlus || Kind() == tkMinus) {
            const int kind = Kind();
            ++FIndex;
            if (!Multiplicative())
                return false;
            Emit(TQVFastPlan::opAdditive, kind);
        }
        return true;
    }
    bool Multiplicative() {
        if (!Unary())
            return false;
        while (Kind() == tkStar || Kind() == tkSlash || Kind() == tkBackslash || IsMod()) {
            const int kind = Kind();
            ++FIndex;
            if (!Unary())
                return false;
            Emit(TQVFastPlan::opMultiplicative, kind);
        }
        return true;
    }
    bool Unary() {
        const int kind = Kind();
        if (kind != tkPlus && kind != tkMinus)
            return Parens();
        ++FIndex;
        if (!Parens())
            return false;
        Emit(TQVFastPlan::opSign, kind);
        return true;
    }
    bool Parens() {
        if (Kind() != tkLeftParen)
            return Primary();
        ++FIndex;
        if (!Additive() || Kind() != tkRightParen)
            return false;
        ++FIndex;
        return true;
    }
    bool Primary() {
        const int kind = Kind();
        if (kind == tkInteger) {
            int value = 0;
            if (!SmallInteger(FTokens[FIndex].Text, value))
                return false;
            Emit(TQVFastPlan::opInteger, FIndex++, value);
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
            Emit(TQVFastPlan::opReal, FIndex++);
            FPlan->ops.back().real = real;
            return true;
        }
        if ((kind == tkName || kind == tkBracketName) && FIsField(FIndex)) {
            Emit(TQVFastPlan::opField, FIndex++);
            return true;
        }
        return false;
    }

    const TQVTokenList& FTokens;
    std::function<bool(int)> FIsField;
    TQVFastPlan* FPlan = nullptr;
    int FIndex = 0;
    int FStack = 0;
    int FDepth = 0;
};

} // namespace

// A name that the walk would read as a data-source field.
bool TQVExpresstion::PlanName(int index) const {
    return m_pExpManager->Resolve(TokenAt(index), TokenAt(index + 1).Type == tkDot) == nkField;
}

std::shared_ptr<const TQVFastPlan> TQVExpresstion::MakePlan() {
    if (m_bLowLevels || !m_pExpManager)
        return nullptr;
    auto& plans = m_pExpManager->Plans;
    auto found = plans.find(m_strLastText);
    if (found != plans.end())
        return found->second;
    auto plan = std::make_shared<TQVFastPlan>();
    PlanBuilder builder(Tokens(), [this](int index) { return PlanName(index); });
    std::shared_ptr<const TQVFastPlan> result;
    if (builder.Build(*plan))
        result = std::move(plan);
    if (plans.size() >= kMaxPlans)
        plans.clear();
    plans.emplace(m_strLastText, result);
    return result;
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
    _QVFieldXch* fields[kMaxPlanStack * 2];
    size_t count = 0;
    for (const TQVFastPlan::Op& op : plan.ops) {
        if (op.code != TQVFastPlan::opField)
            continue;
        _QVFieldXch* field = count < kMaxPlanStack * 2 ? res.FindReportField(TokenAt(op.arg).Text) : nullptr;
        if (!field)
            return false;
        fields[count++] = field;
    }
    // Values computed by the platform's routines live here for this run only.
    m_Stack.clear();
    PlanSlot slots[kMaxPlanStack];
    size_t top = 0;
    size_t next = 0;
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
        case TQVFastPlan::opInteger:
            slots[top++] = {PlanSlot::Integer, 0.0, op.value, nullptr, 0};
            break;
        case TQVFastPlan::opReal:
            slots[top++] = {PlanSlot::Double, op.real, 0, nullptr, 0};
            break;
        case TQVFastPlan::opField: {
            const Variant& cell = res.FieldCell(fields[next++]);
            if (cell.isMarker() || ErrorCount() > 0) {
                result = cell;
                Stop(result);
                return true;
            }
            slots[top++] = {PlanSlot::Cell, 0.0, 0, &cell, 0};
            break;
        }
        case TQVFastPlan::opSign: {
            PlanSlot& slot = slots[top - 1];
            try {
                const double a = slot.tag == PlanSlot::Double    ? slot.number
                                 : slot.tag == PlanSlot::Integer ? static_cast<double>(slot.integer)
                                                                 : variant(slot).toDouble();
                if (!std::isfinite(a)) {
                    Variant value = materialise(slot);
                    if (!ApplySign(value, op.arg)) {
                        result = Variant::error();
                        return true;
                    }
                    push(slot, std::move(value));
                    break;
                }
                slot = {PlanSlot::Double, op.arg == tkMinus ? -a : a, 0, nullptr, 0};
            } catch (const std::exception& e) {
                return fail(e);
            }
            break;
        }
        case TQVFastPlan::opAdditive:
        case TQVFastPlan::opMultiplicative: {
            PlanSlot& left = slots[top - 2];
            const PlanSlot& right = slots[top - 1];
            const int kind = op.arg;
            const bool additive = op.code == TQVFastPlan::opAdditive;
            if (!additive && kind != tkStar && kind != tkSlash) {
                // "\" and mod: integers, by the walk's routine.
                Variant value = materialise(left);
                if (!ApplyMultiplicative(value, materialise(right), kind)) {
                    result = Variant::error();
                    return true;
                }
                push(left, std::move(value));
                --top;
                break;
            }
            // "+" and "-" convert strictly, "*" and "/" leniently, as the walk does.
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
                double value;
                if (additive)
                    value = kind == tkPlus ? a + b : a - b;
                else
                    value = kind == tkStar ? a * b : (b != 0.0 ? a / b : NAN);
                if (!std::isfinite(value)) {
                    // The platform's operation gives its own error for the same doubles.
                    const Variant va(a);
                    const Variant vb(b);
                    push(left, additive ? (kind == tkPlus ? varAdd(va, vb) : varSub(va, vb))
                                        : (kind == tkStar ? varMul(va, vb) : varDiv(va, vb)));
                } else {
                    left = {PlanSlot::Double, value, 0, nullptr, 0};
                }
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
    if (!m_bPlanChecked) {
        m_pPlan = MakePlan();
        m_bPlanChecked = true;
    }
    if (m_pPlan && m_pExpManager->UsePlans) {
        Variant planned;
        if (RunPlan(*m_pPlan, planned)) {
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

Variant TQVExpresstion::EvalConcat() {
    DepthGuard guard;
    if (guard.TooDeep() || m_bHalted) {
        if (!m_bHalted)
            Halt();
        return Variant::error();
    }
    // Without "&", logic or comparison anywhere in the text those levels would only pass the
    // value through; a string literal still takes the concatenation rule.
    if (!m_bLowLevels && CurWord().Type != tkString)
        return EvalAdditive();
    Variant result = EvalConcatOperand();
    if (Stop(result))
        return result;
    // Joins append in place, so a chain of them costs the length of its result; a result
    // beyond the text limit is an error.
    std::string joined;
    bool joining = false;
    while (CurWord().Type == tkAmpersand) {
        NextWord();
        if (m_nWordIndex == -1) {
            Error("多余的字符串合并运算符\"&\"");
            result = Variant::error();
            return result;
        }
        Variant right = EvalConcatOperand();
        if (Stop(right)) {
            result = std::move(right);
            return result;
        }
        try {
            if (!joining) {
                joined = QVVarToStr(result);
                joining = true;
            }
            const std::string part = QVVarToStr(right);
            if (static_cast<int64_t>(joined.size() + part.size()) > QVMaxTextBytes) {
                Error("字符串合并的结果长度不能超过" + std::to_string(QVMaxTextBytes) + "字节");
                result = Variant::error();
                return result;
            }
            joined += part;
        } catch (const std::exception& e) {
            Fail(result, e);
            return result;
        }
    }
    if (joining)
        result = Variant(std::move(joined));
    return result;
}

Variant TQVExpresstion::EvalConcatOperand() {
    if (CurWord().Type == tkString) {
        Variant result(CurWord().Text);
        NextWord();
        return result;
    }
    return EvalOr();
}

// The loop of "or", "and" and "xor": both sides always evaluated, then combined as booleans.
template <class Next, class Combine>
Variant TQVExpresstion::EvalLogic(TQVKeyword keyword, Next next, Combine combine) {
    Variant result = (this->*next)();
    if (Stop(result))
        return result;
    while (IsKeyword(keyword)) {
        NextWord();
        Variant right = (this->*next)();
        if (Stop(right)) {
            result = std::move(right);
            return result;
        }
        try {
            const bool a = result.toBool();
            const bool b = right.toBool();
            result = Variant(combine(a, b));
        } catch (const std::exception& e) {
            Fail(result, e);
            return result;
        }
    }
    return result;
}

Variant TQVExpresstion::EvalOr() {
    return EvalLogic(kwOr, &TQVExpresstion::EvalAnd, [](bool a, bool b) { return a || b; });
}

Variant TQVExpresstion::EvalAnd() {
    return EvalLogic(kwAnd, &TQVExpresstion::EvalXor, [](bool a, bool b) { return a && b; });
}

Variant TQVExpresstion::EvalXor() {
    return EvalLogic(kwXor, &TQVExpresstion::EvalNot, [](bool a, bool b) { return a != b; });
}

Variant TQVExpresstion::EvalNot() {
    if (!IsKeyword(kwNot))
        return EvalCompare();
    NextWord();
    Variant value = EvalCompare();
    if (Stop(value))
        return value;
    try {
        value = Variant(!value.toBool());
    } catch (const std::exception& e) {
        Fail(value, e);
    }
    return value;
}

Variant TQVExpresstion::EvalCompare() {
    Variant result = EvalAdditive();
    if (Stop(result))
        return result;
    const int kind = CurWord().Type;
    if (!IsCompareKind(kind))
        return result;
    NextWord();
    Variant right = EvalAdditive();
    if (Stop(right)) {
        result = std::move(right);
        return result;
    }
    try {
        const int order = varCompare(result, right);
        bool holds;
        switch (kind) {
        case tkGreater:
            holds = order > 0;
            break;
        case tkGreaterEqual:
            holds = order >= 0;
            break;
        case tkEqual:
            holds = order == 0;
            break;
        case tkLess:
            holds = order < 0;
            break;
        case tkLessEqual:
            holds = order <= 0;
            break;
        default:
            holds = order != 0;
            break;
        }
        result = Variant(holds);
    } catch (const std::exception& e) {
        Fail(result, e);
    }
    return result;
}

// The operations of the additive, multiplicative and sign levels. False, with the value turned
// into varExpError and the platform's message recorded, when the operation fails.
bool TQVExpresstion::ApplyAdditive(Variant& result, const Variant& right, int kind) {
    try {
        const double a = result.toDouble();
        const double b = right.toDouble();
        const double sum = kind == tkPlus ? a + b : a - b;
        // A finite sum is what the platform gives; anything else goes to it for its error.
        if (std::isfinite(sum))
            result = Variant(sum);
        else
            result = kind == tkPlus ? varAdd(Variant(a), Variant(b)) : varSub(Variant(a), Variant(b));
        return true;
    } catch (const std::exception& e) {
        return !Fail(result, e);
    }
}

bool TQVExpresstion::ApplyMultiplicative(Variant& result, const Variant& right, int kind) {
    try {
        if (kind == tkStar || kind == tkSlash) {
            const double a = QVVarToDouble(result);
            const double b = QVVarToDouble(right);
            const double value = kind == tkStar ? a * b : (b != 0.0 ? a / b : NAN);
            if (std::isfinite(value))
                result = Variant(value);
            else
                result = kind == tkStar ? varMul(Variant(a), Variant(b)) : varDiv(Variant(a), Variant(b));
        } else if (kind == tkBackslash) {
            result = varIntDiv(Variant(QVVarToInt(result)), Variant(QVVarToInt(right)));
        } else {
            result = varMod(Variant(QVVarToInt(result)), Variant(QVVarToInt(right)));
        }
        return true;
    } catch (const std::exception& e) {
        return !Fail(result, e);
    }
}

bool TQVExpresstion::ApplySign(Variant& value, int kind) {
    try {
        Variant number(value.toDouble());
        value = kind == tkMinus ? varMul(number, Variant(-1)) : std::move(number);
        return true;
    } catch (const std::exception& e) {
        return !Fail(value, e);
    }
}

bool TQVExpresstion::IsMultiplicativeOperator() const {
    const int kind = CurWord().Type;
    return kind == tkStar || kind == tkSlash || kind == tkBackslash || IsKeyword(kwMod);
}

Variant TQVExpresstion::EvalAdditive() {
    DepthGuard guard;
    if (guard.TooDeep() || m_bHalted) {
        if (!m_bHalted)
            Halt();
        return Variant::error();
    }
    Variant result = EvalMultiplicative();
    if (Stop(result))
        return result;
    while (CurWord().Type == tkPlus || CurWord().Type == tkMinus) {
        const int kind = CurWord().Type;
        NextWord();
        Variant right = EvalMultiplicative();
        if (Stop(right)) {
            result = std::move(right);
            return result;
        }
        if (!ApplyAdditive(result, right, kind))
            return result;
    }
    return result;
}

Variant TQVExpresstion::EvalMultiplicative() {
    Variant result = EvalUnary();
    if (Stop(result))
        return result;
    while (IsMultiplicativeOperator()) {
        const int kind = CurWord().Type;
        NextWord();
        Variant right = EvalUnary();
        if (Stop(right)) {
            result = std::move(right);
            return result;
        }
        if (!ApplyMultiplicative(result, right, kind))
            return result;
    }
    return result;
}

Variant TQVExpresstion::EvalUnary() {
    const int kind = CurWord().Type;
    if (kind != tkPlus && kind != tkMinus)
        return EvalParens();
    NextWord();
    Variant value = EvalParens();
    if (Stop(value))
        return value;
    ApplySign(value, kind);
    return value;
}

Variant TQVExpresstion::EvalParens() {
    if (CurWord().Type != tkLeftParen)
        return EvalPrimary();
    NextWord();
    Variant value = EvalConcat();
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
        Error("非法符号\"" + word.Text + "\"");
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
