// The value layer's text conversions and pictures: the input is read as a number, a date and a
// variant of every type, and used as a number picture and a date picture.
#include "fuzz/FuzzInput.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/Format.h"
#include "platform/LegacyText.h"
#include "platform/Variant.h"

#include <cmath>
#include <limits>

namespace {

// Runs one conversion and swallows only EVariantError, so a routine that refuses the input is an
// expected outcome; any other exception still escapes and ends the run.
template <class F> void Try(F f) {
    try {
        f();
    } catch (const EVariantError&) {
    }
}

// The fourteen target types each cast below is tried with: empty and null, the integer widths,
// single, double, currency, date, boolean and both string kinds.
const VarType kTypes[] = {varEmpty, varNull,   varSmallint, varInteger,  varSingle, varDouble, varCurrency,
                          varDate,  varOleStr, varBoolean,  varShortInt, varByte,   varWord,   varString};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);

    double number = 0;
    // The number routines run only when the text parses as a float; the parsed value is also
    // narrowed to single for SingleToStr.
    if (TryStrToFloat(text, number)) {
        FloatToStr(number);
        SingleToStr(static_cast<float>(number));
        Try([&] { FormatFloat("#,##0.00;(#,##0.00);zero", number); });
        Try([&] { FormatFloat("0.###E+00", number); });
    }
    TDateTime date;
    // The date routines run only when the text parses as a date and time.
    if (TryStrToDateTime(text, date)) {
        Try([&] { DateTimeToStr(date); });
        Try([&] { FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz dddd mmmm ampm", date); });
    }

    const Variant value(text);
    for (VarType type : kTypes)
        Try([&] { value.castTo(type).asString(); });
    // These three conversions run outside Try, so an EVariantError from them is not swallowed
    // here.
    value.asInt();
    value.asDouble();
    value.asDate();
    // The input's variant is added to, concatenated with and compared against an integer, a
    // double, a string and a date operand.
    for (const Variant& other : {Variant(1), Variant(2.5), Variant("x"), Variant(TDateTime(45000.5))}) {
        Try([&] { varAdd(value, other); });
        Try([&] { varConcat(value, other); });
        Try([&] { varCompare(value, other); });
    }

    // The input as a picture.
    for (double x : {0.0, -1234.5678, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN()})
        Try([&] { FormatFloat(text, x); });
    for (double d : {0.0, 45000.75, -700000.25, 2958465.99999})
        Try([&] { FormatDateTime(text, TDateTime(d)); });

    // Legacy widths and cuts.
    const size_t width = LegacyText::Width(text);
    // Cut lengths come from the legacy width: for a width of 12, Left takes 6, Right takes 4, and
    // Mid starts at 4 and takes 6.
    LegacyText::Left(text, width / 2);
    LegacyText::Right(text, width / 3);
    LegacyText::Mid(text, width / 4 + 1, width / 2);
    LegacyText::UpperCase(text);
    LegacyText::Compare(text, LegacyText::Trim(text));
    LegacyText::FromGb18030(LegacyText::ToGb18030(text));
    // Clears what this input recorded so the next run starts with an empty channel.
    ErrorChannel::clear();
    return 0;
}
