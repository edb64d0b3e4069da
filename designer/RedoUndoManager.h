// Undo and redo of the designer. Each user change is one record, made before the change (added
// controls right after). A record remembers only what its kind touches; apart from adding and
// deleting, undo and redo are one swap: the record puts its stored state back and keeps the
// state it replaced, so it can go back and forth any number of times.
//
// Ownership: a control that has left the document belongs to the one record that can bring it
// back (an add that is undone, a delete that is not) and is freed with that record. Nothing
// else in the history frees a control or a band; the document clears the history before it
// frees bands or controls by itself (load, import, band removal, destruction).
//
// Memory: every record tells what it keeps (Bytes), and the history keeps at most its share of
// the report memory budget (QVLimits::UndoHistoryMemoryPercent of MaxReportMemoryMB): past it,
// the oldest records are dropped, first of the undo list, then the farthest of the redo list.
// The record of the latest action or replay always stays.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/NVList.h"
#include "platform/Canvas.h"
#include "platform/Limits.h"

class TKTObject;
class TQVProperty;
class TQVPropertyList;
class TQVReport;
class TQVControl;
class TQVBand;
class TRedoUndoManager;

class TRedoUndo {
public:
    explicit TRedoUndo(TRedoUndoManager* manager) : FManager(manager) {}
    virtual ~TRedoUndo() = default;
    TRedoUndo(const TRedoUndo&) = delete;
    TRedoUndo& operator=(const TRedoUndo&) = delete;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    // The bytes the record keeps: itself, its lists and texts, pictures, and the controls it
    // owns (TQVReport::ControlBytes each, as a load counts them, and the picture of each image).
    virtual std::int64_t Bytes() const = 0;

protected:
    TQVReport* Report() const;
    TRedoUndoManager* FManager;

private:
    friend class TRedoUndoManager;
    std::int64_t FCounted = 0;             // Bytes() as the manager last counted it
    std::uint64_t FBefore = 0, FAfter = 0; // the document's states it goes between
};

// Controls that were added: undo takes them out (the record then owns them), redo puts them
// back on top as the selection.
class TRedoUndoAdd : public TRedoUndo {
public:
    TRedoUndoAdd(TRedoUndoManager* manager, const TNVList<TQVControl>& controls);
    ~TRedoUndoAdd() override;
    void Redo() override;
    void Undo() override;
    std::int64_t Bytes() const override;

protected:
    void TakeOut();
    void PutBack();
    std::vector<TQVControl*> FControls;
    bool FOwnsControls = false; // the controls are out of the document
};

// Controls that were deleted: the mirror of an add, made before the controls leave. Undo puts
// each control back at the z-order index it had, so the design is exactly as before.
class TRedoUndoDel : public TRedoUndoAdd {
public:
    TRedoUndoDel(TRedoUndoManager* manager, const TNVList<TQVControl>& controls);
    void Redo() override { TakeOut(); }
    void Undo() override;
    std::int64_t Bytes() const override;

private:
    std::vector<int> FIndexes; // each control's index in the all-controls list when deleted
};

class TRedoUndoChangeBandHeight : public TRedoUndo {
public:
    TRedoUndoChangeBandHeight(TRedoUndoManager* manager, TQVBand* band);
    void Redo() override { Swap(); }
    void Undo() override { Swap(); }
    std::int64_t Bytes() const override { return sizeof(*this); }

private:
    void Swap();
    int FHeight;
    TQVBand* FBand;
};

class TRedoUndoZOrderChange : public TRedoUndo {
public:
    TRedoUndoZOrderChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls);
    void Redo() override { Swap(); }
    void Undo() override { Swap(); }
    std::int64_t Bytes() const override;

private:
    void Swap();
    std::vector<TQVControl*> FControls;
    std::vector<int> FIndexes; // each control's index in the all-controls list
};

// The base of the property kinds: one snapshot per control, the text form of a field list
// whose fields are property keys holding the value's text.
class TRedoUndoPropertyChange : public TRedoUndo {
public:
    void Redo() override { Swap(); }
    void Undo() override { Swap(); }
    std::int64_t Bytes() const override;

protected:
    TRedoUndoPropertyChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls,
                            const std::vector<std::string>& keys);
    virtual void Swap();
    std::vector<TQVControl*> FControls;
    // The recorded keys, and for each control the texts of those it had: (index into FKeys,
    // text) in key order. Kept as they are, so a swap gives back each text exactly.
    std::vector<std::string> FKeys;
    std::vector<std::vector<std::pair<size_t, std::string>>> FSnapshots;
};

// "Left", "Top", "Width", "Height": kept as the numbers their properties show, read and set
// through the same getters and setters, so that a record of many controls neither keeps a text
// for each nor makes every control keep its property list.
class TRedoUndoPosPropertyChange : public TRedoUndoPropertyChange {
public:
    TRedoUndoPosPropertyChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls);
    std::int64_t Bytes() const override;

protected:
    void Swap() override;

private:
    std::vector<std::array<int, 4>> FBounds; // for each control
};

// Position plus the band: the band of the first control at recording time.
class TRedoUndoPosAndBandChange : public TRedoUndoPosPropertyChange {
public:
    TRedoUndoPosAndBandChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls);

protected:
    void Swap() override;
    TQVBand* FBand = nullptr;
};

class TRedoUndoOnePropertyChange : public TRedoUndoPropertyChange {
public:
    TRedoUndoOnePropertyChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls,
                               const std::string& key);
};

// An edit of one property of some objects (controls, a band or the report), made through the
// property window's chain. The first object's own property heads the chain, since the editor
// acts through its attribute: that object is taken whole before the edit and cut down by Settle.
// Every further object joins through a stand-in that, when the edit sets it, sets the object's
// property through the object's kept list or one made for the call, and keeps only what that
// changed (property texts and, for pictures, the picture itself, shared rather than copied), one
// object at a time: no object is made to keep its property list and no text the edit left alone
// is kept. The swap stores the values back raw, as loading does, so no handler runs again: every
// object ends exactly as it was, whatever the edited property's handlers changed beside it.
class TRedoUndoObjectChange : public TRedoUndo {
public:
    // What a stand-in costs while the edit runs, counted in the report memory budget beside the
    // document's controls.
    static constexpr std::int64_t StandInBytes = QVLimits::UndoStandInBytes;

    explicit TRedoUndoObjectChange(TRedoUndoManager* manager);
    ~TRedoUndoObjectChange() override;
    // Runs edit on the first of the objects' properties of the key, linked to the others, and
    // records what it changes. controls: the objects' controls, in the same order (none for a
    // band or the report); those of the objects with the key become the selection a swap makes,
    // and each without it records "无效属性". False, with nothing changed, when no object has
    // the key, or (the budget's message recorded) when the document (TQVReport::DocumentBytes),
    // the stand-ins and `addedEach` bytes for each object with the key would pass the report
    // memory budget. A picture file the edit reads is read once for all the objects, charged
    // to the same budget, and shared.
    bool Record(const std::vector<TKTObject*>& objects, const std::vector<TQVControl*>& controls,
                const std::string& key, const std::function<void(TQVProperty*)>& edit,
                std::int64_t addedEach = 0);
    // Keeps only what changed since recording; false when nothing did.
    bool Settle();
    void Redo() override { Swap(); }
    void Undo() override { Swap(); }
    // A picture the kept ones share is counted once (its bytes may be shared with the
    // document's too).
    std::int64_t Bytes() const override;

private:
    class StandIn;
    // What one object had of what the edit changed: (index in the object's property list, text).
    struct Kept {
        TKTObject* Object = nullptr;
        std::vector<std::pair<std::uint32_t, std::string>> Texts;
        std::unique_ptr<Bitmap> Picture; // the picture it had, when the edit changed it
    };
    // Everything of one object, taken before a change.
    struct Whole {
        TKTObject* Object = nullptr;
        std::vector<std::string> Texts;
        bool HasPicture = false;
        Bitmap Picture;
    };
    static Whole Take(TKTObject* object, TQVPropertyList* list);
    // Adds to the record what changed of the object since it was taken.
    void Keep(Whole& whole, TQVPropertyList* list);
    // Sets the object's property of the key through fn, keeping what that changed.
    template <class R, class Fn> R SetThrough(TKTObject* object, const std::string& key, Fn&& fn);
    void Swap();
    std::vector<TQVControl*> FControls;
    std::vector<Kept> FKept;
    std::unique_ptr<Whole> FHead; // the first object, taken whole until Settle
};

class TRedoUndoManager {
public:
    explicit TRedoUndoManager(TQVReport* report);
    ~TRedoUndoManager(); // Clear
    TRedoUndoManager(const TRedoUndoManager&) = delete;
    TRedoUndoManager& operator=(const TRedoUndoManager&) = delete;

    // Replay the newest record and move it to the other list, then UpdateView. Nothing (and no
    // refresh) when the list is empty. Given `keep`, asked once the record has replayed: false
    // replays it back, leaves both lists as they were, and the result is false.
    bool Undo(const std::function<bool()>& keep = {});
    bool Redo(const std::function<bool()>& keep = {});
    // Records of one action wait aside from Hold until Release: kept, they join the history as
    // each would have (the redo list goes, the history's share is counted); not kept, each is
    // undone, newest first, and freed, and the history is as it was before the action. True when
    // the action held any record. An action held inside another is kept by the outer one's
    // Release.
    void Hold();
    bool Release(bool keep);
    // Frees every record of both lists, newest last.
    void Clear();
    void ClearRedo();
    bool CanUndo() const { return FUndoList.Count() > 0; }
    bool CanRedo() const { return FRedoList.Count() > 0; }
    int UndoCount() const { return FUndoList.Count(); }
    // The document's state as far as the history knows it: a new value for each record pushed
    // and after each Clear, the value it had before a record (undo) or after it (redo) when the
    // record is replayed. Equal values are the same design, as long as every change of the
    // design is recorded or clears the history.
    std::uint64_t State() const { return FState; }
    // Whether an action's records are held aside (Hold), not yet in the history.
    bool Holding() const { return !FHolds.empty(); }
    int RedoCount() const { return FRedoList.Count(); }
    // The bytes the records of both lists keep, as last counted, and the most they may keep
    // (read from Option.ini as each record is counted).
    std::int64_t KeptBytes() const { return FBytes; }
    static std::int64_t MaxBytes();
    static std::string MoreThanHistoryMessage();

    // Each records one change and empties the redo list; an empty list (a null band) records
    // nothing and keeps the redo list.
    void AddAdd(const TNVList<TQVControl>& controls);
    // Records the controls where they are, then runs takeOut (which takes them out of the
    // document) before the record is kept: a record too large to keep frees them only once
    // they are out.
    void AddDel(const TNVList<TQVControl>& controls, const std::function<void()>& takeOut);
    void AddPosChange(const TNVList<TQVControl>& controls);
    void AddPosAndBandChange(const TNVList<TQVControl>& controls);
    void AddOnePropertyChange(const TNVList<TQVControl>& controls, const std::string& key);
    void AddZOrderChange(const TNVList<TQVControl>& controls);
    void AddBandHeight(TQVBand* band);
    // Pushes a settled object change when it changed anything (then true), else frees it; the
    // redo list goes only with a push.
    bool AddObjectChange(std::unique_ptr<TRedoUndoObjectChange> record);

    TQVReport* GetReport() const { return FReport; }

private:
    void Push(TRedoUndo* record);
    // Counts the record again, then drops the oldest records other than it while the history
    // keeps more than MaxBytes. A record larger than MaxBytes alone is not kept: the action it
    // records stays done, the whole history goes with it (older records may name what it
    // changed) and MoreThanHistoryMessage says so.
    void Recount(TRedoUndo* record);
    void Trim(TRedoUndo* keep);
    TQVReport* FReport;
    std::int64_t FBytes = 0;
    std::uint64_t FState = 0;
    std::uint64_t FLastState = 0;
    std::vector<size_t> FHolds;                    // for each action held, the records held before it
    std::vector<std::unique_ptr<TRedoUndo>> FHeld; // oldest first
    TNVList<TRedoUndo> FRedoList;                  // newest at index 0; owns its records
    TNVList<TRedoUndo> FUndoList;                  // newest at index 0; owns its records
};
