// The widget side of the designer's floating tool windows (property window, field list, sorting
// and grouping). On its first show in the process a window is placed on the screen with room
// for the window manager's frame, clear of the host's menu and tool bars, of every design
// window's title bar and tool bar, and of the design's palette and first band: beside the design, or left of
// the program's window, where the screen has room, else stacked at the screen's right edge over the design's
// surface. After that it keeps the place and size the user left it with, whenever it is hidden and shown
// again, also after the last designer closed and a new one made the window anew. While a modal dialog of the
// program is open (font, expression builder, page setup, a message), the tool windows are not kept on top, so
// the dialog comes above them; they are again after.
#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>
#include <vector>

#include "designer/QVReportView.h"
#include "editors/ToolWindowFrame.h"

// What a design frame shows that a tool window's first place leaves in sight besides the bars
// (global pixels, empty where not shown): the tools of its palette, and the top of its surface
// down to the first band's title strip and the start of that band, across the surface.
class TQVDesignLandmarks {
public:
    virtual QRect PaletteTools() const = 0;
    virtual QRect FirstBandTop() const = 0;

protected:
    ~TQVDesignLandmarks() = default;
};

class TQVToolForm : public QWidget, public TQVToolWindow {
public:
    // The room kept around a tool window for the frame a window manager draws until the frame
    // is known: 8 px left, right and bottom, 40 px on top.
    static constexpr QMargins FrameAllowance = ToolWindowFrame::Allowance;
    // The gap left between a tool window and what it is placed beside.
    static constexpr int Gap = 4;

    // What a first place is chosen among (global pixels).
    struct Surroundings {
        QRect Screen;              // the screen's available geometry
        QRect Design;              // the design window, title bar included
        QRect Host;                // the program's window it lies in (empty: the design window's own)
        QRect Surface;             // the part of it below its bars and its first band's top
        std::vector<QRect> Bars;   // never covered: menu, tool and title bars, the palette's tools
        std::vector<QRect> Others; // the other tool windows with their frames' room
    };

    TQVToolForm(Kind kind, QWidget* parent);
    ~TQVToolForm() override;

    // TQVToolWindow
    void Show() override;
    void Hide() override { hide(); }
    bool IsVisible() const override { return isVisible(); }

    // Where the frame (of the given size, its room for a window manager's frame included) of a
    // tool window goes first, wholly on the screen and over no bar. Tried in turn, each clear of
    // the other tool windows: the columns right of the design (next to it, then right of each
    // tool window there), then those left of the program's window (next to it, then left of each
    // tool window there), from the design's top down; then columns from the screen's right edge
    // leftwards (flush with it, then left of each tool window there) as far as the design's
    // surface reaches, from the surface's top down, then further left over the host's list; all
    // of them at the frame's height first, then again made shorter to end on the screen (not
    // below minHeight). With no such place: flush with the screen's
    // right edge over the surface, below the title bars of the tool windows already there, so
    // that each can still be taken, made shorter to end on the screen (not below minHeight);
    // where even that does not end on the screen, from the surface's top where it covers the
    // least of their title bars.
    static QRect Place(QSize frame, int minHeight, const Surroundings& around);
    // Where a rectangle goes to lie on the screen (its top-left), moved as little as it can.
    static QPoint KeptOn(QRect r, const QRect& screen);
    // The room kept for a tool window's frame: the real frame's margins where known, at least
    // FrameAllowance.
    static QMargins FrameRoom(const QWidget* window);
    // Whether the tool windows are kept on top now (no modal dialog is open).
    static bool KeptOnTop();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Places the window beside the design area of its report; false when there is none.
    bool PlaceFirst();
    void KeepPlace();

    Kind FKind;
};
