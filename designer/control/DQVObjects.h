// The automation objects the designer control hands to its host: the data object over the
// report's data-source record, and the field collection the host fills. Reference counted; the
// data object's window onto the record is opened by the control for one event and closed after
// it, so a reference the host kept never reaches a record that went away.
#pragma once

#include "designer/control/QVDesignX.h"
#include "model/QVExchange.h"

#include <vector>

class TDQVObjectImpl : public TRefCounted<IDQVObject>, public TEventArgument {
public:
    // Set by the control only, for the duration of one event.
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
    Status GetBuffObject(_QVObjectXch*& value) override;

private:
    template <class F> Status Access(int line, F&& f);
    _QVObjectXch* FObject = nullptr;
};

class TDQVFieldImpl : public TRefCounted<IDQVField> {
public:
    Status GetName(std::string& value) override;
    Status SetName(const std::string& value) override;
    Status GetDataType(int& value) override;
    Status SetDataType(int value) override;
    Status GetDefaultCtrType(int& value) override;
    Status SetDefaultCtrType(int value) override;

    // The field as the model keeps it.
    const _QVFieldXch& Record() const { return FField; }

private:
    _QVFieldXch FField;
};

class TDQVFieldsImpl : public TRefCounted<IDQVFields> {
public:
    Status GetCount(int& value) override;
    Status Append(const std::string& name, int dataType, int defaultCtrType) override;
    Status Delete(const std::string& name) override;
    Status Field(int index, IDQVField*& field) override;
    Status FieldByName(const std::string& name, IDQVField*& field) override;

    int Count() const { return static_cast<int>(FItems.size()); }
    const TDQVFieldImpl& At(int index) const { return *FItems[static_cast<size_t>(index)]; }

private:
    std::vector<Ref<TDQVFieldImpl>> FItems; // one reference each
};
