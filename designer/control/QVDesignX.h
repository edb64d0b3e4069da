// The designer control's interface for hosts: the control (IQVDesignX), its events
// (IQVDesignXEvents), the container site it asks before a form member changes, and the
// automation objects it hands to the host during its events (IDQVObject, IDQVFields, IDQVField).
// Plain C++ over the platform's reference counting: text is UTF-8, no exception leaves a member
// (a failure is a failed Status with the message).
//
// A host creates the control by class identifier or ProgID through the class registry:
//     Ref<IQVDesignX> d = Ref<IQVDesignX>::Adopt(ClassRegistry::Create<IQVDesignX>("QVDesign.QVDesignX",
//     error));
// embeds d->Widget() in its window and connects a sink with d->Advise(&sink).
//
// The control knows no database and no catalogue: it asks its host through the events to save,
// open, delete, preview, print, choose the data object and list the fields. A host fails a
// request by recording an error (NVError) inside its handler; the control judges each event by
// whether the error count grew while the event ran.
#pragma once

#include "platform/RefCounted.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>

class QWidget;
struct _QVObjectXch;

#define QVDESIGN_EXPORT __attribute__((visibility("default")))

namespace QVDesignClass {
inline constexpr const char* QVDesignX = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E01}";
inline constexpr const char* QVDesignXProgId = "QVDesign.QVDesignX";
inline constexpr const char* DQVObject = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E02}";
inline constexpr const char* DQVObjectProgId = "QVDesign.DQVObject";
inline constexpr const char* DQVFields = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E03}";
inline constexpr const char* DQVFieldsProgId = "QVDesign.DQVFields";
inline constexpr const char* DQVField = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E04}";
inline constexpr const char* DQVFieldProgId = "QVDesign.DQVField";
} // namespace QVDesignClass

// One field of the data object, as the host describes it.
class QVDESIGN_EXPORT IDQVField : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E14}";
    virtual Status GetName(std::string& value) = 0;
    virtual Status SetName(const std::string& value) = 0;
    // The field classification (1 integer, 2 text, 3 number, 4 boolean, 5 binary, 6 date).
    virtual Status GetDataType(int& value) = 0;
    virtual Status SetDataType(int value) = 0;
    // The control kind placed for the field (1 edit, 3 check box, 4 database image).
    virtual Status GetDefaultCtrType(int& value) = 0;
    virtual Status SetDefaultCtrType(int value) = 0;
};

// The fields the host delivers in OnGetFields, in order.
class QVDESIGN_EXPORT IDQVFields : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E13}";
    virtual Status GetCount(int& value) = 0;
    virtual Status Append(const std::string& name, int dataType, int defaultCtrType) = 0;
    // Removes the first field of exactly that name; nothing when there is none.
    virtual Status Delete(const std::string& name) = 0;
    // With a reference added for the caller, who releases it (Ref<IDQVField>::Adopt). Outside
    // 0 … Count-1: null, and "索引超出了字段边界" recorded.
    virtual Status Field(int index, IDQVField*& field) = 0;
    // The first field of exactly that name (case counts), with a reference added; null when none.
    virtual Status FieldByName(const std::string& name, IDQVField*& field) = 0;
};

// The report's data object during OnSelectObject and OnGetFields. Its members read and write
// the report's own data-source record; after the event the object is detached and answers
// "业务对象为空，不能进行当前操作" (recorded; a get leaves the caller's value as it was).
class QVDESIGN_EXPORT IDQVObject : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E12}";
    virtual Status GetID(int& value) = 0;
    virtual Status SetID(int value) = 0;
    virtual Status GetType(int& value) = 0;
    virtual Status SetType(int value) = 0;
    virtual Status GetName(std::string& value) = 0;
    virtual Status SetName(const std::string& value) = 0;
    virtual Status GetDescription(std::string& value) = 0;
    virtual Status SetDescription(const std::string& value) = 0;
    // The record itself, for the data driver to write the chosen object into (QVSelectObject,
    // QVEnumField); null once the event is over. Only the control sets it.
    virtual Status GetBuffObject(_QVObjectXch*& value) = 0;
};

// The control's events. A host derives from it, overrides what it wants and connects it with
// IQVDesignX::Advise; every connected sink gets every event, in connection order. A sink that
// throws has its message recorded and fails the request; the sinks after it still get the event.
// The objects passed are the host's during the event only: a kept reference stays safe to call
// but reaches nothing after the event.
class QVDESIGN_EXPORT IQVDesignXEvents {
public:
    virtual ~IQVDesignXEvents() = default;
    virtual void OnActivate() {}
    // Once, when the event loop runs first after the control was made, so that sinks connected
    // right after making it hear it.
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnDeactivate() {}
    virtual void OnNewReport() {}
    virtual void OnOpenReport() {}
    virtual void OnSaveReport() {}
    virtual void OnSaveAsReport() {}
    virtual void OnDelReport() {}
    virtual void OnPreview() {}
    virtual void OnPrint() {}
    // Choose the report's data object: write it into Object (or pass Object's BuffObject on).
    virtual void OnSelectObject(IDQVObject* Object) {}
    // Append the data object's fields to Fields; the control copies them after the event.
    virtual void OnGetFields(IDQVObject* Object, IDQVFields* Fields) {}
};

// The container of the control: asked before a form member (Visible, Caption, Color, Font,
// Enabled) changes, and told after it changed. Members are named as in IQVDesignX.
class QVDESIGN_EXPORT IQVDesignXSite {
public:
    virtual ~IQVDesignXSite() = default;
    // False vetoes the change: the setter keeps the value and answers Status::Unchanged().
    virtual bool OnRequestEdit(const std::string& member) { return true; }
    virtual void OnChanged(const std::string& member) {}
};

// The designer control.
class QVDESIGN_EXPORT IQVDesignX : public IQVUnknown {
public:
    static constexpr const char* InterfaceId = "{5B1E6C30-7A42-4D19-8E6F-2C9D4A7B1E11}";

    // The control's window, for the host to place in its own; the control owns it (a host that
    // destroys the window leaves a control that fails every member).
    virtual QWidget* Widget() = 0;

    // Connection of event sinks; 0 is never a cookie. The list does not own its sinks.
    virtual uint32_t Advise(IQVDesignXEvents* sink) = 0;
    virtual bool Unadvise(uint32_t cookie) = 0;
    // The container site (not owned; null: none, every change allowed).
    virtual void SetSite(IQVDesignXSite* site) = 0;

    // Form members.
    virtual Status GetVisible(bool& value) = 0;
    virtual Status SetVisible(bool value) = 0;
    virtual Status GetCaption(std::string& value) = 0;
    virtual Status SetCaption(const std::string& value) = 0;
    virtual Status GetColor(int& value) = 0; // a stored colour, 0x00BBGGRR or a system colour
    virtual Status SetColor(int value) = 0;
    virtual Status GetFont(std::string& fontText) = 0; // "name;colour;height;style;"
    virtual Status SetFont(const std::string& fontText) = 0;
    virtual Status GetEnabled(bool& value) = 0;
    virtual Status SetEnabled(bool value) = 0;
    // The modal about box, over the control's top-level window.
    virtual Status AboutBox() = 0;

    // Report members. The name, caption and description travel beside the report text.
    virtual Status GetReportID(int& value) = 0; // -1 for a report never stored
    virtual Status SetReportID(int value) = 0;
    virtual Status GetReportName(std::string& value) = 0;
    virtual Status SetReportName(const std::string& value) = 0;
    virtual Status GetReportCaption(std::string& value) = 0;
    virtual Status SetReportCaption(const std::string& value) = 0;
    virtual Status GetReportDescription(std::string& value) = 0;
    virtual Status SetReportDescription(const std::string& value) = 0;
    // Get: the whole design as report text. Put: replaces the design by the text's. Both fail
    // while a report text is still loading.
    virtual Status GetReportStruct(std::string& value) = 0;
    virtual Status SetReportStruct(const std::string& value) = 0;
    // Whether New and Open offer to save a modified report first (false in a new control).
    virtual Status GetPromptSave(bool& value) = 0;
    virtual Status SetPromptSave(bool value) = 0;
    // Whether the design differs from what was last saved, or was never saved (true in a new
    // control); undo and redo back to the state last saved clear it. Set by the host while it
    // handles OnSaveReport: true, it stored nothing (the save leaves the design modified).
    virtual Status GetModifyFlag(bool& value) = 0;
    virtual Status SetModifyFlag(bool value) = 0;

    // The designer's commands, as its tool bar runs them: each raises its event and ends the
    // operation (the errors recorded are reported under the operation's name). A command whose
    // event failed answers a failed status with the first reason recorded. New and Open first
    // offer to save a modified report when PromptSave is set; Cancel there is no failure.
    virtual Status QVSave() = 0;
    virtual Status QVNew() = 0;
    virtual Status QVOpen() = 0;
    virtual Status QVSaveAs() = 0;
    virtual Status QVDelete() = 0;
    virtual Status QVPreview() = 0;
    virtual Status QVPrint() = 0;

    // Writes the open report as a report exchange file; fails with the reason when the file
    // was not written.
    virtual Status QVExportToFile(const std::string& fileName) = 0;
    // Reads a report exchange file into the open report; a file that cannot be read or parsed
    // fails with the reason and changes nothing.
    virtual Status QVImportFromFile(const std::string& fileName) = 0;
};
