// The tagged value: numbers in a plain payload, texts and byte arrays constructed in place.
#include "platform/Variant.h"

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/LegacyText.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

// Currency holds a fixed-point int64 scaled by this factor, so 1.2345 units is stored as 12345.
constexpr double kCurrencyScale = 10000.0;

// Gives the name used in conversion messages for a type tag; a tag outside the listed cases yields
// "Unknown".
const char* TypeName(VarType t) {
    switch (t) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varSmallint:
        return "Smallint";
    case varInteger:
        return "Integer";
    case varSingle:
        return "Single";
    case varDouble:
        return "Double";
    case varCurrency:
        return "Currency";
    case varDate:
        return "Date";
    case varOleStr:
        return "OleStr";
    case varBoolean:
        return "Boolean";
    case varShortInt:
        return "ShortInt";
    case varByte:
        return "Byte";
    case varWord:
        return "Word";
    case varString:
        return "String";
    case varByteArray:
        return "Array Byte";
    case varExpPending:
        return "Pending";
    case varExpError:
        return "Error";
    }
    return "Unknown";
}

// Raises EVariantError naming both types; every conversion with no rule for its source type ends
// here.
[[noreturn]] void CastError(VarType from, VarType to) {
    throw EVariantError(std::string("无法将类型(") + TypeName(from) + ")的值转换为类型(" + TypeName(to) +
                        ")");
}

[[noreturn]] void RangeError() {
    throw EVariantError("数值超出范围");
}

// The message's noun depends on the target: boolean and date targets each have their own, and any
// other target is reported as numeric.
[[noreturn]] void TextError(const std::string& text, VarType to) {
    throw EVariantError("\"" + text + "\"不是有效的" +
                        (to == varBoolean ? "布尔值"
                         : to == varDate  ? "日期时间"
                                          : "数值"));
}

bool IsTextType(VarType t) {
    return t == varString || t == varOleStr;
}

// Rounds to the nearest integer, an exact half to the even neighbour.
double RoundHalfEven(double x) {
    const double r = std::round(x); // halves away from zero
    // Only an exact half whose away-from-zero result is odd moves one step back toward zero. 2.5
    // rounds to 3 and becomes 2, -3.5 rounds to -4 and stays, and 1.4 is untouched.
    if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0.0)
        return r - std::copysign(1.0, x);
    return r;
}

// Rounds half to even and raises when the value is NaN, infinite or outside int64.
int64_t RoundToInt64(double x) {
    if (!std::isfinite(x))
        RangeError();
    const double r = RoundHalfEven(x);
    // The limits are plus and minus 2^63 as doubles. The upper one is exclusive because 2^63 does
    // not fit in int64, while -2^63 does.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        RangeError();
    return static_cast<int64_t>(r);
}

// Rounds a currency's scaled value to whole units, half to even.
int64_t CurrencyToInt64(int64_t scaled) {
    // Division truncates toward zero, so the remainder takes the sign of scaled. 25000 gives q 2
    // and r 5000, and q is even, so it stays 2. 35000 gives 4, -15000 gives q -1 and r -5000 and
    // becomes -2, and 12345 gives 1.
    int64_t q = scaled / 10000;
    const int64_t r = scaled % 10000;
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    else if (r < -5000 || (r == -5000 && (q & 1)))
        --q;
    return q;
}

// Matches a word that must already be lowercase. Only ASCII capitals in the text are folded, and
// the lengths must be equal, so "trueish" fails.
bool EqualsNoCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != word[i])
            return false;
    }
    return i == text.size();
}

// "true" or "false" in any case, blanks around allowed.
bool TextAsBoolWord(const std::string& text, bool& out) {
    // The text is trimmed through LegacyText::Trim before matching, so " TRUE " reads as true; out
    // is written only when a word matches.
    const std::string t = LegacyText::Trim(text);
    if (EqualsNoCase(t, "true")) {
        out = true;
        return true;
    }
    if (EqualsNoCase(t, "false")) {
        out = false;
        return true;
    }
    return false;
}

// Returns v unchanged when lo <= v <= hi and raises otherwise; castTo uses it to narrow to each
// integer kind.
int64_t CheckedInt(int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi)
        RangeError();
    return v;
}

} // namespace

// storage_ is read according to type_. It holds an int64 for the integer kinds, booleans and
// currency, a double for Double and Date, and a float for Single. The two text kinds get a
// std::string constructed in place, and byte arrays a shared pointer. Every accessor here assumes
// the caller has already checked type_.
struct Variant::Impl {
    static_assert(sizeof(std::string) <= sizeof(Variant::storage_) && alignof(std::string) <= 8);
    // A byte array is shared by its copies and never changed in place.
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    static_assert(sizeof(Bytes) <= sizeof(Variant::storage_));
    static int64_t& I(Variant& v) { return *std::launder(reinterpret_cast<int64_t*>(v.storage_)); }
    static int64_t I(const Variant& v) { return *std::launder(reinterpret_cast<const int64_t*>(v.storage_)); }
    static double& D(Variant& v) { return *std::launder(reinterpret_cast<double*>(v.storage_)); }
    static double D(const Variant& v) { return *std::launder(reinterpret_cast<const double*>(v.storage_)); }
    static float F(const Variant& v) { return *std::launder(reinterpret_cast<const float*>(v.storage_)); }
    static std::string& S(Variant& v) { return *std::launder(reinterpret_cast<std::string*>(v.storage_)); }
    static const std::string& S(const Variant& v) {
        return *std::launder(reinterpret_cast<const std::string*>(v.storage_));
    }
    static Bytes& B(Variant& v) { return *std::launder(reinterpret_cast<Bytes*>(v.storage_)); }
    static const Bytes& B(const Variant& v) {
        return *std::launder(reinterpret_cast<const Bytes*>(v.storage_));
    }

    // Only the two text kinds own a string; the shared pointer of a byte array is handled
    // separately wherever a payload is released or copied.
    static bool OwnsString(VarType t) { return IsTextType(t); }

    // Runs the destructor of whatever object type_ says is live and leaves the value Empty.
    // Calling it twice, or on a numeric value, therefore does nothing harmful.
    static void Destroy(Variant& v) noexcept {
        if (OwnsString(v.type_))
            S(v).~basic_string();
        else if (v.type_ == varByteArray)
            B(v).~Bytes();
        v.type_ = varEmpty;
    }

    // The payload is always written as a full int64, whatever the narrower kind; callers keep the
    // value inside that kind's range.
    static Variant MakeInt(VarType t, int64_t value) noexcept {
        Variant v;
        v.type_ = t;
        I(v) = value;
        return v;
    }

    static Variant MakeFloat(VarType t, double value) noexcept {
        Variant v;
        v.type_ = t;
        D(v) = value;
        return v;
    }

    static Variant MakeText(VarType t, std::string text) {
        Variant v;
        // The string is constructed before type_ is set, so Destroy never meets a text tag over
        // storage that holds no live string.
        new (v.storage_) std::string(std::move(text));
        v.type_ = t;
        return v;
    }

    // Numbers, dates and booleans as a double; raises for others.
    static double NumberValue(const Variant& v) {
        // Empty reads as 0, and the integer kinds and booleans (True is -1) convert exactly.
        // Currency is divided back by the scale, so 12345 becomes 1.2345. Text goes through
        // StrToFloat, and Null, markers and byte arrays raise.
        switch (v.type_) {
        case varEmpty:
            return 0.0;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varBoolean:
            return static_cast<double>(I(v));
        case varSingle:
            return F(v);
        case varDouble:
        case varDate:
            return D(v);
        case varCurrency:
            return static_cast<double>(I(v)) / kCurrencyScale;
        case varString:
        case varOleStr:
            return StrToFloat(S(v));
        default:
            CastError(v.type_, varDouble);
        }
    }
};

// Zeroes the 8-byte payload. A numeric copy moves all 8 bytes and fromSingle writes only 4, so
// neither leaves indeterminate bytes.
Variant::Variant() noexcept {
    *std::launder(reinterpret_cast<int64_t*>(storage_)) = 0;
}

// Starts from the default state, so the assignment has a value that Destroy can handle.
Variant::Variant(const Variant& other) : Variant() {
    *this = other;
}

Variant::Variant(Variant&& other) noexcept : Variant() {
    *this = std::move(other);
}

Variant& Variant::operator=(const Variant& other) {
    if (this == &other)
        return *this;
    if (Impl::OwnsString(other.type_)) {
        // Text over text reuses this string's buffer by plain assignment; only the tag may change,
        // for example from String to OleStr.
        if (Impl::OwnsString(type_)) {
            Impl::S(*this) = Impl::S(other);
            type_ = other.type_;
            return *this;
        }
        // The source is copied before this value is destroyed, so if the copy throws, this value
        // is still intact.
        std::string copy = Impl::S(other);
        Impl::Destroy(*this);
        new (storage_) std::string(std::move(copy));
    } else if (other.type_ == varByteArray) {
        // Copying the shared pointer shares the byte array rather than duplicating it.
        Impl::Bytes copy = Impl::B(other);
        Impl::Destroy(*this);
        new (storage_) Impl::Bytes(std::move(copy));
    } else {
        Impl::Destroy(*this);
        // Numeric payloads are copied as 8 raw bytes, which covers int64, double and float alike.
        std::memcpy(storage_, other.storage_, sizeof(int64_t));
    }
    type_ = other.type_;
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this == &other)
        return *this;
    Impl::Destroy(*this);
    if (Impl::OwnsString(other.type_))
        new (storage_) std::string(std::move(Impl::S(other)));
    else if (other.type_ == varByteArray)
        new (storage_) Impl::Bytes(std::move(Impl::B(other)));
    else
        std::memcpy(storage_, other.storage_, sizeof(int64_t));
    type_ = other.type_;
    // The source is released after its payload has been moved out, leaving it Empty rather than
    // holding a moved-from string.
    Impl::Destroy(other);
    return *this;
}

Variant::~Variant() {
    Impl::Destroy(*this);
}

Variant::Variant(int v) noexcept : Variant() {
    type_ = varInteger;
    Impl::I(*this) = v;
}

Variant::Variant(double v) noexcept : Variant() {
    type_ = varDouble;
    Impl::D(*this) = v;
}

Variant::Variant(bool v) noexcept : Variant() {
    type_ = varBoolean;
    // True is stored as -1, so in the bitwise logic below it has every bit set.
    Impl::I(*this) = v ? -1 : 0;
}

// A null pointer becomes an empty String instead of failing.
Variant::Variant(const char* v) : Variant(std::string(v ? v : "")) {}

Variant::Variant(const std::string& v) : Variant() {
    new (storage_) std::string(v);
    type_ = varString;
}

Variant::Variant(std::string&& v) noexcept : Variant() {
    new (storage_) std::string(std::move(v));
    type_ = varString;
}

Variant::Variant(TDateTime v) noexcept : Variant() {
    type_ = varDate;
    Impl::D(*this) = v.Val;
}

Variant Variant::null() noexcept {
    Variant v;
    v.type_ = varNull;
    return v;
}
Variant Variant::error() noexcept {
    Variant v;
    v.type_ = varExpError;
    return v;
}
Variant Variant::pending() noexcept {
    Variant v;
    v.type_ = varExpPending;
    return v;
}
Variant Variant::fromSmallint(int16_t v) noexcept {
    return Impl::MakeInt(varSmallint, v);
}
Variant Variant::fromShortInt(int8_t v) noexcept {
    return Impl::MakeInt(varShortInt, v);
}
Variant Variant::fromByte(uint8_t v) noexcept {
    return Impl::MakeInt(varByte, v);
}
Variant Variant::fromWord(uint16_t v) noexcept {
    return Impl::MakeInt(varWord, v);
}
Variant Variant::fromSingle(float v) noexcept {
    Variant r;
    r.type_ = varSingle;
    *std::launder(reinterpret_cast<float*>(r.storage_)) = v;
    return r;
}
// The argument is already scaled, so 1.5 units is passed as 15000.
Variant Variant::fromCurrency(int64_t scaledBy10000) noexcept {
    return Impl::MakeInt(varCurrency, scaledBy10000);
}
Variant Variant::fromOleStr(const std::string& utf8) {
    return Impl::MakeText(varOleStr, utf8);
}
Variant Variant::fromBytes(std::vector<uint8_t> bytes) {
    Variant v;
    // The bytes are moved into a shared const vector, and later copies of the variant share that
    // vector.
    new (v.storage_) Impl::Bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    v.type_ = varByteArray;
    return v;
}

int64_t Variant::toInt64() const {
    switch (type_) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varBoolean:
        // The integer kinds and booleans return the stored int64 unchanged.
        return Impl::I(*this);
    case varCurrency:
        return CurrencyToInt64(Impl::I(*this));
    case varSingle:
    case varDouble:
    case varDate:
        // Single, Double and Date round half to even, so 2.5 gives 2 and 3.5 gives 4; values
        // outside int64 raise.
        return RoundToInt64(Impl::NumberValue(*this));
    case varString:
    case varOleStr:
        return RoundToInt64(StrToFloat(Impl::S(*this)));
    default:
        CastError(type_, varInteger);
    }
}

int Variant::toInt() const {
    // Narrows with a range check, so a value of 3000000000 raises instead of wrapping.
    return static_cast<int>(CheckedInt(toInt64(), INT_MIN, INT_MAX));
}

double Variant::toDouble() const {
    return Impl::NumberValue(*this);
}

bool Variant::toBool() const {
    switch (type_) {
    case varEmpty:
        return false;
    case varString:
    case varOleStr: {
        bool b = false;
        // True/false words are tried first, then numbers. "False" gives false, "0.5" gives true,
        // and "abc" raises with the boolean message.
        if (TextAsBoolWord(Impl::S(*this), b))
            return b;
        double d = 0.0;
        if (!TryStrToFloat(Impl::S(*this), d))
            TextError(Impl::S(*this), varBoolean);
        return d != 0.0;
    }
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varBoolean:
    case varCurrency:
        // Currency is tested on its scaled integer, so any nonzero scaled amount counts as true.
        return Impl::I(*this) != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return Impl::NumberValue(*this) != 0.0;
    default:
        CastError(type_, varBoolean);
    }
}

const std::string* Variant::textData() const noexcept {
    return IsTextType(type_) ? &Impl::S(*this) : nullptr;
}

// Moves the text out and leaves this value Empty. Other kinds are converted by toString and left
// unchanged.
std::string Variant::takeString() {
    if (!IsTextType(type_))
        return toString();
    std::string text = std::move(Impl::S(*this));
    Impl::Destroy(*this);
    return text;
}

std::string Variant::toString() const {
    switch (type_) {
    case varEmpty:
        return {};
    case varString:
    case varOleStr:
        return Impl::S(*this);
    case varBoolean:
        // Any nonzero boolean payload prints as True.
        return Impl::I(*this) ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        return std::to_string(Impl::I(*this));
    case varSingle:
        return SingleToStr(Impl::F(*this));
    case varDouble:
        return FloatToStr(Impl::D(*this));
    case varCurrency:
        // Currency prints through FloatToStr of the unscaled amount.
        return FloatToStr(static_cast<double>(Impl::I(*this)) / kCurrencyScale);
    case varDate:
        return DateTimeToStr(TDateTime(Impl::D(*this)));
    default:
        CastError(type_, varString);
    }
}

TDateTime Variant::toDate() const {
    if (isText()) {
        // Text is read as a date under the locale profile only: "12" is no date.
        TDateTime out;
        if (!TryStrToDateTime(Impl::S(*this), out))
            TextError(Impl::S(*this), varDate);
        return out;
    }
    const double d = Impl::NumberValue(*this); // Empty is day 0
    // Only days that the calendar can show (years 100 to 9999).
    if (!std::isfinite(d) || d <= -657435.0 || d >= 2958466.0)
        RangeError();
    return TDateTime(d);
}

const std::vector<uint8_t>& Variant::bytes() const {
    if (type_ != varByteArray)
        CastError(type_, varByteArray);
    // The reference stays valid as long as this variant, or another owner of the shared array,
    // holds it.
    return *Impl::B(*this);
}

std::shared_ptr<const std::vector<uint8_t>> Variant::sharedBytes() const {
    if (type_ != varByteArray)
        CastError(type_, varByteArray);
    return Impl::B(*this);
}

// Each as-method catches any exception from the matching to-method and returns the fallback
// instead.
int Variant::asInt(int fallback) const noexcept {
    try {
        return toInt();
    } catch (...) {
        return fallback;
    }
}

double Variant::asDouble(double fallback) const noexcept {
    try {
        return toDouble();
    } catch (...) {
        return fallback;
    }
}

bool Variant::asBool(bool fallback) const noexcept {
    try {
        return toBool();
    } catch (...) {
        return fallback;
    }
}

std::string Variant::asString(const std::string& fallback) const noexcept {
    try {
        return toString();
    } catch (...) {
        // Copying the fallback can throw on allocation, so a nested try returns an empty string to
        // keep the function noexcept.
        try {
            return fallback;
        } catch (...) {
            return {};
        }
    }
}

TDateTime Variant::asDate(TDateTime fallback) const noexcept {
    try {
        return toDate();
    } catch (...) {
        return fallback;
    }
}

Variant Variant::castTo(VarType target) const {
    // A cast to the value's own type returns a plain copy, so String to String is never reparsed.
    if (target == type_)
        return *this;
    switch (target) {
    case varEmpty:
        return Variant();
    case varNull:
        return null();
    case varSmallint:
        // Narrowing passes through int64 and then a range check. 40000 to Smallint raises, and
        // 255.5 to Byte rounds half to even to 256 and raises.
        return Impl::MakeInt(target, CheckedInt(toInt64(), INT16_MIN, INT16_MAX));
    case varInteger:
        return Impl::MakeInt(target, toInt());
    case varShortInt:
        return Impl::MakeInt(target, CheckedInt(toInt64(), INT8_MIN, INT8_MAX));
    case varByte:
        return Impl::MakeInt(target, CheckedInt(toInt64(), 0, UINT8_MAX));
    case varWord:
        return Impl::MakeInt(target, CheckedInt(toInt64(), 0, UINT16_MAX));
    case varSingle: {
        const double d = toDouble();
        // NaN, infinities and magnitudes above FLT_MAX raise rather than becoming infinite floats.
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
            RangeError();
        return fromSingle(static_cast<float>(d));
    }
    case varDouble:
        return Impl::MakeFloat(varDouble, toDouble());
    case varCurrency: {
        if (type_ == varCurrency)
            return *this;
        // 1.23456 * 10000 is 12345.6, which rounds to 12346. The bound is 2^63, and the negated
        // comparison also rejects NaN.
        const double scaled = RoundHalfEven(toDouble() * kCurrencyScale);
        if (!(std::fabs(scaled) < 9.2233720368547758e18))
            RangeError();
        return fromCurrency(static_cast<int64_t>(scaled));
    }
    case varDate:
        return Variant(toDate());
    case varBoolean:
        return Variant(toBool());
    case varString:
    case varOleStr:
        // Both text targets carry the text from toString; String and OleStr differ only in their
        // tag.
        return Impl::MakeText(target, toString());
    case varByteArray:
    case varExpError:
    case varExpPending:
        // Byte arrays and the two markers cannot be made from other kinds, so these fall through
        // to CastError.
        break;
    }
    CastError(type_, target);
}

// ---- arithmetic and comparison ----

namespace {

// Error wins over pending.
bool Marker(const Variant& a, const Variant& b, Variant& out) {
    // Error wins even when the other operand is pending. When neither operand is a marker, the
    // function returns false and leaves out untouched.
    if (a.isError() || b.isError()) {
        out = Variant::error();
        return true;
    }
    if (a.isPending() || b.isPending()) {
        out = Variant::pending();
        return true;
    }
    return false;
}

// Byte arrays are refused by every arithmetic and logic operator; op only names the operator in
// the message.
void CheckOperand(const Variant& v, const char* op) {
    if (v.type() == varByteArray)
        throw EVariantError(std::string("运算") + op + "不能用于字节数组");
}

bool IntegerLike(const Variant& v) {
    return v.isIntegral() || v.isEmpty();
}

// Raises on infinity or NaN, so an overflowing double result never becomes a value.
Variant FiniteDouble(double d) {
    if (!std::isfinite(d))
        throw EVariantError("浮点运算溢出");
    return Variant(d);
}

// Results outside int range raise: 2147483647 + 1 is 2147483648 in int64 and is refused.
Variant CheckedInteger(int64_t v) {
    if (v < INT_MIN || v > INT_MAX)
        throw EVariantError("整数运算溢出");
    return Variant(static_cast<int>(v));
}

enum class Op { Add, Sub, Mul };

// Shared rule of +, - and *: integers stay integers (overflow raises), a date plus or minus a
// number stays a date, anything else computes in doubles.
Variant Arith(const Variant& a, const Variant& b, Op op, const char* name) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    // Markers are checked before Null, so error plus Null is error, while Null with a plain value
    // gives Null.
    if (a.isNull() || b.isNull())
        return Variant::null();
    CheckOperand(a, name);
    CheckOperand(b, name);
    // When both operands are integer-like, the result is computed in int64 and then narrowed to
    // int.
    if (IntegerLike(a) && IntegerLike(b)) {
        const int64_t x = a.toInt64(), y = b.toInt64();
        return CheckedInteger(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    }
    const double x = a.toDouble(), y = b.toDouble();
    const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    // A date plus a number, a number plus a date, and a date minus a number all give dates, so
    // date 45000.5 + 1 gives date 45001.5. A date minus a date, or two dates added, give a plain
    // double.
    const bool aDate = a.type() == varDate, bDate = b.type() == varDate;
    // Finiteness is checked before the date choice, so an overflowing date result also raises.
    Variant out = FiniteDouble(r);
    if ((op == Op::Add && aDate != bDate) || (op == Op::Sub && aDate && !bDate))
        return Variant(TDateTime(r));
    return out;
}

// Integer operands of \ and mod.
void IntOperands(const Variant& a, const Variant& b, int64_t& x, int64_t& y) {
    CheckOperand(a, "\\");
    CheckOperand(b, "\\");
    x = a.toInt();
    y = b.toInt();
    if (y == 0)
        throw EVariantError("被零除");
}

// True only for the Boolean kind or for text that is exactly a true/false word; numeric text such
// as "1" does not count.
bool BoolLike(const Variant& v, bool& out) {
    if (v.type() == varBoolean) {
        out = v.toBool();
        return true;
    }
    if (v.isText())
        return TextAsBoolWord(v.toString(), out);
    return false;
}

enum class Logic { And, Or, Xor };

Variant LogicOp(const Variant& a, const Variant& b, Logic op) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    if (a.isNull() || b.isNull())
        return Variant::null();
    CheckOperand(a, "and");
    CheckOperand(b, "and");
    bool p = false, q = false;
    if (BoolLike(a, p) && BoolLike(b, q))
        return Variant(op == Logic::And ? (p && q) : op == Logic::Or ? (p || q) : (p != q));
    // Other values combine bit by bit as 32-bit integers (booleans as -1 and 0).
    const int x = a.isText() && BoolLike(a, p) ? (p ? -1 : 0) : a.toInt();
    const int y = b.isText() && BoolLike(b, q) ? (q ? -1 : 0) : b.toInt();
    return Variant(op == Logic::And ? (x & y) : op == Logic::Or ? (x | y) : (x ^ y));
}

int CompareNumbers(const Variant& a, const Variant& b) {
    // An integer-like pair is compared exactly in int64; any other pair is compared as doubles,
    // and NaN on either side raises.
    if (IntegerLike(a) && IntegerLike(b)) {
        const int64_t x = a.toInt64(), y = b.toInt64();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.type() == varCurrency && b.type() == varCurrency) {
        const double x = a.toDouble(), y = b.toDouble(); // exact: both come from the same scale
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = a.toDouble(), y = b.toDouble();
    if (std::isnan(x) || std::isnan(y))
        throw EVariantError("无法比较非数值");
    return x < y ? -1 : x > y ? 1 : 0;
}

// A text met by a number: read as a number, or as a date when the number is a date.
Variant TextAsNumber(const Variant& text, const Variant& other) {
    const std::string s = text.toString();
    double d = 0.0;
    // Numeric text is tried first. A true/false word is accepted only against a boolean, and a
    // date only against a date, so "abc" against 5 raises.
    if (TryStrToFloat(s, d))
        return Variant(d);
    bool b = false;
    if (other.type() == varBoolean && TextAsBoolWord(s, b))
        return Variant(b);
    TDateTime date;
    if (other.type() == varDate && TryStrToDateTime(s, date))
        return Variant(date);
    throw EVariantError("无法比较文本\"" + s + "\"与数值");
}

} // namespace

Variant varAdd(const Variant& a, const Variant& b) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    // Text with text or Empty concatenates, so "a" + Empty gives "a".
    if (a.isText() && (b.isText() || b.isEmpty()))
        return Variant(a.toString() + b.toString());
    // Empty plus text gives the text as a String.
    if (a.isEmpty() && b.isText())
        return b.castTo(varString);
    // Every other mix, including text with a number, goes through the shared arithmetic rule.
    return Arith(a, b, Op::Add, "+");
}

Variant varSub(const Variant& a, const Variant& b) {
    return Arith(a, b, Op::Sub, "-");
}
Variant varMul(const Variant& a, const Variant& b) {
    return Arith(a, b, Op::Mul, "*");
}

Variant varDiv(const Variant& a, const Variant& b) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    if (a.isNull() || b.isNull())
        return Variant::null();
    CheckOperand(a, "/");
    CheckOperand(b, "/");
    // Division always uses doubles, even for integers, so 7 / 2 gives 3.5; a zero divisor raises
    // before dividing.
    const double x = a.toDouble(), y = b.toDouble();
    if (y == 0.0)
        throw EVariantError("被零除");
    return FiniteDouble(x / y);
}

Variant varIntDiv(const Variant& a, const Variant& b) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    if (a.isNull() || b.isNull())
        return Variant::null();
    int64_t x = 0, y = 0;
    IntOperands(a, b, x, y);
    return CheckedInteger(x / y); // INT_MIN \ -1 overflows here instead of trapping
}

Variant varMod(const Variant& a, const Variant& b) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    if (a.isNull() || b.isNull())
        return Variant::null();
    int64_t x = 0, y = 0;
    IntOperands(a, b, x, y);
    // The remainder takes the sign of the dividend, so -7 mod 3 gives -1, and its magnitude is
    // below the divisor's, so it fits in int.
    return Variant(static_cast<int>(x % y));
}

Variant varNeg(const Variant& a) {
    // Markers and Null are returned unchanged.
    if (a.isMarker() || a.isNull())
        return a;
    CheckOperand(a, "-");
    if (IntegerLike(a))
        return CheckedInteger(-a.toInt64());
    if (a.type() == varCurrency) {
        // Currency is rebuilt from its unscaled double, rounded to the nearest scaled unit, and
        // then negated.
        const int64_t scaled = static_cast<int64_t>(std::llround(a.toDouble() * kCurrencyScale));
        return Variant::fromCurrency(-scaled);
    }
    // Negating a date gives a date.
    if (a.type() == varDate)
        return Variant(TDateTime(-a.toDouble()));
    return FiniteDouble(-a.toDouble());
}

Variant varNot(const Variant& a) {
    if (a.isMarker() || a.isNull())
        return a;
    CheckOperand(a, "not");
    bool b = false;
    if (BoolLike(a, b))
        return Variant(!b);
    // A non-boolean value gets the bitwise complement of its int: not 0 gives -1 and not 5 gives
    // -6.
    return Variant(~a.toInt());
}

Variant varAnd(const Variant& a, const Variant& b) {
    return LogicOp(a, b, Logic::And);
}
Variant varOr(const Variant& a, const Variant& b) {
    return LogicOp(a, b, Logic::Or);
}
Variant varXor(const Variant& a, const Variant& b) {
    return LogicOp(a, b, Logic::Xor);
}

Variant varConcat(const Variant& a, const Variant& b) {
    Variant m;
    if (Marker(a, b, m))
        return m;
    // Null counts as empty text here, unlike in arithmetic where it propagates; other values go
    // through toString, which raises for byte arrays.
    const std::string x = a.isNull() ? std::string() : a.toString();
    const std::string y = b.isNull() ? std::string() : b.toString();
    return Variant(x + y);
}

int varCompare(const Variant& a, const Variant& b) {
    if (a.isMarker() || b.isMarker())
        throw EVariantError("无法比较未确定的值");
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    if (a.type() == varByteArray || b.type() == varByteArray) {
        if (a.type() != b.type())
            throw EVariantError("无法比较字节数组与其他值");
        const auto& x = a.bytes();
        const auto& y = b.bytes();
        // Comparison is lexicographic through the vector operators: {1,2} < {1,2,0} < {2}.
        return x < y ? -1 : x == y ? 0 : 1;
    }
    const bool at = a.isText(), bt = b.isText();
    if (at || bt) {
        // Text against text or Empty uses LegacyText::Compare, with Empty compared as an empty
        // string.
        if ((at || a.isEmpty()) && (bt || b.isEmpty()))
            return LegacyText::Compare(a.toString(), b.toString());
        if (at)
            return CompareNumbers(TextAsNumber(a, b), b);
        return CompareNumbers(a, TextAsNumber(b, a));
    }
    return CompareNumbers(a, b);
}

bool varEquals(const Variant& a, const Variant& b) {
    // varEquals raises in every case where varCompare raises, such as markers or a byte array
    // against another kind.
    return varCompare(a, b) == 0;
}
