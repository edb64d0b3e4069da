// A forward-only source of rows with named, typed columns: what a record set is loaded from.
// No member throws; a failed read answers false and leaves its message in LastError.
#pragma once

#include "platform/Export.h"

#include "platform/Variant.h"

#include <cstdint>
#include <functional>
#include <string>

// The platform's field types; the numbers are the ordinals stored data-type mappings rely on.
enum TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
};

class QV_EXPORT RowSource {
public:
    virtual ~RowSource() = default;

    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int index) const = 0;
    virtual TFieldType FieldType(int index) const = 0;
    // The number of rows, or -1 when the source cannot tell before it is read.
    virtual int RecordCount() const = 0;

    // Cursor: First moves to the first row, Next to the following one; Eof is true past the
    // last row (at once when there is none). False when the move itself failed.
    virtual bool First() = 0;
    virtual bool Next() = 0;
    virtual bool Eof() const = 0;

    // The value of a column in the current row, moved into out: Null for SQL NULL, dates as date
    // values, binary data as byte arrays.
    virtual bool Value(int index, Variant& out) = 0;

    // The message of the last failure.
    virtual std::string LastError() const = 0;

    // A source that waits for a database calls handler at least every 200 ms meanwhile (also
    // before the first row); the handler answering false stops the statement, and the move that
    // waited fails with Cancelled() true. The default source never waits.
    virtual void SetWaitHandler(std::function<bool()> handler) { (void)handler; }
    virtual bool Cancelled() const { return false; }
    // The reader is done: the statement ends and the connection keeps nothing of it. Later moves
    // fail. A source that holds nothing does nothing.
    virtual void Close() {}
    // The bytes of cell values the load has copied so far, as its LoadBytes counts them; -1 for
    // a source that does not count (one that holds its rows already).
    virtual std::int64_t BytesRead() const { return -1; }
};
