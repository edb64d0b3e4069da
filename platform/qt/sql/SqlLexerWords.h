// Helpers that the lexer and the checks on its tokens share. Inside the row source's library only.
#pragma once

#include "platform/qt/sql/SqlLexer.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace SqlLexer {

inline bool IsWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
inline bool IsWordPart(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// The start of a message that says where in the text.
inline std::string Where(std::string_view sql, std::size_t byte) {
    return "数据源的SQL在第" + std::to_string(CharacterAt(sql, byte)) + "个字符处";
}

inline bool IsWord(const std::vector<Token>& t, std::size_t i, const char* word) {
    return i < t.size() && t[i].kind == Token::Word && t[i].word == word;
}

} // namespace SqlLexer
