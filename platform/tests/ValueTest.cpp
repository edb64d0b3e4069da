/*
 * Exercises Variant and its free operators only through what they return or throw: the type tag
 * each constructor or factory gives, strict to* and castTo casts that raise EVariantError, lenient
 * as* conversions that fall back instead, text forms, arithmetic, logic, concatenation and
 * three-way comparison. Each test builds its values on the spot, so the tests share no state and
 * may run in any order. The table-driven tests print a failing value through asString, which has a
 * fallback for Null, because toString on Null would itself throw.
 */
#include "platform/DateTime.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <utility>

TEST(ValueTest, TypeTagsAndMarkers) {
    EXPECT_EQ(Variant().type(), varEmpty);
    EXPECT_EQ(Variant::null().type(), varNull);
    EXPECT_EQ(Variant(1).type(), varInteger);
    EXPECT_EQ(Variant(1.5).type(), varDouble);
    EXPECT_EQ(Variant(true).type(), varBoolean);
    EXPECT_EQ(Variant("a").type(), varString);
    EXPECT_EQ(Variant(TDateTime(1)).type(), varDate);
    EXPECT_EQ(Variant::fromShortInt(65).type(), varShortInt);
    EXPECT_EQ(Variant::fromOleStr("x").type(), varOleStr);
    EXPECT_EQ(Variant::fromBytes({1, 2}).type(), varByteArray);
    // The two markers are checked against raw tag numbers, 0xFFFE for error and 0xFFFD for
    // pending.
    EXPECT_EQ(Variant::error().type(), 0xFFFE);
    EXPECT_EQ(Variant::pending().type(), 0xFFFD);
    // A true Boolean converts to -1, not 1, in line with varNot(0) giving -1 in LogicAndConcat.
    EXPECT_EQ(Variant(true).toInt(), -1);
    // Markers carry nothing and pass through every operator; error wins over pending.
    EXPECT_TRUE(varAdd(Variant::pending(), Variant(1)).isPending());
    // With pending on the left and error on the right the result is the error, so an error is not
    // hidden behind a pending operand.
    EXPECT_TRUE(varMul(Variant::pending(), Variant::error()).isError());
    EXPECT_TRUE(varConcat(Variant("a"), Variant::error()).isError());
    EXPECT_TRUE(varNeg(Variant::pending()).isPending());
    // Strict casts of a marker raise; the lenient asBool in LenientConversionsNeverRaise returns
    // its fallback for the same marker.
    EXPECT_THROW(Variant::error().toInt(), EVariantError);
    EXPECT_THROW(Variant::pending().toString(), EVariantError);
}

TEST(ValueTest, CopiesAndMovesKeepPayloads) {
    Variant a(std::string(100, 'x'));
    Variant b = a;
    Variant c = std::move(a);
    EXPECT_EQ(b.toString(), std::string(100, 'x'));
    EXPECT_EQ(c.toString(), std::string(100, 'x'));
    // A moved-from Variant is left Empty, which the test reads back.
    EXPECT_TRUE(a.isEmpty());
    b = Variant(3);
    EXPECT_EQ(b.toInt(), 3);
    b = c;
    // Self-assignment must keep the string payload intact.
    b = b;
    EXPECT_EQ(b.toString(), std::string(100, 'x'));
    Variant bytes = Variant::fromBytes({1, 2, 3});
    Variant copy = bytes;
    c = std::move(bytes);
    // copy keeps its three bytes after the Variant it was copied from has been moved into c.
    EXPECT_EQ(copy.bytes(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(c.bytes().size(), 3u);
    // bytes() is strict: an integer has no byte-array form.
    EXPECT_THROW(Variant(1).bytes(), EVariantError);
}

TEST(ValueTest, StrictIntegerCastsRoundHalfToEven) {
    // fromCurrency takes ten-thousandths (TextForms prints 12345 as 1.2345), so 25000 is 2.5 and
    // rounds to 2 while 35000 is 3.5 and rounds to 4. Text is trimmed and read as a number first,
    // so " 2.5 " gives 2 and "-1e2" gives -100.
    const struct {
        Variant value;
        int result;
    } cases[] = {
        {Variant(), 0},
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(-1.5), -2},
        {Variant(2.7), 3},
        {Variant(0.5), 0},
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant("12"), 12},
        {Variant(" 2.5 "), 2},
        {Variant("-1e2"), -100},
        {Variant::fromCurrency(25000), 2},
        {Variant::fromCurrency(35000), 4},
        {Variant::fromSingle(1.5f), 2},
        {Variant::fromByte(255), 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toInt(), c.result) << c.value.asString();
    // Null, empty text, a percent sign, a thousands separator, 3e9 beyond the int range, NaN and
    // byte arrays each raise instead of reading as 0.
    for (const Variant& bad : {Variant::null(), Variant(""), Variant("12%"), Variant("1,000"), Variant("abc"),
                               Variant(3e9), Variant(std::nan("")), Variant::fromBytes({1})})
        EXPECT_THROW(bad.toInt(), EVariantError) << bad.asString();
    // toInt64 accepts the 3e9 that toInt refuses, so the range check follows the target width.
    EXPECT_EQ(Variant(3e9).toInt64(), 3000000000LL);
}

TEST(ValueTest, StrictCastsToOtherTypes) {
    // Empty reads as 0, and a date reads as its day count with the time as the fraction.
    EXPECT_EQ(Variant().toDouble(), 0.0);
    EXPECT_EQ(Variant("1.5e1").toDouble(), 15.0);
    EXPECT_EQ(Variant(TDateTime(2.5)).toDouble(), 2.5);
    EXPECT_THROW(Variant::null().toDouble(), EVariantError);
    EXPECT_THROW(Variant("x1").toDouble(), EVariantError);

    // Text reads as a Boolean from the words true or false in any case with blanks around, or as a
    // number where nonzero is true, so "2" and -3 are true; any other word, such as "yes", raises.
    const struct {
        Variant value;
        bool result;
    } bools[] = {{Variant(), false},    {Variant("TRUE"), true}, {Variant(" false "), false},
                 {Variant("0"), false}, {Variant("2"), true},    {Variant(0.0), false},
                 {Variant(-3), true}};
    for (const auto& c : bools)
        EXPECT_EQ(c.value.toBool(), c.result) << c.value.asString();
    EXPECT_THROW(Variant("yes").toBool(), EVariantError);
    EXPECT_THROW(Variant::null().toBool(), EVariantError);

    // 36526 is the serial of 2000-01-01, so the number and the ISO text give the same date. Text
    // is read only as a date, never as a number, so "12" and "36526.5" raise; 1e7 days lies past
    // year 9999 and raises too.
    EXPECT_EQ(Variant().toDate().Val, 0.0);
    EXPECT_EQ(Variant(36526).toDate().Val, 36526.0);
    EXPECT_EQ(Variant("2000-01-01").toDate().Val, 36526.0);
    for (const char* text : {"abc", "12", "36526.5", ""}) // text is read as a date only
        EXPECT_THROW(Variant(text).toDate(), EVariantError) << text;
    EXPECT_THROW(Variant(1e7).toDate(), EVariantError);
    EXPECT_THROW(Variant::null().toDate(), EVariantError);

    // castTo sets the target tag and checks its range: 70000 fits none of the four narrow integer
    // types, -1 is below a byte, 128 is above a short int and 1e300 overflows a single.
    EXPECT_EQ(Variant(65).castTo(varShortInt).type(), varShortInt);
    EXPECT_EQ(Variant("200").castTo(varByte).toInt(), 200);
    EXPECT_EQ(Variant(1.25).castTo(varCurrency).toDouble(), 1.25);
    EXPECT_EQ(Variant(7).castTo(varString).toString(), "7");
    EXPECT_EQ(Variant("1").castTo(varBoolean).type(), varBoolean);
    EXPECT_EQ(Variant::fromSingle(0.1f).castTo(varDouble).type(), varDouble);
    for (VarType t : {varShortInt, varByte, varSmallint, varWord})
        EXPECT_THROW(Variant(70000).castTo(t), EVariantError) << t;
    EXPECT_THROW(Variant(-1).castTo(varByte), EVariantError);
    EXPECT_THROW(Variant(128).castTo(varShortInt), EVariantError);
    EXPECT_THROW(Variant(1e300).castTo(varSingle), EVariantError);
    EXPECT_THROW(Variant("a").castTo(varInteger), EVariantError);
}

TEST(ValueTest, LenientConversionsNeverRaise) {
    // The fallback is returned only where the strict cast would raise: Null, unreadable text and
    // the error marker give it, while Empty converts to 0 or "" and ignores it. With no argument
    // asInt rounds like toInt, 2.5 to 2.
    EXPECT_EQ(Variant::null().asInt(7), 7);
    EXPECT_EQ(Variant("abc").asDouble(1.5), 1.5);
    EXPECT_EQ(Variant().asInt(7), 0); // Empty converts: no fallback
    EXPECT_EQ(Variant().asString("x"), "");
    EXPECT_EQ(Variant::error().asBool(true), true);
    EXPECT_EQ(Variant::null().asString("n"), "n");
    EXPECT_EQ(Variant("zz").asDate(TDateTime(5)).Val, 5.0);
    EXPECT_EQ(Variant(2.5).asInt(), 2);
}

// Doubles print with at most 15 significant digits, so 1/3 shows fifteen threes and 0.1+0.2 reads
// 0.3, while 1e15 turns to exponent form. A whole day prints as a date alone and a fraction adds
// the time; -0.25 truncates to day 0, so it prints as a time, its fraction counted away from zero:
// 06:00:00.
TEST(ValueTest, TextForms) {
    const struct {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(), ""},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(-42), "-42"},
        {Variant::fromShortInt(65), "65"},
        {Variant(1.0 / 3.0), "0.333333333333333"},
        {Variant(0.1 + 0.2), "0.3"},
        {Variant(1e15), "1E15"},
        {Variant::fromSingle(0.1f), "0.1"},
        {Variant::fromCurrency(12345), "1.2345"},
        {Variant(TDateTime(36526.0)), "2000-01-01"},
        {Variant(TDateTime(36526.75)), "2000-01-01 18:00:00"},
        {Variant(TDateTime(0.5)), "12:00:00"}, // day 0: a time of day
        {Variant(TDateTime(-0.25)), "06:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);
    // Null has no text form; asString with a fallback is the way to print it.
    EXPECT_THROW(Variant::null().toString(), EVariantError);
}

TEST(ValueTest, Arithmetic) {
    // Integers stay integers; doubles, text and mixed operands compute in doubles.
    EXPECT_EQ(varAdd(Variant(1), Variant(2)).type(), varInteger);
    EXPECT_EQ(varAdd(Variant(1), Variant(1.0)).type(), varDouble);
    EXPECT_EQ(varAdd(Variant("1.5"), Variant(1)).toDouble(), 2.5);
    // Two texts join instead of adding, unlike "1.5" + 1, which is numeric.
    EXPECT_EQ(varAdd(Variant("a"), Variant("b")).toString(), "ab");
    // Empty counts as 0 in arithmetic.
    EXPECT_EQ(varAdd(Variant(), Variant(3)).toInt(), 3);
    // Text that is not a number raises rather than reading as 0.
    EXPECT_THROW(varAdd(Variant("abc"), Variant(1)), EVariantError);
    EXPECT_EQ(varSub(Variant(1.5), Variant(1.0)).toDouble(), 0.5);
    EXPECT_EQ(varMul(Variant(6), Variant(7)).toInt(), 42);
    EXPECT_EQ(varDiv(Variant(7), Variant(2)).toDouble(), 3.5);
    // Division gives a double even when the quotient is whole, as 4 / 2 is.
    EXPECT_EQ(varDiv(Variant(4), Variant(2)).type(), varDouble);
    EXPECT_EQ(varIntDiv(Variant(7), Variant(2)).toInt(), 3);
    // Integer division truncates toward zero, -7 by 2 giving -3, and the remainder takes the
    // dividend's sign: -7 mod 2 is -1, 7 mod -2 is 1.
    EXPECT_EQ(varIntDiv(Variant(-7), Variant(2)).toInt(), -3);
    EXPECT_EQ(varMod(Variant(-7), Variant(2)).toInt(), -1);
    EXPECT_EQ(varMod(Variant(7), Variant(-2)).toInt(), 1);
    // INT_MIN mod -1 gives 0, while INT_MIN divided by -1 raises below because its quotient does
    // not fit.
    EXPECT_EQ(varMod(Variant(INT_MIN), Variant(-1)).toInt(), 0);
    EXPECT_EQ(varNeg(Variant(5)).toInt(), -5);
    EXPECT_EQ(varNeg(Variant("2")).toDouble(), -2.0);
    // Adding Null to a number gives Null rather than a number.
    EXPECT_TRUE(varAdd(Variant::null(), Variant(1)).isNull());
    // Dates: date +/- number is a date, date - date a number of days.
    EXPECT_EQ(varAdd(Variant(TDateTime(10)), Variant(1.5)).type(), varDate);
    // Date minus date drops the date tag: 10 - 4 gives the plain double 6.
    EXPECT_EQ(varSub(Variant(TDateTime(10)), Variant(TDateTime(4))).type(), varDouble);
    EXPECT_EQ(varSub(Variant(TDateTime(10)), Variant(TDateTime(4))).toDouble(), 6.0);

    // Faults raise instead of trapping.
    EXPECT_THROW(varDiv(Variant(1), Variant(0)), EVariantError);
    // Empty as a divisor counts as zero and raises like 0.
    EXPECT_THROW(varDiv(Variant(1.0), Variant()), EVariantError);
    EXPECT_THROW(varIntDiv(Variant(1), Variant(0)), EVariantError);
    EXPECT_THROW(varMod(Variant(1), Variant(0.4)), EVariantError); // 0.4 rounds to 0
    EXPECT_THROW(varIntDiv(Variant(INT_MIN), Variant(-1)), EVariantError);
    // Integer results outside 32 bits raise instead of wrapping: INT_MAX+1, 65536*65536 = 2^32,
    // and the negation of INT_MIN.
    EXPECT_THROW(varAdd(Variant(INT_MAX), Variant(1)), EVariantError);
    EXPECT_THROW(varMul(Variant(65536), Variant(65536)), EVariantError);
    EXPECT_THROW(varNeg(Variant(INT_MIN)), EVariantError);
    // Doubles raise when the result overflows to infinity and when an operand is already infinite.
    EXPECT_THROW(varMul(Variant(1e200), Variant(1e200)), EVariantError);
    EXPECT_THROW(varAdd(Variant(std::numeric_limits<double>::infinity()), Variant(1)), EVariantError);
}

TEST(ValueTest, LogicAndConcat) {
    EXPECT_EQ(varXor(Variant(true), Variant(false)).toBool(), true);
    EXPECT_EQ(varXor(Variant(true), Variant(false)).type(), varBoolean);
    EXPECT_EQ(varAnd(Variant(true), Variant("false")).toBool(), false);
    EXPECT_EQ(varOr(Variant(false), Variant(false)).toBool(), false);
    // On integers the logic operators act bit by bit: 12 is 1100 and 10 is 1010, whose AND is
    // 1000, that is 8. Text that reads as a Boolean, such as "false", takes part; other text
    // raises.
    EXPECT_EQ(varAnd(Variant(12), Variant(10)).toInt(), 8); // bit by bit on integers
    EXPECT_EQ(varXor(Variant(1), Variant(0)).toInt(), 1);
    EXPECT_EQ(varNot(Variant(true)).toBool(), false);
    EXPECT_EQ(varNot(Variant(0)).toInt(), -1);
    EXPECT_THROW(varAnd(Variant("x"), Variant(1)), EVariantError);
    EXPECT_EQ(varConcat(Variant("a"), Variant(1)).toString(), "a1");
    // Each side turns into its text form first, so true and 1.5 give "True1.5"; Null and Empty
    // both add empty text here, though toString on Null raises.
    EXPECT_EQ(varConcat(Variant(true), Variant(1.5)).toString(), "True1.5");
    EXPECT_EQ(varConcat(Variant::null(), Variant()).toString(), "");
}

// varCompare returns -1, 0 or 1. Mixed operands compare as numbers: true as -1, a date as its day
// count, currency as its scaled value, numeric text converted first. Two texts compare by byte, so
// "a" sorts after "B".
TEST(ValueTest, Comparison) {
    const struct {
        Variant a, b;
        int result;
    } cases[] = {
        {Variant(1), Variant(1.0), 0},
        {Variant(2), Variant(1.5), 1},
        {Variant(true), Variant(-1), 0},
        {Variant(TDateTime(2)), Variant(2), 0},
        {Variant("10"), Variant(9), 1}, // text against a number converts the text
        {Variant("b"), Variant("a"), 1},
        {Variant("a"), Variant("B"), 1},    // byte order: upper case first
        {Variant("安"), Variant("中"), -1}, // legacy code page order (pinyin)
        {Variant("Z"), Variant("安"), -1},
        {Variant(), Variant(0), 0}, // Empty counts as 0 or ""
        {Variant(), Variant(""), 0},
        {Variant(), Variant("a"), -1},
        {Variant(), Variant(-1), 1},
        {Variant::null(), Variant::null(), 0},
        {Variant::null(), Variant(), -1}, // Null below everything
        {Variant::null(), Variant(INT_MIN), -1},
        {Variant("x"), Variant::null(), 1},
        {Variant("True"), Variant(true), 0},
        {Variant("2000-01-01"), Variant(TDateTime(36526)), 0},
        {Variant::fromCurrency(15000), Variant(1.5), 0},
        {Variant::fromBytes({1, 2}), Variant::fromBytes({1, 3}), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(varCompare(c.a, c.b), c.result)
            << c.a.asString("<null>") << " vs " << c.b.asString("<null>");
        // Each pair is also run reversed and must give the negated result, so an order that held
        // one way only would fail here.
        EXPECT_EQ(varCompare(c.b, c.a), -c.result)
            << c.b.asString("<null>") << " vs " << c.a.asString("<null>");
    }
    // varEquals counts Null equal only to Null, not to 0 or Empty, even though varCompare ranks
    // Null below every other value.
    EXPECT_TRUE(varEquals(Variant::null(), Variant::null()));
    EXPECT_FALSE(varEquals(Variant::null(), Variant(0)));
    EXPECT_FALSE(varEquals(Variant::null(), Variant()));
    // Unreadable text against a number, NaN, bytes against a number and the error marker have no
    // order and raise.
    EXPECT_THROW(varCompare(Variant("abc"), Variant(1)), EVariantError);
    EXPECT_THROW(varCompare(Variant(std::nan("")), Variant(1)), EVariantError);
    EXPECT_THROW(varCompare(Variant::fromBytes({1}), Variant(1)), EVariantError);
    EXPECT_THROW(varCompare(Variant::error(), Variant(1)), EVariantError);
}
