/*
 * Records the first place where the ODBC driver may read a SQL text differently from the server,
 * as a location from Where followed by a reason text. The lexer calls one check for each form it
 * meets. Every check does nothing when on_ is false. Note keeps only the first hazard, so later
 * calls never replace it, and Hazard returns it.
 */
#include "platform/qt/sql/OdbcTextChecks.h"

#include "platform/qt/sql/SqlLexerWords.h"

#include <cctype>

namespace SqlLexer {

namespace {

// What psqlODBC, which reads the text before the server, reads otherwise; the reason names it.
const char* const kOdbcBrace =
    "有花括号：ODBC驱动程序会把它读作ODBC转义（{fn …}、{d '…'}、{call …}等）并改写语句，报表SQL不能使用"
    "花括号和ODBC转义，查询被拒绝";
const char* const kOdbcCarriageReturn =
    "的--注释中有一个后面不是换行符的回车符：数据库在回车处结束注释，ODBC驱动程序不会，查询被拒绝";
const char* const kOdbcDollarAfterName =
    "在名称之后紧跟着$标记$：ODBC驱动程序把它读作美元引号的开始，数据库把它读作名称的一部分，查询被拒绝";
const char* const kOdbcDollarTag =
    "的$标记$只能由英文字母和数字组成、以字母开头：ODBC驱动程序与数据库对其他标记的读法不同，查询被拒绝";
const char* const kOdbcNestedComment =
    "在/*注释中又有/*：数据库的注释可以嵌套，ODBC驱动程序可能不这样读，查询被拒绝";
const char* const kOdbcContinuedEscapes =
    "续接的E'…'字符串中有反斜杠：数据库按E'…'的转义读它，ODBC驱动程序按普通字符串读，查询被拒绝";
const char* const kOdbcPrefixedEscapes =
    "的字符串紧跟在名称或数字之后且含有反斜杠：ODBC驱动程序与数据库对其中转义的读法可能不同，查询被拒绝";

// The same as the driver may read it: letters, digits and bytes past ASCII between the signs,
// whether or not an underscore counts among them.
bool DriverMaySeeTag(std::string_view sql, std::size_t i, std::string_view& tag) {
    // First pass stops at an underscore, second lets it through; e.g. "$a_b$" fails the first pass
    // at '_' and the second reaches '$' at i+4, giving tag "$a_b$" with both signs.
    for (const bool underscore : {false, true}) {
        std::size_t j = i + 1;
        while (j < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[j])) ||
                static_cast<unsigned char>(sql[j]) >= 0x80 || (underscore && sql[j] == '_')))
            ++j;
        if (j < sql.size() && sql[j] == '$') {
            tag = sql.substr(i, j - i + 1);
            return true;
        }
    }
    // Neither pass ended its run at a '$', so the driver sees no quote start here.
    return false;
}

bool HasBackslash(std::string_view text) {
    return text.find('\\') != std::string_view::npos;
}

} // namespace

void OdbcTextChecks::Note(std::size_t k, const char* why) {
    // Only the first hazard is kept; later ones are dropped.
    if (hazard_.empty())
        hazard_ = Where(sql_, k) + why;
}

void OdbcTextChecks::Braces(std::size_t from, std::size_t to) {
    if (!on_)
        return;
    // Scans up to to or the text's end, whichever comes first, and stops at the first brace.
    for (std::size_t k = from; k < to && k < sql_.size(); ++k)
        if (sql_[k] == '{' || sql_[k] == '}') {
            Note(k, kOdbcBrace);
            return;
        }
}

void OdbcTextChecks::CommentEnd(std::size_t k) {
    // The driver ends the comment at the line feed alone.
    if (on_ && k < sql_.size() && sql_[k] == '\r' && (k + 1 >= sql_.size() || sql_[k + 1] != '\n'))
        Note(k, kOdbcCarriageReturn);
}

void OdbcTextChecks::NestedComment(std::size_t k) {
    if (on_)
        Note(k, kOdbcNestedComment);
}

void OdbcTextChecks::ContinuedEscapes(std::size_t part, std::size_t end) {
    if (on_ && HasBackslash(sql_.substr(part, end - part)))
        Note(part, kOdbcContinuedEscapes);
}

void OdbcTextChecks::AfterWord(std::size_t start, std::size_t end) {
    // The 'e' at start-1 must end a longer word (start-2 is a word part); e.g. "code'a\b'" is
    // noted at the 'e', while a lone E'…' prefix is not.
    if (on_ && start >= 2 && (sql_[start - 1] == 'e' || sql_[start - 1] == 'E') &&
        IsWordPart(static_cast<unsigned char>(sql_[start - 2])) &&
        HasBackslash(sql_.substr(start, end - start)))
        Note(start - 1, kOdbcPrefixedEscapes);
}

void OdbcTextChecks::PrefixedEscapes(std::size_t quote, std::size_t end, bool backslashes) {
    // Checked only under a reading where backslashes escape, and only when the quoted part really
    // holds one.
    if (on_ && backslashes && HasBackslash(sql_.substr(quote, end - quote)))
        Note(quote, kOdbcPrefixedEscapes);
}

void OdbcTextChecks::DollarInWord(std::size_t k) {
    std::string_view tag;
    if (on_ && sql_[k] == '$' && DriverMaySeeTag(sql_, k, tag))
        Note(k, kOdbcDollarAfterName);
}

void OdbcTextChecks::DollarQuote(std::size_t k, std::string_view tag) {
    if (!on_)
        return;
    std::string_view driverTag;
    const bool driverSees = DriverMaySeeTag(sql_, k, driverTag);
    // A driver tag right after a word part is reported as such first. Otherwise the check fires
    // when only one side sees a quote, when the two tags differ, or when the server's tag holds
    // '_', which the driver may or may not count. Server "$x$" with driver "$x$" passes.
    if (k > 0 && IsWordPart(static_cast<unsigned char>(sql_[k - 1])) && driverSees)
        Note(k, kOdbcDollarAfterName);
    else if (driverSees != !tag.empty() || (driverSees && driverTag != tag) ||
             tag.find('_') != std::string_view::npos)
        Note(k, kOdbcDollarTag);
}

} // namespace SqlLexer
