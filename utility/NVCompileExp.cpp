/*
 * Checks whether short texts are integers, reals or identifiers. It lexes them into tokens and
 * then walks a small expression grammar over the tokens. WordAnalyse feeds each byte, and then one
 * end mark, to a state machine in Step. Step appends each finished token's text and its kind, as
 * decimal text, to two parallel lists; a run of unclassified bytes becomes an error message
 * instead. SyntaxAnalyse maps each kind to a short symbol and descends through the precedence
 * levels, adding a message wherever it cannot go on. Compile clears the three lists and runs both
 * phases in that order. The lexer's word buffer m_strWord later holds the parser's current symbol,
 * and the Is checks look only at the kinds and lexer messages of the last compile.
 */
#include "utility/NVCompileExp.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "utility/TokenKind.h"

#include <cstdlib>

namespace {

constexpr const char* kSource = "NVCompileExp";
// No symbol from SymbolOf equals this, so the grammar can treat it as the end of the token list.
const std::string kEndSymbol = "\n";
// Every lexer message starts with this prefix, which is how HasLexerErrors tells lexer messages
// from parser messages in the shared list.
const std::string kIllegalChars = "非法字符";

// The grammar compares symbols, never token texts. A name becomes M, an integer I, a real J, a
// string S, and operators their own text; unlisted kinds give null.
const char* SymbolOf(int kind) {
    switch (kind) {
    case tkName:
        return "M";
    case tkOr:
        return "or";
    case tkAnd:
        return "and";
    case tkInteger:
        return "I";
    case tkReal:
        return "J";
    case tkString:
        return "S";
    case tkBracketName:
        return "[";
    case tkRightBracket:
        return "]";
    case tkLeftParen:
        return "(";
    case tkRightParen:
        return ")";
    case tkPlus:
        return "+";
    case tkMinus:
        return "-";
    case tkStar:
        return "*";
    case tkSlash:
        return "/";
    case tkGreater:
        return ">";
    case tkGreaterEqual:
        return ">=";
    case tkEqual:
        return "=";
    case tkLess:
        return "<";
    case tkLessEqual:
        return "<=";
    case tkNotEqual:
        return "<>";
    case tkDot:
        return ".";
    default:
        return nullptr;
    }
}

// Whether a kind of the Kinds() list, as decimal text, is the token kind.
bool Is(const std::string& kind, TQVTokenKind expected) {
    // PushWord wrote the kinds with std::to_string, so atoi reads back the same value.
    return std::atoi(kind.c_str()) == expected;
}

bool IsSign(const std::string& kind) {
    return Is(kind, tkPlus) || Is(kind, tkMinus);
}

} // namespace

TNVCompileExp::TNVCompileExp()
    : m_pWords(std::make_unique<TStrings>()), m_pKinds(std::make_unique<TStrings>()),
      m_pErrors(std::make_unique<TStrings>()) {}

TNVCompileExp::~TNVCompileExp() = default;

// ---------------------------------------------------------------------------------------------
// Questions

bool TNVCompileExp::HasLexerErrors() const {
    // Parser messages share this list, so only messages that begin with the illegal-character
    // prefix count.
    for (const auto& message : *m_pErrors)
        if (message.compare(0, kIllegalChars.size(), kIllegalChars) == 0)
            return true;
    return false;
}

bool TNVCompileExp::IsInt(std::string& text) {
    // Grammar messages do not change the answer. "-5" gets a message for its leading sign, yet its
    // kinds, minus and then integer, still pass.
    Compile(text);
    if (HasLexerErrors())
        return false;
    const TStrings& k = *m_pKinds;
    // Accepted shapes are one integer, or a plus or minus followed by one integer. "1e5" lexes as
    // a real, so it fails here and passes IsDouble.
    return (k.size() == 1 && Is(k[0], tkInteger)) || (k.size() == 2 && IsSign(k[0]) && Is(k[1], tkInteger));
}

bool TNVCompileExp::IsDouble(std::string& text) {
    Compile(text);
    if (HasLexerErrors())
        return false;
    const TStrings& k = *m_pKinds;
    auto number = [](const std::string& kind) { return Is(kind, tkInteger) || Is(kind, tkReal); };
    return (k.size() == 1 && number(k[0])) || (k.size() == 2 && IsSign(k[0]) && number(k[1]));
}

bool TNVCompileExp::IsIdentifier(std::string& text) {
    Compile(text);
    if (HasLexerErrors())
        return false;
    // "or" and "and" get their own kinds, so they are not identifiers. "a.b" is three tokens, so
    // it fails.
    return m_pKinds->size() == 1 && Is((*m_pKinds)[0], tkName);
}

void TNVCompileExp::Compile(std::string text) {
    // Blank text, as LegacyText::IsBlank judges it, returns before the lists are cleared, so they
    // keep what the previous compile left.
    if (LegacyText::IsBlank(text))
        return;
    m_pWords->clear();
    m_pKinds->clear();
    m_pErrors->clear();
    // The grammar walks the lists the lexer has just filled, so the lexer must run first.
    WordAnalyse(std::move(text));
    SyntaxAnalyse();
}

int TNVCompileExp::ErrorCount() const {
    return static_cast<int>(m_pErrors->size());
}

std::string TNVCompileExp::ErrorStr() const {
    std::string text;
    // Each message is followed by CR LF, the last one included. With no messages the result is
    // empty.
    for (const auto& message : *m_pErrors)
        text += message + "\r\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// Lexer

void TNVCompileExp::WordAnalyse(std::string text) {
    if (LegacyText::IsBlank(text))
        return;
    // State 0 is the start state, and m_nCharPos is one-based.
    m_nState = 0;
    m_strWord.clear();
    m_nCharPos = 1;
    const int length = static_cast<int>(text.size());
    for (;;) {
        // EndNumber moves the position back, so it is checked before it indexes the text.
        if (m_nCharPos < 1) {
            NVManageAssert("m_nCharPos >= 1", kSource, 106);
            m_nCharPos = 1;
        }
        if (m_nCharPos <= length) {
            m_cChar = text[static_cast<size_t>(m_nCharPos - 1)];
            procChar(m_cChar);
        } else if (m_nCharPos == length + 1) {
            procCharEnd();
        } else {
            break;
        }
        ++m_nCharPos;
    }
}

void TNVCompileExp::procChar(char c) {
    m_cChar = c;
    // Compared as unsigned, bytes above 127, such as those of multibyte characters, match no case
    // and no letter or digit range, so they fall to Other. Tab is not among the blanks either.
    const auto u = static_cast<unsigned char>(c);
    switch (u) {
    case 10:
    case 13:
    case 32:
        procChar32();
        return;
    case 'E':
    case 'e':
        procChar69and101();
        return;
    case '_':
        procChar95();
        return;
    case '.':
        procChar46();
        return;
    case '+':
        procChar43();
        return;
    case '-':
        procChar45();
        return;
    case '(':
        procChar40();
        return;
    case ')':
        procChar41();
        return;
    case '*':
        procChar42();
        return;
    case '/':
        procChar47();
        return;
    case '[':
        procChar91();
        return;
    case ']':
        procChar93();
        return;
    case '=':
        procChar61();
        return;
    case '>':
        procChar62();
        return;
    case '<':
        procChar60();
        return;
    case '"':
        procChar34();
        return;
    case 33:
        procChar33();
        return;
    case 35:
        procChar35();
        return;
    case 36:
        procChar36();
        return;
    case 37:
        procChar37();
        return;
    case 38:
        procChar38();
        return;
    case 39:
        procChar39();
        return;
    case 44:
        procChar44();
        return;
    case 58:
        procChar58();
        return;
    case 59:
        procChar59();
        return;
    case 63:
        procChar63();
        return;
    case 64:
        procChar64();
        return;
    case 92:
        procChar92();
        return;
    case 94:
        procChar94();
        return;
    case 96:
        procChar96();
        return;
    case 123:
        procChar123();
        return;
    case 124:
        procChar124();
        return;
    case 125:
        procChar125();
        return;
    case 126:
        procChar126();
        return;
    default:
        break;
    }
    if (u >= '0' && u <= '9')
        procChar48_57();
    else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        procChar65_90and97_122();
    else
        procChardefault();
}

void TNVCompileExp::procChar32() {
    Step(Column::Blank);
}
void TNVCompileExp::procChar65_90and97_122() {
    Step(Column::Letter);
}
// An underscore behaves as a letter, so it can start or continue a name.
void TNVCompileExp::procChar95() {
    procChar65_90and97_122();
}
void TNVCompileExp::procChar69and101() {
    // E marks an exponent only after integer digits (state 10) or a fraction (state 12). Anywhere
    // else it is a letter, so "e1" is a name.
    if (m_nState == 10 || m_nState == 12)
        Step(Column::E);
    else
        procChar65_90and97_122();
}
void TNVCompileExp::procChar48_57() {
    Step(Column::Digit);
}
void TNVCompileExp::procChar46() {
    Step(Column::Point);
}
void TNVCompileExp::procChar43() {
    Step(Column::Sign, tkPlus);
}
void TNVCompileExp::procChar45() {
    Step(Column::Sign, tkMinus);
}
void TNVCompileExp::procChar40() {
    Step(Column::Single, tkLeftParen);
}
void TNVCompileExp::procChar41() {
    Step(Column::Single, tkRightParen);
}
void TNVCompileExp::procChar42() {
    Step(Column::Single, tkStar);
}
void TNVCompileExp::procChar47() {
    Step(Column::Single, tkSlash);
}
void TNVCompileExp::procChar91() {
    Step(Column::Single, tkBracketName);
}
void TNVCompileExp::procChar93() {
    Step(Column::Single, tkRightBracket);
}
void TNVCompileExp::procChar61() {
    Step(Column::Equals);
}
void TNVCompileExp::procChar62() {
    Step(Column::Greater);
}
void TNVCompileExp::procChar60() {
    Step(Column::Less);
}
void TNVCompileExp::procChar34() {
    Step(Column::Quote);
}
void TNVCompileExp::procChardefault() {
    Step(Column::Other);
}
void TNVCompileExp::procCharEnd() {
    Step(Column::End);
}

void TNVCompileExp::AddChar() {
    m_strWord += m_cChar;
}

void TNVCompileExp::PrevCharPos(int n) {
    m_nCharPos -= n;
}

// Push stores the kind in m_nState before this runs, so the state is read as the token kind here.
// The comparison is case-sensitive, so "OR" stays a name.
void TNVCompileExp::PushWord() {
    if (m_nState == tkName && m_strWord == "or")
        m_nState = tkOr;
    else if (m_nState == tkName && m_strWord == "and")
        m_nState = tkAnd;
    // Illegal runs go only to the error list, which keeps Words and Kinds in step.
    if (m_nState == tkIllegal) {
        m_pErrors->push_back(kIllegalChars + m_strWord);
    } else {
        m_pWords->push_back(m_strWord);
        m_pKinds->push_back(std::to_string(m_nState));
    }
    m_nState = 0;
    m_strWord.clear();
}

void TNVCompileExp::Push(int kind) {
    m_nState = kind;
    PushWord();
}

// The number ends before its E (and the sign after it); lexing goes on at the E.
void TNVCompileExp::EndNumber(int kind, int stepBack) {
    // For "12e+x" the word "12e+" has 4 characters, and stepBack 3 keeps 2 of them, giving "12".
    // The position drops from 'x' (5) to 2, and the loop's increment resumes at 'e' (3). State 0
    // reads that 'e' as a name, then '+' and 'x' are read separately.
    m_strWord.resize(m_strWord.size() - static_cast<size_t>(stepBack - 1));
    Push(kind);
    PrevCharPos(stepBack);
}

// When a character cannot continue the token in progress, the token is pushed and Step is called
// again from state 0 with the same character, so that character starts the next token. State 0
// never recurses, so the recursion is one level deep.
void TNVCompileExp::Step(Column c, int singleKind) {
    switch (m_nState) {
    case 0:
        switch (c) {
        case Column::Blank:
        // In state 0, blanks and the end mark produce nothing. A point, a sign, a single-character
        // operator and '=' are complete tokens at once.
        case Column::End:
            return;
        case Column::Letter:
        case Column::E:
            AddChar();
            m_nState = 1;
            return;
        case Column::Digit:
            AddChar();
            m_nState = 10;
            return;
        case Column::Point:
            AddChar();
            Push(tkDot);
            return;
        case Column::Sign:
        case Column::Single:
            AddChar();
            Push(singleKind);
            return;
        case Column::Equals:
            AddChar();
            Push(tkEqual);
            return;
        case Column::Greater:
            AddChar();
            // '>' may be followed by '=', and '<' by '=' or '>', so the token waits one more
            // character.
            m_nState = 110;
            return;
        case Column::Less:
            AddChar();
            m_nState = 130;
            return;
        case Column::Quote:
            AddChar();
            m_nState = 20;
            return;
        case Column::Other:
            AddChar();
            // Starts gathering a run of unclassified bytes.
            m_nState = 150;
            return;
        }
        return;
    case 1:
        switch (c) {
        case Column::Letter:
        case Column::E:
        case Column::Digit:
            AddChar();
            return;
        case Column::Blank:
        case Column::End:
            Push(tkName);
            return;
        default:
            Push(tkName);
            Step(c, singleKind);
            return;
        }
    // Integer digits. A point moves to state 12, so "3." alone becomes a real.
    case 10:
        switch (c) {
        case Column::Digit:
            AddChar();
            return;
        case Column::E:
            AddChar();
            m_nState = 14;
            return;
        case Column::Point:
            AddChar();
            m_nState = 12;
            return;
        case Column::Blank:
        case Column::End:
            Push(tkInteger);
            return;
        default:
            Push(tkInteger);
            Step(c, singleKind);
            return;
        }
    case 12:
        switch (c) {
        case Column::Digit:
            AddChar();
            return;
        case Column::E:
            AddChar();
            m_nState = 17;
            return;
        case Column::Blank:
        case Column::End:
            Push(tkReal);
            return;
        default:
            Push(tkReal);
            Step(c, singleKind);
            return;
        }
    // After an E, a digit starts the exponent and a sign waits for one. Anything else means the E
    // was not an exponent, so the number is cut back before it.
    case 14:
    case 17:
        if (c == Column::Digit) {
            AddChar();
            m_nState = m_nState == 14 ? 16 : 19;
        } else if (c == Column::Sign) {
            AddChar();
            m_nState = m_nState == 14 ? 15 : 18;
        } else {
            EndNumber(m_nState == 14 ? tkInteger : tkReal, 2);
        }
        return;
    case 15:
    case 18:
        if (c == Column::Digit) {
            AddChar();
            m_nState = m_nState == 15 ? 16 : 19;
        } else {
            EndNumber(m_nState == 15 ? tkInteger : tkReal, 3);
        }
        return;
    // Exponent digits. Both paths push a real, so an integer with an exponent counts as a real.
    case 16:
    case 19:
        switch (c) {
        case Column::Digit:
            AddChar();
            return;
        case Column::Blank:
        case Column::End:
            Push(tkReal);
            return;
        default:
            Push(tkReal);
            Step(c, singleKind);
            return;
        }
    // Inside a string every character is kept, blanks and both quotes included. The end of the
    // text also closes the string, so an unclosed string is still pushed as a string.
    case 20:
        if (c == Column::End) {
            Push(tkString);
        } else {
            AddChar();
            if (c == Column::Quote)
                Push(tkString);
        }
        return;
    case 110:
        switch (c) {
        case Column::Equals:
            AddChar();
            Push(tkGreaterEqual);
            return;
        case Column::Blank:
        case Column::End:
            Push(tkGreater);
            return;
        default:
            Push(tkGreater);
            Step(c, singleKind);
            return;
        }
    case 130:
        switch (c) {
        case Column::Equals:
            AddChar();
            Push(tkLessEqual);
            return;
        case Column::Greater:
            AddChar();
            Push(tkNotEqual);
            return;
        case Column::Blank:
        case Column::End:
            Push(tkLess);
            return;
        default:
            Push(tkLess);
            Step(c, singleKind);
            return;
        }
    // Consecutive Other bytes form one message. "a#$b" gives name a, one message for "#$", and
    // name b.
    case 150:
        switch (c) {
        case Column::Other:
            AddChar();
            return;
        case Column::Blank:
        case Column::End:
            Push(tkIllegal);
            return;
        default:
            Push(tkIllegal);
            Step(c, singleKind);
            return;
        }
    default:
        // Every push returns the state to 0, so no other state can meet a character.
        NVManageAssert("0", kSource, __LINE__);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

void TNVCompileExp::SyntaxAnalyse() {
    // Every grammar level expects m_strWord to hold the current symbol on entry, so the first
    // symbol is read before descending.
    m_nDepth = 0;
    m_bHalted = false;
    ResetPos();
    ReadWord();
    procWord();
}

void TNVCompileExp::ResetPos() {
    m_nWordIndex = 0;
}

// The optional text receives the text of the token that m_strWord currently stands for, before
// advancing. Before the first read it is empty.
void TNVCompileExp::ReadWord(std::string* text) {
    if (text) {
        const int index = m_nWordIndex - 1;
        *text = index >= 0 && index < static_cast<int>(m_pWords->size())
                    ? (*m_pWords)[static_cast<size_t>(index)]
                    : std::string();
    }
    if (m_nWordIndex < static_cast<int>(m_pKinds->size())) {
        const int kind = std::atoi((*m_pKinds)[static_cast<size_t>(m_nWordIndex)].c_str());
        ++m_nWordIndex;
        if (const char* symbol = SymbolOf(kind))
            m_strWord = symbol;
        else
            NVManageAssert("0", kSource, 2948);
    } else {
        // Past the last kind, every call returns the end marker, so each loop stops there.
        m_strWord = kEndSymbol;
    }
}

void TNVCompileExp::Error(const std::string& message) {
    m_pErrors->push_back(message);
}

// Anything left after the top level is a trailing token: "a b" stops after a and gets this
// message.
void TNVCompileExp::procWord() {
    procWordA();
    if (m_strWord != kEndSymbol)
        Error("表达式不完整");
}

// Precedence runs from loosest to tightest: or, and, one comparison, + and -, * and /, then
// parentheses and operands. procWordC adds no level of its own.
void TNVCompileExp::procWordA() {
    procWordB();
    while (m_strWord == "or") {
        ReadWord();
        procWordB();
    }
}

void TNVCompileExp::procWordB() {
    procWordC();
    while (m_strWord == "and") {
        ReadWord();
        procWordC();
    }
}

void TNVCompileExp::procWordC() {
    procWordD();
}

void TNVCompileExp::procWordD() {
    procWordE();
    // At most one comparison is taken here. "a<b<c" stops at the second '<', which procWord then
    // reports.
    if (m_strWord == ">" || m_strWord == "<" || m_strWord == ">=" || m_strWord == "<=" || m_strWord == "=" ||
        m_strWord == "<>") {
        ReadWord();
        procWordE();
    }
}

void TNVCompileExp::procWordE() {
    procWordF();
    while (m_strWord == "+" || m_strWord == "-") {
        ReadWord();
        procWordF();
    }
}

void TNVCompileExp::procWordF() {
    procWordG();
    while (m_strWord == "*" || m_strWord == "/") {
        ReadWord();
        procWordG();
    }
}

void TNVCompileExp::procWordG() {
    if (m_strWord == "(") {
        if (m_nDepth >= MaxNesting) {
            // Give up the rest of the text: one message, and every level returns at once.
            Error("表达式嵌套层数太多");
            m_bHalted = true;
            m_nWordIndex = static_cast<int>(m_pKinds->size());
            m_strWord = kEndSymbol;
            return;
        }
        ++m_nDepth;
        ReadWord();
        // Inside the parentheses parsing restarts at the additive level. A comparison, and or or
        // met before ')' stays current and leads to the missing ')' message.
        procWordE();
        // Decrementing before the halt check keeps the depth balanced as each level returns.
        --m_nDepth;
        if (m_bHalted)
            return;
        if (m_strWord == ")")
            ReadWord();
        else
            Error("缺少')'");
    } else {
        procWordH();
    }
}

void TNVCompileExp::procWordH() {
    // A literal is a whole operand and is never followed by a dotted path.
    if (m_strWord == "I" || m_strWord == "J" || m_strWord == "S")
        ReadWord();
    else
        procWordK();
}

// Names are joined by dots, and each may be plain or in brackets, as in "a.[b].c".
void TNVCompileExp::procWordK() {
    procWordL();
    while (m_strWord == ".") {
        ReadWord();
        procWordL();
    }
}

void TNVCompileExp::procWordL() {
    if (m_strWord == "[") {
        ReadWord();
        if (m_strWord == "M") {
            ReadWord();
            if (m_strWord == "]")
                ReadWord();
            else
                Error("缺少]");
        } else {
            Error("非法[号");
        }
    } else if (m_strWord == "M") {
        ReadWord();
    } else {
        // On an error the symbol is not consumed. The levels above find no operator they know and
        // return, and procWord then reports the leftover symbol.
        Error("非法符号");
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// A sign or none, then digits and nothing else: the lexer reads that as one integer token after
// its sign, which is what the integer check accepts. Property values are mostly such texts.
bool PlainInteger(const std::string& text) {
    // Skips one leading sign. Empty text or a lone sign leaves nothing to check, so the result is
    // false.
    size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

// For these texts the checker would say the same: "-42" lexes as minus and then integer. Other
// texts, such as " 42" with a blank, go through the checker.
bool NVIsInt(std::string text) {
    if (PlainInteger(text))
        return true;
    // A fresh checker starts with empty lists, so blank text, which Compile skips, gives false.
    TNVCompileExp checker;
    return checker.IsInt(text);
}

bool NVIsDouble(std::string text) {
    TNVCompileExp checker;
    return checker.IsDouble(text);
}

bool NVIsIdentifier(std::string text) {
    TNVCompileExp checker;
    return checker.IsIdentifier(text);
}
