/*
 * Recognises the operator keywords in any letter case and tells the lexer which token kind each
 * word gets. Matching folds the text to ASCII lower case and compares it with the lower-case
 * spellings in kKeywords. QVNameTokenKind adds an exact comparison, so only "or" and "and" written
 * all in lower case get their own kinds.
 */
#include "expr/QVKeywords.h"

#include "expr/QVCompileExp.h"

namespace {

struct KeywordEntry {
    TQVKeyword Keyword;
    const char* Text; // lower case
    int LexedKind;    // the token kind of the lower-case spelling
};

const KeywordEntry kKeywords[] = {
    {kwOr, "or", tkOr},     {kwAnd, "and", tkAnd},  {kwXor, "xor", tkName},
    {kwNot, "not", tkName}, {kwMod, "mod", tkName},
};

// Folds only A to Z. The result is true only when both texts end together, so "o" and "ors" do not
// match "or".
bool SameIgnoringCase(std::string_view text, const char* lower) {
    size_t i = 0;
    for (; i < text.size() && lower[i]; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return i == text.size() && !lower[i];
}

const KeywordEntry* Find(TQVKeyword keyword) {
    for (const KeywordEntry& entry : kKeywords)
        if (entry.Keyword == keyword)
            return &entry;
    return nullptr;
}

} // namespace

TQVKeyword QVKeywordOf(std::string_view text) {
    // Every keyword has two or three characters, so any other length is rejected before the scan.
    if (text.size() < 2 || text.size() > 3)
        return kwNone;
    for (const KeywordEntry& entry : kKeywords)
        if (SameIgnoringCase(text, entry.Text))
            return entry.Keyword;
    return kwNone;
}

int QVNameTokenKind(std::string_view word) {
    const KeywordEntry* entry = Find(QVKeywordOf(word));
    // Example: "or" gives tkOr. "Or" gives tkName because it differs from the table text. "xor"
    // gives tkName because that is its lexed kind.
    return entry && word == entry->Text ? entry->LexedKind : tkName;
}
