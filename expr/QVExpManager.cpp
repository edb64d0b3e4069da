/*
 * Builds and owns a report's part managers and decides which one a name token belongs to. Resolve
 * tries the lookups in an order that sends a bracketed name to the report's names first and never
 * to a function, while a plain name tries functions, constants and variables before report names.
 * Any name left unclaimed becomes a parameter. PartOf maps the resulting kind to its manager. The
 * function manager comes from a factory that must be installed beforehand, so a manager built
 * earlier has no functions.
 */
#include "expr/QVExpManager.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpressionBuilder.h"
#include "expr/QVOperManager.h"
#include "expr/QVParaManager.h"
#include "expr/QVResManager.h"
#include "expr/QVVariManager.h"

#include <cassert>
#include <thread>

namespace {

TQVFuncManagerFactory& InstalledFuncManagerFactory() {
    static TQVFuncManagerFactory factory = nullptr;
    return factory;
}

} // namespace

TQVFuncManagerFactory QVSetFuncManagerFactory(TQVFuncManagerFactory factory) {
    const TQVFuncManagerFactory previous = InstalledFuncManagerFactory();
    InstalledFuncManagerFactory() = factory;
    return previous;
}

// Stores the first calling thread in a function-local static and asserts that every later call
// comes from it. Release builds check nothing.
void QVCheckEngineThread() {
#ifndef NDEBUG
    static const std::thread::id owner = std::this_thread::get_id();
    assert(owner == std::this_thread::get_id() && "the expression engine runs on one thread");
#endif
}

TQVExpManager::TQVExpManager(TKTReport* report) : FReport(report) {
    CreateManagers();
}

TQVExpManager::TQVExpManager(TKTReport* report, TQVRunTime* runTime) : FReport(report), FRunTime(runTime) {
    CreateManagers();
}

void TQVExpManager::CreateManagers() {
    QVCheckEngineThread();
    if (const TQVFuncManagerFactory factory = InstalledFuncManagerFactory())
        FuncManager = factory(FReport);
    ConsManager = std::make_unique<TQVConsManager>();
    OperManager = std::make_unique<TQVOperManager>();
    VariManager = std::make_unique<TQVVariManager>(FRunTime);
    ResManager = std::make_unique<TQVResManager>(FReport, FRunTime);
    ParaManager = std::make_unique<TQVParaManager>(FRunTime);
}

// Destroys the managers in declaration order, starting with the function manager. If the members
// were left to destruct themselves, they would go in the reverse order.
TQVExpManager::~TQVExpManager() {
    FuncManager.reset();
    ConsManager.reset();
    OperManager.reset();
    VariManager.reset();
    ResManager.reset();
    ParaManager.reset();
}

// Assigning a fresh TQVRowResults clears both result maps and resets RecordSet, Generation and
// Serial together.
void TQVExpManager::ForgetCaches() {
    Tokens.Clear();
    Plans.clear();
    PlanBytes = 0;
    RowResults = TQVRowResults();
}

TQVNameKind TQVExpManager::Resolve(const ELEMENT_STRUNCT& word, bool dotFollows) const {
    const std::string& name = word.Text;
    const bool bracketed = word.Type == tkBracketName;
    // The report-name manager decides what the word is among the report's names; any word it
    // claims is its own, even a field's name with "." after it, which then reaches nothing.
    auto reportName = [&](TQVNameKind& kind) {
        // rkNone means the report-name manager does not claim the word. rkField becomes nkField,
        // and any other claim becomes nkReportName.
        const TQVResKind res = ResManager->Classify(name, dotFollows).Kind;
        kind = res == rkField ? nkField : nkReportName;
        return res != rkNone;
    };
    TQVNameKind kind = nkParameter;
    // For example, a bracketed [Date] that is claimed as a field returns here, before the function
    // lookup is ever tried.
    if (bracketed && reportName(kind))
        return kind;
    if (!bracketed && FuncExists(name))
        return nkFunction;
    if (ConsExists(name))
        return nkConstant;
    if (VariExists(name))
        return nkVariable;
    if (!bracketed && reportName(kind))
        return kind;
    return nkParameter;
}

TQVNameKind TQVExpManager::ResolveAt(const TQVTokenList& tokens, int index) const {
    // A name that is the last token has nothing after it, so dotFollows is false and the list is
    // never read past its end.
    const bool dotFollows = index + 1 < static_cast<int>(tokens.size()) && tokens[index + 1].Type == tkDot;
    return Resolve(tokens[index], dotFollows);
}

TQVNameKind TQVExpManager::Classify(const TQVTokenList& tokens, int index) const {
    if (index > 0 && tokens[index - 1].Type == tkDot)
        return nkMember;
    return ResolveAt(tokens, index);
}

TQVPartManager* TQVExpManager::PartOf(TQVNameKind kind) const {
    switch (kind) {
    case nkField:
    case nkReportName:
    case nkMember:
        return ResManager.get();
    case nkFunction:
        return FuncManager.get();
    case nkConstant:
        return ConsManager.get();
    case nkVariable:
        return VariManager.get();
    default:
        return ParaManager.get();
    }
}

bool TQVExpManager::FuncExists(const std::string& name) const {
    // Every name fails this test when no factory was installed, because FuncManager is then null.
    return FuncManager && FuncManager->Exists(name);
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
    // Points FBuilderForm at the form only while ShowModal runs, so BuilderForm() can reach it. It
    // is cleared before the form is destroyed on return.
    FBuilderForm = form.get();
    form->ExpressionText = text;
    const bool confirmed = form->ShowModal() == 1;
    if (confirmed)
        text = form->ExpressionText;
    FBuilderForm = nullptr;
    return confirmed;
}
#endif
