/*
 * Holds a query result in memory. Field descriptions live in FFields, each field's cells in one
 * Column, and text cells in the shared TextPool FTexts. Cursor positions map to stored rows
 * through FRowOrder, and the window FFirstRow..FLastRow bounds the cursor for Eof, Bof and MoveTo.
 * A Column packs each cell into 32 or 64 bits, plus a type that is shared until rows start to
 * differ, and rebuilds a Variant on each read. LoadFromRowSource fills fields and columns from a
 * RowSource, going through a buffer when the source cannot tell its size, and it leaves the row
 * order empty, so ResetRowOrder must run before cells are read. Every content change calls
 * Changed.
 */
#include "model/QVRecordSet.h"

#include "model/QVExchange.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/RowSource.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <new>

namespace {

const char* const kSource = "QVRecordSet";
const char* const kFieldOutOfRange = "字段超出边界";
const char* const kNoCurrentRow = "记录集Eof和Bof有一个为真，而当前操作不允许";
const char* const kRecordOutOfRange = "记录超出边界";

// Passes the exception text to NVError under this source name.
void ReportException(const std::exception& e, int line) {
    NVError(e.what(), kSource, line);
}

} // namespace

// A new record set takes a generation of its own, so results remembered for an earlier record
// set at the same address never pass for its own.
TQVRecordSet::TQVRecordSet() {
    Changed();
}

TQVRecordSet::~TQVRecordSet() {
    Clear();
}

// Leaves no fields, no rows and an empty row order; FRecordCount 0 makes both Eof and Bof true.
void TQVRecordSet::Clear() {
    FFields.reset();
    FLowerNames.clear();
    // Give the memory back, not just the elements: a record set lives as long as its report.
    std::vector<Column>().swap(FColumns);
    FTexts.Clear();
    std::vector<int>().swap(FRowOrder);
    FFieldCount = 0;
    FRecordCount = 0;
    FStride = 0;
    FCursor = 0;
    FFirstRow = -1;
    FLastRow = -1;
    Changed();
}

// Negative counts become zero. FRecordCount and FStride are set while the columns still hold no
// rows; Column::Get reads those rows as Empty. If an allocation throws, everything is cleared and
// FFieldCount stays 0, which LoadFromRowSource checks for.
void TQVRecordSet::SetSize(int fields, int records) {
    Clear();
    if (fields < 0)
        fields = 0;
    if (records < 0)
        records = 0;
    try {
        if (fields > 0)
            FFields = std::make_unique<_QVFieldXch[]>(static_cast<size_t>(fields));
        // Rows a column does not hold yet are Empty.
        FColumns.resize(static_cast<size_t>(fields));
    } catch (const std::exception& e) {
        Clear();
        ReportException(e, 60);
        return;
    }
    FFieldCount = fields;
    FRecordCount = records;
    FStride = records;
}

// Builds the identity order over the smaller of FRecordCount and FStride. Example: FRecordCount 10
// with FStride 7 gives order 0..6 and window 0..6, with the cursor at 0.
void TQVRecordSet::ResetRowOrder() {
    Changed();
    FRowOrder.clear();
    FCursor = 0;
    FFirstRow = -1;
    FLastRow = -1;
    // A count a caller stored never reaches past the rows the store holds.
    int rows = FRecordCount < FStride ? FRecordCount : FStride;
    if (rows <= 0)
        return;
    FRowOrder.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        FRowOrder[static_cast<size_t>(i)] = i;
    FFirstRow = 0;
    FLastRow = rows - 1;
}

int TQVRecordSet::FieldIndex(const std::string& name) const {
    // Lower-cased names are kept beside the names they came from, since a caller may rename a
    // field through its record at any time.
    if (FLowerNames.size() != static_cast<size_t>(FFieldCount))
        FLowerNames.assign(static_cast<size_t>(FFieldCount), {});
    const std::string wanted = LegacyText::LowerCase(name);
    for (int i = 0; i < FFieldCount; ++i) {
        const std::string& fieldName = FFields[static_cast<size_t>(i)].Name;
        auto& [seen, lower] = FLowerNames[static_cast<size_t>(i)];
        // A cached entry is recomputed only when the field's name differs from the name it was
        // made from.
        if (seen != fieldName) {
            seen = fieldName;
            lower = LegacyText::LowerCase(fieldName);
        }
        if (lower == wanted)
            return i;
    }
    // -1 when no field matches.
    return -1;
}

Variant TQVRecordSet::FieldValueByName(const std::string& name) const {
    return GetValue(FieldIndex(name));
}

bool TQVRecordSet::SetField(int index, const _QVFieldXch& field) {
    // An index out of range is reported by FieldInRange; nothing changes and false is returned.
    if (!FieldInRange(index))
        return false;
    FFields[static_cast<size_t>(index)] = field;
    Changed();
    return true;
}

bool TQVRecordSet::SetFieldName(int index, const std::string& name) {
    if (!FieldInRange(index))
        return false;
    FFields[static_cast<size_t>(index)].Name = name;
    Changed();
    return true;
}

void TQVRecordSet::SetFirstRow(int position) {
    // Setting the same position again does nothing, so WindowChanged fires only on a real change;
    // the new window is not checked against the row order.
    if (position == FFirstRow)
        return;
    FFirstRow = position;
    WindowChanged();
}

void TQVRecordSet::SetLastRow(int position) {
    if (position == FLastRow)
        return;
    FLastRow = position;
    WindowChanged();
}

void TQVRecordSet::SetRowOrder(std::vector<int> order) {
    // The order is taken as given; its entries are checked only when a cell is reached, in
    // CurrentRow.
    FRowOrder = std::move(order);
    Changed();
}

void TQVRecordSet::SortRowOrder(int first, int last, const std::function<bool(int, int)>& less) {
    // The range is clamped to the row order. Example: first -3 and last 50 over 10 entries sorts
    // positions 0..9. less compares stored row numbers, and stable_sort keeps tied rows in their
    // current order.
    if (first < 0)
        first = 0;
    if (last >= static_cast<int>(FRowOrder.size()))
        last = static_cast<int>(FRowOrder.size()) - 1;
    if (first > last)
        return;
    std::stable_sort(FRowOrder.begin() + first, FRowOrder.begin() + last + 1, less);
    Changed();
}

// Reports the error itself, so callers only return.
bool TQVRecordSet::FieldInRange(int index) const {
    if (index >= 0 && index < FFieldCount)
        return true;
    NVError(kFieldOutOfRange, kSource, 117);
    return false;
}

bool TQVRecordSet::CheckCursor() const {
    if (Eof() || Bof()) {
        NVError(kNoCurrentRow, kSource, 126);
        return false;
    }
    return true;
}

// Each check reports its own error and returns -1. FCursor is a position in FRowOrder, and the
// entry found there is the stored row.
long TQVRecordSet::CurrentRow(int index) const {
    if (!FieldInRange(index) || !CheckCursor())
        return -1;
    // A window set by a caller may reach past the row order, and a row order past the store.
    if (FCursor < 0 || static_cast<size_t>(FCursor) >= FRowOrder.size()) {
        NVError(kNoCurrentRow, kSource, 126);
        return -1;
    }
    const int row = FRowOrder[static_cast<size_t>(FCursor)];
    if (row < 0 || row >= FStride) {
        NVError(kRecordOutOfRange, kSource, 126);
        return -1;
    }
    return row;
}

const Variant& TQVRecordSet::CellValue(int index) const {
    // A failed lookup returns a static empty OLE string. A reference from Column::Get may point at
    // that column's FRead, which the next read of the same column overwrites, so copy the value
    // before reading again.
    static const Variant none = Variant::fromOleStr(std::string());
    const long row = CurrentRow(index);
    if (row < 0)
        return none;
    return FColumns[static_cast<size_t>(index)].Get(static_cast<size_t>(row), FTexts);
}

// Only text lengths and byte-array sizes are counted; numbers add nothing.
int64_t TQVRecordSet::ContentBytes() const {
    int64_t bytes = 0;
    for (const Column& column : FColumns)
        bytes += column.ContentBytes(FTexts);
    return bytes;
}

void TQVRecordSet::SetValue(int index, const Variant& value) {
    // Writes through the row order like a read; when there is no valid current row, nothing is
    // written.
    const long row = CurrentRow(index);
    if (row < 0)
        return;
    FColumns[static_cast<size_t>(index)].Set(static_cast<size_t>(row), value, FTexts);
    Changed();
}

// Example with window 0..4: cursor 5 is Eof and cursor -1 is Bof; an empty record set is both.
bool TQVRecordSet::Eof() const {
    return FRecordCount == 0 || FCursor > FLastRow;
}

bool TQVRecordSet::Bof() const {
    return FRecordCount == 0 || FCursor < FFirstRow;
}

// Below the window the cursor lands on FFirstRow, so Bof is false afterwards. Above it, the cursor
// lands one past FLastRow, so Eof is true. Both cases report an error.
void TQVRecordSet::MoveTo(int position) {
    if (position < FFirstRow) {
        FCursor = FFirstRow;
        NVError(kRecordOutOfRange, kSource, 193);
    } else if (position > FLastRow) {
        FCursor = FLastRow + 1;
        NVError(kRecordOutOfRange, kSource, 193);
    } else {
        FCursor = position;
    }
}

// ---------------------------------------------------------------------------------------------
// Columns

namespace {

bool IsText(VarType type) {
    return type == varString || type == varOleStr;
}

// Whether bits are a 32-bit signed number widened; such bits are kept in four bytes.
bool FitsNarrow(uint64_t bits) {
    // Example: the bits of -1 fit, because their low 32 bits sign-extend back to the same value;
    // 2^31 does not fit, since its low 32 bits read back as negative.
    return static_cast<int64_t>(bits) == static_cast<int32_t>(static_cast<uint32_t>(bits));
}

uint64_t Widened(uint32_t narrow) {
    // Sign-extends, so a narrow cell reads back with the same 64 bits it was given.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(narrow)));
}

} // namespace

uint64_t TQVRecordSet::Column::BitsAt(size_t row) const {
    // A column uses either FNarrow or FWide, never both at once; Put moves every row to FWide the
    // first time a value needs 64 bits.
    return FWide.empty() ? Widened(FNarrow[row]) : FWide[row];
}

// Kinds whose value is their number alone: eight bytes hold it. Texts go to the pool; byte
// arrays and currency are kept as variants of the column.
bool IsPlain(VarType type) {
    switch (type) {
    case varEmpty:
    case varNull:
    case varExpPending:
    case varExpError:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varBoolean:
    case varSingle:
    case varDouble:
    case varDate:
        return true;
    default:
        return false;
    }
}

// Everything that is neither plain nor text, such as byte arrays and currency, is kept whole in
// FArrays, and the cell's bits hold its index there.
bool IsKept(VarType type) {
    return !IsPlain(type) && !IsText(type);
}

// Integers are stored as their 64-bit two's complement and floating kinds as their raw double
// bits; Empty, Null, pending and error give 0 and rely on the type alone.
uint64_t PlainBits(const Variant& value) {
    uint64_t bits = 0;
    if (value.isIntegral()) {
        bits = static_cast<uint64_t>(value.toInt64());
    } else if (value.isNumeric()) { // single, double, date
        const double d = value.toDouble();
        std::memcpy(&bits, &d, sizeof bits);
    }
    return bits;
}

// Both readings of the bits are computed, and the type picks the right one; varEmpty and unlisted
// types fall to an Empty variant.
Variant FromPlainBits(VarType type, uint64_t bits) {
    const auto whole = static_cast<int64_t>(bits);
    double real;
    std::memcpy(&real, &bits, sizeof real);
    switch (type) {
    case varNull:
        return Variant::null();
    case varExpPending:
        return Variant::pending();
    case varExpError:
        return Variant::error();
    case varSmallint:
        return Variant::fromSmallint(static_cast<int16_t>(whole));
    case varInteger:
        return Variant(static_cast<int>(whole));
    case varShortInt:
        return Variant::fromShortInt(static_cast<int8_t>(whole));
    case varByte:
        return Variant::fromByte(static_cast<uint8_t>(whole));
    case varWord:
        return Variant::fromWord(static_cast<uint16_t>(whole));
    case varBoolean:
        return Variant(whole != 0);
    case varSingle:
        return Variant::fromSingle(static_cast<float>(real));
    case varDouble:
        return Variant(real);
    case varDate:
        return Variant(TDateTime(real));
    default:
        return Variant();
    }
}

// The result is one of three things: a text pool id, the plain bits, or the index of a newly
// appended FArrays entry.
uint64_t TQVRecordSet::Column::Encode(const Variant& value, TextPool& texts) {
    if (value.isText())
        return texts.Add(value.asString());
    if (IsPlain(value.type()))
        return PlainBits(value);
    FArrays.push_back(value);
    return FArrays.size() - 1;
}

// Requires row <= FRows: row == FRows appends, and a smaller row overwrites.
void TQVRecordSet::Column::Put(size_t row, VarType type, uint64_t bits) {
    const bool append = row == FRows;
    // FTypes stays empty while every row shares FType. Example: three varInteger rows followed by
    // a varDouble make FTypes {Int, Int, Int}, and the double's type is then appended.
    if (FTypes.empty() && FRows > 0 && type != FType)
        FTypes.assign(FRows, FType);
    // The first appended row fixes the shared type.
    if (FRows == 0 && append)
        FType = type;
    // The first value that does not fit in 32 bits widens the whole column for good; swapping with
    // an empty vector frees the narrow storage.
    if (FWide.empty() && !FitsNarrow(bits)) {
        FWide.reserve(FNarrow.capacity());
        for (uint32_t narrow : FNarrow)
            FWide.push_back(Widened(narrow));
        std::vector<uint32_t>().swap(FNarrow);
    }
    if (append) {
        if (!FTypes.empty())
            FTypes.push_back(type);
        if (FWide.empty() && FitsNarrow(bits))
            FNarrow.push_back(static_cast<uint32_t>(bits));
        else
            FWide.push_back(bits);
        ++FRows;
        return;
    }
    if (!FTypes.empty())
        FTypes[row] = type;
    if (FWide.empty())
        FNarrow[row] = static_cast<uint32_t>(bits);
    else
        FWide[row] = bits;
}

void TQVRecordSet::Column::Append(const Variant& value, TextPool& texts) {
    const uint64_t bits = Encode(value, texts);
    // Appends at FRows, so Put takes the append branch.
    Put(FRows, value.type(), bits);
}

// Example: Set(5) on a column holding 3 rows puts Empty cells at rows 3 and 4, then appends the
// value as row 5.
void TQVRecordSet::Column::Set(size_t row, const Variant& value, TextPool& texts) {
    // Rows before it that the column does not hold yet become Empty cells of their own.
    while (FRows < row)
        Put(FRows, varEmpty, 0);
    // When a kept value replaces a kept value, its FArrays slot is reused, so repeated writes do
    // not grow FArrays. Other overwrites add a new pool text or array entry, and the old one
    // stays.
    if (row < FRows && IsKept(TypeAt(row)) && IsKept(value.type())) {
        FArrays[BitsAt(row)] = value; // the kept variant's place is taken over
        Put(row, value.type(), BitsAt(row));
        return;
    }
    const uint64_t bits = Encode(value, texts);
    Put(row, value.type(), bits);
}

// Rows past FRows read as Empty. Text and plain cells are rebuilt into the mutable FRead, and kept
// cells are returned straight from FArrays.
const Variant& TQVRecordSet::Column::Get(size_t row, const TextPool& texts) const {
    static const Variant empty;
    if (row >= FRows)
        return empty;
    const VarType type = TypeAt(row);
    const uint64_t bits = BitsAt(row);
    if (IsText(type)) {
        const std::string_view text = texts.Get(static_cast<uint32_t>(bits));
        FRead = type == varOleStr ? Variant::fromOleStr(std::string(text)) : Variant(std::string(text));
        return FRead;
    }
    if (IsKept(type))
        return FArrays[bits];
    FRead = FromPlainBits(type, bits);
    return FRead;
}

int64_t TQVRecordSet::Column::ContentBytes(const TextPool& texts) const {
    int64_t bytes = 0;
    for (size_t row = 0; row < FRows; ++row) {
        const VarType type = TypeAt(row);
        if (IsText(type))
            bytes += int64_t(texts.Get(static_cast<uint32_t>(BitsAt(row))).size());
        else if (type == varByteArray)
            bytes += int64_t(FArrays[BitsAt(row)].bytes().size());
    }
    return bytes;
}

// Only shrinks. The narrow or wide store, whichever is in use, keeps the given number of rows, and
// the other stays empty; FArrays and the text pool keep their entries.
void TQVRecordSet::Column::Truncate(size_t rows) {
    if (rows >= FRows)
        return;
    FRows = rows;
    if (!FTypes.empty()) {
        FTypes.resize(rows);
        FTypes.shrink_to_fit();
    }
    FNarrow.resize(FWide.empty() ? rows : 0);
    FNarrow.shrink_to_fit();
    FWide.resize(FWide.empty() ? 0 : rows);
    FWide.shrink_to_fit();
}

void TQVRecordSet::Column::Reserve(size_t rows) {
    // Reserves only narrow storage; if the column widens later, FWide is reserved at that
    // capacity.
    FNarrow.reserve(rows);
}

// ---------------------------------------------------------------------------------------------
// Loading

size_t TQVRecordSet::ReadAll(RowSource* source, std::vector<Column>& columns, TextPool& texts,
                             const std::function<bool(int index)>& progress) {
    // A stop that the source reports as Cancelled is no failure, so nothing is reported.
    auto failed = [source] {
        // A stop the reader asked for while the source waited is no failure.
        if (!source->Cancelled())
            NVError(source->LastError(), kSource, 266);
    };
    // If the source cannot move to its first row, nothing is read.
    if (!source->First()) {
        failed();
        return 0;
    }
    size_t rows = 0;
    Variant cell;
    // Stops at the int maximum, since row counts are kept as int.
    while (!source->Eof() && rows < static_cast<size_t>(std::numeric_limits<int>::max())) {
        for (size_t f = 0; f < columns.size(); ++f) {
            cell = Variant();
            // A failed read is reported, and the cell, reset to Empty, is still appended so all
            // columns stay the same length.
            if (!source->Value(static_cast<int>(f), cell))
                NVError(source->LastError(), kSource, 246);
            columns[f].Append(cell, texts);
        }
        ++rows;
        const bool moved = source->Next();
        if (!moved)
            failed();
        // The row just read is already counted. A false from progress, or a failed Next, then ends
        // the loop.
        if ((progress && !progress(static_cast<int>(rows - 1))) || !moved)
            break;
    }
    return rows;
}

void TQVRecordSet::LoadFromRowSource(RowSource* source) {
    Clear();
    if (!source)
        return;
    // While the source waits for its database the host hears of the load as well (the index of
    // the last row read, -1 before the first), so its progress and its stop work meanwhile.
    int rowsRead = 0;
    // rowsRead is a local captured by reference; done is declared after it, so Done's destructor
    // removes the handler before rowsRead goes out of scope.
    source->SetWaitHandler([this, &rowsRead] { return !OnLoadProgress || OnLoadProgress(rowsRead - 1); });
    // Runs on every exit: early returns, the normal end, and exceptions caught below.
    struct Done {
        RowSource* source;
        ~Done() {
            source->SetWaitHandler(nullptr);
            source->Close(); // the read is over: the statement ends, its connection is free
        }
    } done{source};
    try {
        // A negative field count is taken as zero.
        const int fields = source->FieldCount() > 0 ? source->FieldCount() : 0;
        int announced = source->RecordCount();

        // A source that cannot tell its size is announced as -1 and read whole first; the host
        // sees each row as it arrives and may stop.
        const bool buffered = announced < 0;
        // The host may refuse the load; the record set then stays cleared and OnLoadEnd is not
        // called.
        if (OnLoadBegin && !OnLoadBegin(buffered ? -1 : announced))
            return;
        std::vector<Column> buffer;
        TextPool bufferTexts;
        if (buffered) {
            buffer.resize(static_cast<size_t>(fields));
            // In buffered mode the rows actually read become the announced count.
            announced = static_cast<int>(ReadAll(source, buffer, bufferTexts, [&](int index) {
                rowsRead = index + 1;
                return !OnLoadProgress || OnLoadProgress(index);
            }));
        }

        // A buffered load sizes to zero rows because the buffer's columns replace the columns made
        // here.
        SetSize(fields, buffered ? 0 : announced);
        if (FFieldCount != fields || FStride != (buffered ? 0 : announced))
            return; // sizing failed and said why

        for (int i = 0; i < fields; ++i) {
            _QVFieldXch& field = FFields[static_cast<size_t>(i)];
            field.Name = source->FieldName(i);
            // The data type comes from the source's field type, and the default control type from
            // that data type.
            field.DataType = QVFieldTypeToDataType(source->FieldType(i));
            field.DefaultCtrType = QVDataTypeToCtrType(field.DataType);
        }

        int row = 0;
        if (buffered) {
            // The texts move together with the columns, so the pool ids stored in the buffer stay
            // valid.
            FColumns = std::move(buffer);
            FTexts = std::move(bufferTexts);
            FStride = FRecordCount = row = announced;
        } else {
            for (Column& column : FColumns)
                column.Reserve(static_cast<size_t>(announced));
            // The direct read starts again from the first row; rows beyond the announced count are
            // never read.
            if (!source->First() && !source->Cancelled())
                NVError(source->LastError(), kSource, 266);
            Variant cell;
            while (!source->Eof() && row < announced) {
                for (int f = 0; f < fields; ++f) {
                    cell = Variant();
                    if (!source->Value(f, cell))
                        NVError(source->LastError(), kSource, 246);
                    // The columns start empty, so each Set appends row by row.
                    FColumns[static_cast<size_t>(f)].Set(static_cast<size_t>(row), cell, FTexts);
                }
                const bool moved = source->Next();
                if (!moved && !source->Cancelled())
                    NVError(source->LastError(), kSource, 266);
                ++row;
                rowsRead = row;
                // Same stop rule as ReadAll: the row is counted first, then a host stop or a
                // failed Next ends the read.
                if ((OnLoadProgress && !OnLoadProgress(row - 1)) || !moved)
                    break;
            }
        }
        // The texts are in; later writes are few and need no lookup.
        FTexts.DropIndex();

        // Fewer rows than announced (a short source or a stop): keep only the rows copied.
        if (row < FStride)
            ShrinkTo(row);
        // Bumps the generation even when no rows were read.
        Changed();

        // Called only when the load gets this far; a refusal, a failed sizing or an exception
        // skips it.
        if (OnLoadEnd)
            OnLoadEnd();
    } catch (const std::exception& e) {
        ReportException(e, 266);
    }
}

// Only shrinks; a negative count or one of at least FStride does nothing. FRowOrder is not
// changed.
void TQVRecordSet::ShrinkTo(int rows) {
    if (rows < 0 || rows >= FStride)
        return;
    Changed();
    for (Column& column : FColumns)
        column.Truncate(static_cast<size_t>(rows));
    FStride = rows;
    FRecordCount = rows;
}

// Field classification.

TFieldType QVAdoTypeToFieldType(int adoType) {
    // Codes that are not listed map to ftUnknown.
    switch (adoType) {
    case 200:
        return ftString; // adVarChar
    case 2:
    case 16:
        return ftSmallint; // adSmallInt, adTinyInt
    case 3:
    case 10:
    case 19:
        return ftInteger; // adInteger, adError, adUnsignedInt
    case 17:
    case 18:
        return ftWord; // adUnsignedTinyInt, adUnsignedSmallInt
    case 11:
        return ftBoolean; // adBoolean
    case 4:
    case 5:
    case 14:
    case 131:
    case 139:
        return ftFloat; // adSingle, adDouble, adDecimal, adNumeric, adVarNumeric
    case 6:
        return ftBCD; // adCurrency
    case 133:
        return ftDate; // adDBDate
    case 134:
        return ftTime; // adDBTime
    case 7:
    case 64:
    case 135:
    case 137:
        return ftDateTime; // adDate, adFileTime, adDBTimeStamp, adDBFileTime
    case 128:
        return ftBytes; // adBinary
    case 204:
        return ftVarBytes; // adVarBinary
    case 205:
        return ftBlob; // adLongVarBinary
    case 201:
    case 203:
        return ftMemo; // adLongVarChar, adLongVarWChar
    case 129:
        return ftFixedChar; // adChar
    case 8:
    case 130:
    case 202:
        return ftWideString; // adBSTR, adWChar, adVarWChar
    case 20:
    case 21:
        return ftLargeint; // adBigInt, adUnsignedBigInt
    case 136:
        return ftDataSet; // adChapter
    case 12:
    case 138:
        return ftVariant; // adVariant, adPropVariant
    case 13:
        return ftInterface; // adIUnknown
    case 9:
        return ftIDispatch; // adIDispatch
    case 72:
        return ftGuid; // adGUID
    default:
        return ftUnknown;
    }
}

// Goes through the field type, so both mappings stay consistent.
int QVAdoTypeToDataType(int adoType) {
    return QVFieldTypeToDataType(QVAdoTypeToFieldType(adoType));
}

// Returns false, leaving stream untouched, for Empty, for an empty byte array, and for a value
// whose text is empty. Byte arrays are copied raw; any other value is copied as the bytes of its
// text.
bool QVVariantToStream(const Variant& value, std::vector<uint8_t>& stream) {
    if (value.isEmpty())
        return false;
    if (value.type() == varByteArray) {
        const std::vector<uint8_t>& bytes = value.bytes();
        if (bytes.empty())
            return false;
        stream.assign(bytes.begin(), bytes.end());
        return true;
    }
    const std::string text = value.asString();
    if (text.empty())
        return false;
    stream.assign(text.begin(), text.end());
    return true;
}
