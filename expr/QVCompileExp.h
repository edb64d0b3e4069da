// The expression lexer and the class-wide error and warning lists of the expression engine.
#pragma once

#include "expr/QVRunBytes.h"
#include "platform/Limits.h"
#include "platform/Types.h"
#include "utility/TokenKind.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A token (text and token kind) or the result of a check (normalised text and value type).
struct ELEMENT_STRUNCT {
    std::string Text;
    int Type = 0; // 0: no token (the end of the token list)

    ELEMENT_STRUNCT() = default;
    explicit ELEMENT_STRUNCT(int type) : Type(type) {}
    ELEMENT_STRUNCT(std::string text, int type) : Text(std::move(text)), Type(type) {}
};

using TQVTokenList = std::vector<ELEMENT_STRUNCT>;

// Tokens of texts lexed without error: a text lexes the same every time, and texts are lexed
// again for every check and evaluation (an aggregate does it once per row). Each report's
// expression manager holds one, at most MaxBytes of texts and tokens (it forgets them all then).
struct TQVTokenCache {
    static constexpr size_t MaxEntries = 4096;
    static constexpr size_t MaxTextLength = 2048;
    static constexpr int64_t MaxBytes = QVLimits::TokenCacheBytes;
    std::unordered_map<std::string, std::shared_ptr<const TQVTokenList>> Entries;
    int64_t Bytes = 0;
    void Clear() {
        Entries.clear();
        Bytes = 0;
    }
};

// Heap bytes a copy of the text keeps (none for a text short enough to live in the string).
int64_t QVTextHeapBytes(const std::string& text);
// Heap bytes a token list keeps: its room and its tokens' texts.
int64_t QVTokenListBytes(const TQVTokenList& tokens);

class TQVCompileExp {
public:
    TQVCompileExp();
    ~TQVCompileExp();

    TQVCompileExp(const TQVCompileExp&) = delete;
    TQVCompileExp& operator=(const TQVCompileExp&) = delete;

    // Lexes the text and appends its tokens; a leading "=" token is dropped.
    void WordAnalyse(const std::string& text);
    // Keeps and reuses the tokens of texts lexed into an empty list in this cache (not owned).
    void UseTokenCache(TQVTokenCache* cache) { m_pTokenCache = cache; }
    // The run whose budgets count the lexing (a step for each RunBudget::LayoutBytesPerStep
    // bytes of text, before it is lexed) and the tokens kept (their bytes, before they are
    // made); none counts nothing. Either budget passed raises its message out of WordAnalyse.
    void UseBudget(RunBudget* budget) { m_pBudget = budget; }
    // Lets the tokens go (and their room).
    void ClearTokens();
    // Counts the tokens kept again when a run started since they were counted.
    void RenewTokens() { m_OwnBytes.Renew(m_pBudget); }

    // The tokens in order (text and kind).
    const TQVTokenList& Tokens() const { return *m_pTokens; }
    int TokenCount() const { return static_cast<int>(m_pTokens->size()); }
    // Changes whenever the token lists change.
    unsigned Generation() const { return m_nGeneration; }
    // The two parallel lists of the lexer: token texts, and kinds as decimal text.
    TStrings Words() const;
    TStrings Kinds() const;

    // The token at the index, advancing it; past the last token the end element and -1.
    ELEMENT_STRUNCT ReadWord(int& index);
    // The token at the index clamped into the list; the end element for an empty list.
    ELEMENT_STRUNCT PeekWord(int index) const;

    // Records an expression error (and resets the lexer's state and word).
    void Error(const std::string& message);
    void AddWarning(const std::string& message);

    // The class-wide lists: one pair for the module, shared by every lexer and parser.
    static TStrings& GetErrors() { return s_Errors; }
    static TStrings& GetWarnings() { return s_Warnings; }
    static int ErrorCount() { return static_cast<int>(s_Errors.size()); }
    static int WarningCount() { return static_cast<int>(s_Warnings.size()); }
    static void ClearMessages();

    // The token at the index without copying it; the end element outside the list.
    const ELEMENT_STRUNCT& TokenAt(int index) const;
    static const ELEMENT_STRUNCT& EndElement();

protected:
    // Set when a walk gave up (too deep): later messages of that walk add nothing.
    bool m_bHalted = false;

private:
    // The module's pair of lists, made when the module starts and never freed.
    static TStrings s_Errors;
    static TStrings s_Warnings;

    void LexText(const std::string& text);
    void procChar(unsigned char c);
    void procChar32();
    void procCharLetter();
    void procCharE();
    void procCharDigit();
    void procCharQuote();
    void procCharLeftBracket();
    void procCharRightBracket();
    void procCharSimple(int kind); // ( ) * / + - ; backslash &
    void procCharDot();
    void procCharComma();
    void procCharPercent();
    void procCharLess();
    void procCharEqual();
    void procCharGreater();
    void procCharBrace(int kind);
    void procChardefault();
    void procCharEnd();
    void AddChar();
    void PushWord();
    void PushAs(int kind);
    void EndWord();
    void Illegal();
    void ExpError();
    void Fault(int line);
    TQVTokenList& Own();
    void KeepToken(TQVTokenList& tokens);

    TQVTokenList m_Own;
    RunBudget* m_pBudget = nullptr;
    TQVRunBytes m_OwnBytes; // m_Own's bytes, as counted in the run
    TQVTokenCache* m_pTokenCache = nullptr;
    std::shared_ptr<const TQVTokenList> m_pShared; // tokens shared with the token cache
    const TQVTokenList* m_pTokens;
    int m_nState = 0;
    unsigned char m_cChar = 0;
    std::string m_strWord;
    int m_nCharPos = 1;
    unsigned m_nGeneration = 0;
};
