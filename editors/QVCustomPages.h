// The pop-up grid in which a user picks how many pages, in rows and columns, a view shows at
// once: the mouse goes over the cells, a click (or a drag, which grows the grid up to its
// maximum) chooses, and the choice is reported when the pop-up closes.
#pragma once

#include "editors/DravikExport.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class DRAVIK_EXPORT TQVCustomPages : public QWidget {
    Q_OBJECT
public:
    static constexpr int CellSize = 30;
    static constexpr int StripHeight = 25;

    explicit TQVCustomPages(QWidget* owner = nullptr);

    const QPixmap& Picture() const { return FPicture; }
    void SetPicture(const QPixmap& picture);
    int MaxRow() const { return FMaxRow; }
    void SetMaxRow(int value) { FMaxRow = value; }
    int MaxCol() const { return FMaxCol; }
    void SetMaxCol(int value) { FMaxCol = value; }
    int MinRow() const { return FMinRow; }
    void SetMinRow(int value) { FMinRow = value; }
    int MinCol() const { return FMinCol; }
    void SetMinCol(int value) { FMinCol = value; }
    int CurrentRow() const { return FCurrentRow; }
    void SetCurrentRow(int value);
    int CurrentCol() const { return FCurrentCol; }
    void SetCurrentCol(int value);
    bool Chosen() const { return FChosen; }

    // Opens the pop-up at its minimum grid (at least the last choice) and takes the mouse. The
    // caller places it first, in screen coordinates.
    void Show();
    // Closes it; reports the choice when one was made.
    void Hide();
    // Sets the size; the pop-up never gets smaller than its grid and the last choice need.
    void SetSize(int width, int height);

    // The text of the strip below the cells: "取消" or "2 X 3 页".
    QString StripText() const;
    // Rows and columns of cells the current size shows.
    int VisibleRows() const { return (height() - StripHeight) / CellSize; }
    int VisibleCols() const { return width() / CellSize; }

    // Raised with the choice when the pop-up closes after one.
    std::function<void(int nRow, int nCol)> OnDisplayPage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TrackMouse(QPoint p);
    QSize RuleSize(QSize s) const;

    QPixmap FPicture;
    int FMaxRow = 4;
    int FMaxCol = 5;
    int FMinRow = 2;
    int FMinCol = 3;
    int FCurrentRow = 0;
    int FCurrentCol = 0;
    bool FChosen = false;
};
