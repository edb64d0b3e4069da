// Helpers shared by the report model, the expression engine, the functions, the designer and
// the print control: lenient value conversions, font text, the message box and the printers.
#pragma once

#include "platform/Limits.h"
#include "platform/Types.h"
#include "platform/Variant.h"

#include <cstdint>
#include <string>

// The longest text an expression builds (by joining with "&", Space or String), in bytes.
constexpr int64_t QVMaxTextBytes = QVLimits::MaxTextBytes;

// Lenient conversions: Null and Empty give "", 0, 0.0, false; a value that does not convert is
// recorded with NVError (source "QVFunctions") and gives the same default. They never raise.
std::string QVVarToStr(const Variant& value);
// The same, moving a text out of value rather than copying it (a long text joined or printed).
std::string QVVarToStr(Variant&& value);
int QVVarToInt(const Variant& value);
double QVVarToDouble(const Variant& value);
bool QVVarToBool(const Variant& value);

// The application's message box; an empty caption shows the application's title. The flags
// are the platform's button (low four bits) and icon (next four bits) codes; the result is the
// button pressed (1 OK, 2 Cancel, 6 Yes, 7 No).
int QVMessageBox(const std::string& text, std::string caption, int flags);
std::string QVApplicationTitle();

// Appends the names of the printers the system knows, in the order it gives them.
void QVGetPrinters(TStrings& list);
