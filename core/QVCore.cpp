#include "core/QVCore.h"

#include "expr/QVExpManager.h"
#include "expr/functions/QVFuncManager.h"
#include "model/QVExpManagerFactory.h"

namespace {

TQVExpManager* CreateExpManager(TKTReport* report) {
    return new TQVExpManager(report);
}

void FreeExpManager(TQVExpManager* manager) {
    delete manager;
}

bool EditExpression(TQVExpManager* manager, std::string& text) {
#ifdef QV_PRINT_BUILD
    return false; // the print control has no expression builder
#else
    return manager->EditExpression(text);
#endif
}

std::unique_ptr<TQVPartManager> CreateFuncManager(TKTReport* report) {
    return std::make_unique<TQVFuncManager>(report);
}

// Runs when the program or the control library that links this build of the core is loaded.
const bool kInstalled = [] {
    QVSetExpManagerFactory({&CreateExpManager, &FreeExpManager, &EditExpression});
    QVSetFuncManagerFactory(&CreateFuncManager);
    return true;
}();

} // namespace

const char* QVCoreFlavour() {
#ifdef QV_PRINT_BUILD
    return "print";
#else
    return "design";
#endif
}
