/*
 * Implements the automation objects handed to the host: the data object over the report's
 * data-source record, the plain field storage and the field collection. Data-object members go
 * through Access, which checks that a record is attached and then reads or writes it inside
 * GuardStatus under the object's source name. Field getters and setters copy straight into or out
 * of the stored `_QVFieldXch`. Collection members run through FieldsMember, which also reports a
 * failed status through NVError.
 */
#include "designer/control/DQVObjects.h"

#include "platform/ErrorChannel.h"

#include <algorithm>

namespace {
constexpr const char* kNoObject = "业务对象为空，不能进行当前操作";
constexpr const char* kObjectSource = "QVDesign.DQVObject";
constexpr const char* kFieldSource = "QVDesign.DQVField";
constexpr const char* kFieldsSource = "QVDesign.DQVFields";
} // namespace

// ---------------------------------------------------------------------------------------------
// DQVObject

template <class F> Status TDQVObjectImpl::Access(int line, F&& f) {
    // While detached (FObject is null once the event ends), the message is recorded through
    // NVError and f never runs, so a getter leaves the caller's value as it was.
    return GuardStatus(kObjectSource, [&] {
        if (!FObject)
            NVError(kNoObject, "DQVObjectImpl", line);
        else
            f(*FObject);
    });
}

Status TDQVObjectImpl::GetID(int& value) {
    return Access(41, [&](_QVObjectXch& o) { value = o.ID; });
}
Status TDQVObjectImpl::SetID(int value) {
    return Access(109, [&](_QVObjectXch& o) { o.ID = value; });
}
Status TDQVObjectImpl::GetType(int& value) {
    return Access(75, [&](_QVObjectXch& o) { value = o.Type; });
}
Status TDQVObjectImpl::SetType(int value) {
    return Access(143, [&](_QVObjectXch& o) { o.Type = value; });
}
Status TDQVObjectImpl::GetName(std::string& value) {
    return Access(58, [&](_QVObjectXch& o) { value = o.Name; });
}
Status TDQVObjectImpl::SetName(const std::string& value) {
    return Access(126, [&](_QVObjectXch& o) { o.Name = value; });
}
Status TDQVObjectImpl::GetDescription(std::string& value) {
    return Access(24, [&](_QVObjectXch& o) { value = o.Description; });
}
Status TDQVObjectImpl::SetDescription(const std::string& value) {
    return Access(92, [&](_QVObjectXch& o) { o.Description = value; });
}
// Bypasses Access, so it records nothing: after the event it simply hands back null.
Status TDQVObjectImpl::GetBuffObject(_QVObjectXch*& value) {
    value = FObject;
    return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// DQVField: plain storage

Status TDQVFieldImpl::GetName(std::string& value) {
    return GuardStatus(kFieldSource, [&] { value = FField.Name; });
}
Status TDQVFieldImpl::SetName(const std::string& value) {
    return GuardStatus(kFieldSource, [&] { FField.Name = value; });
}
// The integer members skip GuardStatus, since copying an int cannot throw.
Status TDQVFieldImpl::GetDataType(int& value) {
    value = FField.DataType;
    return Status::Ok();
}
Status TDQVFieldImpl::SetDataType(int value) {
    FField.DataType = value;
    return Status::Ok();
}
Status TDQVFieldImpl::GetDefaultCtrType(int& value) {
    value = FField.DefaultCtrType;
    return Status::Ok();
}
Status TDQVFieldImpl::SetDefaultCtrType(int value) {
    FField.DefaultCtrType = value;
    return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// DQVFields

namespace {
// Runs a collection member; an exception is recorded (the host's event then fails) and answered.
template <class F> Status FieldsMember(int line, F&& f) {
    // A failed status's message is recorded again through NVError, which raises the error count
    // that the control judges the host's event by.
    Status status = GuardStatus(kFieldsSource, std::forward<F>(f));
    if (!status)
        NVError(status.message(), "DQVFieldsImpl", line);
    return status;
}
} // namespace

Status TDQVFieldsImpl::GetCount(int& value) {
    value = Count();
    return Status::Ok();
}

Status TDQVFieldsImpl::Append(const std::string& name, int dataType, int defaultCtrType) {
    return FieldsMember(44, [&] {
        Ref<TDQVFieldImpl> field(new TDQVFieldImpl);
        // The new field joins the list before its values are set, and names are not checked for
        // duplicates.
        FItems.push_back(field);
        field->SetName(name);
        field->SetDataType(dataType);
        field->SetDefaultCtrType(defaultCtrType);
    });
}

Status TDQVFieldsImpl::Delete(const std::string& name) {
    return FieldsMember(62, [&] {
        // Only the first exact match is erased. For example, after appending "Qty" twice,
        // Delete("Qty") still leaves one "Qty".
        auto it = std::find_if(FItems.begin(), FItems.end(),
                               [&](const auto& f) { return f->Record().Name == name; });
        if (it != FItems.end())
            FItems.erase(it);
    });
}

Status TDQVFieldsImpl::Field(int index, IDQVField*& field) {
    // Cleared before the body runs, so every path that finds nothing, or fails, answers null.
    field = nullptr;
    return FieldsMember(97, [&] {
        // With 3 fields, an index of -1 or 3 records the message and leaves field null.
        if (index < 0 || index >= Count()) {
            NVError("索引超出了字段边界", "DQVFieldsImpl", 97);
            return;
        }
        field = FItems[static_cast<size_t>(index)].get();
        // The caller gets a reference of its own to release, while FItems keeps the collection's
        // one reference.
        field->AddRef();
    });
}

Status TDQVFieldsImpl::FieldByName(const std::string& name, IDQVField*& field) {
    field = nullptr;
    return FieldsMember(118, [&] {
        for (const auto& f : FItems)
            if (f->Record().Name == name) {
                // The first match wins, so with duplicate names a later field of that name is
                // never found by name.
                field = f.get();
                field->AddRef();
                return;
            }
    });
}
