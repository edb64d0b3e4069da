// The designer's document for one report: the report model, the bands and groups with their
// controls, the z-ordered list of all controls and the selection, the tools, the undo history,
// the grid, the report text writer and reader, exchange files, page setup and the host commands.
//
// Headless by design: the windows that show a document (design surface, tool windows, page setup
// dialog, design frame) attach through the seams of QVReportView.h. Every change a user makes
// goes through the edit API below, which records the change for undo, marks the document
// modified and then makes it; the tools, the context menu and the property window call only it.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "designer/QVAlign.h"
#include "designer/QVBand.h"
#include "designer/QVControl.h"
#include "designer/QVGrid.h"
#include "designer/QVGroup.h"
#include "designer/QVReportView.h"
#include "model/KTReport.h"
#include "model/NVList.h"
#include "model/QVObject.h"
#include "model/QVReportText.h"
#include "model/Typesex.h"
#include "platform/Limits.h"
#include "utility/NVMsgFields.h"

class TFramDesign;
class TQVOp;
class TRedoUndoManager;

class TQVReport : public TQVObject {
public:
    // What the document keeps for each control it loads (the design control, its model and
    // property list, its place in the lists), counted in the report memory budget of Option.ini
    // before a text is loaded: one that would pass it is refused with the budget's message.
    static constexpr int64_t ControlBytes = QVLimits::DesignControlBytes;
    // The report memory budget of Option.ini (MaxReportMemoryMB), in MB.
    static int64_t MemoryBudgetMB();
    // The limits a load of report text into the document, and an edit of it, are counted in.
    static void BudgetSettings(RunBudget& settings);
    // What the document holds, counted as the designer's load of its saved text counts it (Bytes):
    // the text's fields by the parser's rule (the report's settings and bands, each control's
    // element as QVControlFieldsBytes counts it, without the text being written), ControlBytes for
    // each control, each linked picture file once however many controls show it, and an embedded
    // picture for each control that keeps it (its hex text and its bytes); and the length of its
    // saved text (TextBytes, what GetReportStruct would return, counted by the same walk). An edit
    // that makes or grows controls is refused where the text it leaves would not load (past the
    // report memory budget or the report size limit), so that what the designer holds it can
    // save, and the designer and the print engine load again.
    struct TDocumentSize {
        int64_t Bytes = 0;
        int64_t TextBytes = 0;
    };
    TDocumentSize DocumentSize();
    int64_t DocumentBytes() { return DocumentSize().Bytes; }
    // Whether a document of that many bytes is within the report memory budget; records the
    // budget's message (with the source and line given) when not.
    static bool WithinBudget(int64_t bytes, const char* source, int line);

    // One user action that makes or grows controls, checked against the document's account when
    // it is over: its undo records wait aside (TRedoUndoManager::Hold) until Commit, which keeps
    // the action when the document is within the budget, or no larger than it was; otherwise the
    // records are undone, the changed mark and the selection are given back and the budget's
    // message is recorded: the document is as it was. Not committed, the action is kept.
    class TAccountedEdit {
    public:
        explicit TAccountedEdit(TQVReport& report);
        ~TAccountedEdit();
        TAccountedEdit(const TAccountedEdit&) = delete;
        TAccountedEdit& operator=(const TAccountedEdit&) = delete;
        bool Commit(const char* source, int line);

    private:
        TQVReport& FReport;
        TDocumentSize FBefore; // when the action started
        bool FModified;
        std::vector<TQVControl*> FSelection;
        bool FDone = false;
    };

    using TReportEvent = std::function<void(TQVReport*)>;
    using TFrameEvent = std::function<void(TQVReport*, TFramDesign*)>;

    // A new document: a model, no band (the frame adds the detail band), the select tool
    // current, ModifyFlag true, PromptSave false.
    TQVReport();
    // Clears the undo history first (its records may own controls), tells the tool windows, then
    // frees groups, bands, controls, the model and the rest.
    ~TQVReport() override;

    std::string ClassName() const override { return "TQVReport"; }
    bool IsClass(const std::string& name) const override {
        return name == "TQVReport" || TQVObject::IsClass(name);
    }

    // ---- closures -------------------------------------------------------------------------
    TReportEvent OnChange; // ModifyFlag set, or the tool changed
    TFrameEvent OnNewReport, OnOpenReport;
    TReportEvent OnSaveReport, OnSaveAsReport, OnDelReport, OnPreview, OnPrint;

    bool ModifyFlag = true;
    bool PromptSave = false;

    // ---- seams ----------------------------------------------------------------------------
    // The design surface (not owned; null headless). Bands already present are announced.
    void SetView(TQVReportView* view);
    TQVReportView* GetView() const { return FView; }

    // ---- document state -------------------------------------------------------------------
    // Stores the flag, then fires OnChange. Clear: the design is as stored, and becomes so again
    // when the history is replayed back to this state; set by a change the history does not
    // hold, that state is given up.
    void SetModified(bool value);
    // The host's answer while it handles a save: true, it stored nothing (no name given, a clash
    // cancelled), so the design stays modified after the save event; false, it is as stored.
    void SetModifiedByHost(bool value);
    // Makes the tool current, activates it, fires OnChange.
    void SetOp(TQVOp* op);
    TQVOp* GetOp() const { return FOp; }
    TQVOp* GetSelectOp() const { return FOpSelect.get(); }
    TQVOp* GetNewControlOp() const { return FOpNewControl.get(); }
    // The surface installs its own select and new-control tools (derived from TQVOp); the
    // select tool becomes current. Null keeps the tool there is.
    void SetTools(std::unique_ptr<TQVOp> select, std::unique_ptr<TQVOp> newControl);

    // Stacks the bands (title strip, then client, in band order) and grows the report client;
    // nothing ever gets smaller. Stores the layout, hands it to the view and returns it.
    const TQVLayout& Relayout();
    const TQVLayout& GetLayout() const { return FLayout; }
    // Refreshes every band's look and the property window; nothing while the model is dying.
    void UpdateView();
    void SetCurrentBand(TQVBand* band);
    void ClearCurrentBand();
    bool IsReportCurrent() const { return FCurrentBand == nullptr; }
    TQVBand* GetCurrentBand() const { return FCurrentBand; }

    // The seven band slots: true creates the band when the slot is empty (named with UniqueName
    // on the base name, e.g. "Detail1"); false frees it with its controls, clearing the undo
    // history first. Neither relayouts.
    void SetReportHeader(bool on);
    void SetReportFooter(bool on);
    void SetPageHeader(bool on);
    void SetPageFooter(bool on);
    void SetDetailHeader(bool on);
    void SetDetailFooter(bool on);
    void SetDetail(bool on);
    bool HasReportHeader() const { return FReportHeader; }
    bool HasReportFooter() const { return FReportFooter; }
    bool HasPageHeader() const { return FPageHeader; }
    bool HasPageFooter() const { return FPageFooter; }
    bool HasDetailHeader() const { return FDetailHeader; }
    bool HasDetailFooter() const { return FDetailFooter; }
    bool HasDetail() const { return FDetail; }
    TQVReportHeader* GetReportHeader() const { return FReportHeader; }
    TQVReportFooter* GetReportFooter() const { return FReportFooter; }
    TQVPageHeader* GetPageHeader() const { return FPageHeader; }
    TQVPageFooter* GetPageFooter() const { return FPageFooter; }
    TQVDetailHeader* GetDetailHeader() const { return FDetailHeader; }
    TQVDetailFooter* GetDetailFooter() const { return FDetailFooter; }
    TQVDetail* GetDetail() const { return FDetail; }

    // Groups, for the sorting and grouping editor: a new innermost group, and removal of a group
    // with its bands (clearing the undo history first).
    TQVGroup* AddGroup();
    void RemoveGroup(TQVGroup* group);
    // The user's actions that make bands and groups, each through the document's account
    // (ChangeAccounted): the single bands of those kinds that are missing (a pair from the context
    // menu), and a new innermost group (null when refused). Neither relayouts.
    bool AddBands(std::initializer_list<TKTBandKind> kinds);
    TQVGroup* AddGroupAccounted();

    // Moves the control to the top (end) or bottom (index 0) of the z-order; false when absent.
    bool BringToFront(TQVControl* control);
    bool SendToBack(TQVControl* control);

    // ---- report text ----------------------------------------------------------------------
    TNVMsgFields SaveStruct();
    // Replaces the design by the tree's content (see the report text reader). Clears the undo
    // history first. Refused (false, nothing changes) while another load runs.
    bool LoadStruct(TNVMsgFields fields);
    // The children of "ReportControl".
    void LoadBands(TNVMsgFields* fields);
    void ClearBands();
    // Frees every control in one sweep (the selection and the model's list are emptied first).
    void FreeAllControls();
    // Frees every group with its bands; the caller follows with ClearBands.
    void ClearGroups();
    // The text form of SaveStruct, and LoadStruct from a text: the control's ReportStruct. A
    // stored report (ReportID 0 or more) loaded whole is as stored: ModifyFlag clear; one never
    // stored, or one whose text could not all be read, is marked modified.
    std::string GetReportStruct();
    bool SetReportStruct(const std::string& text);
    // The report text, the bands' control lists written empty without `controls`.
    std::string WriteText(bool controls);
    bool IsLoading() const { return FLoading > 0; }
    // A band made while a report text loads, which the text gives no name: it takes base and
    // the first free number when the load ends, from the names gathered once then (gathering
    // them for each band made a load of many groups quadratic).
    void NameWhenLoaded(TQVBand* band, const char* base);
    // Whether the band list is known to be in ascending key order. A group that moves marks it
    // unknown (its bands' keys changed); filing a band checks it again while it is unknown.
    bool BandsInKeyOrder() const { return FBandsInKeyOrder; }
    void BandKeysChanged() { FBandsInKeyOrder = false; }
    void CheckBandOrder();

    // ---- exchange files -------------------------------------------------------------------
    // Writes the comment header and "Name", "Caption", "Description", "ReportStruct"; false when
    // the file cannot be written or a load runs.
    bool ExportToFile(const std::string& fileName);
    // Reads them back; false and nothing changed when the file cannot be read or parsed, holds
    // no field, or a load runs. Sets ModifyFlag.
    bool ImportFromFile(const std::string& fileName);
    // The report's name, caption and description (the model's), travelling beside the text.
    std::string GetReportName();
    void SetReportName(const std::string& name);

    // ---- page setup and host commands -----------------------------------------------------
    // Asks the installed provider; on OK takes the settings through the document's account
    // (ChangeAccounted) and relayouts. False only when the settings were refused.
    bool PageSetup();
    // Each fires its closure and succeeds unless the error count grew during the call. A save
    // that succeeds with a handler clears ModifyFlag; a save as leaves it, since only the host
    // knows whether it stored anything (the Parts' host stores nothing). Refused (false, no
    // event) while a load runs.
    bool FireNewReport(TFramDesign* frame);
    bool FireOpenReport(TFramDesign* frame);
    bool FireSaveReport();
    bool FireSaveAsReport();
    bool FireDelReport();
    bool FirePreview();
    bool FirePrint();

    // ---- tool windows ---------------------------------------------------------------------
    void ShowPropertyWindow();
    void ShowFieldList();
    void ShowGroupEditor();
    void RefreshPropertyWindow();
    void FieldListChanged();
    void RefreshGroupEditor();

    // ---- scrolling and page -----------------------------------------------------------------
    void SetHorzScroll(int mm);
    int GetHorzScroll() const { return FHorzScroll; }
    void SetVertScroll(int mm);
    int GetVertScroll() const { return FVertScroll; }
    // The paper width in whole millimetres.
    int GetPageWidth();

    // ---- lists ------------------------------------------------------------------------------
    TNVList<TQVControl>& Controls() { return FControls; }   // z-order, index 0 at the bottom
    TNVList<TQVControl>& Selection() { return FSelection; } // in the order of selecting
    TNVList<TQVBand>& Bands() { return FBands; }            // ascending order key
    // A band's controls in z-order and its selected ones in the order of selecting, each from an
    // index of the whole list (TQVBandIndex); valid until the lists or a control's band change.
    const std::vector<TQVControl*>& ControlsOf(const TQVBand* band) {
        return FControlsByBand.Of(FControls, band);
    }
    const std::vector<TQVControl*>& SelectedOf(const TQVBand* band) {
        return FSelectedByBand.Of(FSelection, band);
    }
    TQVGroupList& Groups() { return FGroups; } // index = nesting level, 0 outermost
    TKTReport* GetModel() const { return FModel.get(); }
    TQVGrid* GetGrid() const { return FGrid.get(); }
    TRedoUndoManager* GetRedoUndo() const { return FRedoUndo.get(); }

    // ---- edit API -------------------------------------------------------------------------
    // Each call is one user action: it records what undo needs, marks the document modified
    // and makes the change. While a load runs every call is refused and returns false/null.

    // Selection (not recorded).
    void SelectControl(TQVControl* control, bool addToSelection = false);
    void ClearSelection();
    void SelectAll();
    bool SelectionInOneBand();

    // The control factory (type code 1, 3, 4, 17, 18, 20, 21) into a band, bounds in mm; an
    // empty rectangle keeps the kind's default size. The new control is the selection; the band
    // grows to hold it. Null for an unknown code ("没有发现匹配的控件类型：" + code).
    TQVControl* AddControl(TQVBand* band, int typeCode, TRect bounds, const std::string& name = "",
                           const std::string& text = "");
    // Whether the document can take more controls within the control limit; records the
    // limit's message (at the given line) when not.
    bool RoomForControls(int64_t more, int line);
    // The selected controls leave the document; the undo record keeps (and owns) them.
    bool DeleteSelection();
    // Moves the selection by delta (mm); with a target band (selection in one band only) the
    // controls move into that band, their bounds then relative to it. Grows the bands.
    bool MoveSelection(TPoint delta, TQVBand* target = nullptr);
    // The same with the new bounds (mm, selection order) of each selected control.
    bool MoveSelectionTo(const std::vector<TRect>& bounds, TQVBand* target = nullptr);
    // The selection was just made by a tool (copied by dragging, dropped from the field list):
    // one undo step that takes it out again; marks the document modified. The tool makes the
    // controls within a TAccountedEdit, after checking AddedAtLeast of what it copies.
    void SelectionAdded();
    // What copies of the controls add to the document at least (their fixed size, an embedded
    // picture each): past the budget with it, the copies are not made.
    static int64_t AddedAtLeast(const TNVList<TQVControl>& sources);
    // A change the history cannot undo (page setup, a pair of bands, the format copy, the
    // sorting and grouping window): clears the history and marks the document modified; made
    // before the change.
    void ChangeWithoutUndo();
    // Such a change through the document's account: `change` makes it; where the document would
    // then not load again (Fits) `putBack` undoes it without touching the history, the view is
    // brought up to date and the limit's message recorded: the document, its history and changed
    // mark are as they were (false). Kept, the history is cleared and the document marked
    // modified. Refused while a load runs.
    bool ChangeAccounted(const std::function<void()>& change, const std::function<void()>& putBack, int line);
    // Sets the bounds (mm) of each selected control, in selection order; grows the bands.
    bool SetSelectionBounds(const std::vector<TRect>& bounds);
    // Resizes every selected control by a grip (TGripCode) by delta (mm).
    bool ResizeSelection(TGripCode grip, TPoint delta);
    // The band's height in mm (not below what its controls need when floored is true).
    bool SetBandHeight(TQVBand* band, int mm, bool floored = true);
    bool BringSelectionToFront();
    bool SendSelectionToBack();
    // What the property window shows and edits: the report when no band is current, else the
    // selected controls, else the current band.
    std::vector<TKTObject*> PropertyObjects();
    // Edits one property of those objects: edit gets the first of their properties of the key,
    // linked to the others, and sets them. An edit of controls, or one of a band's or the
    // report's name, is one undo step; other band and report edits are not undone. False, with
    // nothing recorded and the document not marked modified, when no object has the property or
    // the edit changed nothing (a refused or invalid value), or when it would take the document
    // past the report memory budget (`addedEach`: the bytes it may add to each object).
    bool EditProperty(const std::string& key, const std::function<void(TQVProperty*)>& edit,
                      int64_t addedEach = 0);
    // Through the property's editor attribute (invalid texts are dropped as in the property
    // window); without one the text is set on each.
    // A band's name may not be empty and its height not past the page limit (refused with the
    // reason recorded, before anything changes).
    bool SetProperty(const std::string& key, const std::string& text);
    // The attribute's "..." dialog (picture file, expression, text).
    bool EditPropertyByDialog(const std::string& key);
    // Replays the history; both mark the document modified unless it comes back to the state
    // last stored.
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;

    // ---- alignment, sizing and the clipboard (QVAlign.cpp, QVClipboard.cpp) ------------------
    // The commands of the set in ascending order, then UpdateView. Each command takes the first
    // selected control as reference; fewer than two selected only beep; a refusal or a cancelled
    // prompt records nothing. True when any command changed the design.
    bool Align(TQVAlignCommands commands);
    bool AlignLeft();
    bool AlignRight();
    bool AlignTop();    // the selection in one band only
    bool AlignBottom(); // the selection in one band only
    bool AlignCenterH();
    bool AlignCenterV(); // the selection in one band only
    bool SameWidth();
    bool SameHeight();
    bool SameSize();
    bool SameGrapH();    // asks for the spacing
    bool SameGrapV();    // asks for the spacing; the selection in one band only
    bool SameProperty(); // copies the format; clears the undo history
    // The clipboard text of the selection (field "TOLAMCONTROLSTREAM1.1" holding one element
    // per control in selection order); a beep and "" when nothing is selected, "" and the
    // budget's message when the text and the document would pass the report memory budget.
    std::string CopyText();
    // Whether a text is a control stream, judged from its start alone: nothing is parsed and
    // nothing recorded, whatever the text.
    static bool IsPasteText(const std::string& text);
    // Pastes the text's controls into the current band with free names, 2 mm right of and below
    // where they were, as the selection (one undo step); next receives the text to put on the
    // clipboard instead. False and a beep when there is no current band or no control stream.
    bool PasteText(const std::string& text, std::string& next);

    // ---- used by bands, groups, tools and undo records --------------------------------------
    // Takes the controls out of the all-controls list, the selection and the model's control
    // list in one pass each (the controls are not freed).
    void DetachControls(const std::vector<TQVControl*>& controls);
    // Puts them back on top of both control lists, in order.
    void AttachControls(const std::vector<TQVControl*>& controls);
    // Frees controls that DetachControls took out (an undo record's), last first.
    void FreeDetachedControls(const std::vector<TQVControl*>& controls);
    // Tells the view about a new band.
    void BandCreated(TQVBand* band);
    // Takes the band out of the band list, tells the view and frees the band with its controls.
    void DeleteBand(TQVBand* band);
    // LoadStruct, the fields built from `source` when given.
    bool Load(TNVMsgFields& fields, const std::string* source);
    // Refused edits while loading record this error and return true.
    bool RefuseWhileLoading(int line);
    // Whether an edit of the current band (no controls selected) keeps its name and height
    // valid; records why not.
    bool BandEditAllowed(const std::string& key, const std::string& text);
    static std::string BandHeightLimitMessage();
    // Whether the document may stand as it is after an action: within the report memory budget,
    // or holding no more than `before`, and its saved text within the report size limit, or no
    // longer than `before`'s; records the message of the limit it passes when not.
    bool Fits(const TDocumentSize& before, const char* source, int line);

    // Painting the design pays as a run pays: the canvas charges the fonts it makes, the pictures
    // it decodes (each once an account, kept by the process's cache for the size shown) and the
    // text it shapes, at a run's rates, to the paint's account, whose allowance is a run's fixed
    // one (the budgets of Option.ini). One account serves each paint of the window, whatever bands
    // it draws: the surface opens it when its first band paints and closes it once the paint is
    // over; a band painted outside one has an account of its own. Past the allowance the paint
    // draws no further controls, and the budget's message is recorded once for the report text.
    RunBudget& PaintBudget() { return FPaintBudget; }
    void OpenPaint();
    void ClosePaint();
    bool PaintOpen() const { return FPaintOpen; }
    // Records why a paint stopped, the first time since the report text loaded.
    void PaintStopped(const std::string& message);

private:
    template <class Band> void SetSlot(Band*& slot, bool on, const char* baseName);
    // The band of a single kind in its slot, or null; SwitchOnBand creates it when missing.
    TQVBand* SingleBand(TKTBandKind kind) const;
    TQVBand* SwitchOnBand(TKTBandKind kind);
    // Empties the slot of that kind; the band is not freed.
    void ForgetSlot(TKTBandKind kind);
    // Grows each band of the selection to hold its controls (TQVOp::GrowBand).
    void GrowSelectionBands();
    bool FireHost(const TReportEvent& event, int line);
    // The model carries osDestroying (destruction, or the clearing step of a load).
    bool Dying() const { return FModel->TKTObject::State.Contains(osDestroying); }
    void ShowToolWindow(int kind);
    void RefreshToolWindow(int kind);

    TQVReportView* FView = nullptr;
    TQVControlList FControls;
    TQVControlList FSelection;
    TQVBandIndex FControlsByBand;
    TQVBandIndex FSelectedByBand;
    TNVList<TQVBand> FBands;
    TQVGroupList FGroups;
    TQVOp* FOp = nullptr;
    std::unique_ptr<TQVOp> FOpSelect;
    std::unique_ptr<TQVOp> FOpNewControl;
    std::unique_ptr<TRedoUndoManager> FRedoUndo;
    std::unique_ptr<TKTReport> FModel;
    TQVReportHeader* FReportHeader = nullptr;
    TQVReportFooter* FReportFooter = nullptr;
    TQVPageHeader* FPageHeader = nullptr;
    TQVPageFooter* FPageFooter = nullptr;
    TQVDetailHeader* FDetailHeader = nullptr;
    TQVDetailFooter* FDetailFooter = nullptr;
    TQVDetail* FDetail = nullptr;
    TQVBand* FCurrentBand = nullptr;
    std::unique_ptr<TQVGrid> FGrid;
    TQVLayout FLayout;
    int FHorzScroll = 0;
    int FVertScroll = 0;
    int FLoading = 0;
    std::optional<std::uint64_t> FStoredState; // the history's state when last as stored
    bool FSaveDeclined = false;                // the host stored nothing in the save event running
    bool FBandsInKeyOrder = true;
    RunBudget FPaintBudget;
    bool FPaintOpen = false;
    bool FPaintStopNoted = false;
    std::vector<std::pair<TQVBand*, const char*>> FUnnamed; // bands to name when the load ends
    void NameLoadedBands();

    // What a load replaces: the bands, groups and controls with every list that holds them, and
    // the report's settings. A load builds the new design while the one before waits here, and
    // frees the one that does not stay.
    struct TContent {
        TQVControlList Controls, Selection;
        TNVList<TQVBand> Bands;
        TQVGroupList Groups;
        std::unique_ptr<TNVList<TKTControl>> ModelControls = std::make_unique<TNVList<TKTControl>>();
        std::unique_ptr<TNVList<TKTBand>> ModelBands = std::make_unique<TNVList<TKTBand>>();
        std::array<TQVBand*, 7> Slots{};
        TQVBand* CurrentBand = nullptr;
        bool BandsInKeyOrder = true;
    };
    // Exchanges the document's content with `content`, making and freeing nothing.
    void SwapContent(TContent& content) noexcept;
    // Frees the bands, groups and controls of the document (a load's clearing step); what it
    // cannot free for want of memory is dropped from the document unfreed.
    void DropContent() noexcept;
    // The same, one at a time, needing no memory: after a sweep that failed at any point.
    void FreeOneByOne();
    // The band slots and the current band point at no band.
    void ForgetBands() noexcept;
    bool LoadAside(TNVMsgFields& fields, const std::string* source);
    static std::string OutOfMemoryMessage();
};
