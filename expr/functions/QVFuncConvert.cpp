/*
 * Evaluates the conversion and check functions of report expressions. Each check closure declares
 * the name, the argument count and the result type through QVCheckCall, and each evaluator
 * converts its argument inside QVEvalCall with a QVVarTo helper or a variant cast. CDec, CLng and
 * Str reuse the evaluators of CDbl, CInt and CStr, so they give the same result types. IsDate and
 * IsNumeric run a strict cast inside TrialCast and report only whether it threw; IsDate does this
 * as a domain step. TypeName maps the argument's type word to a name through TypeNameOf.
 */
#include "expr/functions/QVFuncConvert.h"

#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncProtocol.h"
#include "platform/Format.h"

namespace QVConvertRules {

// The whole word is matched exactly, so a flagged type such as an array of integers (8192 + 3 =
// 8195) has no case and gives varUnknown. Only the bare flag words 8192 and 16384 have names, and
// codes 13 to 16 also fall to the default.
const char* TypeNameOf(uint16_t typeCode) noexcept {
    switch (typeCode) {
    case 0:
        return "varEmpty";
    case 1:
        return "varNull";
    case 2:
        return "varSmallint";
    case 3:
        return "varInteger";
    case 4:
        return "varSingle";
    case 5:
        return "varDouble";
    case 6:
        return "varCurrency";
    case 7:
        return "varDate";
    case 8:
        return "varOleStr";
    case 9:
        return "varDispatch";
    case 10:
        return "varError";
    case 11:
        return "varBoolean";
    case 12:
        return "varVariant";
    case 17:
        return "varByte";
    case 256:
        return "varString";
    case 4095:
        return "varTypeMask";
    case 8192:
        return "varArray";
    case 16384:
        return "varByRef";
    default:
        return "varUnknown";
    }
}

} // namespace QVConvertRules

// ---------------------------------------------------------------------------------------------
// Closures

namespace {

// A strict cast whose failure of any kind only means "no".
template <class Cast> bool TrialCast(Cast&& cast) noexcept {
    // The cast's value is discarded; only whether it returns or throws counts. The noexcept holds
    // because every exception is caught here.
    try {
        cast();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ELEMENT_STRUNCT QVCheck_CBool(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CBool", 1, etBoolean);
}
Variant QVEval_CBool(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(QVVarToBool(a[0])); });
}

ELEMENT_STRUNCT QVCheck_CByte(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CByte", 1, etInteger);
}
Variant QVEval_CByte(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return a[0].castTo(varByte); });
}

ELEMENT_STRUNCT QVCheck_CDbl(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CDbl", 1, etNumber);
}
Variant QVEval_CDbl(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(QVVarToDouble(a[0])); });
}

ELEMENT_STRUNCT QVCheck_CDec(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CDec", 1, etNumber);
}
Variant QVEval_CDec(TQVExpresstion& parser) {
    // Computed as CDbl, so the result is a double.
    return QVEval_CDbl(parser);
}

ELEMENT_STRUNCT QVCheck_CInt(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CInt", 1, etInteger);
}
Variant QVEval_CInt(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(QVVarToInt(a[0])); });
}

ELEMENT_STRUNCT QVCheck_CLng(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CLng", 1, etInteger);
}
Variant QVEval_CLng(TQVExpresstion& parser) {
    // Computed as CInt, so the result is a 32-bit integer from QVVarToInt.
    return QVEval_CInt(parser);
}

ELEMENT_STRUNCT QVCheck_CSng(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CSng", 1, etNumber);
}
Variant QVEval_CSng(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return a[0].castTo(varSingle); });
}

ELEMENT_STRUNCT QVCheck_CStr(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CStr", 1, etString);
}
Variant QVEval_CStr(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(QVVarToStr(a[0])); });
}

ELEMENT_STRUNCT QVCheck_Str(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Str", 1, etString);
}
Variant QVEval_Str(TQVExpresstion& parser) {
    return QVEval_CStr(parser);
}

ELEMENT_STRUNCT QVCheck_FormatNumber(TQVExpresstion& parser) {
    return QVCheckCall(parser, "FormatNumber", 2, etString);
}
Variant QVEval_FormatNumber(TQVExpresstion& parser) {
    return QVEvalCall(parser, 2, [](const Variant* a) {
        std::string text;
        // The format comes first and the number second. A result longer than QVMaxTextBytes makes
        // FormatFloatWithin fail, and the call then raises EVariantError with the shared limit
        // message.
        if (!FormatFloatWithin(QVVarToStr(a[0]), QVVarToDouble(a[1]), QVMaxTextBytes, text))
            throw EVariantError(QVTextLimitMessage("FormatNumber"));
        return Variant(std::move(text));
    });
}

ELEMENT_STRUNCT QVCheck_IsDate(TQVExpresstion& parser) {
    return QVCheckCall(parser, "IsDate", 1, etBoolean);
}
Variant QVEval_IsDate(TQVExpresstion& parser) {
    // The trial cast comes before ")" is required.
    bool isDate = false;
    // isDate is shared by the two lambdas: the domain step writes it and the value step reads it,
    // so the domain step must run first.
    return QVEvalCallDomain(
        parser, 1,
        [&isDate](Variant* a, Variant&) {
            isDate = TrialCast([&] { a[0].toDate(); });
            return true;
        },
        [&isDate](const Variant*) { return Variant(isDate); });
}

ELEMENT_STRUNCT QVCheck_IsEmpty(TQVExpresstion& parser) {
    return QVCheckCall(parser, "IsEmpty", 1, etBoolean);
}
Variant QVEval_IsEmpty(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(a[0].isEmpty() || a[0].isNull()); });
}

ELEMENT_STRUNCT QVCheck_IsNumeric(TQVExpresstion& parser) {
    return QVCheckCall(parser, "IsNumeric", 1, etBoolean);
}
Variant QVEval_IsNumeric(TQVExpresstion& parser) {
    // Numeric here means that the strict int cast succeeds. What counts as numeric is therefore
    // what toInt accepts, not what a double conversion would accept.
    return QVEvalCall(parser, 1, [](const Variant* a) { return Variant(TrialCast([&] { a[0].toInt(); })); });
}

ELEMENT_STRUNCT QVCheck_TypeName(TQVExpresstion& parser) {
    return QVCheckCall(parser, "TypeName", 1, etString);
}
Variant QVEval_TypeName(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) {
        return Variant::fromOleStr(QVConvertRules::TypeNameOf(a[0].type()));
    });
}
