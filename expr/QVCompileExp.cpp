/*
 * Turns an expression text into tokens one byte at a time. WordAnalyse first looks the exact text
 * up in an optional shared cache. On a miss it charges the budget and runs LexText, whose procChar
 * handlers switch on m_nState, gather characters in m_strWord and emit tokens through PushWord.
 * The token list is either m_Own or a cached list shared read-only, reached through m_pTokens, and
 * Own() copies a shared list before any append. Errors and warnings go to static lists shared by
 * every instance.
 */
#include "expr/QVCompileExp.h"

#include "expr/QVKeywords.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "QVCompileExp";
constexpr const char* kExpError = "用科学法表示数据的结构错误";

// Lexer states besides the token kinds.
enum : int {
    sIdle = 0,
    sName = 1,
    sInteger = 10,
    sFraction = 12,
    sExpMark = 14,
    sExpSign = 15,
    sExpDigits = 16,
    sString = 20,
    sBracket = 29,
    sGreater = 110,
    sEqual = 119,
    sLess = 130,
    sIllegal = 150,
};

} // namespace

// m_pTokens always points at the list that readers use; it starts at the instance's own list.
TQVCompileExp::TQVCompileExp() : m_pTokens(&m_Own) {}

TQVCompileExp::~TQVCompileExp() = default;

// Static, so every instance reports into the same two lists and ClearMessages empties them for
// all.
TStrings TQVCompileExp::s_Errors;
TStrings TQVCompileExp::s_Warnings;

void TQVCompileExp::ClearMessages() {
    GetErrors().clear();
    GetWarnings().clear();
}

// A default-constructed token returned for reads out of range; being static, the reference stays
// valid.
const ELEMENT_STRUNCT& TQVCompileExp::EndElement() {
    static const ELEMENT_STRUNCT end;
    return end;
}

// Estimates a string's heap bytes: zero while it fits the inline room an empty string already has,
// otherwise its size plus one for the terminator. If that room is 15, a 20-character text counts
// 21 and a 10-character one counts 0.
int64_t QVTextHeapBytes(const std::string& text) {
    static const size_t inlineRoom = std::string().capacity();
    return text.size() > inlineRoom ? int64_t(text.size()) + 1 : 0;
}

int64_t QVTokenListBytes(const TQVTokenList& tokens) {
    // Uses capacity rather than size, so room that is reserved but unused is counted too.
    int64_t bytes = int64_t(tokens.capacity() * sizeof(ELEMENT_STRUNCT));
    for (const ELEMENT_STRUNCT& token : tokens)
        bytes += QVTextHeapBytes(token.Text);
    return bytes;
}

void TQVCompileExp::ClearTokens() {
    // Bumped here and on every WordAnalyse call, so the counter changes whenever the tokens may
    // have.
    ++m_nGeneration;
    m_pShared.reset();
    // The room goes too: what is kept stays what was counted.
    TQVTokenList().swap(m_Own);
    m_OwnBytes.Clear();
    m_pTokens = &m_Own;
}

// Copy-on-write: a cached list is never edited. Before an append it is charged to the budget,
// copied into m_Own and released, and m_pTokens moves back to the copy. With no shared list, m_Own
// is returned as it is.
TQVTokenList& TQVCompileExp::Own() {
    if (m_pShared) {
        m_OwnBytes.Keep(m_pBudget, QVTokenListBytes(*m_pShared));
        m_Own = *m_pShared;
        m_pShared.reset();
        m_pTokens = &m_Own;
    }
    return m_Own;
}

// Counts a token about to be appended: its text, and the list's new room when it grows.
void TQVCompileExp::KeepToken(TQVTokenList& tokens) {
    int64_t bytes = QVTextHeapBytes(m_strWord);
    const size_t room = tokens.capacity();
    if (tokens.size() < room) {
        if (bytes > 0)
            m_OwnBytes.Keep(m_pBudget, bytes);
        return;
    }
    // Growth doubles the room, with a floor of 16. A full list of 16 tokens grows to 32, charging
    // 16 tokens' size plus the text's heap bytes.
    const size_t grown = std::max<size_t>(16, 2 * room);
    m_OwnBytes.Keep(m_pBudget, bytes + int64_t((grown - room) * sizeof(ELEMENT_STRUNCT)));
    // Reserving here makes the capacity grow to the amount just counted, so emplace_back does not
    // grow it by the library's own factor.
    tokens.reserve(grown);
}

// Reads through m_pTokens, so it also lists a cached shared list.
TStrings TQVCompileExp::Words() const {
    TStrings words;
    for (const ELEMENT_STRUNCT& token : *m_pTokens)
        words.push_back(token.Text);
    return words;
}

TStrings TQVCompileExp::Kinds() const {
    TStrings kinds;
    for (const ELEMENT_STRUNCT& token : *m_pTokens)
        kinds.push_back(std::to_string(token.Type));
    return kinds;
}

void TQVCompileExp::WordAnalyse(const std::string& text) {
    ++m_nGeneration;
    // Blank text leaves the tokens as they are.
    if (LegacyText::IsBlank(text))
        return;
    TQVTokenCache* cache = m_pTokenCache;
    // Only an empty list may take or give a cache entry, since an entry stands for the whole list
    // of one text and LexText appends to what is already there.
    const bool cacheable = cache && m_pTokens->empty() && text.size() <= TQVTokenCache::MaxTextLength;
    if (cacheable) {
        auto found = cache->Entries.find(text);
        if (found != cache->Entries.end()) {
            // A hit shares the cached list and resets the lexer as the end of LexText would; no
            // budget is charged.
            m_pShared = found->second;
            m_pTokens = m_pShared.get();
            m_nState = sIdle;
            m_strWord.clear();
            m_nCharPos = 1;
            return;
        }
    }
    // Lexing is work of the run, charged by the text's length before it is done.
    if (m_pBudget && !m_pBudget->SpendText(int64_t(text.size())))
        m_pBudget->Check();
    // A text that raised errors is not cached, because a later hit would skip those errors.
    const size_t errorsBefore = GetErrors().size();
    LexText(text);
    if (cacheable && GetErrors().size() == errorsBefore) {
        const int64_t bytes = int64_t(text.size()) + QVTokenListBytes(m_Own);
        // Past either limit, Clear() is called on the cache before the new entry goes in; no
        // single entry is evicted.
        if (cache->Entries.size() >= TQVTokenCache::MaxEntries ||
            cache->Bytes + bytes > TQVTokenCache::MaxBytes)
            cache->Clear();
        // An entry larger than MaxBytes on its own is never stored.
        if (bytes <= TQVTokenCache::MaxBytes) {
            // The cache holds a copy, so m_Own stays this instance's own list.
            cache->Entries.emplace(text, std::make_shared<const TQVTokenList>(m_Own));
            cache->Bytes += bytes;
        }
    }
}

// Positions are 1-based: position m_nCharPos reads text[m_nCharPos - 1].
void TQVCompileExp::LexText(const std::string& text) {
    // Copies a shared list first, so the appends below go to m_Own.
    Own();
    m_nState = sIdle;
    m_strWord.clear();
    m_nCharPos = 1;
    const int length = static_cast<int>(text.size());
    while (m_nCharPos <= length) {
        if (!(m_nCharPos >= 1))
            NVManageAssert("m_nCharPos >= 1", kSource, 62);
        // The cast keeps bytes above 127, such as UTF-8 text, positive. Outside strings and
        // brackets they fall to procChardefault and start an illegal run.
        procChar(static_cast<unsigned char>(text[static_cast<size_t>(m_nCharPos - 1)]));
        ++m_nCharPos;
    }
    // Flushes the pending word, or reports an unclosed string or bracket.
    procCharEnd();
    // A leading "=" token is dropped: "=a+b" lexes to the same tokens as "a+b".
    if (!m_Own.empty() && m_Own.front().Type == tkEqual)
        m_Own.erase(m_Own.begin());
    m_nCharPos = 1;
}

void TQVCompileExp::procChar(unsigned char c) {
    m_cChar = c;
    switch (c) {
    case 32:
    case 13:
    case 10:
        procChar32();
        break;
    case '"':
        procCharQuote();
        break;
    case '[':
        procCharLeftBracket();
        break;
    case ']':
        procCharRightBracket();
        break;
    case '(':
        procCharSimple(tkLeftParen);
        break;
    case ')':
        procCharSimple(tkRightParen);
        break;
    case '*':
        procCharSimple(tkStar);
        break;
    case '/':
        procCharSimple(tkSlash);
        break;
    case '+':
    case '-':
        procCharSimple(c == '+' ? tkPlus : tkMinus);
        break;
    case ';':
        procCharSimple(tkSemicolon);
        break;
    case '\\':
        procCharSimple(tkBackslash);
        break;
    case '&':
        procCharSimple(tkAmpersand);
        break;
    case '.':
        procCharDot();
        break;
    case ',':
        procCharComma();
        break;
    case '%':
        procCharPercent();
        break;
    case '<':
        procCharLess();
        break;
    case '=':
        procCharEqual();
        break;
    case '>':
        procCharGreater();
        break;
    case '{':
        procCharBrace(tkLeftBrace);
        break;
    case '}':
        procCharBrace(tkRightBrace);
        break;
    // E and e are tested before the letter check because after digits they start an exponent;
    // elsewhere procCharE treats them as letters.
    case 'E':
    case 'e':
        procCharE();
        break;
    default:
        if (c >= '0' && c <= '9')
            procCharDigit();
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            procCharLetter();
        else
            procChardefault();
        break;
    }
}

void TQVCompileExp::AddChar() {
    m_strWord.push_back(static_cast<char>(m_cChar));
}

void TQVCompileExp::PushAs(int kind) {
    m_nState = kind;
    PushWord();
}

// Names are reclassified by QVNameTokenKind. An illegal run is reported and never appended.
void TQVCompileExp::PushWord() {
    int kind = m_nState;
    if (kind == tkName)
        kind = QVNameTokenKind(m_strWord);
    if (kind == tkIllegal) {
        Error("非法字符\"" + m_strWord + "\"");
        return;
    }
    TQVTokenList& tokens = Own();
    // Counted before emplace_back, so KeepToken's reserve, not the vector, decides the new room.
    if (m_pBudget)
        KeepToken(tokens);
    tokens.emplace_back(m_strWord, kind);
    m_nState = sIdle;
    m_strWord.clear();
}

// Emits the word with the pending kind of the current state.
void TQVCompileExp::EndWord() {
    switch (m_nState) {
    case sIdle:
        break;
    case sName:
        PushAs(tkName);
        break;
    case sInteger:
        PushAs(tkInteger);
        break;
    case sFraction:
    // "1.5" and "2e3" both end as tkReal, while "15" ends as tkInteger.
    case sExpDigits:
        PushAs(tkReal);
        break;
    case sGreater:
        PushAs(tkGreater);
        break;
    case sEqual:
        PushAs(tkEqual);
        break;
    case sLess:
        PushAs(tkLess);
        break;
    case sIllegal:
        PushAs(tkIllegal);
        break;
    // Any other state, such as an exponent with no digits yet ("1e"), reports the exponent error.
    default:
        ExpError();
        break;
    }
}

// The current word is kept, so the new character joins it. In "1.5x", the x turns "1.5" into the
// illegal run "1.5x", which is later reported as one error.
void TQVCompileExp::Illegal() {
    m_nState = sIllegal;
    AddChar();
}

void TQVCompileExp::ExpError() {
    Error(kExpError);
}

void TQVCompileExp::Fault(int line) {
    NVManageAssert("0", kSource, line);
}

// The state and word are reset even when m_bHalted suppresses the message, so lexing resumes idle
// at the next character.
void TQVCompileExp::Error(const std::string& message) {
    m_nState = sIdle;
    m_strWord.clear();
    if (!m_bHalted)
        GetErrors().push_back(message);
}

void TQVCompileExp::AddWarning(const std::string& message) {
    GetWarnings().push_back(message);
}

void TQVCompileExp::procChar32() {
    switch (m_nState) {
    case sIdle:
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
    case sBracket:
    case sIllegal:
        // Inside strings, bracket names and illegal runs, whitespace is kept as text.
        AddChar();
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sGreater:
    case sEqual:
    case sLess:
        EndWord();
        break;
    default:
        Fault(300);
        break;
    }
}

void TQVCompileExp::procCharLetter() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        m_nState = sName;
        break;
    case sName:
    case sString:
    case sBracket:
    case sIllegal:
        AddChar();
        break;
    case sInteger:
        // Error drops the digits too, so "12ab" reports one error and then starts a new name at
        // "b".
        Error("名称不应以数字开头");
        break;
    case sGreater:
    case sEqual:
    case sLess:
        EndWord();
        AddChar();
        m_nState = sName;
        break;
    default: // fraction, exponent: an illegal run begins
        Illegal();
        break;
    }
}

void TQVCompileExp::procCharE() {
    // Only right after digits does E start an exponent. An E after exponent digits goes to
    // procCharLetter and starts an illegal run.
    if (m_nState == sInteger || m_nState == sFraction) {
        AddChar();
        m_nState = sExpMark;
        return;
    }
    procCharLetter();
}

void TQVCompileExp::procCharDigit() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        m_nState = sInteger;
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sString:
    case sBracket:
        AddChar();
        break;
    case sExpMark:
    case sExpSign:
        AddChar();
        m_nState = sExpDigits;
        break;
    case sGreater:
    case sEqual:
    case sLess:
    case sIllegal:
        // A digit ends an operator (pushing it) or an illegal run (reporting it), then starts a
        // number.
        EndWord();
        AddChar();
        m_nState = sInteger;
        break;
    default:
        Fault(400);
        break;
    }
}

void TQVCompileExp::procCharQuote() {
    switch (m_nState) {
    case sIdle:
        // The opening quote is not stored; the closing one pushes the text between the two quotes.
        m_nState = sString;
        break;
    case sName:
        Error("字母中不应有\"");
        break;
    case sInteger:
    case sFraction:
        Error("数字中不应有\"");
        break;
    case sExpMark:
    case sExpSign:
    case sExpDigits:
        ExpError();
        break;
    case sString:
        // A backslash before a quote becomes that quote and the string stays open; other
        // backslashes stay as they are.
        if (!m_strWord.empty() && m_strWord.back() == '\\')
            m_strWord.back() = '"';
        else
            PushAs(tkString);
        break;
    case sBracket:
        AddChar();
        break;
    case sGreater:
    case sEqual:
    case sLess:
    case sIllegal:
        EndWord();
        m_nState = sString;
        break;
    default:
        Fault(500);
        break;
    }
}

void TQVCompileExp::procCharLeftBracket() {
    switch (m_nState) {
    case sIdle:
        // The opening bracket is not stored. The first "]" pushes the text between as
        // tkBracketName, and a "[" inside is kept as text.
        m_nState = sBracket;
        break;
    case sName:
        Error("字母中不应有[");
        break;
    case sInteger:
    case sFraction:
        Error("数字中不应有[");
        break;
    case sExpMark:
    case sExpSign:
    case sExpDigits:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    case sGreater:
    case sEqual:
    case sLess:
    case sIllegal:
        EndWord();
        m_nState = sBracket;
        break;
    default:
        Fault(600);
        break;
    }
}

void TQVCompileExp::procCharRightBracket() {
    switch (m_nState) {
    case sIdle:
        // A lone "]" outside brackets is a token of its own.
        AddChar();
        PushAs(tkRightBracket);
        break;
    case sName:
        Error("字母中不应有]");
        break;
    case sInteger:
    case sFraction:
        Error("数字中不应有]");
        break;
    case sExpMark:
    case sExpSign:
    case sExpDigits:
        ExpError();
        break;
    case sString:
        AddChar();
        break;
    case sBracket:
        PushAs(tkBracketName);
        break;
    case sGreater:
        Error("表达式中没有运算符>]的定义");
        break;
    case sEqual:
        // After "=", a "]" joins it into the illegal run "=]".
        Illegal();
        break;
    case sLess:
        Error("表达式中没有运算符<]的定义");
        break;
    case sIllegal:
        EndWord();
        AddChar();
        PushAs(tkRightBracket);
        break;
    default:
        Fault(700);
        break;
    }
}

// "(", ")", "*", "/", "+", "-", ";", backslash and "&": one-character tokens that end a word.
void TQVCompileExp::procCharSimple(int kind) {
    switch (m_nState) {
    case sIdle:
        AddChar();
        PushAs(kind);
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
        EndWord();
        AddChar();
        PushAs(kind);
        break;
    case sExpMark:
    case sExpSign:
        // "1e)" reports a stray ")".
        if (kind == tkRightParen)
            Error("多余的符号\")\"");
        else if ((kind == tkPlus || kind == tkMinus) && m_nState == sExpMark) {
            AddChar();
            m_nState = sExpSign;
        } else
            ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    case sGreater:
    case sEqual:
    case sLess:
        // After an operator, a backslash or "&" joins it into an illegal run such as "=&".
        if (kind == tkBackslash || kind == tkAmpersand) {
            Illegal();
        } else {
            EndWord();
            AddChar();
            PushAs(kind);
        }
        break;
    case sIllegal:
        // "&" continues an illegal run; the other characters end the run and stand alone.
        if (kind == tkAmpersand) {
            AddChar();
        } else {
            EndWord();
            AddChar();
            PushAs(kind);
        }
        break;
    default:
        Fault(800 + kind);
        break;
    }
}

void TQVCompileExp::procCharDot() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        PushAs(tkDot);
        break;
    case sName:
    case sGreater:
    case sEqual:
    case sLess:
    case sIllegal:
        // A dot after a name ends the name, so "a.b" lexes as a name, a dot and a name.
        EndWord();
        AddChar();
        PushAs(tkDot);
        break;
    case sInteger:
        // "3." becomes a fraction, so "3.5" is one real; a second dot reports an error.
        AddChar();
        m_nState = sFraction;
        break;
    case sFraction:
        Error("实数中不应有多个小数点。");
        break;
    case sExpMark:
    case sExpSign:
    case sExpDigits:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    default:
        Fault(1000);
        break;
    }
}

void TQVCompileExp::procCharComma() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        PushAs(tkComma);
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sEqual:
        EndWord();
        AddChar();
        PushAs(tkComma);
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    // After "<" or ">", a comma starts an illegal run, while after "=" it ends the operator like a
    // word.
    case sGreater:
    case sLess:
        Illegal();
        break;
    case sString:
    case sBracket:
    case sIllegal:
        AddChar();
        break;
    default:
        Illegal();
        break;
    }
}

void TQVCompileExp::procCharPercent() {
    switch (m_nState) {
    case sIdle:
        Error("非法符号\"%\"");
        break;
    case sInteger:
    case sFraction:
    case sExpDigits:
        // "%" ends a number as a real that includes it: "50%" is the tkReal "50%".
        AddChar();
        PushAs(tkReal);
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    case sIllegal:
        // In an illegal run, "%" is the run's last character, and the run is reported at once.
        AddChar();
        EndWord();
        break;
    default: // after a name or an operator character
        Illegal();
        break;
    }
}

// A "<" followed by "<", "=" or ">" becomes shift-left, less-equal or not-equal. "><" is an error
// and "=<" is an illegal run.
void TQVCompileExp::procCharLess() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        m_nState = sLess;
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sIllegal:
        EndWord();
        AddChar();
        m_nState = sLess;
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    case sGreater:
        Error("表达式中没有><运算符");
        break;
    case sEqual:
        Illegal();
        break;
    case sLess:
        AddChar();
        PushAs(tkShiftLeft);
        break;
    default:
        Fault(1300);
        break;
    }
}

void TQVCompileExp::procCharEqual() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        m_nState = sEqual;
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sIllegal:
        EndWord();
        AddChar();
        m_nState = sEqual;
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    // ">=", "==" and "<=" each take the "=" into a two-character token.
    case sGreater:
        AddChar();
        PushAs(tkGreaterEqual);
        break;
    case sEqual:
        AddChar();
        PushAs(tkEqualEqual);
        break;
    case sLess:
        AddChar();
        PushAs(tkLessEqual);
        break;
    default:
        Fault(1400);
        break;
    }
}

void TQVCompileExp::procCharGreater() {
    switch (m_nState) {
    case sIdle:
        AddChar();
        m_nState = sGreater;
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sIllegal:
        EndWord();
        AddChar();
        m_nState = sGreater;
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
    case sBracket:
        AddChar();
        break;
    case sGreater:
        AddChar();
        PushAs(tkShiftRight);
        break;
    case sEqual:
        Illegal();
        break;
    case sLess:
        AddChar();
        PushAs(tkNotEqual);
        break;
    default:
        Fault(1500);
        break;
    }
}

// Braces are tokens only when no word is pending; right after one they join it into an illegal
// run, as in "a{".
void TQVCompileExp::procCharBrace(int kind) {
    switch (m_nState) {
    case sIdle:
        AddChar();
        PushAs(kind);
        break;
    case sString:
    case sBracket:
    case sIllegal:
        AddChar();
        break;
    default:
        Illegal();
        break;
    }
}

void TQVCompileExp::procChardefault() {
    switch (m_nState) {
    case sString:
    case sBracket:
    case sIllegal:
        AddChar();
        break;
    default:
        Illegal();
        break;
    }
}

// Unclosed strings and bracket names are reported, and their text is dropped.
void TQVCompileExp::procCharEnd() {
    switch (m_nState) {
    case sIdle:
        break;
    case sExpMark:
    case sExpSign:
        ExpError();
        break;
    case sString:
        Error("缺少\"");
        break;
    case sBracket:
        Error("缺少\"]\"");
        break;
    case sName:
    case sInteger:
    case sFraction:
    case sExpDigits:
    case sGreater:
    case sEqual:
    case sLess:
    case sIllegal:
        EndWord();
        break;
    default:
        Fault(1700);
        break;
    }
}

// Out-of-range indexes, negative ones included, give the end token.
const ELEMENT_STRUNCT& TQVCompileExp::TokenAt(int index) const {
    if (index >= 0 && index < static_cast<int>(m_pTokens->size()))
        return (*m_pTokens)[static_cast<size_t>(index)];
    return EndElement();
}

// Reading past the last token returns the end token once and sets index to -1; a further read
// reports an error. With two tokens, index goes 0, 1, 2, then -1.
ELEMENT_STRUNCT TQVCompileExp::ReadWord(int& index) {
    const int count = static_cast<int>(m_pTokens->size());
    if (index >= 0 && index < count)
        return (*m_pTokens)[static_cast<size_t>(index++)];
    if (index == count) {
        index = -1;
        return EndElement();
    }
    Error("出现系统错误");
    return EndElement();
}

// Clamps into range, so a past-end index rereads the last token; only an empty list gives the end
// token.
ELEMENT_STRUNCT TQVCompileExp::PeekWord(int index) const {
    if (m_pTokens->empty())
        return EndElement();
    if (index < 0)
        index = 0;
    if (index >= static_cast<int>(m_pTokens->size()))
        index = static_cast<int>(m_pTokens->size()) - 1;
    return (*m_pTokens)[static_cast<size_t>(index)];
}
