#include "platform/qt/sql/PgSizedSelect.h"

#include <algorithm>
#include <iterator>

#include <sql.h>
#include <sqlext.h>

namespace SqlLexer {

namespace {

// The PostgreSQL types whose cells the sized select measures by their size on the server: of
// fixed width, and their text at most kPgSizeSlack bytes longer than that size. By oid natively;
// through ODBC by the SQL type psqlODBC gives the column, in the codes of ODBC 3 or of before (boolean is
// SQL_BIT only when the driver does not give booleans as texts, its default; a type psqlODBC gives another
// type's SQL type, as it gives oid and xid SQL_INTEGER, is of fixed width too).
struct PgSizedType {
    unsigned oid;
    SQLSMALLINT odbcType;
    SQLSMALLINT odbc2Type; // the type's code before ODBC 3, where it had another
};
constexpr PgSizedType kPgSizedTypes[] = {
    {16, SQL_BIT, SQL_BIT},                    // boolean
    {20, SQL_BIGINT, SQL_BIGINT},              // bigint
    {21, SQL_SMALLINT, SQL_SMALLINT},          // smallint
    {23, SQL_INTEGER, SQL_INTEGER},            // integer
    {26, SQL_INTEGER, SQL_INTEGER},            // oid
    {700, SQL_REAL, SQL_REAL},                 // real
    {701, SQL_FLOAT, SQL_DOUBLE},              // double precision
    {790, SQL_FLOAT, SQL_FLOAT},               // money
    {1082, SQL_TYPE_DATE, SQL_DATE},           // date
    {1083, SQL_TYPE_TIME, SQL_TIME},           // time
    {1114, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}, // timestamp
    {1184, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}, // timestamp with time zone
    {1266, SQL_TYPE_TIME, SQL_TIME},           // time with time zone
    {2950, SQL_GUID, SQL_GUID},                // uuid
};
constexpr unsigned kPgCharOid = 1042; // char(n), measured with its padding

} // namespace

CellMeasure PgCellMeasure(unsigned oid) {
    if (oid == kPgCharOid)
        return CellMeasure::Output;
    return std::any_of(std::begin(kPgSizedTypes), std::end(kPgSizedTypes),
                       [oid](const PgSizedType& t) { return t.oid == oid; })
               ? CellMeasure::Size
               : CellMeasure::Text;
}

CellMeasure PgOdbcCellMeasure(int odbcType, bool padded) {
    if (padded)
        return CellMeasure::Output;
    return std::any_of(
               std::begin(kPgSizedTypes), std::end(kPgSizedTypes),
               [odbcType](const PgSizedType& t) { return t.odbcType == odbcType || t.odbc2Type == odbcType; })
               ? CellMeasure::Size
               : CellMeasure::Text;
}

} // namespace SqlLexer
