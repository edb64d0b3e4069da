/*
 * Wraps exchange objects, record sets, fields and parameters behind host-facing interfaces whose
 * every method returns a Status. Each wrapper sends its accessors through an Access template,
 * which runs the body inside GuardStatus and reports through NVError when the wrapped pointer is
 * null. A field wrapper holds a record-set wrapper and a column index, and looks up the live
 * TQVRecordSet again on each call. The fields collection is rebuilt from the record set by
 * Refresh, which FromADORecordSet calls after loading rows. The record-set wrapper creates its
 * collection, links it back to itself, and clears that link when it is destroyed.
 */
#include "print/PQVObjects.h"

#include "model/QVExchange.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"

#include <algorithm>

namespace {
// The errors reported when the wrapped business object, record set or parameter is missing.
constexpr const char* kNoObject = "业务对象为空，不能进行当前操作";
constexpr const char* kNoRecordSet = "数据集对象为空，不能进行当前操作";
constexpr const char* kNoPara = "参数对象为空，不能进行当前操作";
} // namespace

// ---------------------------------------------------------------------------------------------
// PQVObject

template <class F> Status TPQVObjectImpl::Access(int line, F&& f) {
    // A null FObject is reported through NVError and the body is skipped; the number given by the
    // caller is used only in that report.
    return GuardStatus("QVPrint.PQVObject", [&] {
        if (!FObject)
            NVError(kNoObject, "PQVObjectImpl", line);
        else
            f(*FObject);
    });
}

Status TPQVObjectImpl::GetID(int& value) {
    return Access(41, [&](_QVObjectXch& o) { value = o.ID; });
}
Status TPQVObjectImpl::SetID(int value) {
    return Access(109, [&](_QVObjectXch& o) { o.ID = value; });
}
Status TPQVObjectImpl::GetType(int& value) {
    return Access(75, [&](_QVObjectXch& o) { value = o.Type; });
}
Status TPQVObjectImpl::SetType(int value) {
    return Access(143, [&](_QVObjectXch& o) { o.Type = value; });
}
Status TPQVObjectImpl::GetName(std::string& value) {
    return Access(58, [&](_QVObjectXch& o) { value = o.Name; });
}
Status TPQVObjectImpl::SetName(const std::string& value) {
    return Access(126, [&](_QVObjectXch& o) { o.Name = value; });
}
Status TPQVObjectImpl::GetDescription(std::string& value) {
    return Access(24, [&](_QVObjectXch& o) { value = o.Description; });
}
Status TPQVObjectImpl::SetDescription(const std::string& value) {
    return Access(92, [&](_QVObjectXch& o) { o.Description = value; });
}

// ---------------------------------------------------------------------------------------------
// PQVField

template <class F> Status TPQVFieldImpl::Access(F&& f) {
    // A field has three quiet or loud outcomes: with no record-set wrapper nothing happens and
    // nothing is reported; with a wrapper whose record set is gone an error is reported; with an
    // index outside the record set's fields the body is skipped with no report.
    return GuardStatus("QVPrint.PQVField", [&] {
        if (!FRecordSet)
            return; // a field of no record set reaches no data
        TQVRecordSet* rs = FRecordSet->RecordSet();
        if (!rs) {
            NVError(kNoRecordSet, "PQVFieldImpl", 30); // its event is over
            return;
        }
        if (rs->FieldInRange(FIndex))
            f(*rs, rs->Fields()[FIndex]);
    });
}

// Used by Delete and FieldByName to match on name; an unbound or out-of-range field yields an
// empty name, so a search for "" matches the first such field.
std::string TPQVFieldImpl::NameOrEmpty() const {
    TQVRecordSet* rs = FRecordSet ? FRecordSet->RecordSet() : nullptr;
    if (!rs || FIndex < 0 || FIndex >= rs->FieldCount())
        return {};
    return rs->Fields()[FIndex].Name;
}

Status TPQVFieldImpl::GetName(std::string& value) {
    return Access([&](TQVRecordSet&, const _QVFieldXch& f) { value = f.Name; });
}
Status TPQVFieldImpl::SetName(const std::string& value) {
    return Access([&](TQVRecordSet& rs, const _QVFieldXch&) { rs.SetFieldName(FIndex, value); });
}
Status TPQVFieldImpl::GetDataType(int& value) {
    return Access([&](TQVRecordSet&, const _QVFieldXch& f) { value = f.DataType; });
}
// SetField takes a whole field description, so the current one is copied and only the data type is
// changed, which leaves the other members as they were.
Status TPQVFieldImpl::SetDataType(int value) {
    return Access([&](TQVRecordSet& rs, const _QVFieldXch& f) {
        _QVFieldXch changed = f;
        changed.DataType = value;
        rs.SetField(FIndex, changed);
    });
}
Status TPQVFieldImpl::GetDefaultCtrType(int& value) {
    return Access([&](TQVRecordSet&, const _QVFieldXch& f) { value = f.DefaultCtrType; });
}
Status TPQVFieldImpl::SetDefaultCtrType(int value) {
    return Access([&](TQVRecordSet& rs, const _QVFieldXch& f) {
        _QVFieldXch changed = f;
        changed.DefaultCtrType = value;
        rs.SetField(FIndex, changed);
    });
}
Status TPQVFieldImpl::GetValue(Variant& value) {
    return Access([&](TQVRecordSet& rs, const _QVFieldXch&) { value = rs.GetValue(FIndex); });
}
Status TPQVFieldImpl::SetValue(const Variant& value) {
    return Access([&](TQVRecordSet& rs, const _QVFieldXch&) { rs.SetValue(FIndex, value); });
}
Status TPQVFieldImpl::GetIndex(int& value) {
    value = FIndex;
    return Status::Ok();
}
// Without a record-set wrapper any index is accepted. With a live record set only an index in
// range is kept. For example, with 3 fields SetIndex(5) leaves FIndex unchanged and reports
// nothing. A wrapper whose record set is gone reports an error.
Status TPQVFieldImpl::SetIndex(int value) {
    return GuardStatus("QVPrint.PQVField", [&] {
        TQVRecordSet* rs = FRecordSet ? FRecordSet->RecordSet() : nullptr;
        if (!FRecordSet || (rs && rs->FieldInRange(value)))
            FIndex = value;
        else if (!rs)
            NVError(kNoRecordSet, "PQVFieldImpl", 30);
    });
}
Status TPQVFieldImpl::GetIRecordSet(IPQVRecordSet*& value) {
    value = FRecordSet;
    return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// PQVFields

TPQVFieldsImpl::~TPQVFieldsImpl() {
    Clear();
}

void TPQVFieldsImpl::Clear() {
    // A field the host still holds must not reach back into a record set that may go.
    for (auto& f : FItems)
        f->Bind(nullptr, 0);
    FItems.clear();
}

// Losing the owner also clears the collection, unbinding every field the host may still hold.
void TPQVFieldsImpl::SetOwner(TPQVRecordSetImpl* owner) {
    FOwner = owner;
    if (!owner)
        Clear();
}

Status TPQVFieldsImpl::GetCount(int& value) {
    value = Count();
    return Status::Ok();
}

Status TPQVFieldsImpl::GetIRecordSet(IPQVRecordSet*& value) {
    value = FOwner;
    return Status::Ok();
}

Status TPQVFieldsImpl::Append(const std::string& name, int dataType, int defaultCtrType) {
    return GuardStatus("QVPrint.PQVFields", [&] {
        Ref<TPQVFieldImpl> field(new TPQVFieldImpl);
        FItems.push_back(field);
        // The index is the field's position after push_back; with two fields already held, the new
        // one gets 2.
        field->Bind(nullptr, Count() - 1);
        // A new field reaches no record set, so these change nothing (kept as the interface has them).
        field->SetName(name);
        field->SetDataType(dataType);
        field->SetDefaultCtrType(defaultCtrType);
    });
}

Status TPQVFieldsImpl::Delete(const std::string& name) {
    return GuardStatus("QVPrint.PQVFields", [&] {
        // Only the first field with a matching name is removed, and it is unbound before it is
        // erased because the host may still hold a reference to it.
        auto it =
            std::find_if(FItems.begin(), FItems.end(), [&](auto& f) { return f->NameOrEmpty() == name; });
        if (it != FItems.end()) {
            (*it)->Bind(nullptr, 0);
            FItems.erase(it);
        }
    });
}

Status TPQVFieldsImpl::Field(int index, IPQVField*& field) {
    // The output is nulled before the guarded body runs, so a failed call never leaves a stale
    // pointer. On success AddRef gives the host a reference of its own.
    field = nullptr;
    return GuardStatus("QVPrint.PQVFields", [&] {
        if (index < 0 || index >= Count()) {
            NVError("索引超出了字段边界", "PQVFieldsImpl", 97);
            return;
        }
        field = FItems[index].get();
        field->AddRef();
    });
}

Status TPQVFieldsImpl::FieldByName(const std::string& name, IPQVField*& field) {
    // When no name matches, no error is reported and field stays null.
    field = nullptr;
    return GuardStatus("QVPrint.PQVFields", [&] {
        for (auto& f : FItems)
            if (f->NameOrEmpty() == name) {
                field = f.get();
                field->AddRef();
                return;
            }
    });
}

Status TPQVFieldsImpl::Refresh() {
    return GuardStatus("QVPrint.PQVFields", [&] {
        // Clear runs before the owner check, so old fields are unbound even when the call then
        // fails. An owner without a record set leaves an empty collection with no error. Otherwise
        // each new field is bound to column i.
        Clear();
        if (!FOwner) {
            NVError(kNoRecordSet, "PQVFieldsImpl", 161);
            return;
        }
        TQVRecordSet* rs = FOwner->RecordSet();
        if (!rs)
            return;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            Ref<TPQVFieldImpl> field(new TPQVFieldImpl);
            field->Bind(FOwner, i);
            FItems.push_back(field);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// PQVRecordSet

TPQVRecordSetImpl::TPQVRecordSetImpl() : FFields(new TPQVFieldsImpl) {
    // The collection needs the back link for Refresh and for its own GetIRecordSet.
    FFields->SetOwner(this);
}

TPQVRecordSetImpl::~TPQVRecordSetImpl() {
    FFields->SetOwner(nullptr); // the host may still hold the collection
}

template <class F> Status TPQVRecordSetImpl::Access(int line, F&& f) {
    return GuardStatus("QVPrint.PQVRecordSet", [&] {
        if (!FRecordSet)
            NVError(kNoRecordSet, "PQVRECORDSETIMPL", line);
        else
            f(*FRecordSet);
    });
}

// Methods without a result record an exception instead of failing the call.
template <class F> Status TPQVRecordSetImpl::Command(int line, int exceptionLine, F&& f) {
    // Suppose MoveNext is called with no record set. Access reports the missing record set under
    // 186, and if its status is not ok, Command reports that message again under 192. The caller
    // gets Ok either way.
    const Status s = Access(line, f);
    if (!s.ok())
        NVError(s.message(), "PQVRECORDSETIMPL", exceptionLine);
    return Status::Ok();
}

Status TPQVRecordSetImpl::GetFields(IPQVFields*& fields) {
    fields = nullptr;
    // The collection is handed out only while a record set is attached; otherwise the output stays
    // null.
    return Access(89, [&](TQVRecordSet&) {
        fields = FFields.get();
        fields->AddRef();
    });
}
Status TPQVRecordSetImpl::GetRecordCount(int& value) {
    return Access(108, [&](TQVRecordSet& rs) { value = rs.RecordCount(); });
}
// With 10 stored rows, a count of 25 becomes 10 and a count of -3 becomes 0.
Status TPQVRecordSetImpl::SetRecordCount(int value) {
    // Reads stay inside the rows held: a larger count is cut to them.
    return Access(124, [&](TQVRecordSet& rs) { rs.SetRecordCount(std::clamp(value, 0, rs.StoredRows())); });
}
Status TPQVRecordSetImpl::GetCurrentNo(int& value) {
    return Access(55, [&](TQVRecordSet& rs) { value = rs.Cursor(); });
}
Status TPQVRecordSetImpl::SetCurrentNo(int value) {
    return Access(140, [&](TQVRecordSet& rs) { rs.MoveTo(value); });
}
Status TPQVRecordSetImpl::GetEof(bool& value) {
    return Access(72, [&](TQVRecordSet& rs) { value = rs.Eof(); });
}
Status TPQVRecordSetImpl::GetBof(bool& value) {
    return Access(38, [&](TQVRecordSet& rs) { value = rs.Bof(); });
}
Status TPQVRecordSetImpl::MoveFirst() {
    return Command(156, 162, [](TQVRecordSet& rs) { rs.First(); });
}
Status TPQVRecordSetImpl::MoveNext() {
    return Command(186, 192, [](TQVRecordSet& rs) { rs.Next(); });
}
Status TPQVRecordSetImpl::MoveLast() {
    return Command(171, 177, [](TQVRecordSet& rs) { rs.Last(); });
}
Status TPQVRecordSetImpl::MoveProvious() {
    return Command(201, 207, [](TQVRecordSet& rs) { rs.Prior(); });
}
Status TPQVRecordSetImpl::FromADORecordSet(RowSource* source) {
    return Command(215, 224, [&](TQVRecordSet& rs) {
        // Refresh comes last so that the collection is rebuilt for the newly loaded columns;
        // fields held from before are unbound by its Clear.
        rs.LoadFromRowSource(source);
        rs.ResetRowOrder(); // the host may walk the rows it handed over, still inside its event
        FFields->Refresh();
    });
}
Status TPQVRecordSetImpl::GetFieldCount(int& value) {
    // This counts the collection, not the record set, and needs no record set. It stays 0 until
    // Refresh or Append fills the collection.
    value = FFields->Count();
    return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// PQVPara

template <class F> Status TPQVParaImpl::Access(int line, F&& f) {
    // This follows the same pattern as the other wrappers: a null FPara is reported with the
    // caller's number, and the body is skipped.
    return GuardStatus("QVPrint.PQVPara", [&] {
        if (!FPara)
            NVError(kNoPara, "PQVParaImpl", line);
        else
            f(*FPara);
    });
}

Status TPQVParaImpl::GetName(std::string& value) {
    return Access(17, [&](_QVPara& p) { value = p.Name; });
}
Status TPQVParaImpl::SetName(const std::string& value) {
    return Access(52, [&](_QVPara& p) { p.Name = value; });
}
Status TPQVParaImpl::GetValue(Variant& value) {
    return Access(35, [&](_QVPara& p) { value = p.Value; });
}
Status TPQVParaImpl::SetValue(const Variant& value) {
    return Access(69, [&](_QVPara& p) { p.Value = value; });
}
