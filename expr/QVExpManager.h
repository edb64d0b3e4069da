// The expression manager: one per report; owns the part managers that resolve names in
// expressions, in their fixed order.
#pragma once

#include "expr/QVCompileExp.h"

#include <memory>
#include <string>
#include <unordered_map>

class TKTReport;
class TQVFuncManager;
class TQVConsManager;
class TQVOperManager;
class TQVVariManager;
class TQVResManager;
class TQVParaManager;
class TQVRunTime;
class TQVExpressionBuilder;
struct TQVFastPlan;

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

    std::unique_ptr<TQVFuncManager> FuncManager;
    std::unique_ptr<TQVConsManager> ConsManager;
    std::unique_ptr<TQVOperManager> OperManager;
    std::unique_ptr<TQVVariManager> VariManager;
    std::unique_ptr<TQVResManager> ResManager;
    std::unique_ptr<TQVParaManager> ParaManager;

    // Evaluation plans of the texts evaluated on this report (null: the text has none).
    std::unordered_map<std::string, std::shared_ptr<const TQVFastPlan>> Plans;

private:
    void CreateManagers();

#ifndef QV_PRINT_BUILD
    TQVExpressionBuilder* FBuilderForm = nullptr; // only while EditExpression runs
#endif
    TKTReport* FReport = nullptr;
    TQVRunTime* FRunTime = nullptr;
};
