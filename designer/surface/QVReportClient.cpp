#include "designer/surface/QVReportClient.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "designer/QVBand.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "platform/Canvas.h"

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers m) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = ShiftOf(e->modifiers());
    if (e->buttons() & Qt::LeftButton)
        s |= ssLeft;
    if (e->buttons() & Qt::RightButton)
        s |= ssRight;
    if (e->buttons() & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TMouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton)
        return mbRight;
    if (b == Qt::MiddleButton)
        return mbMiddle;
    return mbLeft;
}

QRect ToQRect(const TRect& r) {
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

} // namespace

// ---- band client ---------------------------------------------------------------------------

TQVBandClient::TQVBandClient(TQVBand* band, QWidget* parent) : QWidget(parent), FBand(band) {
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
}

void TQVBandClient::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region()); // paint only what is exposed
    painter.translate(-TQVBand::PixelsPerMm * FBand->GetReport()->GetHorzScroll(), 0);
    Canvas canvas(&painter);
    FBand->Paint(&canvas);
}

void TQVBandClient::mousePressEvent(QMouseEvent* e) {
    if (TQVOp* op = FBand->GetReport()->GetOp())
        op->MouseDown(FBand, ButtonOf(e->button()), e->position().toPoint().x(), e->position().toPoint().y(),
                      ShiftOf(e));
}

void TQVBandClient::mouseMoveEvent(QMouseEvent* e) {
    if (TQVOp* op = FBand->GetReport()->GetOp())
        op->MouseMove(FBand, ShiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TQVBandClient::mouseReleaseEvent(QMouseEvent* e) {
    if (TQVOp* op = FBand->GetReport()->GetOp())
        op->MouseUp(FBand, ButtonOf(e->button()), e->position().toPoint().x(), e->position().toPoint().y(),
                    ShiftOf(e));
}

void TQVBandClient::keyPressEvent(QKeyEvent* e) {
    TQVOp* op = FBand->GetReport()->GetOp();
    if (!op)
        return;
    uint16_t key = 0;
    switch (e->key()) {
    case Qt::Key_Escape:
        key = 27;
        break;
    case Qt::Key_Delete:
        key = 46;
        break;
    case Qt::Key_Left:
        key = 37;
        break;
    case Qt::Key_Up:
        key = 38;
        break;
    case Qt::Key_Right:
        key = 39;
        break;
    case Qt::Key_Down:
        key = 40;
        break;
    case Qt::Key_F4:
        key = 115;
        break;
    default:
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
            key = uint16_t(e->key());
    }
    if (key)
        op->KeyDown(FBand, key, ShiftOf(e->modifiers()));
}

// ---- title strip ---------------------------------------------------------------------------

TQVTitleBar::TQVTitleBar(TQVBand* band, QWidget* parent) : QWidget(parent), FBand(band) {}

void TQVTitleBar::SetCurrent(bool current) {
    if (FCurrent == current)
        return;
    FCurrent = current;
    update();
}

void TQVTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = FCurrent ? QColor(0, 0, 128) : QColor(212, 208, 200);
    p.fillRect(rect(), face);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setPen(FCurrent ? Qt::white : Qt::black);
    p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(FBand->GetTitle()));
}

void TQVTitleBar::mousePressEvent(QMouseEvent*) {
    FBand->Select(true);
}

// ---- rulers --------------------------------------------------------------------------------

TQVRuler::TQVRuler(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FClient(client), FOrientation(orientation) {
    if (orientation == Qt::Horizontal)
        setFixedHeight(Thickness);
    else
        setFixedWidth(Thickness);
}

void TQVRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(212, 208, 200));
    p.setPen(Qt::black);
    const bool horz = FOrientation == Qt::Horizontal;
    const int origin = horz ? -FClient->horizontalScrollBar()->value() : 0;
    auto tick = [&](int pos, int mm) {
        const int len = mm % 10 == 0 ? 17 : (mm % 5 == 0 ? 8 : 4);
        if (horz)
            p.drawLine(pos, Thickness - len, pos, Thickness - 1);
        else
            p.drawLine(Thickness - len, pos, Thickness - 1, pos);
        if (mm % 10 == 0 && mm > 0) {
            const QString label = QString::number(mm / 10);
            if (horz)
                p.drawText(pos + 2, 10, label);
            else
                p.drawText(2, pos + 11, label);
        }
    };
    if (horz) {
        const int first = std::max(0, -origin / TQVBand::PixelsPerMm);
        for (int mm = first; origin + mm * TQVBand::PixelsPerMm < width(); ++mm)
            tick(origin + mm * TQVBand::PixelsPerMm, mm);
        return;
    }
    // Vertical: one scale per band client, starting at 0 at each band's top.
    const int scroll = FClient->verticalScrollBar()->value();
    for (const TQVBandLayout& b : FClient->GetReport()->GetLayout().Bands) {
        const int top = b.Client.Top - scroll;
        p.fillRect(0, b.TitleBar.Top - scroll, width(), TQVBand::TitleBarHeight, QColor(160, 160, 160));
        for (int mm = 0; top + mm * TQVBand::PixelsPerMm < std::min(b.Client.Bottom - scroll, height()); ++mm)
            if (top + mm * TQVBand::PixelsPerMm >= 0)
                tick(top + mm * TQVBand::PixelsPerMm, mm);
    }
}

// ---- report client -------------------------------------------------------------------------

TQVReportClient::TQVReportClient(TQVReport* report, QWidget* parent) : QScrollArea(parent), FReport(report) {
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    content->setPalette(pal);
    setWidget(content);
    setWidgetResizable(false);
    FReport->SetView(this); // announces the bands there are
    FReport->Relayout();
}

TQVReportClient::~TQVReportClient() {
    if (FReport->GetView() == this)
        FReport->SetView(nullptr);
}

TQVBandClient* TQVReportClient::BandClient(TQVBand* band) const {
    auto it = FBands.find(band);
    return it == FBands.end() ? nullptr : it->second.Client;
}

TQVTitleBar* TQVReportClient::TitleBar(TQVBand* band) const {
    auto it = FBands.find(band);
    return it == FBands.end() ? nullptr : it->second.Title;
}

void TQVReportClient::BandCreated(TQVBand* band) {
    if (FBands.count(band))
        return;
    Widgets w;
    w.Title = new TQVTitleBar(band, widget());
    w.Client = new TQVBandClient(band, widget());
    w.Title->show();
    w.Client->show();
    FBands[band] = w;
}

void TQVReportClient::BandDestroying(TQVBand* band) {
    auto it = FBands.find(band);
    if (it == FBands.end())
        return;
    // Later: a band may go while one of its own events runs.
    it->second.Title->hide();
    it->second.Client->hide();
    it->second.Title->deleteLater();
    it->second.Client->deleteLater();
    FBands.erase(it);
}

void TQVReportClient::LayoutChanged(const TQVLayout& layout) {
    widget()->resize(layout.ClientWidth, layout.ClientHeight);
    for (const TQVBandLayout& b : layout.Bands) {
        if (!FBands.count(b.Band))
            BandCreated(b.Band);
        const Widgets& w = FBands[b.Band];
        w.Title->setGeometry(ToQRect(b.TitleBar));
        w.Client->setGeometry(ToQRect(b.Client));
        w.Client->update();
    }
}

void TQVReportClient::BandLookChanged(TQVBand* band, bool current) {
    auto it = FBands.find(band);
    if (it == FBands.end())
        return;
    it->second.Title->SetCurrent(current);
    it->second.Client->update();
}

void TQVReportClient::FocusBand(TQVBand* band) {
    if (TQVBandClient* c = BandClient(band))
        c->setFocus();
    else
        setFocus();
}
