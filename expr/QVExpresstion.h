// The parser and evaluator of report expressions: one recursive-descent walk over the tokens by
// the grammar table (expr/QVGrammar.h), either checking (normalised text and static type) or
// evaluating (a value).
#pragma once

#include "expr/QVCompileExp.h"
#include "expr/QVGrammar.h"
#include "platform/Variant.h"

#include <memory>
#include <vector>

class TQVExpManager;
class TQVRecordSet;
struct TQVFastPlan;
struct _QVFieldXch;

// A text that is one data field and nothing more ("[f]", "(f)"): its value in a row is the
// field's cell as the record set keeps it, and an evaluation spends Steps of the run's work.
// A loop over the rows reads it through ReadSoleField without evaluating the text again. The
// column found holds while the engine runs (the report's names stand then) and the record set
// keeps its rows generation (field names and types, values, order); at any other time
// ReadSoleField evaluates the text.
struct TQVSoleField {
    int Column = -1; // the field's column; -1 when the text is not one field alone
    int Steps = 0;   // the work one evaluation spends (0 outside a report)
    const TQVRecordSet* Records = nullptr;
    uint64_t Rows = 0; // the record set's rows generation when it was found
};

class TQVExpresstion : public TQVCompileExp {
public:
    explicit TQVExpresstion(TQVExpManager* manager);
    ~TQVExpresstion();

    ELEMENT_STRUNCT CheckExpression(const std::string& text);
    Variant Evaluate(const std::string& text);
    // The text as one field alone, or Column -1 (also when plans are off, or the text does not
    // evaluate through a plan).
    TQVSoleField SoleField(const std::string& text);
    // Sets value to what Evaluate(text) gives at the current row, for the field SoleField(text)
    // found.
    void ReadSoleField(const std::string& text, const TQVSoleField& field, Variant& value);

    // Makes the next token current.
    void NextWord();
    // The current token (kind in Type); the end element once the tokens are passed.
    const ELEMENT_STRUNCT& CurWord() const { return *m_pCurWord; }
    bool AtEnd() const { return m_nWordIndex == -1; }
    // The message for a current token that cannot stand where it is: "非法符号" and the token in
    // double quotation marks; past the last token, where there is none to name, the character
    // of the text after which it ended.
    std::string IllegalSymbol() const;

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
    bool Lex(const std::string& text);
    // Forgets the text, its tokens and its plan.
    void Forget();
    void KeepText(const std::string& text);
    // The run's budgets of the report evaluated for; none outside a report.
    RunBudget* Budget() const;
    // The plan of the text (or none), counted in the run; false, the plan forgotten, when that
    // passed a budget.
    bool TakePlan();
    void Halt();
    bool GivesUp(bool tooDeep);

    ELEMENT_STRUNCT CheckLevel(TQVLevel level);
    ELEMENT_STRUNCT CheckString();
    ELEMENT_STRUNCT CheckParens();
    ELEMENT_STRUNCT CheckPrimary();
    ELEMENT_STRUNCT CheckName();

    Variant EvalLevel(TQVLevel level);
    Variant EvalString();
    Variant EvalParens();
    Variant EvalPrimary();
    Variant EvalName();

    bool Stop(Variant& value) const;
    bool Join(std::string& joined, bool& joining, Variant& result, const Variant& right);
    bool ApplyBinary(Variant& result, const Variant& right, TQVOperation operation);
    bool ApplyPrefix(Variant& value, TQVOperation operation);

    // Texts of fields, numbers and arithmetic only are walked once into a plan that evaluates
    // the same steps in the same order without descending through every level.
    std::shared_ptr<const TQVFastPlan> MakePlan();
    bool PlanName(int index) const;
    bool RunPlan(const TQVFastPlan& plan, Variant& result);
    bool Fail(Variant& value, const std::exception& e);

    const ELEMENT_STRUNCT* m_pCurWord;
    bool m_bLowLevels = true; // the text has an operator of a level looser than the additive one
    bool m_bReusable = false; // the tokens are those of m_strLastText, lexed without error
    std::string m_strLastText;
    TQVRunBytes m_TextBytes; // m_strLastText's, counted in the run
    // m_strLastText failed to lex, recording these messages (recorded again when it comes back).
    bool m_bLexFailed = false;
    TStrings m_LexErrors, m_LexWarnings;
    unsigned m_nLexedGeneration = 0;
    std::shared_ptr<const TQVFastPlan> m_pPlan; // for m_strLastText; null when it has none
    TQVRunBytes m_PlanBytes;                    // m_pPlan's, counted in the run
    bool m_bPlanChecked = false;
    std::vector<Variant> m_Stack;
    std::vector<_QVFieldXch*> m_PlanFields; // the plan's names resolved for one run
};

// A parser kept for one text evaluated row after row: the text is lexed and planned once, as
// a parser given the same text again does. An evaluation begun while the kept parser is at work
// (the text reaching back to its own control) takes a parser of its own.
class TQVKeptParser {
public:
    Variant Evaluate(TQVExpManager* manager, const std::string& text);
    // TQVExpresstion's SoleField and ReadSoleField on the kept parser.
    TQVSoleField SoleField(TQVExpManager* manager, const std::string& text);
    void ReadSoleField(TQVExpManager* manager, const std::string& text, const TQVSoleField& field,
                       Variant& value);

private:
    std::unique_ptr<TQVExpresstion> FParser;
    bool FBusy = false;
};
