/*
 * Builds the statements of a cursor load: DECLARE and CLOSE on the fixed cursor name, the sized
 * query from PgSizedSelect, and FETCH batches. Saw raises widest_ after each row, and the next
 * Fetch sizes its batch from it and from asked_, so calls alternate Fetch then Saw.
 */
#include "platform/qt/sql/PgLoad.h"

#include "platform/qt/sql/SqlReader.h"

#include <algorithm>

namespace SqlReading {

std::string PgLoad::Declare(std::string_view query) {
    std::string out = std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR ";
    out.append(query);
    return out;
}

std::string PgLoad::Close() {
    return std::string("CLOSE ") + kCursor;
}

std::string PgLoad::Sized(std::string_view text, bool standardStrings, bool utf8Server,
                          const std::vector<SqlLexer::CellMeasure>& measures, const LoadBytes& bytes,
                          bool runningTotal, std::string& sized) const {
    // The row limit is the smaller of the maximum row size and the bytes left. The running total
    // passes 0 when it is not kept.
    return SqlLexer::PgSizedSelect(text, standardStrings, utf8Server, measures,
                                   std::min(QVLimits::MaxRowBytes, bytes.Left()),
                                   runningTotal ? bytes.Left() : 0, sized);
}

std::string PgLoad::Fetch(std::int64_t rowsLeft, std::int64_t bytesLeft) {
    std::int64_t n = std::min(kMaxBatch, rowsLeft);
    // Before any row is seen, the rule's first count caps the batch.
    if (widest_ <= 0) {
        n = std::min(n, rule_.first);
    } else {
        if (rule_.grows)
            n = std::min(n, asked_ * 2);
        // E.g. widest_ 2000 with 10000 bytes left (below PgFetchBytes) allows 5 rows, or 6 with
        // onePast.
        n = std::min(n, std::min(bytesLeft, QVLimits::PgFetchBytes) / widest_ + (rule_.onePast ? 1 : 0));
    }
    // At least one row is asked, even with no bytes left.
    asked_ = std::max<std::int64_t>(n, 1);
    return "FETCH FORWARD " + std::to_string(asked_) + " FROM " + kCursor;
}

std::string PgLoad::Refusal(std::string_view why, const LoadBytes& bytes) const {
    const std::int64_t size = SqlLexer::RowOverLimitBytes(why, marker_);
    // A negative size means the error does not carry this load's marker.
    if (size < 0)
        return {};
    return size > QVLimits::MaxRowBytes ? LoadBytes::RowTooLargeMessage() : bytes.LimitMessage();
}

} // namespace SqlReading
