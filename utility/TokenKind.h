// The kinds of the tokens of both lexers: the syntax checker's (utility/NVCompileExp) and the
// expression engine's (expr/QVCompileExp). The values are the decimal kinds the lexers' Kinds()
// lists give, so they stay as they are.
#pragma once

enum TQVTokenKind : int {
    tkName = 2,
    tkOr = 3,  // "or" in lower case
    tkAnd = 4, // "and" in lower case
    tkInteger = 11,
    tkReal = 13,
    tkString = 21,
    // The expression lexer reads "[name]" whole under this kind; the checker's lexer gives the
    // bracket alone and the name after it.
    tkBracketName = 30,
    tkRightBracket = 40,
    tkLeftParen = 50,
    tkRightParen = 60,
    tkPlus = 70,
    tkMinus = 80,
    tkStar = 90,
    tkSlash = 100,
    tkAmpersand = 102,
    tkBackslash = 105,
    tkGreater = 111,
    tkGreaterEqual = 112,
    tkShiftRight = 113,
    tkEqual = 120,
    tkEqualEqual = 121,
    tkLess = 131,
    tkLessEqual = 132,
    tkNotEqual = 133,
    tkShiftLeft = 134,
    tkDot = 140,
    tkIllegal = 151,
    tkLeftBrace = 160,
    tkRightBrace = 170,
    tkComma = 180,
    tkSemicolon = 190,
};
