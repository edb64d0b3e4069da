// The automation objects the print control hands to its host during an event: windows onto
// the report's data source, record set and parameters. They are reference counted and closed
// after the event that passed them: a reference the host kept then answers with its "empty"
// error. The addresses they open onto are set only by the control.
#pragma once

#include "print/QVPrintX.h"

#include <vector>

struct _QVObjectXch;
struct _QVPara;
class TQVRecordSet;
class TPQVRecordSetImpl;

class TPQVObjectImpl : public TRefCounted<IPQVObject>, public TEventArgument {
public:
    void Attach(_QVObjectXch* object) { FObject = object; }
    void DetachAfterEvent() override { FObject = nullptr; }

    Status GetID(int& value) override;
    Status SetID(int value) override;
    Status GetType(int& value) override;
    Status SetType(int value) override;
    Status GetName(std::string& value) override;
    Status SetName(const std::string& value) override;
    Status GetDescription(std::string& value) override;
    Status SetDescription(const std::string& value) override;

private:
    template <class F> Status Access(int line, F&& f);
    _QVObjectXch* FObject = nullptr;
};

class TPQVFieldImpl : public TRefCounted<IPQVField> {
public:
    Status GetName(std::string& value) override;
    Status SetName(const std::string& value) override;
    Status GetDataType(int& value) override;
    Status SetDataType(int value) override;
    Status GetDefaultCtrType(int& value) override;
    Status SetDefaultCtrType(int value) override;
    Status GetValue(Variant& value) override;
    Status SetValue(const Variant& value) override;
    Status GetIndex(int& value) override;
    Status SetIndex(int value) override;
    Status GetIRecordSet(IPQVRecordSet*& value) override;

    // Set by the collection only.
    void Bind(TPQVRecordSetImpl* recordSet, int index) {
        FRecordSet = recordSet;
        FIndex = index;
    }
    // The field's name, or empty when it reaches no data.
    std::string NameOrEmpty() const;

private:
    // Runs f on the record set for a field inside it; nothing without a record set.
    template <class F> Status Access(F&& f);
    TPQVRecordSetImpl* FRecordSet = nullptr; // not counted: the record set owns the collection
    int FIndex = 0;
};

class TPQVFieldsImpl : public TRefCounted<IPQVFields> {
public:
    ~TPQVFieldsImpl() override;

    Status GetCount(int& value) override;
    Status GetIRecordSet(IPQVRecordSet*& value) override;
    Status Append(const std::string& name, int dataType, int defaultCtrType) override;
    Status Delete(const std::string& name) override;
    Status Field(int index, IPQVField*& field) override;
    Status FieldByName(const std::string& name, IPQVField*& field) override;
    Status Refresh() override;

    // Set by the record set only: its owner, or null when the owner goes.
    void SetOwner(TPQVRecordSetImpl* owner);
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    void Clear();
    TPQVRecordSetImpl* FOwner = nullptr; // not counted
    std::vector<Ref<TPQVFieldImpl>> FItems;
};

class TPQVRecordSetImpl : public TRefCounted<IPQVRecordSet>, public TEventArgument {
public:
    TPQVRecordSetImpl();
    ~TPQVRecordSetImpl() override;

    void Attach(TQVRecordSet* recordSet) { FRecordSet = recordSet; }
    void DetachAfterEvent() override { FRecordSet = nullptr; }
    TQVRecordSet* RecordSet() const { return FRecordSet; }

    Status GetFields(IPQVFields*& fields) override;
    Status GetRecordCount(int& value) override;
    Status SetRecordCount(int value) override;
    Status GetCurrentNo(int& value) override;
    Status SetCurrentNo(int value) override;
    Status GetEof(bool& value) override;
    Status GetBof(bool& value) override;
    Status MoveFirst() override;
    Status MoveNext() override;
    Status MoveLast() override;
    Status MoveProvious() override;
    Status FromADORecordSet(RowSource* rs) override;
    Status GetFieldCount(int& value) override;

private:
    template <class F> Status Access(int line, F&& f);
    template <class F> Status Command(int line, int exceptionLine, F&& f);
    Ref<TPQVFieldsImpl> FFields;
    TQVRecordSet* FRecordSet = nullptr;
};

class TPQVParaImpl : public TRefCounted<IPQVPara>, public TEventArgument {
public:
    void Attach(_QVPara* para) { FPara = para; }
    void DetachAfterEvent() override { FPara = nullptr; }

    Status GetName(std::string& value) override;
    Status SetName(const std::string& value) override;
    Status GetValue(Variant& value) override;
    Status SetValue(const Variant& value) override;

private:
    template <class F> Status Access(int line, F&& f);
    _QVPara* FPara = nullptr;
};
