// The value type of expressions, properties and record sets: a tagged value carrying the
// type codes that stored forms and expressions rely on. Numbers never touch the heap.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Type codes.
enum VarType : uint16_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varString = 256,
    varByteArray = 0x2011,  // array of bytes (BLOBs, pictures)
    varExpPending = 0xFFFD, // a value known only later (e.g. the page count); no payload
    varExpError = 0xFFFE,   // an error value; no payload
};

// The one exception class of strict conversions and arithmetic.
class QV_EXPORT EVariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A date and time: days since 1899-12-30, time of day as the fraction (before that day the
// fraction counts in absolute value). A type of its own so overloads can tell it from double.
struct QV_EXPORT TDateTime {
    double Val = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Val(v) {}
    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Val == b.Val; }
};

class QV_EXPORT Variant {
public:
    Variant() noexcept; // Empty
    Variant(const Variant&);
    Variant(Variant&&) noexcept;
    Variant& operator=(const Variant&);
    Variant& operator=(Variant&&) noexcept;
    ~Variant();

    // Convenience constructors: int -> Integer, double -> Double, bool -> Boolean,
    // text -> String, TDateTime -> Date.
    Variant(int v) noexcept;
    Variant(double v) noexcept;
    Variant(bool v) noexcept;
    Variant(const char* v);
    Variant(const std::string& v);
    Variant(std::string&& v) noexcept;
    Variant(TDateTime v) noexcept;

    static Variant null() noexcept;
    static Variant error() noexcept;   // varExpError
    static Variant pending() noexcept; // varExpPending
    static Variant fromSmallint(int16_t v) noexcept;
    static Variant fromShortInt(int8_t v) noexcept;
    static Variant fromByte(uint8_t v) noexcept;
    static Variant fromWord(uint16_t v) noexcept;
    static Variant fromSingle(float v) noexcept;
    static Variant fromCurrency(int64_t scaledBy10000) noexcept;
    static Variant fromOleStr(const std::string& utf8);
    static Variant fromBytes(std::vector<uint8_t> bytes);

    // The type tests are inline: every evaluation, comparison and cell read asks them.
    VarType type() const noexcept { return type_; }
    bool isEmpty() const noexcept { return type_ == varEmpty; }
    bool isNull() const noexcept { return type_ == varNull; }
    bool isError() const noexcept { return type_ == varExpError; }
    bool isPending() const noexcept { return type_ == varExpPending; }
    bool isMarker() const noexcept { return isError() || isPending(); } // error or pending
    // Integer kinds, single, double, currency, date, boolean.
    bool isNumeric() const noexcept {
        return isIntegral() || type_ == varSingle || type_ == varDouble || type_ == varCurrency ||
               type_ == varDate;
    }
    // Smallint, integer, shortint, byte, word, boolean.
    bool isIntegral() const noexcept {
        switch (type_) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varBoolean:
            return true;
        default:
            return false;
        }
    }
    bool isText() const noexcept { return type_ == varString || type_ == varOleStr; } // String or OleStr

    // Strict casts: Empty gives 0, "", false or day 0; Null, markers, text that is not a
    // number and values out of range raise EVariantError. Fractions round half to even.
    int toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const; // the general text form
    TDateTime toDate() const;
    const std::vector<uint8_t>& bytes() const; // raises unless a byte array
    // The same bytes, held with the value: a byte array is never changed in place, so every copy of
    // the value shares one block of bytes, and a holder of this share keeps them without a copy.
    std::shared_ptr<const std::vector<uint8_t>> sharedBytes() const; // raises unless a byte array

    // Lenient conversions: never raise; give the fallback where the strict cast would raise.
    int asInt(int fallback = 0) const noexcept;
    double asDouble(double fallback = 0.0) const noexcept;
    bool asBool(bool fallback = false) const noexcept;
    std::string asString(const std::string& fallback = std::string()) const noexcept;
    TDateTime asDate(TDateTime fallback = TDateTime()) const noexcept;

    // The text of a String or OleStr where it is kept, null for any other type: a long text
    // read without copying it.
    const std::string* textData() const noexcept;
    // The text of a String or OleStr moved out, leaving the value Empty; the text form
    // (toString) of any other type.
    std::string takeString();

    // Converts to another type code (strict).
    Variant castTo(VarType target) const;

private:
    struct Impl;
    // Tagged storage; the implementation owns the layout (no heap for numbers).
    alignas(8) unsigned char storage_[40];
    VarType type_ = varEmpty;
};

// Arithmetic and comparison for expressions. Markers pass through unchanged (error wins over
// pending); division by zero, non-finite results and integer overflow raise EVariantError.
QV_EXPORT Variant varAdd(const Variant& a, const Variant& b); // numbers add; two texts concatenate
QV_EXPORT Variant varSub(const Variant& a, const Variant& b);
QV_EXPORT Variant varMul(const Variant& a, const Variant& b);
QV_EXPORT Variant varDiv(const Variant& a, const Variant& b);    // "/": always a double
QV_EXPORT Variant varIntDiv(const Variant& a, const Variant& b); // "\": integer division
QV_EXPORT Variant varMod(const Variant& a, const Variant& b);
QV_EXPORT Variant varNeg(const Variant& a);
QV_EXPORT Variant varNot(const Variant& a); // bitwise on integers, logical on booleans
QV_EXPORT Variant varAnd(const Variant& a, const Variant& b);
QV_EXPORT Variant varOr(const Variant& a, const Variant& b);
QV_EXPORT Variant varXor(const Variant& a, const Variant& b);
QV_EXPORT Variant varConcat(const Variant& a, const Variant& b); // "&": text forms joined

// -1, 0 or 1. Numbers by value across integer, double, date and boolean; text against text by
// the GB18030 byte order; text against a number converts the text (or raises); Empty counts as
// 0 or ""; Null equals only Null and sorts below everything.
QV_EXPORT int varCompare(const Variant& a, const Variant& b);
QV_EXPORT bool varEquals(const Variant& a, const Variant& b);
