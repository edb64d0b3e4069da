// Text forms of numbers and dates under the fixed locale profile. Digits come from
// std::to_chars, which never depends on the process locale (Qt sets LC_NUMERIC from the user).
#include "platform/Format.h"

#include "platform/DateTime.h"
#include "platform/Locale.h"
#include "platform/TextRoom.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// A non-negative decimal: value = 0.d1d2d3... x 10^exp. Empty digits is zero.
struct Decimal {
    std::string digits;
    // Places the point relative to the first digit. For example, 123.4 is digits "1234" with exp
    // 3, and 0.05 is digits "5" with exp -1.
    int exp = 0;
    bool zero() const { return digits.empty(); }
};

// Keeps the form canonical. A run made only of zeros becomes the zero value with exp reset to 0,
// and zero() depends on that.
void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exp = 0;
}

// |value| to `precision` significant digits, correctly rounded from the binary value.
Decimal ToDecimal(double value, int precision) {
    Decimal d;
    // The sign is dropped here; each caller writes its own '-'. NaN and infinities also come back
    // as zero, so callers deal with them first.
    value = std::fabs(value);
    if (value == 0.0 || !std::isfinite(value))
        return d;
    char buf[64];
    // Scientific form with precision-1 places after the point gives exactly `precision`
    // significant digits. For example, 1234.5 at precision 3 gives "1.23e+03".
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    // The exponent is written for the d.ddd form, and adding one converts it to the 0.ddd form:
    // "1.23e+03" becomes digits "123" with exp 4. atoi accepts the leading '+'.
    d.exp = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    StripTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the decimal digits.
void RoundDecimal(Decimal& d, int keep) {
    if (d.zero() || keep >= static_cast<int>(d.digits.size()))
        return;
    // A negative keep means even the first digit lies past the kept places, so the value rounds to
    // zero. For example, 0.0009 has exp -3, and with two places keep is -1.
    if (keep < 0) {
        d = Decimal();
        return;
    }
    // Only the first dropped digit decides the rounding. For example, "1995" kept to 3 sees '5',
    // cuts to "199", and the carry turns it into "200".
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        // When every kept digit was a 9, the carry adds a new leading digit. For example, 0.999
        // (exp 0) kept to 2 becomes "100" with exp 1, which strips to "1", that is 1.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[static_cast<size_t>(i)];
        }
    }
    StripTrailingZeros(d);
}

std::string NonFinite(double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The general form with `precision` significant digits: fixed while the decimal point lies
// between 4 places left of the first digit and `precision` places right of it.
std::string GeneralForm(double value, int precision) {
    if (!std::isfinite(value))
        return NonFinite(value);
    const Decimal d = ToDecimal(value, precision);
    if (d.zero())
        return "0";
    std::string out = value < 0 ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // The exponent form is used outside the fixed range. 1e15 at precision 15 has exp 16, so it
    // prints "1E15". 0.00001 has exp -4 and stays fixed, while 0.000001 (exp -5) prints "1E-6".
    if (d.exp > precision || d.exp < -4) {
        out += d.digits[0];
        if (n > 1) {
            out += Locale::DecimalSeparator;
            out.append(d.digits, 1);
        }
        out += 'E';
        // Converts back to the d.ddd exponent. The exponent has no '+' and no padding.
        out += std::to_string(d.exp - 1);
        return out;
    }
    // The whole value lies below 1, so -exp zeros follow "0" and the separator. For example, 0.05
    // (exp -1) prints "0.05".
    if (d.exp <= 0) {
        out += '0';
        out += Locale::DecimalSeparator;
        out.append(static_cast<size_t>(-d.exp), '0');
        out += d.digits;
        return out;
    }
    // All digits lie before the point, padded with zeros up to exp. For example, "12" with exp 4
    // prints "1200".
    if (n <= d.exp) {
        out += d.digits;
        out.append(static_cast<size_t>(d.exp - n), '0');
        return out;
    }
    // The point falls inside the digits. For example, "1234" with exp 2 prints "12.34".
    out.append(d.digits, 0, static_cast<size_t>(d.exp));
    out += Locale::DecimalSeparator;
    out.append(d.digits, static_cast<size_t>(d.exp));
    return out;
}

// A text built up to a size: what would take it past that is not appended, and the text is
// full from then on, so that a picture that writes many times its own length stops at the limit.
class Sink {
public:
    // Holds a reference to the caller's string, which must outlive the Sink. npos as maxBytes
    // means no bound.
    Sink(std::string& text, size_t maxBytes) : text_(text), max_(maxBytes) {}
    Sink& operator+=(std::string_view part) {
        // The room left is taken with min so that it cannot wrap when text_ is already over max_.
        // A part that does not fit is dropped whole, not cut, and full_ stays set, so later
        // smaller parts are dropped too.
        if (full_ || part.size() > max_ - std::min(max_, text_.size())) {
            full_ = true;
            return *this;
        }
        // A long text moves to room twice its size, advised as huge pages, as a join's does;
        // never to more than its bound.
        if (text_.size() + part.size() > text_.capacity())
            QVTextRoom::Reserve(text_,
                                std::min(max_, std::max(text_.size() + part.size(), 2 * text_.capacity())));
        text_.append(part);
        return *this;
    }
    Sink& operator+=(char c) { return *this += std::string_view(&c, 1); }
    bool full() const { return full_; }

private:
    std::string& text_;
    size_t max_;
    bool full_ = false;
};

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// Copies a quoted literal starting at fmt[i] (the quote) and moves i past its end.
void CopyQuoted(std::string_view fmt, size_t& i, Sink& out) {
    // The literal ends at the next quote of the same kind. An unclosed literal runs to the end of
    // fmt, and i ends just past the closing quote.
    const size_t start = ++i;
    while (i < fmt.size() && fmt[i] != fmt[start - 1])
        ++i;
    out += fmt.substr(start, i - start);
    if (i < fmt.size())
        ++i;
}

// ---- number pictures ----

std::vector<std::string_view> SplitSections(std::string_view picture) {
    // Splits into at most three sections on ';' outside quotes. After the second ';' the rest,
    // including further ';', is the third section: "0;(0);-;x" gives "0", "(0)", "-;x".
    std::vector<std::string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        if (IsQuote(picture[i])) {
            const char q = picture[i++];
            while (i < picture.size() && picture[i] != q)
                ++i;
        } else if (picture[i] == ';') {
            sections.push_back(picture.substr(start, i - start));
            start = i + 1;
            if (sections.size() == 2)
                break;
        }
    }
    // A picture ending in ';' yields an empty last section, which callers treat as absent.
    sections.push_back(picture.substr(std::min(start, picture.size())));
    return sections;
}

bool IsExponentAt(std::string_view s, size_t i) {
    // An 'E' counts as an exponent only when a sign follows it; otherwise it is literal text.
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

struct SectionInfo {
    int intCount = 0;  // placeholders before the decimal point
    int minInt = 0;    // from the first "0" before the point
    int fracCount = 0; // placeholders after the point
    int minFrac = 0;   // up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
    bool anyPlaceholder = false;
};

// Counts placeholders up to the exponent. For example, "#,##0.0#" gives intCount 4, minInt 1,
// fracCount 2 and minFrac 1.
SectionInfo ScanSection(std::string_view s) {
    SectionInfo info;
    bool point = false;
    int firstZero = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (IsQuote(c)) {
            ++i;
            while (i < s.size() && s[i] != c)
                ++i;
        } else if ((c == '0' || c == '#') && !info.scientific) {
            info.anyPlaceholder = true;
            if (!point) {
                if (c == '0' && firstZero < 0)
                    firstZero = info.intCount;
                ++info.intCount;
            } else {
                ++info.fracCount;
                if (c == '0')
                    info.minFrac = info.fracCount;
            }
        } else if (c == '.' && !point && !info.scientific) {
            point = true;
        } else if (c == ',') {
            info.thousands = true;
        } else if (!info.scientific && IsExponentAt(s, i)) {
            info.scientific = true;
            i += 2;
            // At most four exponent zeros are counted. The --i that follows undoes the loop's ++i
            // so that the next character is not skipped.
            while (i < s.size() && s[i] == '0' && info.expDigits < 4) {
                ++info.expDigits;
                ++i;
            }
            --i;
        }
    }
    info.minInt = firstZero < 0 ? 0 : info.intCount - firstZero;
    return info;
}

// Lays the digits into one section's picture.
void ApplySection(Sink& out, std::string_view s, const SectionInfo& info, Decimal d, bool minus) {
    std::string intDigits, fracDigits;
    int exp10 = 0;
    if (info.scientific) {
        // Keeps intCount+fracCount significant digits and sets exp10 so that intCount digits sit
        // before the point. For example, 12345 with "0.00E+00" gives digits "123", exp 5 and exp10
        // 4, which prints "1.23E+04".
        RoundDecimal(d, std::max(1, info.intCount + info.fracCount));
        if (!d.zero())
            exp10 = d.exp - info.intCount;
        // A zero value leaves intDigits empty, and the minInt padding fills it in later.
        for (int i = 0; i < info.intCount && !d.zero(); ++i)
            intDigits += i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
        for (int i = 0; i < info.fracCount; ++i) {
            const int idx = info.intCount + i;
            fracDigits += idx < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(idx)] : '0';
        }
    } else {
        // Keeps fracCount places after the point. For exp <= 0, intDigits stays empty; for exp
        // beyond the digits, zeros pad it, so "12" with exp 4 gives "1200".
        RoundDecimal(d, d.exp + info.fracCount);
        for (int i = 0; i < d.exp; ++i)
            intDigits += i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
        for (int i = 0; i < info.fracCount; ++i) {
            const int idx = d.exp + i;
            fracDigits += idx >= 0 && idx < static_cast<int>(d.digits.size())
                              ? d.digits[static_cast<size_t>(idx)]
                              : '0';
        }
    }
    // Anything that rounded to zero prints without '-'.
    if (d.zero())
        minus = false;
    // The optional '#' places lose trailing zeros, but never below the last '0' placeholder.
    while (static_cast<int>(fracDigits.size()) > info.minFrac && fracDigits.back() == '0')
        fracDigits.pop_back();
    if (static_cast<int>(intDigits.size()) < info.minInt)
        intDigits.insert(0, static_cast<size_t>(info.minInt - static_cast<int>(intDigits.size())), '0');

    if (minus)
        out += '-';
    const int n = static_cast<int>(intDigits.size());
    // Writes a separator after a digit whenever a multiple of three digits still follow: 1234567
    // gives 1,234,567.
    auto emitInt = [&](int idx) {
        out += intDigits[static_cast<size_t>(idx)];
        const int remaining = n - 1 - idx;
        if (info.thousands && remaining > 0 && remaining % 3 == 0)
            out += Locale::ThousandSeparator;
    };
    // Integer digits beyond the placeholders all go out at the first placeholder. For "#0" and
    // 12345, extra is 3, so k=0 writes indexes 0..3 and k=1 writes index 4. When extra is
    // negative, the leading placeholders write nothing.
    const int extra = n - info.intCount;
    int k = 0, j = 0;
    bool point = false, expDone = false;
    // Without a placeholder before the point the integer digits go where the point is.
    bool intPlaced = info.intCount > 0 || !info.anyPlaceholder;
    auto flushInt = [&]() {
        if (intPlaced)
            return;
        intPlaced = true;
        for (int idx = 0; idx < n; ++idx)
            emitInt(idx);
    };
    for (size_t i = 0; i < s.size() && !out.full(); ++i) {
        const char c = s[i];
        if (IsQuote(c)) {
            CopyQuoted(s, i, out);
            // CopyQuoted already moved i past the closing quote, so this offsets the loop's ++i.
            --i;
        } else if ((c == '0' || c == '#') && !expDone) {
            if (!point) {
                const int hi = k + extra;
                for (int idx = std::max(k == 0 ? 0 : hi, 0); idx <= hi; ++idx)
                    emitInt(idx);
                ++k;
            } else {
                // Places whose digits were trimmed away write nothing.
                if (j < static_cast<int>(fracDigits.size()))
                    out += fracDigits[static_cast<size_t>(j)];
                ++j;
            }
        } else if (c == '.' && !point && !expDone) {
            point = true;
            flushInt();
            // The separator appears only when fraction digits remain, so "0.##" on 5 prints "5".
            if (!fracDigits.empty())
                out += Locale::DecimalSeparator;
        } else if (c == ',') {
            // grouping flag only
        } else if (!expDone && info.scientific && IsExponentAt(s, i)) {
            expDone = true;
            if (!point)
                flushInt();
            out += c;
            // '-' is written whenever the exponent is negative, but '+' only when the picture asks
            // for "E+".
            if (exp10 < 0)
                out += '-';
            else if (s[i + 1] == '+')
                out += '+';
            i += 2;
            int zeros = 0;
            while (i < s.size() && s[i] == '0' && zeros < 4) {
                ++zeros;
                ++i;
            }
            --i;
            std::string e = std::to_string(std::abs(exp10));
            // The exponent is zero-padded to the number of '0's after the sign, at most four.
            if (static_cast<int>(e.size()) < zeros)
                e.insert(0, static_cast<size_t>(zeros - static_cast<int>(e.size())), '0');
            out += e;
        } else {
            // Any other character is literal, including placeholders after the exponent and a lone
            // 'E'.
            out += c;
        }
    }
}

// ---- date pictures ----

void AppendNumber(Sink& out, int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width - static_cast<int>(s.size())), '0');
    out += s;
}

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view word) {
    // word must be lower case. Only ASCII letters are folded.
    if (s.size() - i < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = s[i + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != word[k])
            return false;
    }
    return true;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// A marker anywhere outside quotes turns every hour in the picture into a 12-hour value, including
// hours written before the marker.
bool UsesTwelveHours(std::string_view fmt) {
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (IsQuote(fmt[i])) {
            const char q = fmt[i++];
            while (i < fmt.size() && fmt[i] != q)
                ++i;
        } else if (StartsWithNoCase(fmt, i, "am/pm") || StartsWithNoCase(fmt, i, "a/p") ||
                   StartsWithNoCase(fmt, i, "ampm")) {
            return true;
        }
    }
    return false;
}

void AppendDate(Sink& out, std::string_view fmt, const DateParts& p, TDateTime value, int depth) {
    // Bounds nesting through locale formats, which may themselves contain d-runs, t or c; levels 0
    // to 2 are expanded.
    if (depth > 2)
        return;
    const bool twelve = UsesTwelveHours(fmt);
    std::string shortForm;
    char last = 0;
    for (size_t i = 0; i < fmt.size() && !out.full();) {
        const char c = fmt[i];
        if (IsQuote(c)) {
            CopyQuoted(fmt, i, out);
            continue;
        }
        char token = Upper(c);
        if (token >= 'A' && token <= 'Z') {
            // An 'm' whose nearest preceding letter is an hour token means minutes, so "hh:mm" is
            // hours and minutes, while "yyyy-mm" is a month.
            if (token == 'M' && last == 'H')
                token = 'N';
            last = token;
        }
        size_t count = 1;
        // Runs are counted case-insensitively ("yYyy" counts 4). 'a' and 'c' are each taken one at
        // a time; 'a' finds its length by looking ahead.
        if (token >= 'A' && token <= 'Z' && token != 'A' && token != 'C')
            while (i + count < fmt.size() && Upper(fmt[i + count]) == Upper(c))
                ++count;
        switch (token) {
        case 'Y':
            if (count <= 2)
                AppendNumber(out, p.year % 100, 2);
            else
                AppendNumber(out, p.year, 4);
            break;
        case 'M':
            // "m" is unpadded, "mm" is two digits, "mmm" is the short name and four or more is the
            // long name; p.month is used as 1..12.
            if (count <= 2)
                AppendNumber(out, p.month, static_cast<int>(count));
            else
                out += (count == 3 ? Locale::ShortMonthNames : Locale::LongMonthNames)[p.month - 1];
            break;
        case 'D': {
            // DayOfWeek's result is used as 1-based, so subtracting one gives the index into the
            // day-name tables.
            const int dow = DayOfWeek(value) - 1;
            if (count <= 2)
                AppendNumber(out, p.day, static_cast<int>(count));
            else if (count == 3)
                out += Locale::ShortDayNames[dow];
            else if (count == 4)
                out += Locale::LongDayNames[dow];
            else
                AppendDate(out, count == 5 ? Locale::ShortDateFormat : Locale::LongDateFormat, p, value,
                           depth + 1);
            break;
        }
        case 'H': {
            int h = p.hour;
            // In 12-hour form, 0 and 12 both print 12 and 13 prints 1.
            if (twelve) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            AppendNumber(out, h, count >= 2 ? 2 : 1);
            break;
        }
        case 'N':
            AppendNumber(out, p.minute, count >= 2 ? 2 : 1);
            break;
        case 'S':
            AppendNumber(out, p.second, count >= 2 ? 2 : 1);
            break;
        case 'Z':
            // "zzz" or more writes three digits; fewer write the milliseconds unpadded.
            AppendNumber(out, p.msec, count >= 3 ? 3 : 1);
            break;
        case 'T':
            // "t" expands the short time format and "tt" or more expands the long one.
            AppendDate(out, count == 1 ? Locale::ShortTimeFormat : Locale::LongTimeFormat, p, value,
                       depth + 1);
            break;
        case 'C':
            // Every "c" of the picture writes the same text: it is made once.
            if (shortForm.empty()) {
                // Built in its own unbounded Sink, then appended once, so out's limit applies to
                // the whole text. The time part is added only when hour, minute or second is
                // nonzero.
                Sink form(shortForm, std::string::npos);
                AppendDate(form, Locale::ShortDateFormat, p, value, depth + 1);
                if (p.hour != 0 || p.minute != 0 || p.second != 0) {
                    form += ' ';
                    AppendDate(form, Locale::LongTimeFormat, p, value, depth + 1);
                }
            }
            out += shortForm;
            break;
        case 'A':
            // The am/pm markers keep the case in which the picture writes them.
            if (StartsWithNoCase(fmt, i, "am/pm")) {
                // Copies "am" or "pm" from the picture itself, so "AM/PM" at 15:00 writes "PM".
                out += fmt.substr(i + (p.hour >= 12 ? 3 : 0), 2);
                count = 5;
            } else if (StartsWithNoCase(fmt, i, "a/p")) {
                out += fmt[i + (p.hour >= 12 ? 2 : 0)];
                count = 3;
            } else if (StartsWithNoCase(fmt, i, "ampm")) {
                out += p.hour >= 12 ? Locale::TimePMString : Locale::TimeAMString;
                count = 4;
            } else {
                // An 'a' that starts no marker is written as it stands.
                out += c;
            }
            break;
        case '/':
            out += Locale::DateSeparator;
            break;
        case ':':
            out += Locale::TimeSeparator;
            break;
        default:
            // Other characters, including runs of unknown letters, are copied unchanged.
            out += fmt.substr(i, count);
            break;
        }
        // The 'a' branch resets count so that the whole marker is skipped.
        i += count;
    }
}

} // namespace

std::string FloatToStr(double value) {
    // 15 significant digits for a double and 7 for a float.
    return GeneralForm(value, 15);
}

std::string SingleToStr(float value) {
    return GeneralForm(static_cast<double>(value), 7);
}

bool TryStrToFloat(std::string_view text, double& out) noexcept {
    size_t b = 0, e = text.size();
    // Every byte up to 32 counts as blank, at both ends.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    std::string_view s = text.substr(b, e - b);
    bool negative = false;
    // One sign is allowed. It is taken off here, and from_chars parses only the magnitude.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Check the shape ourselves: from_chars would take "inf", "nan" and hex forms.
    size_t i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == Locale::DecimalSeparator) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // The mantissa needs at least one digit on either side of the separator: ".5" and "5." pass,
    // while "." and "" fail.
    if (digits == 0)
        return false;
    // An exponent marker must be followed by digits, so "1e" and "1e+" fail.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return false;
    }
    if (i != s.size())
        return false;
    double v = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ptr != s.data() + s.size())
        return false;
    // A negative exponent that overflows means a value too small, which becomes 0; "1e400" fails.
    // s[ePos+1] exists because exponent digits were required.
    if (res.ec == std::errc::result_out_of_range) {
        // Too small underflows to zero; too large is out of range.
        const size_t ePos = s.find_first_of("eE");
        if (ePos == std::string_view::npos || s[ePos + 1] != '-')
            return false;
        v = 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    // "-0" gives negative zero. On failure, out is left unchanged.
    out = negative ? -v : v;
    return true;
}

double StrToFloat(std::string_view text) {
    double v = 0.0;
    if (!TryStrToFloat(text, v))
        throw EVariantError("\"" + std::string(text) + "\"不是有效的数值");
    return v;
}

std::string FormatFloat(const std::string& picture, double value) {
    std::string out;
    // Unbounded, so the result is never cut short.
    FormatFloatWithin(picture, value, std::string::npos, out);
    return out;
}

// Returns false when a part would have passed maxBytes; text then holds what was written before
// that part.
bool FormatFloatWithin(const std::string& picture, double value, size_t maxBytes, std::string& text) {
    text.clear();
    Sink out(text, maxBytes);
    if (picture.empty() || !std::isfinite(value)) {
        out += FloatToStr(value);
        return !out.full();
    }
    const std::vector<std::string_view> sections = SplitSections(picture);
    auto has = [&](size_t index) { return sections.size() > index && !sections[index].empty(); };
    size_t index = 0;
    // A negative value takes a non-empty second section and zero takes a non-empty third one;
    // otherwise the first is used. Only the first section writes '-', so a negative section
    // carries its own sign in its literals.
    if (value < 0 && has(1))
        index = 1;
    else if (value == 0 && has(2))
        index = 2;
    const Decimal d = ToDecimal(value, 15);
    const SectionInfo info = ScanSection(sections[index]);
    // A fixed picture is not used from exp 19 upward, that is from 1e18.
    if (sections[index].empty() || (!info.scientific && d.exp > 18)) {
        out += FloatToStr(value); // none, or too large for a fixed picture
        return !out.full();
    }
    // A value that rounds to zero in its section takes the zero section.
    Decimal rounded = d;
    // Repeats ApplySection's rounding. For example, 0.004 with "0.00;;nil" rounds to zero and
    // prints the third section.
    RoundDecimal(rounded,
                 info.scientific ? std::max(1, info.intCount + info.fracCount) : d.exp + info.fracCount);
    if (rounded.zero() && index != 2 && has(2))
        ApplySection(out, sections[2], ScanSection(sections[2]), Decimal(), false);
    else
        ApplySection(out, sections[index], info, d, value < 0 && index == 0);
    return !out.full();
}

std::string FormatDateTime(const std::string& picture, TDateTime value) {
    std::string out;
    FormatDateTimeWithin(picture, value, std::string::npos, out);
    return out;
}

bool FormatDateTimeWithin(const std::string& picture, TDateTime value, size_t maxBytes, std::string& text) {
    const DateParts p = DecodeDateTime(value);
    text.clear();
    Sink out(text, maxBytes);
    // An empty picture means "c".
    AppendDate(out, picture.empty() ? std::string_view("c") : std::string_view(picture), p, value, 0);
    return !out.full();
}
