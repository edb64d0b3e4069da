/*
 * Keeps the builder factory in a function-local static and fills the builder's tree from four of
 * the expression manager's part managers. It also confirms an editor text by checking it with a
 * fresh parser.
 */
#include "expr/QVExpressionBuilder.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVOperManager.h"
#include "expr/QVVariManager.h"
#include "platform/LegacyText.h"

namespace {

TQVBuilderFactory& Factory() {
    static TQVBuilderFactory factory;
    return factory;
}

} // namespace

TQVBuilderFactory QVSetExpressionBuilderFactory(TQVBuilderFactory factory) {
    TQVBuilderFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

const TQVBuilderFactory& QVExpressionBuilderFactory() {
    return Factory();
}

void QVFillBuilderTree(TQVExpManager& manager, TQVTree& tree) {
    if (manager.FuncManager)
        manager.FuncManager->FillTree(tree, nullptr);
    manager.OperManager->FillTree(tree, nullptr);
    manager.ConsManager->FillTree(tree, nullptr);
    manager.VariManager->FillTree(tree, nullptr);
}

bool QVConfirmExpression(TQVExpManager& manager, std::string& editorText) {
    TQVExpresstion parser(&manager);
    const ELEMENT_STRUNCT checked = parser.CheckExpression(editorText);
    // Requires both a non-error type and an empty class-wide error list, because a check can
    // record an error while its result type stays valid.
    const bool clean = checked.Type != etError && TQVCompileExp::ErrorCount() == 0;
    if (clean && !LegacyText::Trim(editorText).empty())
        editorText = checked.Text;
    // Blank and clean texts are accepted and end up trimmed, so a clean text becomes its trimmed
    // normalised form.
    if (LegacyText::Trim(editorText).empty() || clean) {
        editorText = LegacyText::Trim(editorText);
        return true;
    }
    return false;
}
