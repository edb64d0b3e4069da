// The base of the design tools: every mouse, key and drag event of a band client goes to the
// report's current tool. The base does nothing with them (F4 shows the property window) and
// offers what all tools and commands share: selection, names, the control factory, band growth,
// deletion and the client/page coordinates under horizontal scrolling. The select and
// new-control tools of the design surface derive from it; headless, the report uses the base.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/Typesex.h"
#include "platform/Canvas.h"

class TQVReport;
class TQVBand;
class TQVControl;
class TKTObject;
class TKTReport;

// The names in use in a report, gathered once by the rule of TKTReport::NameExists (the report,
// its bands and its controls, any letter case), so that many objects can be named in a row (a
// paste of thousands of controls) without searching every name for each.
class TQVNames {
public:
    explicit TQVNames(TKTReport* report);
    // Only the names that can take a number from base, for Take(base): with a base of ASCII
    // characters, those that begin with it in any letter case; no other name is folded.
    TQVNames(TKTReport* report, const std::string& base);
    bool Contains(const std::string& name) const;
    void Add(const std::string& name);
    // base + the smallest free number from 1; the name is taken at once.
    std::string Take(const std::string& base);
    // An empty or taken name becomes the class name without its first three letters plus the
    // first free number; the object's final name is taken.
    void Fix(TKTObject* object);

private:
    template <class Keep> void Gather(TKTReport* report, Keep keep);
    std::unordered_set<std::string> FTaken;     // lower case
    std::unordered_map<std::string, int> FNext; // lower-case base: every number below is taken
};
class QMimeData;

// Mouse buttons and the shift state of an event.
enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
enum TShiftStateItem : int { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = int; // a sum of TShiftStateItem

class TQVOp {
public:
    explicit TQVOp(TQVReport* report);
    virtual ~TQVOp() = default;
    TQVOp(const TQVOp&) = delete;
    TQVOp& operator=(const TQVOp&) = delete;

    // Events, in band-client coordinates of the band given.
    virtual void MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) {}
    virtual void MouseMove(TQVBand* band, TShiftState shift, int x, int y) {}
    virtual void MouseUp(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) {}
    virtual void InsertDefault(TQVBand* band) {}
    virtual void KeyDown(TQVBand* band, uint16_t& key, TShiftState shift); // F4: property window
    virtual void KeyUp(TQVBand* band, uint16_t& key, TShiftState shift) {}
    virtual void KeyPress(TQVBand* band, char& key) {}
    // Something dragged over or dropped on a band client (the drag's data).
    virtual void DragDrop(TQVBand* band, const QMimeData* source, int x, int y) {}
    virtual void DragOver(TQVBand* band, const QMimeData* source, int x, int y, bool& accept) {}
    virtual void Activate() {}
    virtual void Finish() {}

    // Empties the selection; with refresh, UpdateView.
    void ClearSelection(bool refresh);
    // Selects every control in z-order; with refresh, UpdateView.
    void SelectAll(bool refresh);
    // True when the selection is empty or all of it lies in the first selected control's band.
    bool SelectionInOneBand();
    // Client pixels to page pixels and back: x shifted by 4 × the horizontal scroll.
    TPoint ClientToPage(int x, int y);
    TRect ClientRectToPage(TRect r);
    TPoint PageToClient(int x, int y);
    TRect PageRectToClient(TRect r);
    // The union of the selected controls' normalised bounds (mm); all zero when none.
    TRect SelectionBounds();

    // Names: the report, a band or a control other than except bears it (any letter case).
    bool NameExists(const std::string& name, TKTObject* except);
    // base + the smallest free number from 1.
    std::string NewName(const std::string& base);
    // base when free, else NewName(base).
    std::string UniqueName(const std::string& base);
    // An empty or taken name becomes the class name without its first three letters plus the
    // first free number ("TKTLabel" gives "Label1"). Always true.
    bool FixName(TKTObject* object);

    // The control factory: a design control of the type code for the band, bounds (mm) set under
    // osCreating, named (FixName), its text applied, appended on top and to the selection.
    // Records nothing. Null and "没有发现匹配的控件类型：" + code for an unknown code.
    TQVControl* CreateControl(TQVBand* band, int typeCode, TRect bounds, const std::string& name,
                              const std::string& text);
    // Grows the band (recorded, modified, relaid out) to hold its controls; never shrinks it.
    bool GrowBand(TQVBand* band);
    // Records the deletion, marks modified, takes the selected controls out of the document
    // (the undo record keeps them) and empties the selection.
    void DeleteSelection();

    TQVReport* GetReport() const { return FReport; }

protected:
    TQVReport* FReport;
    bool FDragging = false;
    TPoint FStart, FCurrent;
    TQVBand* FBand = nullptr;
    TShiftState FShift = 0;
};
