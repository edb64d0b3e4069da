// The words of the expression grammar: the operators written as names. The lexer and the
// grammar table (expr/QVGrammar.h) read them from this one table.
#pragma once

#include <string_view>

enum TQVKeyword : int { kwNone, kwOr, kwAnd, kwXor, kwNot, kwMod };

// The keyword a name is, in any case; kwNone for every other text.
TQVKeyword QVKeywordOf(std::string_view text);
// The token kind the lexer gives a word: tkOr and tkAnd for "or" and "and" written in lower
// case, tkName for every other name.
int QVNameTokenKind(std::string_view word);