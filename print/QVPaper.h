// One generated page: its positioned print controls and, while it is being filled, the
// placement cursor of the formatting run. All geometry is in whole millimetres, page coordinates
// from the paper's top-left corner; painting works in quarter millimetres.
#pragma once

#include <vector>

#include "model/KTPaperGeometry.h"
#include "platform/Canvas.h"
#include "print/PrintRefList.h"

class Canvas;
class TKTPrintControl;
class TKTReport;
class TQVReport;

// The print controls of a page in paint order, indexed by position so that painting a part of a
// page finds what lies there without walking the whole page (one page may hold millions). The
// index is built when first asked and again after any change of the list; the bounds of a control
// do not change once it is on a page (a band's controls are grown and moved before they are
// placed). The list keeps an entry in four bytes: a page holds a print control for every field
// of every row on it.
class TQVPageControls {
public:
    TQVPageControls() = default;
    TQVPageControls(const TQVPageControls&) = delete;
    TQVPageControls& operator=(const TQVPageControls&) = delete;

    int Count() const { return FList.Count(); }
    TKTPrintControl* operator[](int index) const { return FList[index]; }
    TKTPrintControl* Get(int index) const { return FList[index]; }
    int Add(TKTPrintControl* item);
    // Takes item out; its index, or -1 when it is not on the page.
    int Remove(TKTPrintControl* item);
    // Inserts before the index; the count itself appends.
    void Insert(int index, TKTPrintControl* item);
    void Clear();
    // Deletes the controls, from the last to the first, and empties the list.
    void FreeAll();
    void Compact() { FList.Compact(); }
    void Reserve(int count) { FList.Reserve(count); }

    // The controls whose painting can reach into area (quarter millimetres, page coordinates,
    // edges included), in paint order.
    void FindInArea(const TRect& area, std::vector<TKTPrintControl*>& out);

private:
    // A control's reach: its bounds widened by what its painting can show outside them.
    struct TEntry {
        int Top;
        int Bottom;
        int Margin;
        int Index; // in the list
    };
    // Controls of one range of heights (between a power of two and the next), sorted by top:
    // those reaching into an area start at most MaxHeight above it.
    struct TBucket {
        int MaxHeight = 0;
        std::vector<TEntry> Entries;
    };
    void BuildIndex();

    TQVPrintRefList FList;
    std::vector<TBucket> FBuckets;
    bool FIndexed = false;
};

// Flags of the cursor: the current column or row holds nothing yet.
enum TQVPaperFlag : int { pfColumnEmpty = 1, pfRowEmpty = 2 };

class TQVPaper {
public:
    explicit TQVPaper(TQVReport* report);
    ~TQVPaper(); // deletes its print controls

    TQVPaper(const TQVPaper&) = delete;
    TQVPaper& operator=(const TQVPaper&) = delete;

    struct TCursor {
        int Left = 0;
        int Top = 0;
        int Column = 0;
        int LineHeight = 0;
    };

    // Whether a band of size.Y fits below the cursor (strictly: an exact fit does not).
    bool Fits(TPoint size) const;
    bool LastColumn() const;
    void NextColumn();
    void NextColumnTop();
    // To the last column, keeping the cursor's top and the band offset.
    void SkipToLastColumn();
    void NextLine();
    void NextRow();
    // After the last part of a band instance, height tall.
    void Advance(int height);
    // Moves pc by the cursor and the origin and takes it over.
    bool Place(TKTPrintControl* pc);
    bool InsertAt(int index, TKTPrintControl* pc);
    // Takes pc over where it stands (page header and footer).
    void AddInMargin(TKTPrintControl* pc);
    // Page-full mark: the next band instance starts a new page.
    void MarkFull() { Cur.Top = Printable.Bottom + 1; }
    bool IsFull() const { return Cur.Top == Printable.Bottom + 1; }
    // Nothing but page header, page footer and repeated sections is on the page yet.
    bool Fresh() const { return !FFlowPlaced; }
    bool HasFlag(int flag) const { return (Flags & flag) != 0; }
    void SetFlags(int flags) { Flags |= flags; }

    TPoint GetPixelSize() const;
    void PaintBackground(Canvas* canvas);
    // Paints the page after computing its deferred values. With area, paints only the controls
    // whose painting can reach into that part of the page (quarter millimetres, page coordinates)
    // and computes nothing: the preview computes the values of the pages it shows when its view
    // changes, so that no host event runs inside a paint.
    void Paint(Canvas* canvas, const TRect* area = nullptr);
    // Computes every deferred value of the page, as painting does before it draws.
    void ResolveDeferred();

    TQVReport* Report;
    TQVPageControls PrintControls; // owned, in paint order
    TCursor Cur;
    TPoint Origin;
    TRect Printable;
    int Flags = pfColumnEmpty | pfRowEmpty;
    int Index = 0; // 0-based position in the report's page list
    // The page settings in whole millimetres; Printable starts as its printable area and only
    // its top moves (columns that start below the report header).
    TKTPaperGeometry Geometry;
    int WidthMM = 0, HeightMM = 0;

private:
    // Counts pc against the run's object limit; a refused pc is freed and the limit raised.
    void Admit(TKTPrintControl* pc);
    // Moves pc by the cursor and the origin.
    void MoveToCursor(TKTPrintControl* pc) const;
    bool FFlowPlaced = false;
};

// Points the record set at pc's band instance: the window of its group run and its row.
bool SetPrintControlRowContext(TKTReport* model, TKTPrintControl* pc);
// Computes a deferred value again in its own row and group; the record set's cursor and window
// are put back afterwards. True when the value is now known.
bool ReEvaluatePrintControl(TKTReport* model, TKTPrintControl* pc);
