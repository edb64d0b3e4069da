// The string functions of report expressions. Texts are UTF-8; lengths and positions count
// legacy units (the GB18030 byte length of each character), from 1.
#pragma once

#include "expr/QVFunctions.h"

#include <string>

namespace QVStringRules {

std::string FirstChar(const std::string& text); // "" for ""
int Len(const std::string& text);
// start below 1 counts as 1; a start past the end gives ""; a negative length counts as 0.
std::string Mid(const std::string& text, int start, int length);
std::string Left(const std::string& text, int n);  // n <= 0 gives ""
std::string Right(const std::string& text, int n); // n <= 0 gives ""

// The legacy code of the first character: 0..127 for ASCII, lead * 256 + trail for a
// double-byte character. Raises EVariantError for an empty text or a character without a
// one- or two-byte code.
int AscCode(const std::string& text);
// The character of a legacy code as Asc gives it; raises EVariantError for any other code.
std::string ChrText(int code, const char* function = "Chr");
// count copies of unit (nothing for count <= 0); raises EVariantError past the text limit.
std::string Repeat(const std::string& unit, int count, const char* function);

// The 1-based position of needle in haystack at or after the legacy position start (>= 1),
// 0 when it does not occur there or is empty. Case-sensitive; linear in the two texts.
int InStr(const std::string& haystack, const std::string& needle, int start);
// -1, 0 or 1 by the GB18030 order; mode > 0 compares without regard to case.
int StrComp(const std::string& a, const std::string& b, int mode);

} // namespace QVStringRules
