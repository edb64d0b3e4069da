// The expression manager: one per report; owns the part managers that resolve names in
// expressions, in their fixed order, and every cache the engine keeps for that report.
//
// The engine runs on one thread (the user-interface thread): the error lists, the walk in
// progress and these caches are not guarded. Debug builds check it (QVCheckEngineThread).
#pragma once

#include "expr/QVCompileExp.h"
#include "platform/Limits.h"
#include "platform/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class TKTReport;
class TQVPartManager;
class TQVConsManager;
class TQVOperManager;
class TQVVariManager;
class TQVResManager;
class TQVParaManager;
class TQVRunTime;
class TQVExpressionBuilder;
struct TQVFastPlan;

// What a name of an expression stands for: a data field, another report name (a report
// property, the report, a control or a band), a function, a constant, a variable or a
// parameter; or, after a ".", a member (a property's key, or a control or band reached through
// the report's name), which the report name before the dot reads.
enum TQVNameKind : int { nkField, nkReportName, nkFunction, nkConstant, nkVariable, nkParameter, nkMember };

// Fails a debug build's assertion when the engine is entered from a thread other than the
// first one that entered it.
void QVCheckEngineThread();

// The rows' share of a Sum or Avg whose argument adds terms that read the rows to terms that
// read none of them (the page, a parameter): the row terms' signed sum over the window, walked
// once while the rows stay, and whether every value was a whole number small enough that
// adding it in any order gives the same double.
struct TQVRowPart {
    bool Exact = false;
    int64_t Sum = 0;
    int64_t Magnitude = 0; // the sum of the row terms' magnitudes, below 2^53 when Exact
    int64_t Rows = 0;
};

// Results of the aggregates over the report's record set. Lasting holds results whose argument
// depends on the rows alone, for as long as the record set keeps its generation; Walk holds any
// result for the length of one top-level check or evaluation (nested ones share it), where
// nothing but the clock can change what an inner aggregate gives.
struct TQVRowResults {
    const void* RecordSet = nullptr;
    uint64_t Generation = 0;
    std::unordered_map<std::string, Variant> Lasting;
    std::unordered_map<std::string, TQVRowPart> Parts; // kept as Lasting is
    unsigned Serial = 0; // the top-level walk that Walk and RowsVisited belong to
    std::unordered_map<std::string, Variant> Walk;
    int64_t RowsVisited = 0;
};

// The function library sits above the engine: the core installs the factory that makes its
// manager (core/QVCore.cpp). With none installed an expression manager knows no function.
using TQVFuncManagerFactory = std::unique_ptr<TQVPartManager> (*)(TKTReport* report);
// Installs the factory; returns the previous one.
TQVFuncManagerFactory QVSetFuncManagerFactory(TQVFuncManagerFactory factory);

class TQVExpManager {
public:
    // The designer's manager: variables answer pending, parameters are never known.
    explicit TQVExpManager(TKTReport* report);
    // The print engine's manager: variables and parameters are answered by the run-time report.
    TQVExpManager(TKTReport* report, TQVRunTime* runTime);
    ~TQVExpManager();

    TQVExpManager(const TQVExpManager&) = delete;
    TQVExpManager& operator=(const TQVExpManager&) = delete;

    TKTReport* Report() const { return FReport; }
    TQVRunTime* RunTime() const { return FRunTime; }

    // Decides what a name token is; the full walk, the plans and the aggregate rules all ask it.
    // A plain name is looked up among the functions, constants, variables and report names in
    // that order; a bracketed name is the report's own name first and never a function, so a
    // field called Date or Count stays a field; a name nothing claims is a parameter. A report
    // name followed by "." is never a data field.
    TQVNameKind Resolve(const ELEMENT_STRUNCT& word, bool dotFollows) const;
    // The same for the name at the index of a token list, where an operand begins.
    TQVNameKind ResolveAt(const TQVTokenList& tokens, int index) const;
    // What any name of a token list is: a member after a ".", else as it resolves. Operators
    // written as words are the grammar's (QVOperatorLevel).
    TQVNameKind Classify(const TQVTokenList& tokens, int index) const;
    // The part manager that checks and evaluates the names of a kind.
    TQVPartManager* PartOf(TQVNameKind kind) const;

    bool FuncExists(const std::string& name) const;
    bool ConsExists(const std::string& name) const;
    bool VariExists(const std::string& name) const;
    bool ResExists(const std::string& name) const;
#ifndef QV_PRINT_BUILD
    bool OperExists(const std::string& name) const;
    bool OperExists(const ELEMENT_STRUNCT& token) const {
        return OperExists(token.Text);
    }
    // Opens the expression builder on the text; true, with the text replaced, when confirmed.
    bool EditExpression(std::string& text);
    TQVExpressionBuilder* BuilderForm() const {
        return FBuilderForm;
    }
#endif

    std::unique_ptr<TQVPartManager> FuncManager; // null while no function library is installed
    std::unique_ptr<TQVConsManager> ConsManager;
    std::unique_ptr<TQVOperManager> OperManager;
    std::unique_ptr<TQVVariManager> VariManager;
    std::unique_ptr<TQVResManager> ResManager;
    std::unique_ptr<TQVParaManager> ParaManager;

    // The caches of this report's expressions: tokens of the texts lexed, evaluation plans of
    // the texts evaluated (null: the text has none) and aggregate results. The field lookups
    // are the report-name manager's own. The plans keep at most MaxPlanBytes of texts and
    // plans (PlanBytes so far); a parser counts the plan it holds in its run.
    TQVTokenCache Tokens;
    std::unordered_map<std::string, std::shared_ptr<const TQVFastPlan>> Plans;
    int64_t PlanBytes = 0;
    static constexpr int64_t MaxPlanBytes = QVLimits::PlanCacheBytes;
    TQVRowResults RowResults;
    // Forgets the tokens, plans and aggregate results (never needed for correct answers).
    void ForgetCaches();

    // Whether texts of fields, numbers and arithmetic evaluate through their plan (the same
    // result as the full walk, faster); tests compare the two.
    bool UsePlans = true;
    // Evaluations that ran a plan (tests read it).
    uint64_t PlanRuns = 0;
    // Whether aggregate results are kept in RowResults (the same results as walking the rows
    // every time, faster); tests compare the two.
    bool KeepRowResults = true;
    // Evaluations of aggregate arguments (one argument over one row) so far in this run; the
    // print engine starts the count with each formatting run and each painted page. Beyond
    // the limit an aggregate stops with its message.
    int64_t AggregateEvaluations = 0;
    int64_t MaxAggregateEvaluations = QVLimits::MaxAggregateEvaluations;

private:
    void CreateManagers();

#ifndef QV_PRINT_BUILD
    TQVExpressionBuilder* FBuilderForm = nullptr; // only while EditExpression runs
#endif
    TKTReport* FReport = nullptr;
    TQVRunTime* FRunTime = nullptr;
};
