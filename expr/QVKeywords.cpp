#include "expr/QVKeywords.h"

#include "expr/QVCompileExp.h"

namespace {

struct KeywordEntry {
    TQVKeyword Keyword;
    const char* Text; // lower case
    int LexedKind;    // the token kind of the lower-case spelling
    bool Logic;       // below the additive level
};

const KeywordEntry kKeywords[] = {
    {kwOr, "or", tkOr, true},     {kwAnd, "and", tkAnd, true},   {kwXor, "xor", tkName, true},
    {kwNot, "not", tkName, true}, {kwMod, "mod", tkName, false},
};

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
    if (text.size() < 2 || text.size() > 3)
        return kwNone;
    for (const KeywordEntry& entry : kKeywords)
        if (SameIgnoringCase(text, entry.Text))
            return entry.Keyword;
    return kwNone;
}

const char* QVKeywordText(TQVKeyword keyword) {
    const KeywordEntry* entry = Find(keyword);
    return entry ? entry->Text : "";
}

int QVNameTokenKind(std::string_view word) {
    const KeywordEntry* entry = Find(QVKeywordOf(word));
    return entry && word == entry->Text ? entry->LexedKind : tkName;
}

bool QVIsLogicKeyword(TQVKeyword keyword) {
    const KeywordEntry* entry = Find(keyword);
    return entry && entry->Logic;
}
