/*
 * Registers the constants True and False, each checking as a boolean under its own name and
 * evaluating to its fixed value.
 */
#include "expr/QVConsManager.h"

#include "expr/QVExpresstion.h"

namespace {

void AddConstant(TQVConsManager& manager, const std::string& name, const std::string& caption,
                 const std::string& insert, bool value) {
    manager.Register(
        name, caption, insert, caption,
        [name](TQVExpresstion& parser) {
            // Steps past the constant's own name token, so the caller resumes at the following
            // token.
            parser.NextWord();
            return ELEMENT_STRUNCT(name, etBoolean);
        },
        [value](TQVExpresstion& parser) {
            parser.NextWord();
            return Variant(value);
        });
}

} // namespace

TQVConsManager::TQVConsManager() {
    AddConstant(*this, "True", "真", "1", true);
    AddConstant(*this, "False", "假", "0", false);
}
