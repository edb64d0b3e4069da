// Records exchanged with the host and the data driver: a report's data source, one field of
// it and one report parameter. The caller owns a record; a callee only assigns its members.
#pragma once

#include <string>

#include "platform/FieldClass.h"
#include "platform/Variant.h"

class TNVMsgFields;

// The report's data source.
struct _QVObjectXch {
    int Type = 0; // 0 none chosen, 1 table or view, 2 view, 3 free SQL text held in Name
    int ID = -1;
    std::string Name;
    std::string Description;
    int Reserved = 0;

    std::string GetName() const { return Name; }
    void SetName(const std::string& value) { Name = value; }
    int GetID() const { return ID; }
    void SetID(int value) { ID = value; }
    std::string GetDescription() const { return Description; }
    void SetDescription(const std::string& value) { Description = value; }
    int GetType() const { return Type; }
    void SetType(int value) { Type = value; }
    // Wide-text accessors for the automation objects (UTF-16).
    std::u16string GetNameW() const;
    void SetNameW(const std::u16string& value);
    std::u16string GetDescriptionW() const;
    void SetDescriptionW(const std::u16string& value);

    // "Name", "ID", "Type", "Description"; only values that differ from their defaults are written.
    bool Load(TNVMsgFields* fields);
    bool Save(TNVMsgFields* fields) const;
};

// One field of the data source.
struct _QVFieldXch {
    int Reserved0 = -1;
    int Reserved1 = -1;
    std::string Name;
    int DataType = 0;       // TQVFieldDataType
    int DefaultCtrType = 0; // 3 check box for booleans, 4 database image for blobs, 1 edit otherwise
    std::string ReservedText;
    int Reserved2 = 0;

    std::string GetName() const { return Name; }
    void SetName(const std::string& value) { Name = value; }
    std::u16string GetNameW() const;
    void SetNameW(const std::u16string& value);
    int GetDataType() const { return DataType; }
    void SetDataType(int value) { DataType = value; }
    int GetDefaultCtrType() const { return DefaultCtrType; }
    void SetDefaultCtrType(int value) { DefaultCtrType = value; }

    // The control kind placed for a field of the given class.
    static int DefaultCtrTypeFor(int dataType) { return QVDataTypeToCtrType(dataType); }
};

// One report of the catalogue, as the host and the data driver exchange it. ID is -1 while the
// report was never stored.
struct _QVReportXch {
    int ID = -1;
    std::string Name;
    std::string Caption;
    std::string Description;
    std::string ReportStruct; // the report text
    int Reserved = 0;

    void Assign(const _QVReportXch& other) { *this = other; }
    int GetID() const { return ID; }
    void SetID(int value) { ID = value; }
    std::string GetName() const { return Name; }
    void SetName(const std::string& value) { Name = value; }
    std::string GetCaption() const { return Caption; }
    void SetCaption(const std::string& value) { Caption = value; }
    std::string GetDescription() const { return Description; }
    void SetDescription(const std::string& value) { Description = value; }
    std::string GetReportStruct() const { return ReportStruct; }
    void SetReportStruct(const std::string& value) { ReportStruct = value; }
    // Wide-text accessors for the controls' properties (UTF-16).
    std::u16string GetNameW() const;
    void SetNameW(const std::u16string& value);
    std::u16string GetCaptionW() const;
    void SetCaptionW(const std::u16string& value);
    std::u16string GetDescriptionW() const;
    void SetDescriptionW(const std::u16string& value);
    std::u16string GetReportStructW() const;
    void SetReportStructW(const std::u16string& value);
};

// One report parameter; a value of varExpError means "not set yet".
struct _QVPara {
    std::string Name;
    Variant Value;

    _QVPara() = default;
    explicit _QVPara(const std::string& name) : Name(name), Value(Variant::error()) {}
};

class RowSource;

// The data driver's entry points, as the host looks them up by name in the loaded library at
// each call. All return 0 (the record set: null) on failure, having recorded why, except the
// silent cases: a cancelled dialog, an empty object name, a missing report table, a start
// beyond the last item. The enumerations count with start < 0 and fill from start otherwise.
using QVInitializeFunc = int (*)(void* parent);
using QVSelectObjectFunc = int (*)(_QVObjectXch* object);
using QVSaveReportFunc = int (*)(_QVReportXch* report);
// Saves unless another program changed or deleted the stored report since the caller loaded
// it as loaded (its Name, Caption, Description and report text; null reads as all empty): 1
// saved, 2 such a conflict (nothing written, nothing recorded), 0 failure. A new report (ID -1)
// is inserted as by QVSaveReport. Both store the record's texts as UTF-8, converting legacy
// GB18030 texts in the record itself.
using QVSaveReportCheckedFunc = int (*)(_QVReportXch* report, const _QVReportXch* loaded);
using QVDeleteReportFunc = int (*)(_QVReportXch* report);
using QVEnumObjectFunc = int (*)(_QVObjectXch* objects, int count, int start, int* out);
using QVEnumFieldFunc = int (*)(_QVObjectXch* object, _QVFieldXch* fields, int count, int start, int* out);
using QVEnumReportFunc = int (*)(_QVReportXch* reports, int count, int start, int* out);
// QVEnumReportList has QVEnumReport's form and lists the reports without their texts (ReportStruct
// left empty); QVReadReport then reads one report whole by its ID: 1 read, 2 no such report (the
// record as it was), 0 failure. A driver without them lists with the texts.
using QVReadReportFunc = int (*)(_QVReportXch* report);
// The record set stays valid until the driver's next statement: copy its rows at once.
using QVGetRecordSetFunc = RowSource* (*)(_QVObjectXch* object);
