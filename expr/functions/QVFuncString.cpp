#include "expr/functions/QVFuncString.h"

#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncProtocol.h"
#include "platform/LegacyText.h"
#include "platform/TextRoom.h"
#include "platform/Variant.h"

#include <algorithm>
#include <cstdint>

namespace QVStringRules {
namespace {

// Byte length of the UTF-8 character that starts with this byte (the text is valid UTF-8).
size_t Utf8Length(unsigned char lead) noexcept {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

} // namespace

// The first character of a text (the text is valid UTF-8).
std::string FirstChar(const std::string& text) {
    if (text.empty())
        return std::string();
    return text.substr(0, std::min(Utf8Length(static_cast<unsigned char>(text[0])), text.size()));
}

int Len(const std::string& text) {
    return static_cast<int>(LegacyText::Width(text));
}

std::string Mid(const std::string& text, int start, int length) {
    const int total = Len(text);
    if (start < 1)
        start = 1;
    if (start > total || length <= 0)
        return std::string();
    const int count = std::min(length, total - start + 1);
    return LegacyText::Mid(text, static_cast<size_t>(start), static_cast<size_t>(count));
}

std::string Left(const std::string& text, int n) {
    if (n <= 0)
        return std::string();
    return LegacyText::Left(text, static_cast<size_t>(n));
}

std::string Right(const std::string& text, int n) {
    if (n <= 0)
        return std::string();
    return LegacyText::Right(text, static_cast<size_t>(n));
}

int AscCode(const std::string& text) {
    if (text.empty())
        throw EVariantError("函数Asc的参数不能是空字符串");
    const std::string legacy = LegacyText::ToGb18030(FirstChar(text));
    if (legacy.size() == 1)
        return static_cast<unsigned char>(legacy[0]);
    if (legacy.size() == 2)
        return static_cast<unsigned char>(legacy[0]) * 256 + static_cast<unsigned char>(legacy[1]);
    throw EVariantError("函数Asc的参数的首字符没有单字节或双字节编码");
}

std::string ChrText(int code, const char* function) {
    std::string legacy;
    if (code >= 0 && code < 0x80) {
        legacy.assign(1, static_cast<char>(code));
    } else {
        const int lead = code >> 8, trail = code & 0xFF;
        if (code > 0xFFFF || lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F)
            throw EVariantError(std::string("函数") + function + "的参数不是有效的字符编码");
        legacy = {static_cast<char>(lead), static_cast<char>(trail)};
    }
    std::string text = LegacyText::FromGb18030(legacy);
    // A code with no character behind it decodes to a replacement and does not come back.
    if (text.empty() || LegacyText::ToGb18030(text) != legacy)
        throw EVariantError(std::string("函数") + function + "的参数不是有效的字符编码");
    return text;
}

std::string Repeat(const std::string& unit, int count, const char* function) {
    if (count <= 0 || unit.empty())
        return std::string();
    QVCheckTextLimit(function, static_cast<int64_t>(unit.size()) * count);
    // Doubling: a few copies of growing blocks rather than one append per unit.
    const size_t total = unit.size() * static_cast<size_t>(count);
    std::string out;
    // Room for a short text joined after it (a row number, a unit): "&" appends it in place
    // rather than copying the whole text into a larger one.
    constexpr size_t kJoinRoom = 64;
    QVTextRoom::Reserve(out, total + kJoinRoom);
    out = unit;
    while (out.size() * 2 <= total)
        out.append(out, 0, out.size());
    out.append(out, 0, total - out.size());
    return out;
}

int InStr(const std::string& haystack, const std::string& needle, int start) {
    if (needle.empty())
        return 0;
    const size_t from = LegacyText::ByteOffsetOfUnit(haystack, static_cast<size_t>(std::max(start, 1)));
    // A linear search: a needle of many repeats of the text's own bytes costs no more.
    const size_t at = LegacyText::Find(haystack, needle, from);
    if (at == std::string::npos)
        return 0;
    return static_cast<int>(LegacyText::UnitOfByteOffset(haystack, at));
}

int StrComp(const std::string& a, const std::string& b, int mode) {
    if (mode > 0)
        return LegacyText::Compare(LegacyText::LowerCase(a), LegacyText::LowerCase(b));
    return LegacyText::Compare(a, b);
}

} // namespace QVStringRules

// ---------------------------------------------------------------------------------------------
// Closures

using namespace QVStringRules;

namespace {

// A function of one text argument read leniently.
template <class Compute> Variant TextCall(TQVExpresstion& parser, Compute&& compute) {
    return QVEvalCall(parser, 1, [&](const Variant* a) { return Variant(compute(QVVarToStr(a[0]))); });
}

// A text with its case mapped keeps its length, but for bytes that are no UTF-8, which become
// a replacement character of three bytes each: such a text may pass the limit.
std::string CaseMapped(std::string text, const char* function) {
    QVCheckTextLimit(function, static_cast<int64_t>(text.size()));
    return text;
}

} // namespace

ELEMENT_STRUNCT QVCheck_Mid(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Mid", 3, etString);
}
Variant QVEval_Mid(TQVExpresstion& parser) {
    return QVEvalCall(parser, 3, [](const Variant* a) {
        return Variant(Mid(a[0].toString(), a[1].toInt(), a[2].toInt()));
    });
}

ELEMENT_STRUNCT QVCheck_Asc(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Asc", 1, etInteger);
}
Variant QVEval_Asc(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(AscCode(a[0].toString())); });
}

// Chr gives a text, so its check says so.
ELEMENT_STRUNCT QVCheck_Chr(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Chr", 1, etString);
}
Variant QVEval_Chr(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(ChrText(a[0].toInt())); });
}

ELEMENT_STRUNCT QVCheck_InStr(TQVExpresstion& parser) {
    return QVCheckCall(parser, "InStr", 4, etInteger);
}
Variant QVEval_InStr(TQVExpresstion& parser) {
    return QVEvalCall(parser, 4, [](const Variant* a) {
        if (a[1].isEmpty() || a[2].isEmpty())
            return Variant(-1);
        const std::string s1 = QVVarToStr(a[1]), s2 = QVVarToStr(a[2]);
        // Start and length are compared as they are, so a start far past the text is -1, not
        // an overflow of the integer cast.
        const bool fromFirst = varCompare(a[0], Variant(0)) <= 0;
        if ((!fromFirst && varCompare(a[0], Variant(Len(s1))) > 0) || varCompare(a[3], Variant(0)) <= 0)
            return Variant(-1);
        return Variant(InStr(s1, s2, fromFirst ? 1 : a[0].toInt()));
    });
}

ELEMENT_STRUNCT QVCheck_LCase(TQVExpresstion& parser) {
    return QVCheckCall(parser, "LCase", 1, etString);
}
Variant QVEval_LCase(TQVExpresstion& parser) {
    return TextCall(parser,
                    [](const std::string& s) { return CaseMapped(LegacyText::LowerCase(s), "LCase"); });
}

ELEMENT_STRUNCT QVCheck_UCase(TQVExpresstion& parser) {
    return QVCheckCall(parser, "UCase", 1, etString);
}
Variant QVEval_UCase(TQVExpresstion& parser) {
    return TextCall(parser,
                    [](const std::string& s) { return CaseMapped(LegacyText::UpperCase(s), "UCase"); });
}

ELEMENT_STRUNCT QVCheck_Left(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Left", 2, etString);
}
Variant QVEval_Left(TQVExpresstion& parser) {
    return QVEvalCall(parser, 2,
                      [](const Variant* a) { return Variant(Left(QVVarToStr(a[0]), QVVarToInt(a[1]))); });
}

ELEMENT_STRUNCT QVCheck_Right(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Right", 2, etString);
}
Variant QVEval_Right(TQVExpresstion& parser) {
    return QVEvalCall(parser, 2,
                      [](const Variant* a) { return Variant(Right(QVVarToStr(a[0]), QVVarToInt(a[1]))); });
}

ELEMENT_STRUNCT QVCheck_Len(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Len", 1, etInteger);
}
Variant QVEval_Len(TQVExpresstion& parser) {
    return TextCall(parser, [](const std::string& s) { return Len(s); });
}

ELEMENT_STRUNCT QVCheck_LTrim(TQVExpresstion& parser) {
    return QVCheckCall(parser, "LTrim", 1, etString);
}
Variant QVEval_LTrim(TQVExpresstion& parser) {
    return TextCall(parser, [](const std::string& s) { return LegacyText::TrimLeft(s); });
}

ELEMENT_STRUNCT QVCheck_RTrim(TQVExpresstion& parser) {
    return QVCheckCall(parser, "RTrim", 1, etString);
}
Variant QVEval_RTrim(TQVExpresstion& parser) {
    return TextCall(parser, [](const std::string& s) { return LegacyText::TrimRight(s); });
}

ELEMENT_STRUNCT QVCheck_Trim(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Trim", 1, etString);
}
Variant QVEval_Trim(TQVExpresstion& parser) {
    return TextCall(parser, [](const std::string& s) { return LegacyText::Trim(s); });
}

ELEMENT_STRUNCT QVCheck_Space(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Space", 1, etString);
}
Variant QVEval_Space(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1,
                      [](const Variant* a) { return Variant(Repeat(" ", QVVarToInt(a[0]), "Space")); });
}

ELEMENT_STRUNCT QVCheck_StrComp(TQVExpresstion& parser) {
    return QVCheckCall(parser, "StrComp", 3, etInteger);
}
Variant QVEval_StrComp(TQVExpresstion& parser) {
    return QVEvalCall(parser, 3, [](const Variant* a) {
        return Variant(StrComp(QVVarToStr(a[0]), QVVarToStr(a[1]), QVVarToInt(a[2])));
    });
}

// String(count, character): the character is the first one of a text, or a code as Chr reads it.
ELEMENT_STRUNCT QVCheck_String(TQVExpresstion& parser) {
    return QVCheckCall(parser, "String", 2, etString);
}
Variant QVEval_String(TQVExpresstion& parser) {
    return QVEvalCall(parser, 2, [](const Variant* a) {
        const int count = QVVarToInt(a[0]);
        std::string unit;
        if (a[1].isText()) {
            unit = FirstChar(a[1].toString());
            if (unit.empty())
                throw EVariantError("函数String的参数2不能是空字符串");
        } else {
            unit = ChrText(a[1].toInt(), "String");
        }
        return Variant(Repeat(unit, count, "String"));
    });
}
