// A design-time group: one grouping definition and its optional header and footer bands. The
// group's index in the report's group list is its nesting level (0 outermost), from which its
// bands take their order keys.
#pragma once

#include <memory>
#include <string>

#include "model/KTGroup.h"
#include "model/NVList.h"

class TQVReport;
class TQVGroupHeader;
class TQVGroupFooter;
class TNVMsgFields;

class TQVGroup {
public:
    // Creates the model; no header, no footer. The caller appends the group to the group list.
    explicit TQVGroup(TQVReport* report);
    // Frees the model and the header and footer bands (taking them out of the band list).
    virtual ~TQVGroup();
    TQVGroup(const TQVGroup&) = delete;
    TQVGroup& operator=(const TQVGroup&) = delete;

    virtual std::string ClassName() const { return "TQVGroup"; }
    virtual bool IsClass(const std::string& name) const { return name == "TQVGroup"; }
    // The group element's children: the grouping definition, "GroupHeader", "GroupFooter".
    virtual bool Load(TNVMsgFields* fields);
    // Appends them as text (the bands' control lists empty without `controls`).
    void Write(std::string& out, bool controls = true);

    // On: a new band named with NewName ("GroupHeader1" ...), titled with the field + " 标头".
    // Off: clears the undo history, then frees the band with its controls. No relayout.
    void SetHeaderVisible(bool on);
    void SetFooterVisible(bool on);
    // The header's or footer's band made as a user's action, through the document's account
    // (TQVReport::ChangeAccounted); false when refused, the group as it was.
    bool AddBand(bool header);
    bool HasHeader() const { return FHeader != nullptr; }
    bool HasFooter() const { return FFooter != nullptr; }
    TQVGroupHeader* GetHeader() const { return FHeader; }
    TQVGroupFooter* GetFooter() const { return FFooter; }

    int GetIndex() const;
    // Moves the group in the list (clamped) and files the bands of every group in between again.
    // No relayout.
    void SetIndex(int index);

    TKTGroup* GetModel() const { return FModel.get(); }
    TQVReport* GetReport() const { return FReport; }

private:
    friend class TQVGroupList;
    int FListIndex = -1; // the group's position, kept by the group list it is in
    TQVReport* FReport;
    std::unique_ptr<TKTGroup> FModel;
    TQVGroupHeader* FHeader = nullptr; // owned
    TQVGroupFooter* FFooter = nullptr; // owned
};

// The report's group list. Every change of the list updates the positions its groups keep, so
// a group (and the order key of its bands) knows its index without searching the list.
class TQVGroupList : public TNVList<TQVGroup> {
public:
    int Add(TQVGroup* item) override;
    int Remove(TQVGroup* item) override;
    void Insert(int index, TQVGroup* item) override;
    int IndexOf(TQVGroup* item) const override;
    void Clear() override;

private:
    void Renumber(int from);
    void Place(TQVGroup* group, int index);
};
