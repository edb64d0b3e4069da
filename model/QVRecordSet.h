// The in-memory table of one report: field records, the values of every row, a row-order index
// with a cursor and a window of positions that the walking operations see.
#pragma once

#include "platform/FieldClass.h"
#include "platform/TextPool.h"
#include "platform/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _QVFieldXch;
class RowSource;
enum TFieldType : int;

class TQVRecordSet {
public:
    TQVRecordSet();
    ~TQVRecordSet();

    TQVRecordSet(const TQVRecordSet&) = delete;
    TQVRecordSet& operator=(const TQVRecordSet&) = delete;

    // Storage.
    void Clear();
    void SetSize(int fields, int records);
    void ResetRowOrder();
    // Replaces the whole content with the rows of a source; a null source leaves it empty.
    void LoadFromRowSource(RowSource* source);

    // Shape. RecordCount is the number a caller may also set (it never resizes the store);
    // StoredRows is the number of rows the value store holds.
    int FieldCount() const { return FFieldCount; }
    int RecordCount() const { return FRecordCount; }
    void SetRecordCount(int count) {
        FRecordCount = count;
        Changed();
    }
    int StoredRows() const { return FStride; }
    // Bytes the stored rows hold: the cells, their texts and the row order.
    size_t Bytes() const {
        size_t bytes = FTexts.Bytes() + FRowOrder.capacity() * sizeof(int);
        for (const Column& column : FColumns)
            bytes += column.Bytes();
        return bytes;
    }
    // Bytes of the texts and byte arrays (pictures) of every stored cell, each cell counted where
    // it stands though the pool keeps equal texts once: what the rows bring to be laid out and
    // drawn. Walks every cell.
    int64_t ContentBytes() const;
    // The field records, read-only: null when there are no fields. A field changes through
    // SetField or SetFieldName only, so that results over the rows see it.
    const _QVFieldXch* Fields() const { return FFields.get(); }
    // Replaces the name, data type and default control type of one field; false, after the
    // range error, for an index outside the fields.
    bool SetField(int index, const _QVFieldXch& field);
    bool SetFieldName(int index, const std::string& name);

    // Lookup and values (field indexes are 0-based).
    int FieldIndex(const std::string& name) const;
    Variant FieldValueByName(const std::string& name) const;
    bool FieldInRange(int index) const;
    bool CheckCursor() const;
    Variant GetValue(int index) const { return CellValue(index); }
    // The same value without a copy, valid until the record set changes or the same field is
    // read again (a field's cells are kept compact and read through one value per field).
    const Variant& CellValue(int index) const;
    void SetValue(int index, const Variant& value);

    // Cursor and window: positions in the row order.
    bool Eof() const;
    bool Bof() const;
    void First() { FCursor = FFirstRow; }
    void Last() { FCursor = FLastRow; }
    void Next() { ++FCursor; }
    void Prior() { --FCursor; }
    int Cursor() const { return FCursor; }
    void SetCursor(int position) { FCursor = position; }
    void MoveTo(int position);
    int FirstRow() const { return FFirstRow; }
    int LastRow() const { return FLastRow; }
    void SetFirstRow(int position);
    void SetLastRow(int position);
    // The stored row shown at each position, read-only; groups re-sort it, never the values.
    const std::vector<int>& RowOrder() const { return FRowOrder; }
    // Replaces the row order; the window and the cursor stay as they are.
    void SetRowOrder(std::vector<int> order);
    // Sorts the positions first..last (clamped to the row order) by a strict weak order of
    // stored rows; rows that compare equal keep their order.
    void SortRowOrder(int first, int last, const std::function<bool(int rowA, int rowB)>& less);

    // Changes with everything an answer over the rows can depend on: the field names and types,
    // the values, the row order, the row count and the window (never with the cursor). It is a
    // process-wide count that is never reused, so a result computed over the rows can tell when
    // it is stale, even for a record set made later at the same address.
    uint64_t Generation() const { return FGeneration; }
    // The same, less the window: changes with the field names and types, the values, the row
    // order and the row count.
    uint64_t RowsGeneration() const { return FRowsGeneration; }

    // Load callbacks; answering false stops the load.
    std::function<bool(int total)> OnLoadBegin;
    std::function<bool(int index)> OnLoadProgress;
    std::function<void()> OnLoadEnd;

private:
    void Changed() { FRowsGeneration = FGeneration = ++s_generations; }
    void WindowChanged() { FGeneration = ++s_generations; }
    static inline uint64_t s_generations = 0;
    uint64_t FGeneration = 0;
    uint64_t FRowsGeneration = 0;

    // One field's values for every stored row, compact: each cell is its type and eight bytes
    // (a text's id in the record set's pool, a byte array's place among the column's arrays),
    // the type kept once while all cells share it, the bytes in four while they fit.
    class Column {
    public:
        size_t Rows() const { return FRows; }
        void Append(const Variant& value, TextPool& texts);
        void Set(size_t row, const Variant& value, TextPool& texts);
        const Variant& Get(size_t row, const TextPool& texts) const;
        int64_t ContentBytes(const TextPool& texts) const;
        // Keeps the first rows only.
        void Truncate(size_t rows);
        void Reserve(size_t rows);
        size_t Bytes() const {
            return FTypes.capacity() * sizeof(VarType) + FNarrow.capacity() * sizeof(uint32_t) +
                   FWide.capacity() * sizeof(uint64_t) + FArrays.capacity() * sizeof(Variant);
        }

    private:
        VarType TypeAt(size_t row) const { return FTypes.empty() ? FType : FTypes[row]; }
        uint64_t BitsAt(size_t row) const;
        uint64_t Encode(const Variant& value, TextPool& texts);
        void Put(size_t row, VarType type, uint64_t bits);

        size_t FRows = 0;
        VarType FType = varEmpty;      // of every cell while FTypes is empty
        std::vector<VarType> FTypes;   // per cell, once the types mix
        std::vector<uint32_t> FNarrow; // the bytes while every cell's fit in four
        std::vector<uint64_t> FWide;   // else
        std::vector<Variant> FArrays;  // byte arrays, by their place
        mutable Variant FRead;         // the value last read
    };

    // Reads every row of a source into fresh columns, calling progress with each row's index
    // (false stops the read); the number of rows read.
    static size_t ReadAll(RowSource* source, std::vector<Column>& columns, TextPool& texts,
                          const std::function<bool(int index)>& progress);
    // The stored row at the cursor, or -1 after recording why there is none.
    long CurrentRow(int index) const;
    // Keeps the first rows only; used while loading.
    void ShrinkTo(int rows);

    int FFieldCount = 0;
    int FRecordCount = 0;
    int FStride = 0; // rows in the value store; fixed from sizing until the next Clear
    std::unique_ptr<_QVFieldXch[]> FFields;
    std::vector<Column> FColumns;
    TextPool FTexts; // the texts of every column
    int FCursor = 0;
    std::vector<int> FRowOrder;
    int FFirstRow = -1;
    int FLastRow = -1;
    mutable std::vector<std::pair<std::string, std::string>> FLowerNames; // (name, lower-cased)
};

// Restores the cursor at scope exit.
class TQVRecordSet_KeepCurrentRow {
public:
    explicit TQVRecordSet_KeepCurrentRow(TQVRecordSet* recordSet)
        : FRecordSet(recordSet), FCursor(recordSet ? recordSet->Cursor() : 0) {}
    ~TQVRecordSet_KeepCurrentRow() {
        if (FRecordSet)
            FRecordSet->SetCursor(FCursor);
    }
    TQVRecordSet_KeepCurrentRow(const TQVRecordSet_KeepCurrentRow&) = delete;
    TQVRecordSet_KeepCurrentRow& operator=(const TQVRecordSet_KeepCurrentRow&) = delete;

private:
    TQVRecordSet* FRecordSet;
    int FCursor;
};

// Restores the window at scope exit.
class TQVRecordSet_KeepFirstAndLastRow {
public:
    explicit TQVRecordSet_KeepFirstAndLastRow(TQVRecordSet* recordSet)
        : FRecordSet(recordSet), FFirstRow(recordSet ? recordSet->FirstRow() : -1),
          FLastRow(recordSet ? recordSet->LastRow() : -1) {}
    ~TQVRecordSet_KeepFirstAndLastRow() {
        if (FRecordSet) {
            FRecordSet->SetFirstRow(FFirstRow);
            FRecordSet->SetLastRow(FLastRow);
        }
    }
    TQVRecordSet_KeepFirstAndLastRow(const TQVRecordSet_KeepFirstAndLastRow&) = delete;
    TQVRecordSet_KeepFirstAndLastRow& operator=(const TQVRecordSet_KeepFirstAndLastRow&) = delete;

private:
    TQVRecordSet* FRecordSet;
    int FFirstRow;
    int FLastRow;
};

// Field classification (QVFieldTypeToDataType and QVDataTypeToCtrType come from the platform's
// classifier, shared with the data driver). The ADO type codes are kept so stored data-type
// numbers stay meaningful.
TFieldType QVAdoTypeToFieldType(int adoType);
int QVAdoTypeToDataType(int adoType);

// The bytes of a field value for the database image: a byte array as it is, anything else as
// its text form. False, with nothing written, for Empty or no bytes.
bool QVVariantToStream(const Variant& value, std::vector<uint8_t>& stream);
