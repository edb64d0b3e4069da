// The load of a report's rows from PostgreSQL, as both readers (libpq and ODBC) make it. In a
// read-only transaction the text is declared as a cursor, only to describe its rows; that cursor
// is closed and the cursor declared again over the program's query around the text
// (SqlLexer::PgSizedSelect), which measures each row on the server and refuses there, before
// sending it, one larger than a row may be or than the load could take; its rows come in FETCH
// batches whose size follows the row limit and the bytes the load may still take, at most
// QVLimits::PgFetchBytes at the widest row read so far.
#pragma once

#include "platform/LoadBytes.h"
#include "platform/qt/sql/PgSizedSelect.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SqlReading {

class PgLoad {
public:
    // How a reader's driver holds a FETCH, which sets the size of the next.
    struct BatchRule {
        std::int64_t first; // rows asked before any row has been seen
        bool grows;         // a batch at most twice the last one, rather than the most at once
        bool onePast;       // may ask one row past the bytes left (rows past them are dropped unread)
    };

    explicit PgLoad(BatchRule rule) : rule_(rule) {}

    static constexpr const char* kCursor = "qv_report_rows";
    static std::string Declare(std::string_view query);
    static std::string Close();

    // The load's marker, which the program sets in SqlLexer::kPgRowMarker in the load's
    // transaction before the sized query runs.
    const std::string& Marker() const { return marker_; }

    // The sized query around text for the described columns, in sized; empty, or why the text
    // cannot be wrapped. utf8Server: the database's encoding is UTF-8 (else texts are measured
    // converted to it). The server keeps the load's running total when runningTotal is set.
    std::string Sized(std::string_view text, bool standardStrings, bool utf8Server,
                      const std::vector<SqlLexer::CellMeasure>& measures, const LoadBytes& bytes,
                      bool runningTotal, std::string& sized) const;

    // The next FETCH, at most one past the row limit (the row that meets it, rowsLeft counting
    // it), sized by the rule at the widest row seen so far.
    std::string Fetch(std::int64_t rowsLeft, std::int64_t bytesLeft);
    // Rows asked of the last FETCH.
    std::int64_t Asked() const { return asked_; }
    // A row read, of the bytes the load counted for it.
    void Saw(std::int64_t rowBytes) {
        if (rowBytes > widest_)
            widest_ = rowBytes;
    }

    // The load's message for the server's refusal of a row (its error holding the load's
    // marker); empty for any other error, the text's own.
    std::string Refusal(std::string_view why, const LoadBytes& bytes) const;

private:
    static constexpr std::int64_t kMaxBatch = 1000;

    const BatchRule rule_;
    const std::string marker_ = SqlLexer::NewRowMarker();
    std::int64_t asked_ = 0;
    std::int64_t widest_ = 0;
};

} // namespace SqlReading
