// The widget side of the designer's floating tool windows (property window, field list, sorting
// and grouping). On its first show in the process a window is placed beside the design area, so
// it covers neither the host's menu, tool bar and report list nor the design; after that it keeps
// the place and size the user left it with, whenever it is hidden and shown again, also after
// the last designer closed and a new one made the window anew.
#pragma once

#include <QWidget>

#include <vector>

#include "designer/QVReportView.h"

class TQVToolForm : public QWidget, public TQVToolWindow {
public:
    TQVToolForm(Kind kind, QWidget* parent);
    ~TQVToolForm() override;

    // TQVToolWindow
    void Show() override;
    void Hide() override { hide(); }
    bool IsVisible() const override { return isVisible(); }

    // Where a window of this frame size goes first (global pixels): wholly on the screen's
    // available geometry and clear of every rectangle to avoid (the other tool windows, the
    // host's menu and tool bars). Tried in turn: the columns right of the design area (next to
    // it, then right of each obstacle there), then
    // columns from the work area's right edge leftwards (flush with it, left of each obstacle, at
    // the work area's and the screen's left edges); in each, from the top of the design (or of
    // the work area) down, then from the screen's top. With no such place, the first candidate
    // kept on the screen.
    static QPoint PlaceBeside(QSize frame, const QRect& area, const QRect& work, const QRect& screen,
                              const std::vector<QRect>& avoid);
    // Where a rectangle goes to lie on the screen (its top-left), moved as little as it can.
    static QPoint KeptOn(QRect r, const QRect& screen);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Places the window beside the design area of its report; false when there is none.
    bool PlaceFirst();
    void KeepPlace();

    Kind FKind;
};
