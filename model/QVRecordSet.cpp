#include "model/QVRecordSet.h"

#include "model/QVExchange.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/RowSource.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

namespace {

const char* const kSource = "QVRecordSet";
const char* const kFieldOutOfRange = "字段超出边界";
const char* const kNoCurrentRow = "记录集Eof和Bof有一个为真，而当前操作不允许";
const char* const kRecordOutOfRange = "记录超出边界";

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

void TQVRecordSet::Clear() {
    FFields.reset();
    FLowerNames.clear();
    // Give the memory back, not just the elements: a record set lives as long as its report.
    std::vector<Variant>().swap(FValues);
    std::vector<int>().swap(FRowOrder);
    FFieldCount = 0;
    FRecordCount = 0;
    FStride = 0;
    FCursor = 0;
    FFirstRow = -1;
    FLastRow = -1;
    Changed();
}

void TQVRecordSet::SetSize(int fields, int records) {
    Clear();
    if (fields < 0)
        fields = 0;
    if (records < 0)
        records = 0;
    try {
        if (fields > 0)
            FFields = std::make_unique<_QVFieldXch[]>(static_cast<size_t>(fields));
        if (fields > 0 && records > 0)
            FValues.resize(static_cast<size_t>(fields) * static_cast<size_t>(records));
    } catch (const std::exception& e) {
        Clear();
        ReportException(e, 60);
        return;
    }
    FFieldCount = fields;
    FRecordCount = records;
    FStride = records;
}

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
        if (seen != fieldName) {
            seen = fieldName;
            lower = LegacyText::LowerCase(fieldName);
        }
        if (lower == wanted)
            return i;
    }
    return -1;
}

Variant TQVRecordSet::FieldValueByName(const std::string& name) const {
    return GetValue(FieldIndex(name));
}

bool TQVRecordSet::SetField(int index, const _QVFieldXch& field) {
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
    if (position == FFirstRow)
        return;
    FFirstRow = position;
    Changed();
}

void TQVRecordSet::SetLastRow(int position) {
    if (position == FLastRow)
        return;
    FLastRow = position;
    Changed();
}

void TQVRecordSet::SetRowOrder(std::vector<int> order) {
    FRowOrder = std::move(order);
    Changed();
}

void TQVRecordSet::SortRowOrder(int first, int last, const std::function<bool(int, int)>& less) {
    if (first < 0)
        first = 0;
    if (last >= static_cast<int>(FRowOrder.size()))
        last = static_cast<int>(FRowOrder.size()) - 1;
    if (first > last)
        return;
    std::stable_sort(FRowOrder.begin() + first, FRowOrder.begin() + last + 1, less);
    Changed();
}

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

const Variant* TQVRecordSet::CurrentCell(int index) const {
    if (!FieldInRange(index) || !CheckCursor())
        return nullptr;
    // A window set by a caller may reach past the row order, and a row order past the store.
    if (FCursor < 0 || static_cast<size_t>(FCursor) >= FRowOrder.size()) {
        NVError(kNoCurrentRow, kSource, 126);
        return nullptr;
    }
    const int row = FRowOrder[static_cast<size_t>(FCursor)];
    if (row < 0 || row >= FStride) {
        NVError(kRecordOutOfRange, kSource, 126);
        return nullptr;
    }
    return &FValues[static_cast<size_t>(row) + static_cast<size_t>(index) * static_cast<size_t>(FStride)];
}

Variant* TQVRecordSet::CurrentCell(int index) {
    return const_cast<Variant*>(static_cast<const TQVRecordSet*>(this)->CurrentCell(index));
}

const Variant& TQVRecordSet::CellValue(int index) const {
    static const Variant none = Variant::fromOleStr(std::string());
    if (const Variant* cell = CurrentCell(index))
        return *cell;
    return none;
}

void TQVRecordSet::SetValue(int index, const Variant& value) {
    if (Variant* cell = CurrentCell(index)) {
        *cell = value;
        Changed();
    }
}

bool TQVRecordSet::Eof() const {
    return FRecordCount == 0 || FCursor > FLastRow;
}

bool TQVRecordSet::Bof() const {
    return FRecordCount == 0 || FCursor < FFirstRow;
}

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

namespace {

// Rows of a source that cannot tell its size, kept column by column in fixed chunks, so that
// growing never moves a value and each column can be handed over and freed on its own.
class ColumnBuffer {
public:
    static constexpr size_t kChunk = 4096;

    explicit ColumnBuffer(int fields) : FColumns(static_cast<size_t>(fields)) {}

    // Room for one more row; its cells start Empty.
    void AddRow() {
        if (FRows % kChunk == 0)
            for (auto& column : FColumns)
                column.push_back(std::make_unique<Variant[]>(kChunk));
        ++FRows;
    }
    Variant& Cell(size_t row, int field) {
        return FColumns[static_cast<size_t>(field)][row / kChunk][row % kChunk];
    }
    size_t Rows() const { return FRows; }
    // Moves one column's values to the end of a store, then frees that column.
    void MoveColumnTo(int field, std::vector<Variant>& store) {
        auto& column = FColumns[static_cast<size_t>(field)];
        for (size_t r = 0; r < FRows; ++r)
            store.push_back(std::move(column[r / kChunk][r % kChunk]));
        column.clear();
        // Hand the freed chunks back at once, so the load never holds two copies of the table.
        malloc_trim(0);
    }

private:
    std::vector<std::vector<std::unique_ptr<Variant[]>>> FColumns;
    size_t FRows = 0;
};

// Reads every row of the source into the buffer.
void ReadAll(RowSource* source, int fields, ColumnBuffer& buffer) {
    if (!source->First()) {
        NVError(source->LastError(), kSource, 266);
        return;
    }
    while (!source->Eof() && buffer.Rows() < static_cast<size_t>(std::numeric_limits<int>::max())) {
        buffer.AddRow();
        const size_t row = buffer.Rows() - 1;
        for (int f = 0; f < fields; ++f)
            if (!source->Value(f, buffer.Cell(row, f)))
                NVError(source->LastError(), kSource, 246);
        if (!source->Next()) {
            NVError(source->LastError(), kSource, 266);
            return;
        }
    }
}

} // namespace

void TQVRecordSet::LoadFromRowSource(RowSource* source) {
    Clear();
    if (!source)
        return;
    try {
        const int fields = source->FieldCount() > 0 ? source->FieldCount() : 0;
        int announced = source->RecordCount();

        // A source that cannot tell its size is read whole first.
        const bool buffered = announced < 0;
        std::unique_ptr<ColumnBuffer> buffer;
        if (buffered) {
            buffer = std::make_unique<ColumnBuffer>(fields);
            ReadAll(source, fields, *buffer);
            announced = static_cast<int>(buffer->Rows());
        }

        if (OnLoadBegin && !OnLoadBegin(announced))
            return;
        SetSize(fields, buffered ? 0 : announced);
        if (FFieldCount != fields || FStride != (buffered ? 0 : announced))
            return; // sizing failed and said why

        for (int i = 0; i < fields; ++i) {
            _QVFieldXch& field = FFields[static_cast<size_t>(i)];
            field.Name = source->FieldName(i);
            field.DataType = QVFieldTypeToDataType(source->FieldType(i));
            field.DefaultCtrType = QVDataTypeToCtrType(field.DataType);
        }

        int row = 0;
        if (buffered) {
            if (fields > 0 && announced > 0) {
                FValues.reserve(static_cast<size_t>(fields) * static_cast<size_t>(announced));
                for (int f = 0; f < fields; ++f)
                    buffer->MoveColumnTo(f, FValues);
            }
            buffer.reset();
            FStride = FRecordCount = announced;
            // Every row is in place; the host still sees each one and may stop.
            for (; row < announced; ++row) {
                if (OnLoadProgress && !OnLoadProgress(row)) {
                    ++row;
                    break;
                }
            }
        } else {
            const size_t stride = static_cast<size_t>(FStride);
            if (!source->First())
                NVError(source->LastError(), kSource, 266);
            while (!source->Eof() && row < announced) {
                for (int f = 0; f < fields; ++f) {
                    if (!source->Value(f,
                                       FValues[static_cast<size_t>(row) + static_cast<size_t>(f) * stride]))
                        NVError(source->LastError(), kSource, 246);
                }
                const bool moved = source->Next();
                if (!moved)
                    NVError(source->LastError(), kSource, 266);
                ++row;
                if ((OnLoadProgress && !OnLoadProgress(row - 1)) || !moved)
                    break;
            }
        }

        // Fewer rows than announced (a short source or a stop): keep only the rows copied.
        if (row < FStride)
            ShrinkTo(row);
        Changed();

        if (OnLoadEnd)
            OnLoadEnd();
    } catch (const std::exception& e) {
        ReportException(e, 266);
        // Never leave a store that disagrees with its shape.
        if (FValues.size() != static_cast<size_t>(FFieldCount) * static_cast<size_t>(FStride))
            Clear();
    }
}

void TQVRecordSet::ShrinkTo(int rows) {
    if (rows < 0 || rows >= FStride)
        return;
    Changed();
    const size_t newStride = static_cast<size_t>(rows);
    const size_t oldStride = static_cast<size_t>(FStride);
    // Columns move down in order, so no column is overwritten before it is moved.
    for (size_t f = 1; f < static_cast<size_t>(FFieldCount); ++f)
        for (size_t r = 0; r < newStride; ++r)
            FValues[r + f * newStride] = std::move(FValues[r + f * oldStride]);
    FValues.resize(newStride * static_cast<size_t>(FFieldCount));
    FValues.shrink_to_fit();
    FStride = rows;
    FRecordCount = rows;
}

// Field classification.

TFieldType QVAdoTypeToFieldType(int adoType) {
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

int QVAdoTypeToDataType(int adoType) {
    return QVFieldTypeToDataType(QVAdoTypeToFieldType(adoType));
}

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
