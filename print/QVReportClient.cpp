/*
 * The preview of a TQVReport: a canvas widget that paints a grid of pages, two scroll bar holders
 * (the horizontal one with a page navigator) and a view that builds and lays them out.
 * TQVPreviewView::Invalidate first updates the bars, then has the canvas Repaint, which records
 * how many pages may be shown and computes their deferred values (this may ask the host), and only
 * then asks Qt to paint. paintEvent paints just the exposed part of each page. Errors from
 * resolving or painting are gathered per pages generation without repeats and shown once, after
 * the paint, when the report is no longer busy.
 */
#include "print/QVReportClient.h"

#include "editors/HookWnd.h"
#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/UiService.h"
#include "print/QVReport.h"
#include "utility/NVCompileExp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The floor for any zoom, so that the divisions by zoom and the inverted painter transform stay
// defined.
constexpr double kMinZoom = 0.0000001;
constexpr int kGap = 10; // before each column and each row of pages
constexpr TColor clAppWorkSpace = static_cast<TColor>(0x8000000Cu);

// A page of the report's paper in quarter millimetres.
QSize PageSize(const TQVReport* report) {
    // The sheet size comes from the model's paper settings; a report without a Model cannot be
    // measured here.
    const TPoint size = TKTPaperGeometry(report->Model->PapeSet).QuarterMM();
    return {size.X, size.Y};
}

} // namespace

QColor QVWorkSpaceColor() {
    return QColor::fromRgb(ColorToRgb(clAppWorkSpace));
}

// The whole grid with a gap before each page and after the last: a page 840 wide in 2 columns
// gives (840+10)*2+10 = 1710; computed in 64 bits and clamped to int.
QSize QVGetExtent(const TQVReport* report) {
    const QSize page = PageSize(report);
    return {ClampToInt((int64_t(page.width()) + kGap) * report->ViewCols + kGap),
            ClampToInt((int64_t(page.height()) + kGap) * report->ViewRows + kGap)};
}

// A set zoom (anything but -1) comes back positive; -1 means fit the grid to the canvas and comes
// back negative, the sign telling callers (resizeEvent) the zoom follows the canvas size. Example:
// canvas 855x600 over a grid 1710x1200 gives min(0.5, 0.5), returned as -0.5.
double QVGetZoom(const TQVReport* report, QSize canvas) {
    if (report->Zoom != -1)
        return std::max(report->Zoom, kMinZoom);
    const QSize extent = QVGetExtent(report);
    // An empty grid would divide by zero: it gets the smallest fitting zoom instead.
    if (extent.width() <= 0 || extent.height() <= 0)
        return -kMinZoom;
    const double z =
        std::min(double(canvas.width()) / extent.width(), double(canvas.height()) / extent.height());
    return z <= kMinZoom ? -kMinZoom : -z;
}

// ---------------------------------------------------------------------------------------------
// Canvas

TQVReportClient::TQVReportClient(TQVReport* report, QWidget* parent) : QWidget(parent), FReport(report) {
    setAttribute(Qt::WA_OpaquePaintEvent); // the canvas paints all of itself
    setFocusPolicy(Qt::StrongFocus);
    // Navigation keys reach the canvas inside any host.
    if (THookWnd* hook = GetHookWndManager()->HookWindow(this))
        hook->AddMessage(QEvent::KeyPress);
}

// The bars are not owned here: TQVPreviewView makes and deletes them.
void TQVReportClient::SetScrollBars(TQVScrollBarH* h, TQVScrollBarV* v) {
    FScrollH = h;
    FScrollV = v;
}

double TQVReportClient::GetZoom() const {
    return QVGetZoom(FReport, size());
}

QSize TQVReportClient::GetExtent() const {
    return QVGetExtent(FReport);
}

void TQVReportClient::Repaint() {
    // The values left for painting are computed here, for the pages in the grid, and not while
    // painting: computing one may ask the host (a parameter).
    FPagesShown = FReport->GetPageCount();
    // Collects the errors raised while the pages are resolved; take() hands them over.
    ErrorChannel::Scope painting;
    ForEachShownPage([this](int index, QPointF) { FReport->ResolvePage(index, true); });
    ++FRenders;
    KeepPaintErrors(painting.take());
}

void TQVReportClient::KeepPaintErrors(std::vector<ErrorRecord> records) {
    // Errors already shown for this set of pages are not shown again; a new run changes
    // PagesGeneration and lets them through once more.
    if (records.empty() || FErrorsReportedFor == FReport->PagesGeneration())
        return;
    // Kept once per message text, so the many paints of one page do not stack the same error.
    for (ErrorRecord& r : records)
        if (FPaintErrorTexts.insert(r.message).second)
            FPaintErrors.push_back(std::move(r));
    // After the paint: a box shown inside it would paint the canvas again underneath.
    if (!FReportQueued) {
        // At most one report is queued at a time; later errors join the list it will show.
        FReportQueued = true;
        QMetaObject::invokeMethod(this, &TQVReportClient::ReportPaintErrors, Qt::QueuedConnection);
    }
}

void TQVReportClient::ReportPaintErrors() {
    // FReportQueued stays set while waiting, so paints in the meantime queue no second call.
    if (FReport->Busy()) {
        // Painted while a run hands out events: the box waits until the run is over.
        QTimer::singleShot(100, this, &TQVReportClient::ReportPaintErrors);
        return;
    }
    FReportQueued = false;
    if (FPaintErrors.empty())
        return;
    FErrorsReportedFor = FReport->PagesGeneration();
    // The list is emptied before the box is shown: showing it may paint the canvas, and what that
    // paint records goes to a fresh list.
    const std::vector<ErrorRecord> records = std::exchange(FPaintErrors, {});
    FPaintErrorTexts.clear();
    ErrorChannel::present(PaintOperation, records);
}

template <class F> void TQVReportClient::ForEachShownPage(F&& f) const {
    // Bounded by FPagesShown as well as the live count, which may grow or shrink between Repaint
    // and paint.
    const int count = std::min(FPagesShown, FReport->GetPageCount());
    const QSize page = PageSize(FReport);
    for (int i = 0; i < FReport->ViewRows; ++i)
        for (int j = 0; j < FReport->ViewCols; ++j) {
            // Pages are laid row by row from CurrentPage: with CurrentPage 5 and 2 columns, row 1
            // column 0 is page 7, at x = 10 and y = page height + 20.
            const int pageNo = FReport->CurrentPage + FReport->ViewCols * i + j;
            // Page numbers grow along the row, so the first one out of range ends that row.
            if (pageNo < 1 || pageNo > count)
                break;
            f(pageNo - 1,
              QPointF((int64_t(page.width()) + kGap) * j + kGap, (int64_t(page.height()) + kGap) * i + kGap));
        }
}

void TQVReportClient::paintEvent(QPaintEvent* event) {
    if (rect().isEmpty())
        return;
    ErrorChannel::Scope painting;
    QPainter p(this);
    // The workspace is filled before any early return: the widget is marked opaque and must cover
    // the whole exposed area itself.
    p.fillRect(event->rect(), QVWorkSpaceColor());
    if (std::min(FPagesShown, FReport->GetPageCount()) < 1)
        return;
    // The sign of a fitting zoom is dropped here; only its size scales the painter.
    const double z = std::fabs(GetZoom());
    const int h = FScrollH ? FScrollH->Position() : 0;
    const int v = FScrollV ? FScrollV->Position() : 0;
    // Scroll positions are in grid units (quarter millimetres), so they are scaled by the zoom and
    // moved by whole pixels before the painter is scaled.
    p.translate(-int(h * z), -int(v * z));
    p.scale(z, z);
    // The part being painted in units of the grid, a few pixels wider for the smoothing of edges.
    const QRectF exposed =
        p.worldTransform().inverted().mapRect(QRectF(event->rect().adjusted(-3, -3, 3, 3)));
    // Doubles are clamped to a range int64 holds before conversion, then clamped again to int, so
    // a huge exposed rectangle at a tiny zoom cannot overflow.
    auto unit = [](double x) { return ClampToInt(int64_t(std::clamp(x, -4e18, 4e18))); };
    // Controls may lie beyond their sheet: each page is asked, whether its cell is in view or
    // not, so that pages overlap as they always did.
    ForEachShownPage([&](int index, QPointF origin) {
        // Each sheet starts at a whole pixel, as a PDF viewer shows a page: its text is then
        // rasterised as the viewer rasterises it.
        origin = QPointF(std::round(origin.x() * z), std::round(origin.y() * z)) / z;
        // The exposed part moved into the page's own coordinates; floor and ceil widen it to whole
        // units so partly exposed units are painted.
        const QRectF part = exposed.translated(-origin);
        const TRect area(unit(std::floor(part.left())), unit(std::floor(part.top())),
                         unit(std::ceil(part.right())), unit(std::ceil(part.bottom())));
        p.save();
        p.translate(origin);
        Canvas canvas(&p);
        FReport->PaintPage(index, &canvas, true, &area);
        p.restore();
    });
    KeepPaintErrors(painting.take());
}

void TQVReportClient::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Page keys turn pages through the navigator; arrow keys scroll by a bar's page step.
    case Qt::Key_PageUp:
        if (FScrollH)
            FScrollH->GoPrior();
        break;
    case Qt::Key_PageDown:
        if (FScrollH)
            FScrollH->GoNext();
        break;
    case Qt::Key_End:
        if (FScrollH)
            FScrollH->GoLast();
        break;
    case Qt::Key_Home:
        if (FScrollH)
            FScrollH->GoFirst();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int sign = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up ? -1 : 1;
        TQVScrollHolder* holder = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right
                                      ? static_cast<TQVScrollHolder*>(FScrollH.data())
                                      : static_cast<TQVScrollHolder*>(FScrollV.data());
        if (holder)
            holder->ScrollBy(sign * holder->Bar()->pageStep());
        // The canvas is repainted even when no bar moved (a disabled bar refuses the scroll).
        update();
        break;
    }
    default:
        // Other keys go to QWidget and are not accepted here, so the parent can still have them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TQVReportClient::mousePressEvent(QMouseEvent* event) {
    // A click gives the canvas the focus so the navigation keys reach it.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TQVReportClient::wheelEvent(QWheelEvent* event) {
    QPoint turn = event->angleDelta();
    // With Shift a vertical turn scrolls across, as most desktop applications do.
    if (event->modifiers() & Qt::ShiftModifier)
        turn = QPoint(turn.y() != 0 ? turn.y() : turn.x(), 0);
    const bool across = turn.x() != 0 && std::abs(turn.x()) >= std::abs(turn.y());
    TQVScrollHolder* holder = across ? static_cast<TQVScrollHolder*>(FScrollH.data())
                                     : static_cast<TQVScrollHolder*>(FScrollV.data());
    // Ignored when the bar cannot move, so an enclosing widget may scroll instead.
    if (!holder || !holder->Bar()->isEnabled()) {
        event->ignore();
        return;
    }
    // A notch is 120 and moves the desktop's lines; touch pads send parts of one, which add up.
    const int amount = across ? turn.x() : turn.y();
    int64_t& rest = FWheelRest[across ? 1 : 0];
    if (rest != 0 && (rest < 0) != (amount < 0))
        rest = 0; // turned back: what was left of the other way is dropped
    // Turns are kept in 120ths of a step: a touch pad sending 30 with 3 lines and a single step of
    // 5 adds 450, moving 3 units and keeping 90 for the next event.
    rest += int64_t(amount) * QApplication::wheelScrollLines() * holder->Bar()->singleStep();
    const int64_t step = rest / 120;
    rest -= step * 120;
    if (step != 0) {
        // Negated: turning the wheel away from the user gives a positive amount and must scroll up
        // or left.
        holder->ScrollBy(ClampToInt(-step));
        update();
    }
    event->accept();
}

void TQVReportClient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (FScrollH)
        FScrollH->Update();
    if (FScrollV)
        FScrollV->Update();
    // A fitting zoom changes with the size, so the pages are resolved again for the new scale.
    if (GetZoom() < 0)
        Repaint();
}

// ---------------------------------------------------------------------------------------------
// Scroll bar holders

TQVScrollHolder::TQVScrollHolder(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FClient(client), FBar(new QScrollBar(orientation, this)) {
    FBar->setFocusPolicy(Qt::NoFocus);
    // Placeholder settings until Update sizes the bar to the grid.
    FBar->setRange(0, 100);
    FBar->setSingleStep(5);
    FBar->setPageStep(20);
    // Any move repaints the canvas and hands the focus back to it, since the bar itself never
    // takes focus.
    connect(FBar, &QScrollBar::valueChanged, this, [this] {
        FClient->update();
        FClient->setFocus();
    });
}

// The canvas length in grid units: 600 pixels at zoom 0.5 show 1200 units.
int TQVScrollHolder::Visible() const {
    const double z = std::fabs(FClient->GetZoom());
    const int along = FBar->orientation() == Qt::Vertical ? FClient->height() : FClient->width();
    return ClampToInt(int64_t(along / z));
}

int TQVScrollHolder::Extent() const {
    const QSize e = FClient->GetExtent();
    return FBar->orientation() == Qt::Vertical ? e.height() : e.width();
}

void TQVScrollHolder::Update() {
    const int visible = Visible();
    const int extent = Extent();
    // Setting the range may change the value; blocked, so that does not repaint the canvas or take
    // the focus.
    const QSignalBlocker quiet(FBar);
    // The bar scrolls only when the grid is more than 20 units longer than the view; a smaller
    // excess is centred by Position instead.
    if (int64_t(visible) - extent < -20) {
        FBar->setEnabled(true);
        FBar->setSingleStep(std::max(1, visible / 8));
        FBar->setPageStep(visible);
        FBar->setRange(0, extent - visible);
    } else {
        FBar->setEnabled(false);
        FBar->setRange(0, 0); // the whole grid is in view
    }
}

int TQVScrollHolder::Position() const {
    if (FBar->isEnabled())
        return std::min(FBar->value(), FBar->maximum());
    // With the bar disabled the grid is centred: extent 1000 in a view of 1200 gives -100, moving
    // the pages right or down by half the spare room.
    return ClampToInt((int64_t(Extent()) - Visible()) / 2);
}

bool TQVScrollHolder::ScrollBy(int step) {
    if (!FBar->isEnabled())
        return false;
    FBar->setValue(std::clamp(FBar->value() + step, FBar->minimum(), FBar->maximum()));
    return true;
}

TQVScrollBarV::TQVScrollBarV(TQVReportClient* client, QWidget* parent)
    : TQVScrollHolder(client, Qt::Vertical, parent) {
    setFixedWidth(16);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBar);
}

namespace {
// Navigator buttons take no focus so the canvas keeps the keyboard.
QToolButton* NavButton(QWidget* parent, QStyle::StandardPixmap icon, const char* tip) {
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(QString::fromUtf8(tip));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

TQVScrollBarH::TQVScrollBarH(TQVReportClient* client, QWidget* parent)
    : TQVScrollHolder(client, Qt::Horizontal, parent), FNavigator(new QWidget(this)),
      FFirst(NavButton(FNavigator, QStyle::SP_MediaSkipBackward, "首页")),
      FPrior(NavButton(FNavigator, QStyle::SP_MediaSeekBackward, "上一页")),
      FPageBox(new QLineEdit(FNavigator)),
      FNext(NavButton(FNavigator, QStyle::SP_MediaSeekForward, "下一页")),
      FLast(NavButton(FNavigator, QStyle::SP_MediaSkipForward, "末页")), FCorner(new QWidget(this)) {
    setFixedHeight(16);
    auto* caption = new QLabel(QStringLiteral(" 页："), FNavigator);
    caption->setGeometry(0, 0, 30, 16);
    FPageBox->setFrame(false);
    FPageBox->setAlignment(Qt::AlignCenter);
    QFont small = FPageBox->font();
    small.setPixelSize(12);
    FPageBox->setFont(small);
    caption->setFont(small);
    connect(FFirst, &QToolButton::clicked, this, &TQVScrollBarH::GoFirst);
    connect(FPrior, &QToolButton::clicked, this, &TQVScrollBarH::GoPrior);
    connect(FNext, &QToolButton::clicked, this, &TQVScrollBarH::GoNext);
    connect(FLast, &QToolButton::clicked, this, &TQVScrollBarH::GoLast);
    connect(FPageBox, &QLineEdit::returnPressed, this, &TQVScrollBarH::PageBoxEntered);
}

void TQVScrollBarH::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int h = height();
    // Fixed pixel layout: the navigator's first 185 pixels, then the bar, then a 16-pixel corner
    // under the vertical bar.
    FNavigator->setGeometry(0, 0, 185, h);
    FBar->setGeometry(185, 0, std::max(0, width() - 185 - 16), h);
    FCorner->setGeometry(width() - 16, 0, 16, h);
    const int top = 1, bh = std::max(1, h - 1);
    FFirst->setGeometry(30, top, 25, bh);
    FPrior->setGeometry(55, top, 25, bh);
    FPageBox->setGeometry(80, top, 35, bh);
    FNext->setGeometry(116, top, 25, bh);
    FLast->setGeometry(141, top, 25, bh);
}

int TQVScrollBarH::PagesShown() const {
    const TQVReport* r = FClient->Report();
    // At least one, so the page arithmetic below never divides by zero.
    return std::max(1, r->ViewRows * r->ViewCols);
}

int TQVScrollBarH::LastStart() const {
    const int n = PagesShown();
    // The first page of the last screen: 4 pages a screen and 10 pages give 4*(9/4)+1 = 9.
    return n * ((FClient->Report()->GetPageCount() - 1) / n) + 1;
}

void TQVScrollBarH::GoFirst() {
    FClient->Report()->SetCurrentPage(1);
}

void TQVScrollBarH::GoPrior() {
    const int n = PagesShown();
    // Moves to the start of the screen before: with 4 a screen, from 9 to 5, and from 3 to 1.
    FClient->Report()->SetCurrentPage(n * ((FClient->Report()->GetCurrentPage() - n - 1) / n) + 1);
}

void TQVScrollBarH::GoNext() {
    const int n = PagesShown();
    // Snaps to the start of the next screen: with 4 a screen, from 5 or from 6 to 9.
    FClient->Report()->SetCurrentPage(n * ((FClient->Report()->GetCurrentPage() + n - 1) / n) + 1);
}

void TQVScrollBarH::GoLast() {
    FClient->Report()->SetCurrentPage(LastStart());
}

void TQVScrollBarH::PageBoxEntered() {
    const std::string text = FPageBox->text().toStdString();
    TQVReport* report = FClient->Report();
    // Anything but an integer is refused and the box keeps its text.
    if (!NVIsInt(text)) {
        uiService().MessageBox("请输入整数", "出错", UiService::mbOK, UiService::iconError);
        return;
    }
    const int page = ClampToInt(std::strtoll(text.c_str(), nullptr, 10));
    // Page 0 is refused and the box shows the current page again.
    if (page == 0) {
        uiService().MessageBox("输入的页码无效", "出错", UiService::mbOK, UiService::iconError);
        FPageBox->setText(QString::number(report->GetCurrentPage()));
        return;
    }
    report->SetCurrentPage(page);
}

void TQVScrollBarH::Update() {
    TQVScrollHolder::Update();
    TQVReport* report = FClient->Report();
    const int cur = report->GetCurrentPage();
    const int last = LastStart();
    // While the report formats more pages may come, so Next and Last stay enabled past the known
    // last screen.
    const bool formatting = report->Model->State.Contains(rsFormatting);
    FPageBox->setEnabled(last != 0);
    FFirst->setEnabled(cur > 1);
    FPrior->setEnabled(cur > 1);
    FNext->setEnabled(cur < last || formatting);
    FLast->setEnabled(cur < last || formatting);
    FPageBox->setText(QString::number(cur));
}

// ---------------------------------------------------------------------------------------------
// The view

TQVPreviewView::TQVPreviewView(TQVReport* report) {
    // Made without a parent: SetParentPanel places them and the destructor deletes them.
    FClient = new TQVReportClient(report);
    FScrollH = new TQVScrollBarH(FClient);
    FScrollV = new TQVScrollBarV(FClient);
    FClient->SetScrollBars(FScrollH, FScrollV);
}

TQVPreviewView::~TQVPreviewView() {
    delete FScrollH.data();
    delete FScrollV.data();
    delete FClient.data();
}

void TQVPreviewView::SetParentPanel(QWidget* panel) {
    // Canvas top left, vertical bar to its right, horizontal bar across the bottom under both.
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FClient, 0, 0);
    layout->addWidget(FScrollV, 0, 1);
    layout->addWidget(FScrollH, 1, 0, 1, 2);
}

void TQVPreviewView::Invalidate() {
    // The bars are updated before the canvas resolves its pages, since painting reads their
    // positions.
    if (FScrollH)
        FScrollH->Update();
    if (FScrollV)
        FScrollV->Update();
    if (FClient) {
        FClient->Repaint();
        // While the report formats, events are handled only now and then: the first page is
        // painted as soon as it is complete.
        if (FClient->Report()->Model->State.Contains(rsFormatting))
            FClient->repaint();
        else
            FClient->update();
    }
}

int TQVPreviewView::GetHorzScroll() const {
    return FScrollH ? FScrollH->Position() : 0;
}

int TQVPreviewView::GetVertScroll() const {
    return FScrollV ? FScrollV->Position() : 0;
}

// Called for every row loaded or formatted. Running the event loop that often costs more than
// the rows themselves; running it every few hundredths of a second keeps the window painted and
// its cancel button answering just the same.
void TQVPreviewView::ProcessMessages() {
    constexpr qint64 kPumpMs = 20;
    // The first call always pumps, the timer not yet being started.
    if (FSincePump.isValid() && FSincePump.elapsed() < kPumpMs)
        return;
    QCoreApplication::processEvents();
    FSincePump.start();
}
