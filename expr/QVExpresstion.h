// The parser and evaluator of report expressions: one recursive-descent walk over the tokens,
// either checking (normalised text and static type) or evaluating (a value).
#pragma once

#include "expr/QVCompileExp.h"
#include "platform/Variant.h"

class TQVExpManager;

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

    TQVExpManager* m_pExpManager; // not owned
    int m_nWordIndex = 0;         // the next token to read; -1 past the end

private:
    bool Begin(const std::string& text);

    ELEMENT_STRUNCT CheckConcatOperand();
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

    bool IsKeyword(const char* lowerKeyword) const;
    bool Stop(Variant& value) const;
    bool Fail(Variant& value, const std::exception& e);
    template <class Next, class Combine>
    Variant EvalLogic(const char* keyword, Next next, Combine combine);

    const ELEMENT_STRUNCT* m_pCurWord;
};
