// The design frame: the tool bar of report commands, the palette of control kinds on the left,
// and the rulers and report client of one document, which the frame creates with a detail band
// and keeps for its lifetime. The buttons follow the document: the current tool, ModifyFlag and
// the undo history.
#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "designer/QVAlign.h"
#include "designer/forms/QVToolForm.h"
#include "designer/surface/QVReportClient.h"

class QAction;
class QToolBar;
class QToolButton;
class TQVOp_NewControl;
class TQVPopupMenu;

class QV_SURFACE_EXPORT TFramDesign : public QWidget, public TQVDesignLandmarks {
public:
    explicit TFramDesign(QWidget* parent = nullptr);
    ~TFramDesign() override;

    TQVReport* GetReport() const { return FReport.get(); }
    TQVReportClient* GetReportClient() const { return FClient; }
    TQVPopupMenu* GetPopupMenu() const { return FPopupMenu; }
    QWidget* Corner() const { return FCorner; }
    // A tool bar button by its name ("btnSaveReport", "btnAlignLeft", ...), or null.
    QAction* ToolButton(const char* name) const;
    // The palette: the arrow (select tool) first, then one button per control kind.
    QToolButton* PaletteButton(int typeCode) const;
    QToolButton* ArrowButton() const { return FArrow; }
    TQVRuler* RulerH() const { return FRulerH; }
    TQVRuler* RulerV() const { return FRulerV; }

    // TQVDesignLandmarks: where the tool windows' first places leave the palette and the first
    // band in sight.
    QRect PaletteTools() const override;
    QRect FirstBandTop() const override;

    // The palette shows the current tool (and the kind the new-control tool makes); Save
    // follows ModifyFlag, Undo and Redo the history.
    void SyncButtons();

    // The tool bar's commands; each ends its operation with the error channel's report under
    // its own name. New and Open first offer to save unsaved changes.
    void btnNewReportClick();
    void btnOpenReportClick();
    void btnSaveReportClick();
    void btnSaveAsReportClick();
    void btnDelReportClick();
    void btnReportSettingClick();
    void btnPrintClick();
    void btnPreviewClick();
    void btnUndoClick();
    void btnRedoClick();
    void btnFieldListClick();
    void btnGroupAndOrderClick();
    void btnPropertyClick();
    void btnExpressionClick();
    // One alignment command on the selection, only while the select tool is current (else a beep).
    void AlignClick(TQVAlignCommand command);
    // The palette: the arrow makes the select tool current; a kind's button makes the
    // new-control tool current for that kind; a double click also inserts one of the kind at
    // the current band's centre.
    void sbArrowClick();
    void PaletteDown(int typeCode);
    void PaletteDblClick(int typeCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Answers ToolWindowFrame::KeptInSightQuery with the palette's tools and the first band's top.
    bool event(QEvent* event) override;

private:
    // The confirm-save step of New and Open: false when the command must stop.
    bool ConfirmSave();
    void BuildToolBar();
    void BuildPalette(QWidget* panel);
    TQVOp_NewControl* NewControlTool() const;

    std::unique_ptr<TQVReport> FReport;
    TQVReportClient* FClient = nullptr;
    TQVPopupMenu* FPopupMenu = nullptr;
    TQVRuler* FRulerH = nullptr;
    TQVRuler* FRulerV = nullptr;
    QWidget* FCorner = nullptr;
    QToolBar* FToolBar = nullptr;
    QToolButton* FArrow = nullptr;
    std::vector<std::pair<int, QToolButton*>> FPalette;
};
