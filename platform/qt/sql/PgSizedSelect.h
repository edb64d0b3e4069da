// The query that gives a PostgreSQL text's rows only once the server has measured each, and the
// measure of a column by its type. Inside the row source's library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SqlLexer {

// The setting that holds a load's running total on the server (PgSizedSelect).
inline constexpr const char* kPgLoadBytes = "qv.load_bytes";

// The setting that holds the load's marker (NewRowMarker), set by the program in the load's
// transaction: the sized select reads it only to refuse a row, so the query's text, which a
// report's text can read while it runs (pg_cursors), holds no marker.
inline constexpr const char* kPgRowMarker = "qv.row_marker";

// A new marker for the server's error that refuses a row of a sized select (PgSizedSelect), one
// for each load: random, so that no text can know it in advance and pass its own error off as the
// row limit's.
std::string NewRowMarker();

// How the sized select measures a column's cells, by its type.
enum class CellMeasure {
    Size,   // a type of fixed width whose text is short (PgCellMeasure): its size on the server
    Text,   // any other: the bytes of its text
    Output, // char(n): the text as the server sends it, its padding kept (a cast to text drops it)
};
// The text of a cell measured by Size exceeds that size by at most this many bytes (a timestamp
// with its zone and era, 40 bytes, against its 8).
inline constexpr std::int64_t kPgSizeSlack = 32;
// How a column of a PostgreSQL type, by its oid, is measured: by its size on the server for the
// types of fixed width in one list (kPgSizedTypes in PgCellTypes.cpp: booleans, integers, oid,
// floating numbers, money, dates, times, timestamps and uuid); char(n) by its output; any other
// by its text.
CellMeasure PgCellMeasure(unsigned oid);
// The same for a column as psqlODBC describes it, by its SQL type; padded for char(n) (the
// driver names its type "char", others "bpchar").
CellMeasure PgOdbcCellMeasure(int odbcType, bool padded);

// A SELECT that gives a PostgreSQL text's rows (its columns, at least one, renamed c1 ... cn, one for each
// measure), each only once the server has measured it: every cell by its measure, a text in the UTF-8 the
// client receives (converted to it first, when the database's encoding is another: utf8Server false), and
// at least LoadBytes::FixedCellBytes (NULL and an empty text too). A row over rowLimit bytes, or (loadLimit
// > 0) one that takes the load's running total in kPgLoadBytes, set to 0 before, past loadLimit, ends the
// statement with an error that holds the load's marker (in kPgRowMarker) and the row's bytes. The text is
// taken as it is up to its last token (a closing semicolon and the comments around it go). Empty, with the
// query in out, or why the text cannot be wrapped.
std::string PgSizedSelect(std::string_view sql, bool standardStrings, bool utf8Server,
                          const std::vector<CellMeasure>& cells, std::int64_t rowLimit,
                          std::int64_t loadLimit, std::string& out);

// The bytes of the row a server's error names with the load's marker; -1 when it names none.
std::int64_t RowOverLimitBytes(std::string_view message, std::string_view marker);

} // namespace SqlLexer
