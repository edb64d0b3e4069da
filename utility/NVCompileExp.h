// The syntax checker behind the number and identifier checks: a lexer that turns a short text
// into kinded tokens and a small expression grammar that collects error messages.
#pragma once

#include "platform/Export.h"

#include "platform/Types.h"

#include <memory>
#include <string>

class QV_EXPORT TNVCompileExp {
public:
    TNVCompileExp();
    ~TNVCompileExp();
    TNVCompileExp(const TNVCompileExp&) = delete;
    TNVCompileExp& operator=(const TNVCompileExp&) = delete;

    // One integer (or real, for IsDouble) with an optional sign; one identifier. Texts with
    // characters the lexer finds illegal are refused.
    bool IsInt(std::string& text);
    bool IsDouble(std::string& text);
    bool IsIdentifier(std::string& text);

    void Compile(std::string text);
    void WordAnalyse(std::string text);
    void SyntaxAnalyse();
    int ErrorCount() const;
    std::string ErrorStr() const;

    // What the last Compile found: token texts, their kinds as decimal text, the messages.
    const TStrings& Words() const { return *m_pWords; }
    const TStrings& Kinds() const { return *m_pKinds; }
    const TStrings& Errors() const { return *m_pErrors; }

    // Lexer steps.
    void procChar(char c);
    void procChar32();
    void procChar65_90and97_122();
    void procChar95();
    void procChar69and101();
    void procChar48_57();
    void procChar46();
    void procChar43();
    void procChar45();
    void procChar40();
    void procChar41();
    void procChar42();
    void procChar47();
    void procChar91();
    void procChar93();
    void procChar61();
    void procChar62();
    void procChar60();
    void procChar34();
    void procChar33() { procChardefault(); }
    void procChar35() { procChardefault(); }
    void procChar36() { procChardefault(); }
    void procChar37() { procChardefault(); }
    void procChar38() { procChardefault(); }
    void procChar39() { procChardefault(); }
    void procChar44() { procChardefault(); }
    void procChar58() { procChardefault(); }
    void procChar59() { procChardefault(); }
    void procChar63() { procChardefault(); }
    void procChar64() { procChardefault(); }
    void procChar92() { procChardefault(); }
    void procChar94() { procChardefault(); }
    void procChar96() { procChardefault(); }
    void procChar123() { procChardefault(); }
    void procChar124() { procChardefault(); }
    void procChar125() { procChardefault(); }
    void procChar126() { procChardefault(); }
    void procChardefault();
    void procCharEnd();
    void AddChar();
    void PushWord();
    void PrevCharPos(int n);

    // Parser steps.
    void ResetPos();
    void ReadWord(std::string* text = nullptr);
    void procWord();
    void procWordA();
    void procWordB();
    void procWordC();
    void procWordD();
    void procWordE();
    void procWordF();
    void procWordG();
    void procWordH();
    void procWordK();
    void procWordL();
    void Error(const std::string& message);

    // Parentheses nested deeper than this are refused with an error: the grammar descends once
    // per level and the text comes from outside (every integer property of a loaded report).
    static constexpr int MaxNesting = 256;

private:
    enum class Column {
        Blank,
        Letter,
        E,
        Digit,
        Point,
        Sign,
        Single,
        Equals,
        Greater,
        Less,
        Quote,
        Other,
        End
    };
    // One cell of the transition table: the current state's answer to a character class.
    void Step(Column column, int singleKind = 0);
    void Push(int kind);
    void EndNumber(int kind, int stepBack);
    bool HasLexerErrors() const;

    std::unique_ptr<TStrings> m_pWords;
    std::unique_ptr<TStrings> m_pKinds;
    std::unique_ptr<TStrings> m_pErrors;
    int m_nState = 0;
    char m_cChar = 0;
    std::string m_strWord;
    int m_nWordIndex = 0;
    int m_nCharPos = 0;
    int m_nDepth = 0;       // parentheses open in the grammar walk
    bool m_bHalted = false; // the walk gave up on too deep nesting
};

// The checks over a checker of their own.
QV_EXPORT bool NVIsInt(std::string text);
QV_EXPORT bool NVIsDouble(std::string text);
QV_EXPORT bool NVIsIdentifier(std::string text);
