// The preview frame: a tool bar (print, one page, two pages, a picker for several pages, a
// zoom toggle and the zoom box) above the panel that holds the page canvas and its scroll
// bars. It owns the run-time report.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QToolBar;
class QToolButton;
class TQVCustomPages;
class TQVPreviewView;
class TQVReport;

class TFramPrint : public QWidget {
    Q_OBJECT
public:
    explicit TFramPrint(QWidget* parent = nullptr);
    ~TFramPrint() override;

    TQVReport* Report() const { return FReport.get(); }
    TQVPreviewView* View() const { return FView; }

    // Formats the report the first time and shows its pages; later calls do nothing.
    bool Preview();

    // The zoom text rules: the box's text made into a zoom ("50" → "50%", anything that is not
    // a positive number → "适当", fit), then applied.
    void NormalizeZoomText(const std::string& text);
    void ApplyZoomText(const std::string& text);
    void UpdateToolbar();

    // Tool bar commands.
    void btnPrintClick();
    void btnOnePageClick();
    void btnTwoPageClick();
    void btnMuchPageClick();
    void btnZoomInClick();
    void QVCustomPagesDisplayPage(int nRow, int nCol);

    double SavedZoom() const { return FSavedZoom; }
    QComboBox* ZoomBox() const { return cmbRadio; }
    QToolButton* OnePageButton() const { return btnOnePage; }
    QToolButton* TwoPageButton() const { return btnTwoPage; }
    QToolButton* MuchPageButton() const { return btnMuchPage; }
    TQVCustomPages* PagePicker() const { return QVCustomPages; }
    QWidget* Area() const { return pnlArea; }

private:
    QToolButton* AddButton(const char* icon, const char* hint, void (TFramPrint::*slot)(),
                           bool checkable = false);

    QToolBar* ToolBar;
    QToolButton* btnPrint;
    QToolButton* btnOnePage;
    QToolButton* btnTwoPage;
    QToolButton* btnMuchPage;
    QToolButton* btnZoomIn;
    QComboBox* cmbRadio;
    QWidget* pnlArea;
    TQVCustomPages* QVCustomPages;
    std::unique_ptr<TQVReport> FReport;
    TQVPreviewView* FView = nullptr; // owned by the report
    double FSavedZoom = 0.5;
};
