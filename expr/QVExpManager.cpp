#include "expr/QVExpManager.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpressionBuilder.h"
#include "expr/QVOperManager.h"
#include "expr/QVParaManager.h"
#include "expr/QVResManager.h"
#include "expr/QVVariManager.h"
#include "expr/functions/QVFuncManager.h"

TQVExpManager::TQVExpManager(TKTReport* report) : FReport(report) {
    CreateManagers();
}

TQVExpManager::TQVExpManager(TKTReport* report, TQVRunTime* runTime) : FReport(report), FRunTime(runTime) {
    CreateManagers();
}

void TQVExpManager::CreateManagers() {
    FuncManager = std::make_unique<TQVFuncManager>(FReport);
    ConsManager = std::make_unique<TQVConsManager>();
    OperManager = std::make_unique<TQVOperManager>();
    VariManager = std::make_unique<TQVVariManager>(FRunTime);
    ResManager = std::make_unique<TQVResManager>(FReport, FRunTime);
    ParaManager = std::make_unique<TQVParaManager>(FRunTime);
}

TQVExpManager::~TQVExpManager() {
    FuncManager.reset();
    ConsManager.reset();
    OperManager.reset();
    VariManager.reset();
    ResManager.reset();
    ParaManager.reset();
}

bool TQVExpManager::FuncExists(const std::string& name) const {
    return FuncManager->Exists(name);
}

bool TQVExpManager::ConsExists(const std::string& name) const {
    return ConsManager->Exists(name);
}

bool TQVExpManager::VariExists(const std::string& name) const {
    return VariManager->Exists(name);
}

bool TQVExpManager::ResExists(const std::string& name) const {
    return ResManager->Exists(name);
}

#ifndef QV_PRINT_BUILD
bool TQVExpManager::OperExists(const std::string& name) const {
    return OperManager->Exists(name);
}

bool TQVExpManager::EditExpression(std::string& text) {
    const TQVBuilderFactory& factory = QVExpressionBuilderFactory();
    if (!factory)
        return false;
    std::unique_ptr<TQVExpressionBuilder> form = factory(this);
    if (!form)
        return false;
    FBuilderForm = form.get();
    form->ExpressionText = text;
    const bool confirmed = form->ShowModal() == 1;
    if (confirmed)
        text = form->ExpressionText;
    FBuilderForm = nullptr;
    return confirmed;
}
#endif
