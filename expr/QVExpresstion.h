// The parser and evaluator of report expressions: one recursive-descent walk over the tokens,
// either checking (normalised text and static type) or evaluating (a value).
#pragma once

#include "expr/QVCompileExp.h"
#include "expr/QVKeywords.h"
#include "platform/Variant.h"

#include <memory>
#include <vector>

class TQVExpManager;
struct TQVFastPlan;

// Static value types of a check.
enum TQVExpType : int {
    etError = -1,
    etInteger = 11,
    etNumber = 13,
    etString = 21,
    etDate = 22,
    etBoolean = 23,
    etAny = 24,
};

class TQVExpresstion : public TQVCompileExp {
public:
    explicit TQVExpresstion(TQVExpManager* manager);
    ~TQVExpresstion();

    ELEMENT_STRUNCT CheckExpression(const std::string& text);
    Variant Evaluate(const std::string& text);

    // Makes the next token current.
    void NextWord();
    // The current token (kind in Type); the end element once the tokens are passed.
    const ELEMENT_STRUNCT& CurWord() const { return *m_pCurWord; }
    bool AtEnd() const { return m_nWordIndex == -1; }

    // One full sub-expression from the current token; stops at a token that cannot continue it.
    ELEMENT_STRUNCT CheckConcat();
    Variant EvalConcat();
    // The same from the additive level down.
    ELEMENT_STRUNCT CheckAdditive();
    Variant EvalAdditive();

    // Identifies the top-level check or evaluation in progress (nested ones share it); 0 when
    // none runs. Names of the report are taken as stable for the length of one.
    static unsigned WalkSerial();

    TQVExpManager* m_pExpManager; // not owned
    int m_nWordIndex = 0;         // the next token to read; -1 past the end

private:
    bool Begin(const std::string& text);
    void Halt();

    ELEMENT_STRUNCT CheckConcatOperand();
    ELEMENT_STRUNCT CheckLogic(TQVKeyword keyword, ELEMENT_STRUNCT (TQVExpresstion::*operand)());
    ELEMENT_STRUNCT CheckOr();
    ELEMENT_STRUNCT CheckAnd();
    ELEMENT_STRUNCT CheckXor();
    ELEMENT_STRUNCT CheckNot();
    ELEMENT_STRUNCT CheckCompare();
    ELEMENT_STRUNCT CheckMultiplicative();
    ELEMENT_STRUNCT CheckUnary();
    ELEMENT_STRUNCT CheckParens();
    ELEMENT_STRUNCT CheckPrimary();
    ELEMENT_STRUNCT CheckName();

    Variant EvalConcatOperand();
    Variant EvalOr();
    Variant EvalAnd();
    Variant EvalXor();
    Variant EvalNot();
    Variant EvalCompare();
    Variant EvalMultiplicative();
    Variant EvalUnary();
    Variant EvalParens();
    Variant EvalPrimary();
    Variant EvalName();

    bool IsKeyword(TQVKeyword keyword) const;
    bool Stop(Variant& value) const;
    bool ApplyAdditive(Variant& result, const Variant& right, int kind);
    bool ApplyMultiplicative(Variant& result, const Variant& right, int kind);
    bool ApplySign(Variant& value, int kind);
    bool IsMultiplicativeOperator() const;

    // Texts of fields, numbers and arithmetic only are walked once into a plan that evaluates
    // the same steps in the same order without descending through every level.
    std::shared_ptr<const TQVFastPlan> MakePlan();
    bool PlanName(int index) const;
    bool RunPlan(const TQVFastPlan& plan, Variant& result);
    bool Fail(Variant& value, const std::exception& e);
    template <class Next, class Combine> Variant EvalLogic(TQVKeyword keyword, Next next, Combine combine);

    const ELEMENT_STRUNCT* m_pCurWord;
    bool m_bLowLevels = true; // the text has "&", logic or comparison operators
    bool m_bReusable = false; // the tokens are those of m_strLastText, lexed without error
    std::string m_strLastText;
    unsigned m_nLexedGeneration = 0;
    std::shared_ptr<const TQVFastPlan> m_pPlan; // for m_strLastText; null when it has none
    bool m_bPlanChecked = false;
    std::vector<Variant> m_Stack;
};
