// The call protocol shared by the built-in functions: "(" arguments separated by "," ")",
// markers passing through, and one guard turning platform errors into expression errors.
#pragma once

#include "expr/QVExpresstion.h"
#include "platform/Variant.h"

#include <cstdint>
#include <exception>
#include <string>

// Check of a call with a fixed number of arguments: Name(a1,...,an) with the declared type,
// kept even when errors were recorded.
ELEMENT_STRUNCT QVCheckCall(TQVExpresstion& parser, const std::string& name, int argCount, int declaredType);

// Reads the name, "(" and argCount arguments (none: nothing between the brackets is read).
// False when the call cannot go on; `result` then holds varExpPending or varExpError.
bool QVReadArgs(TQVExpresstion& parser, int argCount, Variant* args, Variant& result);

// Expects ")" and moves past it; otherwise records "缺少 ) " and gives false.
bool QVReadClose(TQVExpresstion& parser);

// Records a platform error caught during a call and gives varExpError.
Variant QVCallFailed(TQVExpresstion& parser, const std::exception& e);

// Charges a function's work on texts of these bytes to the run's budget, as a join's: false once
// the allowance is spent (the call then gives varExpError, and the run stops at its next check).
bool QVSpendText(TQVExpresstion& parser, int64_t bytes);
// The bytes of the text arguments a function reads.
int64_t QVTextBytes(const Variant* args, int argCount);

// The message of a function whose result would pass the text limit.
std::string QVTextLimitMessage(const char* function);
// Raises that message when a result of `bytes` would pass the limit.
void QVCheckTextLimit(const char* function, int64_t bytes);

// The whole evaluate protocol for a function of argCount arguments whose computation comes
// after ")": compute(const Variant* args) -> Variant runs inside the guard.
template <class Compute> Variant QVEvalCall(TQVExpresstion& parser, int argCount, Compute&& compute) {
    try {
        Variant args[4];
        Variant result;
        if (!QVReadArgs(parser, argCount, args, result))
            return result;
        if (!QVReadClose(parser) || !QVSpendText(parser, QVTextBytes(args, argCount)))
            return Variant::error();
        Variant value = compute(static_cast<const Variant*>(args));
        if (const std::string* text = value.textData(); text && !QVSpendText(parser, int64_t(text->size())))
            return Variant::error();
        return value;
    } catch (const std::exception& e) {
        return QVCallFailed(parser, e);
    }
}

// The same for functions that test or compute between the arguments and ")":
// before(const Variant* args, Variant& result) -> bool (false: stop with `result`),
// then ")" is required and after(const Variant* args) gives the value.
template <class Before, class After>
Variant QVEvalCallDomain(TQVExpresstion& parser, int argCount, Before&& before, After&& after) {
    try {
        Variant args[4];
        Variant result;
        if (!QVReadArgs(parser, argCount, args, result))
            return result;
        if (!QVSpendText(parser, QVTextBytes(args, argCount)))
            return Variant::error();
        if (!before(static_cast<Variant*>(args), result))
            return result;
        if (!QVReadClose(parser))
            return Variant::error();
        return after(static_cast<const Variant*>(args));
    } catch (const std::exception& e) {
        return QVCallFailed(parser, e);
    }
}
