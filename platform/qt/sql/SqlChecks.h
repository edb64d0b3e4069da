// The check of report SQL read on the lexer's tokens, for servers other than PostgreSQL (whose
// text is judged on its own parser's tree, PgTreeCheck.h): one statement that only reads. Inside
// the row source's library only.
#pragma once

#include "platform/qt/sql/SqlLexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace SqlLexer {

// Why a reading's tokens are not one SELECT (or WITH ... SELECT) that only reads; empty when
// they are.
std::string CheckStatement(const std::vector<Token>& tokens);

} // namespace SqlLexer
