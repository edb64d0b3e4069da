// The print control's interface for hosts: the control (IQVPrintX), its events
// (IQVPrintXEvents), the container site it asks before a form member changes, and the
// automation objects it hands to the host during its events.
// Everything here is plain C++ over the platform's reference counting: text is UTF-8, values
// are Variants, no exception leaves a member (a failure is a failed Status with the message).
//
// A host creates the control by class identifier or ProgID through the class registry:
//     Ref<IQVPrintX> pr = Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>("QVPrint.QVPrintX", error));
// and embeds pr->Widget() in its window. The automation objects are registered classes as well
// (QVPrint.PQVRecordSet and the others below); the control makes its own for its events.
#pragma once

#include "platform/RefCounted.h"
#include "platform/Status.h"
#include "platform/Variant.h"

#include <cstdint>
#include <string>

class QWidget;
class RowSource;

#define QVPRINT_EXPORT __attribute__((visibility("default")))

namespace QVPrintClass {
inline constexpr const char* QVPrintX = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A11}";
inline constexpr const char* QVPrintXProgId = "QVPrint.QVPrintX";
inline constexpr const char* PQVField = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A12}";
inline constexpr const char* PQVFieldProgId = "QVPrint.PQVField";
inline constexpr const char* PQVFields = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A13}";
inline constexpr const char* PQVFieldsProgId = "QVPrint.PQVFields";
inline constexpr const char* PQVRecordSet = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A14}";
inline constexpr const char* PQVRecordSetProgId = "QVPrint.PQVRecordSet";
inline constexpr const char* PQVObject = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A15}";
inline constexpr const char* PQVObjectProgId = "QVPrint.PQVObject";
inline constexpr const char* PQVPara = "{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A16}";
inline constexpr const char* PQVParaProgId = "QVPrint.PQVPara";
} // namespace QVPrintClass

class IPQVRecordSet;

// One field of the record set, by its position.
class QVPRINT_EXPORT IPQVField : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D301}";
    virtual Status GetName(std::string& value) = 0;
    virtual Status SetName(const std::string& value) = 0;
    virtual Status GetDataType(int& value) = 0;
    virtual Status SetDataType(int value) = 0;
    virtual Status GetDefaultCtrType(int& value) = 0;
    virtual Status SetDefaultCtrType(int value) = 0;
    // The value of the field in the record set's current row.
    virtual Status GetValue(Variant& value) = 0;
    virtual Status SetValue(const Variant& value) = 0;
    // The field's position; a position outside the record set's fields is refused.
    virtual Status GetIndex(int& value) = 0;
    virtual Status SetIndex(int value) = 0;
    // The record set it belongs to, borrowed (no reference added); null when none.
    virtual Status GetIRecordSet(IPQVRecordSet*& value) = 0;
};

// The field objects of a record set, in field order.
class QVPRINT_EXPORT IPQVFields : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D302}";
    virtual Status GetCount(int& value) = 0;
    virtual Status GetIRecordSet(IPQVRecordSet*& value) = 0; // borrowed
    virtual Status Append(const std::string& name, int dataType, int defaultCtrType) = 0;
    virtual Status Delete(const std::string& name) = 0;
    // With a reference added for the caller; null (and an error recorded) outside 0 … Count-1.
    virtual Status Field(int index, IPQVField*& field) = 0;
    // The first field of that exact name, with a reference added; null when none.
    virtual Status FieldByName(const std::string& name, IPQVField*& field) = 0;
    virtual Status Refresh() = 0;
};

// The report's record set, which the host fills during OnGetRecordSet.
class QVPRINT_EXPORT IPQVRecordSet : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D303}";
    virtual Status GetFields(IPQVFields*& fields) = 0; // with a reference added
    virtual Status GetRecordCount(int& value) = 0;
    virtual Status SetRecordCount(int value) = 0;
    virtual Status GetCurrentNo(int& value) = 0;
    virtual Status SetCurrentNo(int value) = 0;
    virtual Status GetEof(bool& value) = 0;
    virtual Status GetBof(bool& value) = 0;
    virtual Status MoveFirst() = 0;
    virtual Status MoveNext() = 0;
    virtual Status MoveLast() = 0;
    virtual Status MoveProvious() = 0;
    // Copies every field and row of a row source (the host's query result); null loads an
    // empty record set. Raises the format events while the rows are copied.
    virtual Status FromADORecordSet(RowSource* rs) = 0;
    virtual Status GetFieldCount(int& value) = 0;
};

// The report's data source: a copy made for the event that passes it.
class QVPRINT_EXPORT IPQVObject : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D304}";
    virtual Status GetID(int& value) = 0;
    virtual Status SetID(int value) = 0;
    virtual Status GetType(int& value) = 0;
    virtual Status SetType(int value) = 0;
    virtual Status GetName(std::string& value) = 0;
    virtual Status SetName(const std::string& value) = 0;
    virtual Status GetDescription(std::string& value) = 0;
    virtual Status SetDescription(const std::string& value) = 0;
};

// One report parameter whose value the report asks for.
class QVPRINT_EXPORT IPQVPara : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D305}";
    virtual Status GetName(std::string& value) = 0;
    virtual Status SetName(const std::string& value) = 0;
    virtual Status GetValue(Variant& value) = 0;
    virtual Status SetValue(const Variant& value) = 0;
};

// The control's events. A host derives from it, overrides what it wants and connects it with
// IQVPrintX::Advise. The objects passed are valid during the event only: kept longer, they
// answer with their "empty" errors. Setting Cancel stops the run; every sink sees one flag.
class QVPRINT_EXPORT IQVPrintXEvents {
public:
    virtual ~IQVPrintXEvents() = default;
    virtual void OnActivate() {}
    // Once, when the event loop runs first after the control was made, so that sinks connected
    // right after making it hear it.
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnDeactivate() {}
    virtual void OnGetParaValue(IPQVPara* Para) {}
    virtual void OnGetRecordSet(IPQVObject* Object, IPQVRecordSet* Rs) {}
    virtual void OnBeginFormat(int Max, bool& Cancel) {}
    virtual void OnEndFormat() {}
    virtual void OnFormating(int CurPos, bool& Cancel) {}
    virtual void OnBeginPrint(int Pages, bool& Cancel) {}
    virtual void OnEndPrint() {}
    virtual void OnPrinting(int CurPage, bool& Cancel) {}
};

// The container of the control: asked before a form member (Visible, Caption, Color, Font,
// Enabled) changes, and told after it changed. Members are named as in IQVPrintX.
class QVPRINT_EXPORT IQVPrintXSite {
public:
    virtual ~IQVPrintXSite() = default;
    // False vetoes the change: the setter keeps the value and answers Status::Unchanged().
    virtual bool OnRequestEdit(const std::string& member) { return true; }
    virtual void OnChanged(const std::string& member) {}
};

// The print control.
class QVPRINT_EXPORT IQVPrintX : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{3F8D6A10-5B2C-4E47-9C21-7A0E51B6D300}";

    // The control's window, for the host to place in its own; the control owns it (a host
    // that destroys the window leaves a control that fails every command).
    virtual QWidget* Widget() = 0;

    // Connection of event sinks; 0 is never a cookie.
    virtual uint32_t Advise(IQVPrintXEvents* sink) = 0;
    virtual bool Unadvise(uint32_t cookie) = 0;
    // The container site (not owned; null: none, every change allowed).
    virtual void SetSite(IQVPrintXSite* site) = 0;

    // Form members.
    virtual Status GetVisible(bool& value) = 0;
    virtual Status SetVisible(bool value) = 0;
    virtual Status GetEnabled(bool& value) = 0;
    virtual Status SetEnabled(bool value) = 0;
    virtual Status GetCaption(std::string& value) = 0;
    virtual Status SetCaption(const std::string& value) = 0;
    virtual Status GetColor(int& value) = 0; // a stored colour, 0x00BBGGRR
    virtual Status SetColor(int value) = 0;
    virtual Status GetFont(std::string& fontText) = 0; // "name;colour;height;style;"
    virtual Status SetFont(const std::string& fontText) = 0;
    virtual Status AboutBox() = 0;

    // Report members.
    // Formats the report the first time and shows its pages; later calls do nothing.
    virtual Status QVPreview() = 0;
    // Prints on the report's printer (the default one for an empty name or "自定义"), with the
    // print dialog when asked. A print that does not start fails with the reason.
    virtual Status QVPrint(bool ShowPrintDlg = false) = 0;
    // Prints pages first … last (1-based; 0, 0 for all) to a PDF file.
    virtual Status QVPrintToFile(const std::string& pdfPath, int firstPage = 0, int lastPage = 0) = 0;
    virtual Status GetReportName(std::string& value) = 0;
    virtual Status SetReportName(const std::string& value) = 0;
    virtual Status GetReportCaption(std::string& value) = 0;
    virtual Status SetReportCaption(const std::string& value) = 0;
    virtual Status GetReportDescription(std::string& value) = 0;
    virtual Status SetReportDescription(const std::string& value) = 0;
    // Write-only: loads the report text at once.
    virtual Status SetReportStruct(const std::string& value) = 0;
    virtual Status GetReportID(int& value) = 0;
    virtual Status SetReportID(int value) = 0;
};
