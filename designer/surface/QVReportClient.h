// The design surface of one document: the report client (a scrolled area holding, per band, a
// title strip above a band client), the two rulers, and the band clients that hand every mouse
// and key event to the document's current tool. The document computes the layout; this applies it.
#pragma once

#include <map>

#include <QScrollArea>
#include <QWidget>

#include "designer/QVReportView.h"

class TQVReport;
class TQVBand;
class TQVReportClient;

#define QV_SURFACE_EXPORT __attribute__((visibility("default")))

// One band's page area; painted by the band itself (Qt's backing store keeps the image).
class QV_SURFACE_EXPORT TQVBandClient : public QWidget {
public:
    TQVBandClient(TQVBand* band, QWidget* parent);
    TQVBand* GetBand() const { return FBand; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TQVBand* FBand;
};

// The band's caption strip; highlighted while its band is current.
class QV_SURFACE_EXPORT TQVTitleBar : public QWidget {
public:
    TQVTitleBar(TQVBand* band, QWidget* parent);
    void SetCurrent(bool current);
    bool IsCurrent() const { return FCurrent; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TQVBand* FBand;
    bool FCurrent = false;
};

// A ruler: millimetre ticks (long every 10 mm, middle every 5 mm, short otherwise).
class QV_SURFACE_EXPORT TQVRuler : public QWidget {
public:
    static constexpr int Thickness = 25;
    TQVRuler(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TQVReportClient* FClient;
    Qt::Orientation FOrientation;
};

// The scrolled container of the band widgets; the document's view.
class QV_SURFACE_EXPORT TQVReportClient : public QScrollArea, public TQVReportView {
public:
    TQVReportClient(TQVReport* report, QWidget* parent = nullptr);
    ~TQVReportClient() override;

    TQVReport* GetReport() const { return FReport; }
    TQVBandClient* BandClient(TQVBand* band) const;
    TQVTitleBar* TitleBar(TQVBand* band) const;
    // The widget the bands sit on (the scrolled content).
    QWidget* Canvas() const { return widget(); }

    void BandCreated(TQVBand* band) override;
    void BandDestroying(TQVBand* band) override;
    void LayoutChanged(const TQVLayout& layout) override;
    void BandLookChanged(TQVBand* band, bool current) override;
    void FocusBand(TQVBand* band) override;

private:
    struct Widgets {
        TQVTitleBar* Title = nullptr;
        TQVBandClient* Client = nullptr;
    };
    TQVReport* FReport;
    std::map<TQVBand*, Widgets> FBands;
};
