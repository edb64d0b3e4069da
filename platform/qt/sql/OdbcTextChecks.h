// What psqlODBC, which reads report SQL before the server, reads otherwise than the server: the
// places the lexer reports as it reads a text for PostgreSQL through ODBC. Inside the row
// source's library only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace SqlLexer {

// Collects the first place the driver reads otherwise, told by the lexer as it meets each form;
// does nothing when the text is not read for the driver.
class OdbcTextChecks {
public:
    OdbcTextChecks(std::string_view sql, bool on) : sql_(sql), on_(on) {}

    // A brace in [from, to): the driver rewrites it as an escape.
    void Braces(std::size_t from, std::size_t to);
    // A -- comment that the server ends at k: the driver ends it at a line feed alone.
    void CommentEnd(std::size_t k);
    // A /* inside a comment at k: the driver may not nest comments.
    void NestedComment(std::size_t k);
    // A continuation [part, end) of an escaped literal that holds a backslash.
    void ContinuedEscapes(std::size_t part, std::size_t end);
    // A literal [start, end) right after a name or number ending in e: the driver may or may not
    // read it as E'...'.
    void AfterWord(std::size_t start, std::size_t end);
    // A prefixed literal's quoted part [quote, end) under a reading where backslashes escape.
    void PrefixedEscapes(std::size_t quote, std::size_t end, bool backslashes);
    // A dollar sign inside or after a word at k: the driver may take it for a quote's start.
    void DollarInWord(std::size_t k);
    // A dollar sign at k that the server reads as the start of tag (empty: not a quote).
    void DollarQuote(std::size_t k, std::string_view tag);

    // The first place with its reason, or empty.
    const std::string& Hazard() const { return hazard_; }

private:
    void Note(std::size_t k, const char* why);

    std::string_view sql_;
    bool on_;
    std::string hazard_;
};

} // namespace SqlLexer
