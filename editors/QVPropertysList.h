// The two-column grid of the property window: names in column 0, values in column 1. The
// border between the columns can be dragged, and the grid tells its owner through OnResize
// whenever the geometry of its visible cells changes (size, column drag, vertical scroll), so
// the owner can keep its in-place editor over the current row.
#pragma once

#include <QTableWidget>

#include <functional>

#include "editors/DravikExport.h"

class DRAVIK_EXPORT TQVPropertysList : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(bool CanChangeColWidth READ GetCanChangeColWidth WRITE SetCanChangeColWidth)
public:
    static constexpr int MinColWidth = 25;

    explicit TQVPropertysList(QWidget* parent = nullptr);

    bool GetCanChangeColWidth() const { return FCanChangeColWidth; }
    void SetCanChangeColWidth(bool can) { FCanChangeColWidth = can; }
    bool Dragging() const { return FDragging; }

    // The grid's own key handling, for an owner that hands keys on.
    void KeyDown(QKeyEvent* event) { keyPressEvent(event); }
    void KeyUp(QKeyEvent* event) { keyReleaseEvent(event); }

    std::function<void(TQVPropertysList*)> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool NearBorder(int x) const;
    void FireResize();

    bool FCanChangeColWidth = true;
    bool FDragging = false;
};
