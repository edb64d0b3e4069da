#include "platform/qt/sql/PgSizedSelect.h"

#include "platform/LoadBytes.h"
#include "platform/qt/sql/SqlLexer.h"
#include "platform/qt/sql/SqlLexerWords.h"

#include <cstdio>
#include <random>

namespace SqlLexer {

namespace {

// PostgreSQL's most columns in a result, one of which the sized select takes for a row's bytes.
constexpr std::size_t kPgMaxColumns = 1664;

// The bytes of columns [from, to) as a sum of halves, so that the server's parser and planner,
// which recurse into an expression, go only as deep as the logarithm of the columns.
std::string SumOfCellBytes(const std::vector<CellMeasure>& cells, bool utf8Server, std::size_t from,
                           std::size_t to) {
    if (to - from == 1) {
        const std::string cell = "c" + std::to_string(from + 1);
        // A text is sent in UTF-8, whatever the database's encoding.
        auto received = [utf8Server](const std::string& text) {
            return utf8Server ? text : "pg_catalog.convert_to(" + text + ", 'UTF8')";
        };
        std::string bytes;
        switch (cells[from]) {
        case CellMeasure::Size:
            bytes = "pg_catalog.pg_column_size(" + cell + ")";
            break;
        case CellMeasure::Text:
            bytes = "pg_catalog.octet_length(" + received(cell + "::pg_catalog.text") + ")";
            break;
        case CellMeasure::Output:
            bytes = "pg_catalog.octet_length(" + received("pg_catalog.concat(" + cell + ")") + ")";
            break;
        }
        return "GREATEST(COALESCE(" + bytes + "::pg_catalog.int8, 0), " +
               std::to_string(LoadBytes::FixedCellBytes) + ")";
    }
    const std::size_t middle = from + (to - from) / 2;
    return "(" + SumOfCellBytes(cells, utf8Server, from, middle) + " OPERATOR(pg_catalog.+) " +
           SumOfCellBytes(cells, utf8Server, middle, to) + ")";
}

} // namespace

std::string NewRowMarker() {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "qv_row_over_limit_%08x%08x:", random(), random());
    return text;
}

std::string PgSizedSelect(std::string_view sql, bool standardStrings, bool utf8Server,
                          const std::vector<CellMeasure>& cells, std::int64_t rowLimit,
                          std::int64_t loadLimit, std::string& out) {
    out.clear();
    std::vector<Token> tokens;
    if (std::string why = Tokenize(sql, PgReading(standardStrings), tokens); !why.empty())
        return why;
    const std::size_t columns = cells.size();
    if (columns >= kPgMaxColumns)
        return "数据源的查询有" + std::to_string(columns) + "列，多于每次读取可以有的" +
               std::to_string(kPgMaxColumns - 1) + "列";
    // The text goes inside parentheses of the program's own: its own must pair, or it could close
    // them and leave the measure outside.
    std::size_t end = tokens.size();
    while (end > 0 && tokens[end - 1].kind == Token::Semicolon)
        --end;
    if (end == 0)
        return kEmpty;
    int depth = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (tokens[i].kind == Token::Open)
            ++depth;
        else if (tokens[i].kind == Token::Close && --depth < 0)
            return Where(sql, tokens[i].begin) + "的右括号没有对应的左括号";
        else if (tokens[i].kind == Token::Semicolon)
            return kSeveral;
    }
    if (depth != 0)
        return "数据源的SQL中有没有对应右括号的左括号";
    std::string names;
    for (std::size_t i = 1; i <= columns; ++i)
        names += (i > 1 ? ", c" : "c") + std::to_string(i);
    std::string check = "qv_bytes OPERATOR(pg_catalog.<=) " + std::to_string(rowLimit);
    if (loadLimit > 0)
        check +=
            std::string(" AND pg_catalog.set_config('") + kPgLoadBytes + "', (pg_catalog.current_setting('" +
            kPgLoadBytes +
            "')::pg_catalog.int8 OPERATOR(pg_catalog.+) qv_bytes)::pg_catalog.text, true)::pg_catalog.int8 "
            "OPERATOR(pg_catalog.<=) " +
            std::to_string(loadLimit);
    // Each OFFSET 0 keeps the planner from merging two levels: the text's cells are computed once
    // and only measured by the level above (merged, the measure would compute them again), and a
    // row's bytes are computed once and the check stays out of the text's own query (where it
    // could meet rows that the text's conditions leave out).
    out = "SELECT " + names + " FROM (SELECT *, " + SumOfCellBytes(cells, utf8Server, 0, columns) +
          " AS qv_bytes FROM (SELECT * FROM (";
    out.append(sql.substr(0, tokens[end - 1].end));
    out += "\n) AS qv_text OFFSET 0) AS qv_row(" + names + ") OFFSET 0) AS qv_sized WHERE CASE WHEN " +
           check + " THEN true ELSE ((pg_catalog.current_setting('" + kPgRowMarker +
           "') OPERATOR(pg_catalog.||) qv_bytes::pg_catalog.text)::pg_catalog.int4 IS NULL) END";
    return {};
}

std::int64_t RowOverLimitBytes(std::string_view message, std::string_view marker) {
    const std::size_t at = marker.empty() ? std::string_view::npos : message.find(marker);
    if (at == std::string_view::npos)
        return -1;
    std::int64_t bytes = 0;
    bool any = false;
    for (std::size_t i = at + marker.size();
         i < message.size() && message[i] >= '0' && message[i] <= '9' && bytes < (std::int64_t{1} << 56);
         ++i) {
        bytes = bytes * 10 + (message[i] - '0');
        any = true;
    }
    return any ? bytes : -1;
}

} // namespace SqlLexer
