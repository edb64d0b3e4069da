// The in-memory table of one report: field records, the values of every row, a row-order index
// with a cursor and a window of positions that the walking operations see.
#pragma once

#include "platform/FieldClass.h"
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
    // The same value where the record set keeps it, valid until the record set changes.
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

    // Load callbacks; answering false stops the load.
    std::function<bool(int total)> OnLoadBegin;
    std::function<bool(int index)> OnLoadProgress;
    std::function<void()> OnLoadEnd;

private:
    void Changed() { FGeneration = ++s_generations; }
    static inline uint64_t s_generations = 0;
    uint64_t FGeneration = 0;

    // The value at the cursor, or null after recording why there is none.
    const Variant* CurrentCell(int index) const;
    Variant* CurrentCell(int index);
    // Keeps the first rows only, re-packing the columns; used while loading.
    void ShrinkTo(int rows);

    int FFieldCount = 0;
    int FRecordCount = 0;
    int FStride = 0; // rows in the value store; fixed from sizing until the next Clear
    std::unique_ptr<_QVFieldXch[]> FFields;
    std::vector<Variant> FValues; // column after column: row r of field f at r + f * FStride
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
