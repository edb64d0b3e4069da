// The design frame: the palette of control kinds above the rulers and the report client of one
// document, which the frame creates with a detail band and keeps for its lifetime.
#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "designer/surface/QVReportClient.h"

class QToolButton;
class TQVOp_NewControl;

class QV_SURFACE_EXPORT TFramDesign : public QWidget {
public:
    explicit TFramDesign(QWidget* parent = nullptr);
    ~TFramDesign() override;

    TQVReport* GetReport() const { return FReport.get(); }
    TQVReportClient* GetReportClient() const { return FClient; }
    // The palette: the arrow (select tool) first, then one button per control kind.
    QToolButton* PaletteButton(int typeCode) const;
    QToolButton* ArrowButton() const { return FArrow; }
    TQVRuler* RulerH() const { return FRulerH; }
    TQVRuler* RulerV() const { return FRulerV; }
    // The palette shows which tool is current (and which kind the new-control tool makes).
    void SyncButtons();

private:
    void ChooseKind(int typeCode);

    std::unique_ptr<TQVReport> FReport;
    TQVReportClient* FClient = nullptr;
    TQVRuler* FRulerH = nullptr;
    TQVRuler* FRulerV = nullptr;
    QToolButton* FArrow = nullptr;
    std::vector<std::pair<int, QToolButton*>> FPalette;
};
