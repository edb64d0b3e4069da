// The arithmetic functions: Abs, Atn, Cos, Exp, Fix, Int, Log, Sgn, Sin, Sqr, Tan.
#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncProtocol.h"

#include <climits>
#include <cmath>

namespace {

// Turns a NaN or infinite result from the math library into EVariantError, so for example
// Exp(1000), which overflows to infinity, fails instead of yielding infinity.
double Finite(double value) {
    if (!std::isfinite(value))
        throw EVariantError("浮点运算溢出");
    return value;
}

// A whole double as a 32-bit integer, leniently: a value out of range is reported through the
// error channel and counts as 0, so Fix and Int never fail on it.
Variant WholeNumber(double value) {
    // The double is wrapped in a variant so that the conversion goes through QVVarToInt, the same
    // conversion CInt uses.
    return Variant(QVVarToInt(Variant(value)));
}

// The absolute value in the argument's own numeric type; text and other kinds as a double.
Variant Absolute(const Variant& x) {
    // Each numeric kind keeps its type. Single stays Single, Currency goes through double and
    // back, and a date stays a date, so Abs of the stored date -1.25 gives 1.25.
    switch (x.type()) {
    case varEmpty:
        return Variant(0);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varBoolean: {
        // Widening to 64 bits lets the most negative int be negated without overflow: -2147483648
        // gives 2147483648, which exceeds INT_MAX and is returned as a double.
        const int64_t v = x.toInt64();
        const int64_t a = v < 0 ? -v : v;
        return a <= INT_MAX ? Variant(static_cast<int>(a)) : Variant(static_cast<double>(a));
    }
    case varSingle:
        return Variant::fromSingle(std::fabs(static_cast<float>(x.toDouble())));
    case varCurrency:
        return Variant(std::fabs(x.toDouble())).castTo(varCurrency);
    case varDate:
        return Variant(TDateTime(std::fabs(x.toDouble())));
    default:
        return Variant(std::fabs(x.toDouble()));
    }
}

template <class F> Variant EvalReal(TQVExpresstion& parser, F&& function) {
    return QVEvalCall(parser, 1,
                      [&](const Variant* a) { return Variant(Finite(function(a[0].toDouble()))); });
}

} // namespace

// Each check states the name, the argument count and the result type: etNumber for the real
// functions, etInteger for Fix, Int and Sgn.
ELEMENT_STRUNCT QVCheck_Abs(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Abs", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Atn(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Atn", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Cos(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Cos", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Exp(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Exp", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Fix(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Fix", 1, etInteger);
}
ELEMENT_STRUNCT QVCheck_Int(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Int", 1, etInteger);
}
ELEMENT_STRUNCT QVCheck_Log(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Log", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Sgn(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Sgn", 1, etInteger);
}
ELEMENT_STRUNCT QVCheck_Sin(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Sin", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Sqr(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Sqr", 1, etNumber);
}
ELEMENT_STRUNCT QVCheck_Tan(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Tan", 1, etNumber);
}

Variant QVEval_Abs(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) { return Absolute(a[0]); });
}

Variant QVEval_Atn(TQVExpresstion& parser) {
    return EvalReal(parser, [](double x) { return std::atan(x); });
}
Variant QVEval_Cos(TQVExpresstion& parser) {
    return EvalReal(parser, [](double x) { return std::cos(x); });
}
Variant QVEval_Exp(TQVExpresstion& parser) {
    return EvalReal(parser, [](double x) { return std::exp(x); });
}
Variant QVEval_Sin(TQVExpresstion& parser) {
    return EvalReal(parser, [](double x) { return std::sin(x); });
}
Variant QVEval_Tan(TQVExpresstion& parser) {
    return EvalReal(parser, [](double x) { return std::tan(x); });
}

// Fix never fails: a value that does not convert counts as 0 (recorded through the error channel).
Variant QVEval_Fix(TQVExpresstion& parser) {
    // Truncation is toward zero, so Fix(-2.7) is -2 where Int(-2.7) is -3.
    return QVEvalCall(parser, 1,
                      [](const Variant* a) { return WholeNumber(std::trunc(QVVarToDouble(a[0]))); });
}

// The comparison with 0 comes right after the argument, as before: text that is no number fails there.
Variant QVEval_Int(TQVExpresstion& parser) {
    // Floor rounds down, so Int(2.7) is 2 and Int(-2.7) is -3. The result then goes through
    // WholeNumber, as Fix's does.
    return QVEvalCallDomain(
        parser, 1,
        [](Variant* a, Variant&) {
            varCompare(a[0], Variant(0));
            return true;
        },
        [](const Variant* a) { return WholeNumber(std::floor(QVVarToDouble(a[0]))); });
}

Variant QVEval_Sgn(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1, [](const Variant* a) {
        // The sign comes from a variant comparison with 0, not from a conversion. Any argument
        // that varCompare can order against 0 therefore yields the int -1, 0 or 1.
        const int order = varCompare(a[0], Variant(0));
        return Variant(order == 0 ? 0 : (order > 0 ? 1 : -1));
    });
}

Variant QVEval_Log(TQVExpresstion& parser) {
    return QVEvalCallDomain(
        parser, 1,
        [&parser](Variant* a, Variant& result) {
            // Only arguments above 0 pass. For Log(0) or Log(-1) the step reports through
            // parser.Error and returns false, with result set to the error variant.
            if (varCompare(a[0], Variant(0)) > 0)
                return true;
            parser.Error("参数不符合Log函数的调度要求");
            result = Variant::error();
            return false;
        },
        [](const Variant* a) { return Variant(Finite(std::log(a[0].toDouble()))); });
}

Variant QVEval_Sqr(TQVExpresstion& parser) {
    return QVEvalCallDomain(
        parser, 1,
        [&parser](Variant* a, Variant& result) {
            // Zero passes, so Sqr(0) is 0. Only a negative argument is reported and turned into
            // the error variant.
            if (varCompare(a[0], Variant(0)) >= 0)
                return true;
            parser.Error("Sqr函数的参数应大于0");
            result = Variant::error();
            return false;
        },
        [](const Variant* a) { return Variant(Finite(std::sqrt(a[0].toDouble()))); });
}
