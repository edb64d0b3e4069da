/*
 * Hosts the report's design surface in a scroll area whose bars count millimetres. Inside it, a
 * canvas widget holds a title strip and a band client for each design band, with a
 * mouse-transparent overlay for drag feedback on top. The report calls back through BandCreated,
 * LayoutChanged, BandDestroying and ReportCurrentChanged; the client places widgets from TQVLayout
 * and rebuilds ruler bands from the band list in SyncRulers. Band clients forward mouse, key and
 * drag input to the report's current tool. HoldPainting brackets a load, and tool windows hide and
 * show as MDI sub-windows activate.
 */
#include "designer/surface/QVReportClient.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "designer/QVBand.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "editors/HookWnd.h"
#include "model/Typesex.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"

namespace {

constexpr TColor clAppWorkSpace = static_cast<TColor>(0x8000000Cu);
constexpr TColor clActiveCaption = static_cast<TColor>(0x80000002u);

// Maps Qt modifiers onto the TShiftState bits the tools take; any other modifier, such as Meta, is
// dropped.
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

// Adds the buttons held during the event. For example, Ctrl with the left button down gives ssCtrl
// | ssLeft.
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

// Any button other than right or middle maps to mbLeft, including NoButton.
TMouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton)
        return mbRight;
    if (b == Qt::MiddleButton)
        return mbMiddle;
    return mbLeft;
}

// Right and Bottom of the TRect are treated as one past the edge, while QRect(QPoint, QPoint)
// includes both corners. TRect(0, 0, 10, 5) therefore becomes a QRect from (0,0) to (9,4), which
// is 10 by 5 pixels.
QRect ToQRect(const TRect& r) {
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

QPoint PointOf(const QMouseEvent* e) {
    return e->position().toPoint();
}

// May return null, and every caller checks before use.
TQVOp* ToolOf(TQVBand* band) {
    return band->GetReport()->GetOp();
}

// Widget sizes are limited; a band of a huge height keeps a widget of the largest size.
int WidgetExtent(int px) {
    // A negative height becomes 0; for example, -3 gives 0.
    return std::clamp(px, 0, QWIDGETSIZE_MAX);
}

// Sends the exception text to the error channel, tagged with the class name and the source line.
void ReportHandlerError(const std::exception& e, int line) {
    NVError(e.what(), "QVBandClient", line);
}

// The top windows of all report clients whose activation is watched, process-wide.
std::vector<QWidget*>& DesignTopWindows() {
    // One list per process, shared by every report client. Each client adds its top window in
    // FindTopWindow and removes it in ReleaseTopWindow.
    static std::vector<QWidget*> windows;
    return windows;
}

// Per tool window kind: the window last hidden by a deactivation and whether it was visible then.
struct HiddenToolWindow {
    TQVToolWindow* Window = nullptr;
    bool WasVisible = false;
};
std::array<HiddenToolWindow, 3>& HiddenToolWindows() {
    // Indexed by tool window kind, so the kinds from PropertyWindow to GroupEditor must map to 0
    // through 2.
    static std::array<HiddenToolWindow, 3> tags;
    return tags;
}

} // namespace

// ---- band client ---------------------------------------------------------------------------

TQVBandClient::TQVBandClient(TQVBand* band, QWidget* parent) : QWidget(parent), FBand(band) {
    // Click focus only, so moving focus with Tab never lands on a band client.
    setFocusPolicy(Qt::ClickFocus);
    // Tracking sends mouse moves to the tool even when no button is held.
    setMouseTracking(true);
    setAcceptDrops(true);
    // paintEvent fills every exposed pixel itself, so Qt does not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys reach the band (and its tool) before a host's shortcuts or filters can take them.
    if (THookWnd* hook = GetHookWndManager()->HookWindow(this))
        hook->AddMessage(QEvent::KeyPress);
}

// Turns a Qt key into the 16-bit code the tools take; unlisted keys give 0, which callers treat as
// no key. Letters and digits keep their Qt value, which matches their ASCII code, so Key_A gives
// 65.
uint16_t TQVBandClient::KeyCode(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return uint16_t(k); // 'A' .. 'Z'
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return uint16_t(k); // '0' .. '9'
    // Qt numbers the F keys consecutively, so F1 gives 112 and F12 gives 123.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return uint16_t(112 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Tab and Shift+Tab both give 9; the Shift state is passed to the tool separately.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

// The first band to paint in a pass opens the report's paint session through BandPainting.
void TQVBandClient::paintEvent(QPaintEvent* event) {
    auto* client = dynamic_cast<TQVReportClient*>(FBand->GetReport()->GetView());
    if (client)
        client->BandPainting();
    // Collects the errors reported while this band paints, so they are not shown in the middle of
    // painting.
    ErrorChannel::Scope painting;
    try {
        QPainter painter(this);
        painter.setClipRegion(event->region()); // paint only what is exposed
        painter.fillRect(event->rect(), MakeQColor(clAppWorkSpace));
        // Shifts the drawing left by the horizontal scroll, which is in millimetres. A scroll of
        // 10 moves it left by 10 × PixelsPerMm pixels.
        painter.translate(-TQVBand::PixelsPerMm * FBand->GetReport()->GetHorzScroll(), 0);
        ::Canvas canvas(&painter);
        FBand->Paint(&canvas);
    } catch (const std::exception& e) {
        ReportHandlerError(e, __LINE__);
    }
    // Also reached after an exception, so errors from a failed paint are kept as well.
    if (client)
        client->KeepPaintErrors(painting.take());
}

// Coordinates are band-client pixels, passed with the button that changed and the buttons still
// held.
void TQVBandClient::mousePressEvent(QMouseEvent* e) {
    try {
        if (TQVOp* op = ToolOf(FBand))
            op->MouseDown(FBand, ButtonOf(e->button()), PointOf(e).x(), PointOf(e).y(), ShiftOf(e));
    } catch (const std::exception& ex) {
        ReportHandlerError(ex, __LINE__);
    }
}

void TQVBandClient::mouseMoveEvent(QMouseEvent* e) {
    if (TQVOp* op = ToolOf(FBand))
        op->MouseMove(FBand, ShiftOf(e), PointOf(e).x(), PointOf(e).y());
}

void TQVBandClient::mouseReleaseEvent(QMouseEvent* e) {
    try {
        if (TQVOp* op = ToolOf(FBand))
            op->MouseUp(FBand, ButtonOf(e->button()), PointOf(e).x(), PointOf(e).y(), ShiftOf(e));
    } catch (const std::exception& ex) {
        ReportHandlerError(ex, __LINE__);
    }
}

void TQVBandClient::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is still a press for the tool.
    mousePressEvent(e);
    try {
        // Only a left double click opens the property window, and the tool has already handled the
        // press first.
        if (e->button() == Qt::LeftButton)
            FBand->GetReport()->ShowPropertyWindow();
    } catch (const std::exception& ex) {
        ReportHandlerError(ex, __LINE__);
    }
}

// The hook hands every key straight to the band client, past all shortcuts; the shortcuts the
// designer itself set on the report client or below (copy, paste) still get their keys.
static bool TriggerSurfaceShortcut(QWidget* from, const QKeyEvent* e) {
    // keyCombination joins key and modifiers, so Ctrl+C matches an action whose shortcut is
    // Ctrl+C.
    const QKeySequence pressed(e->keyCombination());
    // Walks from the band client up through its parents and stops after checking the report
    // client, so actions set on higher widgets are not triggered here.
    for (QWidget* w = from; w; w = w->parentWidget()) {
        // Disabled actions are skipped. A disabled paste shortcut therefore falls through to the
        // tool as an ordinary key.
        for (QAction* action : w->actions())
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                action->trigger();
                return true;
            }
        if (dynamic_cast<TQVReportClient*>(w))
            break;
    }
    return false;
}

void TQVBandClient::keyPressEvent(QKeyEvent* e) {
    try {
        // A matched shortcut consumes the key, and the tool gets neither KeyDown nor KeyPress.
        if (TriggerSurfaceShortcut(this, e))
            return;
        TQVOp* op = ToolOf(FBand);
        if (!op)
            return;
        uint16_t key = KeyCode(e->key());
        // A key without a code skips KeyDown but may still produce a character below.
        if (key)
            op->KeyDown(FBand, key, ShiftOf(e->modifiers()));
        const QString text = e->text();
        // Only a single printable ASCII character, 32 to 126, becomes a KeyPress; an accented
        // letter or a multi-character input produces none.
        if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127) {
            char ch = char(text[0].unicode());
            op->KeyPress(FBand, ch);
        }
    } catch (const std::exception& ex) {
        ReportHandlerError(ex, __LINE__);
    }
}

void TQVBandClient::keyReleaseEvent(QKeyEvent* e) {
    try {
        TQVOp* op = ToolOf(FBand);
        uint16_t key = KeyCode(e->key());
        // Auto-repeat releases are ignored, so a held key sends repeated KeyDowns but only one
        // KeyUp.
        if (op && key && !e->isAutoRepeat())
            op->KeyUp(FBand, key, ShiftOf(e->modifiers()));
    } catch (const std::exception& ex) {
        ReportHandlerError(ex, __LINE__);
    }
}

bool TQVBandClient::event(QEvent* e) {
    // The client wants Tab like any other key: no focus change.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event would otherwise use these two keys to move the focus before keyPressEvent
        // saw them.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void TQVBandClient::dragEnterEvent(QDragEnterEvent* e) {
    // Every drag is taken in, so that a drop that is not a field list's reaches the tool (which
    // refuses it audibly); only fields show the copy cursor.
    dragMoveEvent(e);
}

void TQVBandClient::dragMoveEvent(QDragMoveEvent* e) {
    // accept holds the tool's verdict, which only chooses the drop action; the event itself is
    // always accepted.
    bool accept = false;
    if (TQVOp* op = ToolOf(FBand))
        op->DragOver(FBand, e->mimeData(), e->position().toPoint().x(), e->position().toPoint().y(), accept);
    if (accept)
        e->setDropAction(Qt::CopyAction);
    e->accept();
}

void TQVBandClient::dropEvent(QDropEvent* e) {
    if (TQVOp* op = ToolOf(FBand))
        op->DragDrop(FBand, e->mimeData(), e->position().toPoint().x(), e->position().toPoint().y());
    // The drop is always reported as a copy, whatever the tool did with it.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

// ---- title strip ---------------------------------------------------------------------------

TQVTitleBar::TQVTitleBar(TQVBand* band, QWidget* parent) : QWidget(parent), FBand(band) {}

// Repaints only when the state actually changes.
void TQVTitleBar::SetCurrent(bool current) {
    if (FCurrent == current)
        return;
    FCurrent = current;
    update();
}

void TQVTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The current band's strip is dark blue with white text; other strips use the button face with
    // black text.
    const QColor face = FCurrent ? QColor(0, 0, 128) : MakeQColor(clBtnFace);
    p.fillRect(rect(), face);
    p.setPen(QColor(128, 128, 128));
    // A grey line along the bottom edge divides the strip from the band client beneath it.
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setPen(FCurrent ? Qt::white : Qt::black);
    const QString title = QString::fromStdString(FBand->GetTitle());
    DrawTextIn(p, rect(), [&](QPainter& on) {
        // The title starts 4 px from the left edge and is centred vertically.
        on.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    });
}

// Any button selects the band, and the press never reaches the tool.
void TQVTitleBar::mousePressEvent(QMouseEvent*) {
    FBand->Select(true);
}

void TQVTitleBar::mouseDoubleClickEvent(QMouseEvent*) {
    FBand->Select(true);
    FBand->GetReport()->ShowPropertyWindow();
}

// ---- feedback overlay ----------------------------------------------------------------------

TQVOverlay::TQVOverlay(QWidget* parent) : QWidget(parent) {
    // LayoutChanged sizes the overlay to the whole canvas, so these attributes let every mouse
    // event reach the band clients under it and leave its background undrawn.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TQVOverlay::SetFeedback(const TQVFeedback& feedback) {
    // Two empty feedbacks in a row cause no repaint, but any non-empty one always repaints, even
    // if it is unchanged.
    if (feedback.IsEmpty() && FFeedback.IsEmpty())
        return;
    FFeedback = feedback;
    update();
}

void TQVOverlay::paintEvent(QPaintEvent*) {
    if (FFeedback.IsEmpty())
        return;
    QPainter p(this);
    p.setBrush(Qt::NoBrush);
    // White under black dashes: seen on paper, on the grid and on the grey around the bands.
    QPen under(Qt::white, 1, Qt::SolidLine);
    QPen dashes(Qt::black, 1, Qt::DotLine);
    // Each outline is drawn twice, first a solid white pass and then the patterned pass, on the
    // normalized rectangle so that a drag up or to the left still draws.
    auto frame = [&](const QRect& r, const QPen& top) {
        p.setPen(under);
        p.drawRect(r.normalized());
        p.setPen(top);
        p.drawRect(r.normalized());
    };
    const QPen solid(Qt::black, 1, Qt::SolidLine);
    for (const QRect& r : FFeedback.Frames)
        frame(r, QPen(Qt::black, 1, Qt::DashLine));
    // Control frames use dashes and the rubber band uses dots; a null rubber band is not drawn.
    if (!FFeedback.RubberBand.isNull())
        frame(FFeedback.RubberBand, dashes);
    if (FFeedback.HasLine) {
        p.setPen(under);
        p.drawLine(FFeedback.Line);
        p.setPen(dashes);
        p.drawLine(FFeedback.Line);
    }
    // A negative GuideY means there is no guide; when there is one, it spans the full overlay
    // width.
    if (FFeedback.GuideY >= 0) {
        p.setPen(under);
        p.drawLine(0, FFeedback.GuideY, width(), FFeedback.GuideY);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawLine(0, FFeedback.GuideY, width(), FFeedback.GuideY);
    }
    // An 11 px white square with a black border and a plus sign, centred on CopyMark. The border
    // rectangle is 10 wide because a 1 px pen draws it one pixel wider than its size.
    if (FFeedback.HasCopyMark) {
        const QPoint c = FFeedback.CopyMark;
        p.fillRect(QRect(c.x() - 5, c.y() - 5, 11, 11), Qt::white);
        p.setPen(solid);
        p.drawRect(QRect(c.x() - 5, c.y() - 5, 10, 10));
        p.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        p.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
    }
}

// ---- rulers --------------------------------------------------------------------------------

TQVRuler::TQVRuler(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FClient(client) {
    // Tracking lets mouseMoveEvent switch to the split cursor over a band's far edge without a
    // button held.
    setMouseTracking(true);
    SetStyle(orientation == Qt::Horizontal ? stPlane : stVertical);
    // The style is set before attaching because AttachRuler checks it when installing callbacks,
    // and then syncs the ruler.
    if (FClient)
        FClient->AttachRuler(this);
}

// Detaches first, so the client's list never holds a destroyed ruler, and then frees the band
// records the ruler owns.
TQVRuler::~TQVRuler() {
    if (FClient)
        FClient->DetachRuler(this);
    ClearBands();
}

void TQVRuler::SetStyle(TQVRulerStyle style) {
    FStyle = style;
    // Only the thickness is fixed; the length along the axis is left free for the layout.
    if (style == stPlane) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(Thickness);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(Thickness);
    }
    update();
}

void TQVRuler::SetStartPosition(int mm) {
    if (FStartPosition == mm)
        return;
    FStartPosition = mm;
    update();
}

void TQVRuler::SetDirection(TQVDirection direction) {
    FDirection = direction;
    update();
}

// Keeps the bands sorted by Key, with a new band placed after every band of equal or lower key.
// Keys 1, 3, 3, 5 plus a new 3 give 1, 3, 3, 3, 5. The ruler owns the new record.
pQVRulerBand TQVRuler::AddBand(int key, int length, int header, void* owner) {
    auto* band = new QVRulerBand{key, length, header, owner};
    ++FBandsMade;
    auto at = std::find_if(FBands.begin(), FBands.end(), [key](pQVRulerBand b) { return b->Key > key; });
    FBands.insert(at, band);
    update();
    return band;
}

void TQVRuler::SetBands(const std::vector<QVRulerBand>& bands) {
    // Reuses existing records by Owner, so a record is overwritten in place rather than replaced.
    // Bands without an owner always get a new record.
    std::unordered_map<void*, pQVRulerBand> held;
    held.reserve(FBands.size());
    for (pQVRulerBand b : FBands)
        if (b->Owner)
            held.emplace(b->Owner, b);
    std::vector<pQVRulerBand> next;
    next.reserve(bands.size());
    for (const QVRulerBand& wanted : bands) {
        // A wanted band with no owner never matches a held record.
        const auto it = wanted.Owner ? held.find(wanted.Owner) : held.end();
        if (it == held.end()) {
            next.push_back(new QVRulerBand(wanted));
            ++FBandsMade;
            continue;
        }
        *it->second = wanted;
        next.push_back(it->second);
        // Erased from the map so a second wanted band with the same owner gets a new record
        // instead of sharing this one.
        held.erase(it);
    }
    // Old records that were not reused are freed. If one was being dragged, the drag is cancelled
    // first so FDragBand never points at freed memory.
    const std::unordered_set<pQVRulerBand> kept(next.begin(), next.end());
    for (pQVRulerBand b : FBands) {
        if (kept.count(b))
            continue;
        if (FDragBand == b) {
            FDragBand = nullptr;
            FHit = 0;
        }
        delete b;
    }
    // The new order is exactly the order given, not sorted again by Key.
    FBands = std::move(next);
    update();
}

// A pointer that is not in the list is ignored.
void TQVRuler::DelBand(pQVRulerBand band) {
    auto it = std::find(FBands.begin(), FBands.end(), band);
    if (it == FBands.end())
        return;
    if (FDragBand == band) {
        FDragBand = nullptr;
        FHit = 0;
    }
    FBands.erase(it);
    delete band;
    update();
}

void TQVRuler::ClearBands() {
    for (pQVRulerBand b : FBands)
        delete b;
    FBands.clear();
    FDragBand = nullptr;
    FHit = 0;
    update();
}

// Trims from the end or appends default bands keyed by their index; going from 2 bands to 4 adds
// keys 2 and 3. A negative count becomes 0.
void TQVRuler::SetBandCount(int count) {
    count = std::max(0, count);
    while (int(FBands.size()) > count)
        DelBand(FBands.back());
    for (; int(FBands.size()) < count; ++FBandsMade)
        FBands.push_back(new QVRulerBand{int(FBands.size()), DefaultBandLength, DefaultBandWidth, nullptr});
    update();
}

// Where the first band starts. With PixelsPerMm at 4 and a start position of 5 mm, it starts at
// -20. A negative-direction ruler counts from the far end, so an axis length of 500 gives 520.
int64_t TQVRuler::FirstBandOffset() const {
    const int64_t o = -int64_t(FStartPosition) * PixelsPerMm();
    return FDirection == drNegative ? AxisLength() - o : o;
}

// Returns the band's rectangle and moves offset past it; 64-bit arithmetic is clamped only at the
// end. A header of 20 and a length of 100 from offset 0 span 0 to 120 and leave offset at 120. In
// the negative direction from offset 500, they span 380 to 500 and leave 380.
TRect TQVRuler::BandRectAt(pQVRulerBand band, int64_t& offset) const {
    const int64_t size = int64_t(band->Header) + band->Length;
    const int64_t from = FDirection == drNegative ? offset - size : offset;
    const int64_t to = FDirection == drNegative ? offset : offset + size;
    offset = FDirection == drNegative ? from : to;
    if (FStyle == stVertical)
        return TRect(0, ClampToInt(from), width(), ClampToInt(to));
    return TRect(ClampToInt(from), 0, ClampToInt(to), height());
}

// Walks every earlier band to find the offset; a band that is not in the list is placed after the
// last one.
TRect TQVRuler::GetBandRect(pQVRulerBand band) const {
    int64_t o = FirstBandOffset();
    for (pQVRulerBand b : FBands) {
        if (b == band)
            break;
        BandRectAt(b, o);
    }
    return BandRectAt(band, o);
}

pQVRulerBand TQVRuler::GetBandFrom(TPoint p) const {
    // One walk: each band's place follows from the one before.
    int64_t o = FirstBandOffset();
    for (pQVRulerBand b : FBands) {
        const TRect r = BandRectAt(b, o);
        // Edges count as inside, so where two bands share a border, the earlier band wins.
        if (p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom)
            return b;
    }
    return nullptr;
}

// Returns 0 outside the band, 1 within 2 px of its start, 3 within 2 px of the header's end, 2
// inside the header, 5 within 2 px of the far end, and 4 elsewhere. With start 0, header 20 and
// end 120, the points 1, 10, 21, 119 and 60 give 1, 2, 3, 5 and 4.
char TQVRuler::BandHitInfo(pQVRulerBand band, TPoint p) const {
    if (!band)
        return 0;
    const TRect r = GetBandRect(band);
    if (p.X < r.Left || p.X > r.Right || p.Y < r.Top || p.Y > r.Bottom)
        return 0;
    const bool vertical = FStyle == stVertical;
    const int64_t c = vertical ? p.Y : p.X;
    int64_t start = vertical ? r.Top : r.Left;
    int64_t end = vertical ? r.Bottom : r.Right;
    int64_t header = band->Header;
    if (FDirection == drNegative) { // measured from the far side, backwards
        // Swapping the ends and negating the header lets the same checks below serve both
        // directions.
        std::swap(start, end);
        header = -header;
    }
    auto near = [](int64_t a, int64_t b) { return a - b <= 2 && b - a <= 2; };
    if (near(c, start))
        return 1;
    if (near(c, start + header))
        return 3;
    if (std::min(start, start + header) < c && c < std::max(start, start + header))
        return 2;
    if (near(end, c))
        return 5;
    return 4;
}

// Signed distance from b to a along the ruler, flipped for the negative direction, so dragging
// away from the band's start always makes a length grow.
int TQVRuler::PointLength(TPoint a, TPoint b) const {
    const int64_t d = FStyle == stVertical ? int64_t(a.Y) - b.Y : int64_t(a.X) - b.X;
    return ClampToInt(FDirection == drPositive ? d : -d);
}

// The point that lies length pixels into the band's body, past the header. In the negative
// direction it is measured back from the bottom or right edge.
TPoint TQVRuler::PointFromBand(pQVRulerBand band, int length) const {
    const TRect r = GetBandRect(band);
    const int64_t along = int64_t(band->Header) + length;
    if (FDirection == drPositive)
        return FStyle == stVertical ? TPoint(r.Left, ClampToInt(r.Top + along))
                                    : TPoint(ClampToInt(r.Left + along), r.Top);
    return FStyle == stVertical ? TPoint(r.Right, ClampToInt(r.Bottom - along))
                                : TPoint(ClampToInt(r.Right - along), r.Bottom);
}

// Tick length for a millimetre value: 25 px at each centimetre, 17 px at each half centimetre and
// 8 px otherwise. For example, 20 gives 25, 15 gives 17 and 3 gives 8.
int TQVRuler::GetLengh(int value) {
    if (value % 10 == 0)
        return 25;
    if (value % 5 == 0)
        return 17;
    return 8;
}

// -1 unless a far-edge drag (hit 5) is under way. Otherwise it is the band's length plus the
// pointer's travel, so a length of 100 dragged 12 px gives 112.
int TQVRuler::DragLength() const {
    if (!FPressed || FHit != 5 || !FDragBand)
        return -1;
    return ClampToInt(int64_t(PointLength(FCurrentPoint, FPressPoint)) + FDragBand->Length);
}

void TQVRuler::DrawScale(QPainter& p, int value, int position) {
    // Ticks start at the edge at Thickness and run toward the opposite edge.
    const int length = GetLengh(value);
    if (FStyle == stVertical)
        p.drawLine(Thickness, position, Thickness - length, position);
    else
        p.drawLine(position, Thickness, position, Thickness - length);
    if (value % 10 == 0) {
        // The number sits just after the centimetre tick, in the corner the shorter ticks leave
        // free (they reach in at most 17 px from the baseline).
        const QString text = QString::number(value / 10);
        // The value counts millimetres, so 30 is labelled 3, placed 2 px past the tick.
        const QPoint at = FStyle == stVertical ? QPoint(2, position + NumberBaseline)
                                               : QPoint(position + 2, NumberBaseline);
        const QRectF box = QRectF(p.fontMetrics().boundingRect(text)).translated(at).adjusted(-2, -2, 2, 2);
        DrawTextIn(p, box, [&](QPainter& on) { on.drawText(at, text); });
    }
}

// Draws one tick every PixelsPerMm pixels from from to to, counting value upward, clipped to the
// axis plus one step. Ticks far before the axis are skipped by arithmetic, so the loop stays
// bounded by the axis length.
void TQVRuler::DrawScale(QPainter& p, int value, int from, int to) {
    const int step = std::max(1, PixelsPerMm());
    const int64_t end = AxisLength();
    int64_t a = from, b = to;
    int64_t v = value;
    if (FDirection == drPositive) {
        if (a < -step) { // skip the ticks before the ruler
            // With step 4 and a at -100, skip is (-4 + 100) / 4 = 24, so a becomes -4 and the
            // value rises by 24.
            const int64_t skip = (-step - a) / step;
            a += skip * step;
            v += skip;
        }
        b = std::min<int64_t>(b, end + step);
        for (; a < b; a += step, ++v)
            DrawScale(p, int(v), int(a));
    } else {
        // The negative direction walks down from to while the value still rises. With end 500,
        // step 4 and b at 600, skip is (600 - 504) / 4 = 24 and b becomes 504.
        if (b > end + step) {
            const int64_t skip = (b - end - step) / step;
            b -= skip * step;
            v += skip;
        }
        a = std::max<int64_t>(a, -step);
        for (; a < b; b -= step, ++v)
            DrawScale(p, int(v), int(b));
    }
}

// position is where the band's header starts. A band whose body ends at or before 0 is skipped,
// except the last band, whose scale runs to the end of the axis.
void TQVRuler::DrawBand(QPainter& p, pQVRulerBand band, int position, bool last, int end) {
    const int64_t bodyEnd = int64_t(position) + band->Header + band->Length;
    if (!last && bodyEnd <= 0)
        return;
    const QRect header = FStyle == stVertical ? QRect(0, position, Thickness, band->Header)
                                              : QRect(position, 0, band->Header, Thickness);
    p.fillRect(header, MakeQColor(clBtnFace));
    // A raised block: light top-left, dark bottom-right.
    p.setPen(Qt::white);
    p.drawLine(header.topLeft(), header.topRight());
    p.drawLine(header.topLeft(), header.bottomLeft());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(header.bottomLeft(), header.bottomRight());
    p.drawLine(header.topRight(), header.bottomRight());
    p.setPen(Qt::black);
    // The scale restarts at 0 after each header, so every band measures its own height.
    DrawScale(p, 0, ClampToInt(int64_t(position) + band->Header), last ? end : ClampToInt(bodyEnd));
}

void TQVRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), MakeQColor(clBtnFace));
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(NumberPixelSize);
    p.setFont(font);
    const int end = AxisLength();
    // Without bands, the whole ruler is one scale starting at FStartPosition.
    if (FBands.empty()) {
        DrawScale(p, FStartPosition, 0, end);
    } else {
        // With bands, the first one is shifted back by the scroll, and each later band starts
        // where the one before it ended; the loop stops at the first band that would start past
        // the axis end.
        int64_t pos = -int64_t(PixelsPerMm()) * std::max(0, FStartPosition);
        for (size_t i = 0; i < FBands.size() && pos < end; ++i) {
            DrawBand(p, FBands[i], ClampToInt(pos), i + 1 == FBands.size(), end);
            pos += int64_t(FBands[i]->Header) + FBands[i]->Length;
        }
    }
    const int drag = DragLength();
    if (drag >= 0) { // the guide of a band drag, across the ruler
        const TPoint at = PointFromBand(FDragBand, drag);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        if (FStyle == stVertical)
            p.drawLine(0, at.Y, width(), at.Y);
        else
            p.drawLine(at.X, 0, at.X, height());
    }
}

void TQVRuler::SetSplitCursor() {
    setCursor(FStyle == stVertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void TQVRuler::SetArrowCursor() {
    setCursor(Qt::ArrowCursor);
}

void TQVRuler::mousePressEvent(QMouseEvent* e) {
    const TPoint pt(PointOf(e).x(), PointOf(e).y());
    // Records the press and where on a band it landed. Only a far-edge hit (5) starts a resize
    // drag, and the split cursor shows at once.
    FPressed = true;
    FHit = 0;
    FPressPoint = FCurrentPoint = pt;
    FDragBand = GetBandFrom(pt);
    if (FDragBand)
        FHit = BandHitInfo(FDragBand, pt);
    if (FHit == 5) {
        SetSplitCursor();
        update();
    }
}

void TQVRuler::mouseMoveEvent(QMouseEvent* e) {
    const TPoint pt(PointOf(e).x(), PointOf(e).y());
    // Without a press, only the cursor changes, while FCurrentPoint follows the pointer.
    if (!FPressed) {
        FCurrentPoint = pt;
        pQVRulerBand band = GetBandFrom(pt);
        if (band && BandHitInfo(band, pt) == 5)
            SetSplitCursor();
        else
            SetArrowCursor();
        return;
    }
    if (FHit != 5 || !FDragBand)
        return;
    // Proposes a length from the pointer's travel. OnBandCanChange may raise it, as the vertical
    // ruler's handler does to keep the band's minimum, or veto it.
    int n = ClampToInt(int64_t(PointLength(pt, FPressPoint)) + FDragBand->Length);
    bool change = true;
    if (OnBandCanChange)
        OnBandCanChange(FDragBand, n, change);
    if (change && FDragBand) // a vetoed move leaves the guide where it was
        FCurrentPoint = PointFromBand(FDragBand, n);
    update();
}

void TQVRuler::mouseReleaseEvent(QMouseEvent* e) {
    const TPoint pt(PointOf(e).x(), PointOf(e).y());
    // A drag ends with the same proposal and veto as a move and then commits. The drag state is
    // cleared before the handlers run, and the band is looked up again because the handler may
    // have rebuilt the list.
    const bool wasDragging = FPressed && FHit == 5 && FDragBand;
    if (wasDragging) {
        pQVRulerBand band = FDragBand;
        int n = ClampToInt(int64_t(PointLength(pt, FPressPoint)) + band->Length);
        bool change = true;
        if (OnBandCanChange)
            OnBandCanChange(band, n, change);
        FPressed = false;
        FHit = 0;
        FDragBand = nullptr;
        if (change && std::find(FBands.begin(), FBands.end(), band) != FBands.end()) {
            band->Length = n;
            // The handler may rebuild the bands: the record is not touched after it.
            if (OnBandChanged)
                OnBandChanged(band);
        }
        SetArrowCursor();
        update();
        return;
    }
    // A release counts as a click only after a single press; the release that follows a double
    // click is ignored.
    const bool click = FPressed && !FDouble;
    FPressed = false;
    FHit = 0;
    FDragBand = nullptr;
    FDouble = false;
    if (!click)
        return;
    pQVRulerBand band = GetBandFrom(pt);
    // Only a click on a header (hit 2) reaches OnBandHeaderClick; clicks on the body or the edges
    // do nothing.
    if (band && BandHitInfo(band, pt) == 2 && OnBandHeaderClick)
        OnBandHeaderClick(band);
}

void TQVRuler::mouseDoubleClickEvent(QMouseEvent* e) {
    const TPoint pt(PointOf(e).x(), PointOf(e).y());
    FPressed = true;
    FDouble = true; // the release that follows is no click
    // A double click on a header fires OnBandHeaderDblClick at press time rather than on release.
    pQVRulerBand band = GetBandFrom(pt);
    if (band && BandHitInfo(band, pt) == 2 && OnBandHeaderDblClick)
        OnBandHeaderDblClick(band);
}

// ---- ruler corner --------------------------------------------------------------------------

TQVRulerCorner::TQVRulerCorner(TQVReportClient* client, QWidget* parent) : QWidget(parent), FClient(client) {
    // As wide and as high as a ruler is thick.
    setFixedSize(TQVRuler::Thickness, TQVRuler::Thickness);
    if (FClient)
        FClient->AttachCorner(this);
}

TQVRulerCorner::~TQVRulerCorner() {
    if (FClient)
        FClient->DetachCorner(this);
}

void TQVRulerCorner::SetReportCurrent(bool current) {
    if (FCurrent == current)
        return;
    FCurrent = current;
    update();
}

void TQVRulerCorner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Coloured by whether the report itself is current, as set through SetReportCurrent.
    p.fillRect(rect(), FCurrent ? MakeQColor(clActiveCaption) : MakeQColor(clBtnFace));
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(Qt::white);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// A press clears the current band; a double click also opens the property window.
void TQVRulerCorner::mousePressEvent(QMouseEvent*) {
    if (FClient)
        FClient->GetReport()->ClearCurrentBand();
}

void TQVRulerCorner::mouseDoubleClickEvent(QMouseEvent*) {
    if (!FClient)
        return;
    FClient->GetReport()->ClearCurrentBand();
    FClient->GetReport()->ShowPropertyWindow();
}

// ---- report client -------------------------------------------------------------------------

TQVReportClient::TQVReportClient(TQVReport* report, QWidget* parent)
    : QAbstractScrollArea(parent), FReport(report) {
    setFrameShape(QFrame::NoFrame);
    // The bars always show, and their value is in millimetres over the fixed range 0 to ScrollMax
    // rather than in pixels.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setRange(0, ScrollMax);
        bar->setSingleStep(1);
        bar->setPageStep(50);
        // The bars take no focus, so clicking them leaves the focus where it was.
        bar->setFocusPolicy(Qt::NoFocus);
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int mm) {
        FReport->SetHorzScroll(mm);
        SyncRulers();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int mm) {
        FReport->SetVertScroll(mm);
        SyncRulers();
    });
    // Grey where there is no band: below the last one and right of the pages.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, MakeQColor(clAppWorkSpace));
    pal.setColor(QPalette::Base, MakeQColor(clAppWorkSpace));
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // The canvas is the viewport's only child, and the band widgets and the overlay are its
    // children, so moving the canvas moves them all.
    FCanvas = new QWidget(viewport());
    FCanvas->setAutoFillBackground(true);
    FCanvas->setPalette(pal);
    FOverlay = new TQVOverlay(FCanvas);
    FReport->SetView(this); // announces the bands there are
    // Places the widgets that the announcement above created.
    FReport->Relayout();
}

TQVReportClient::~TQVReportClient() {
    // Clears the ruler callbacks first because they capture this client, then frees the ruler
    // bands, whose Owner points at design bands.
    ReleaseTopWindow();
    for (TQVRuler* ruler : FRulers) {
        ruler->OnBandChanged = nullptr;
        ruler->OnBandCanChange = nullptr;
        ruler->OnBandHeaderClick = nullptr;
        ruler->OnBandHeaderDblClick = nullptr;
        ruler->ClearBands();
    }
    // Rulers and corners outlive the client in some frames: they forget it.
    for (TQVRuler* ruler : std::vector<TQVRuler*>(FRulers))
        ruler->DetachFromClient();
    // Loops over copies of the lists, so the lists may change during the calls.
    for (TQVRulerCorner* corner : std::vector<TQVRulerCorner*>(FCorners))
        corner->DetachFromClient();
    // Clears the view only if it is still this client, so a view set later is left in place.
    if (FReport->GetView() == this)
        FReport->SetView(nullptr);
    FReport->ClosePaint();
}

// Opens the paint session once per pass; the queued PaintEnded closes it.
void TQVReportClient::BandPainting() {
    if (FReport->PaintOpen())
        return;
    FReport->OpenPaint();
    // Every band the window paints now paints before this call runs.
    QMetaObject::invokeMethod(this, &TQVReportClient::PaintEnded, Qt::QueuedConnection);
}

// Keeps each distinct message once. FPaintSaid persists across paint passes until
// HoldPainting(true) clears it, so an error repeated on every repaint is shown only the first
// time.
void TQVReportClient::KeepPaintErrors(std::vector<ErrorRecord> records) {
    for (ErrorRecord& r : records)
        if (FPaintSaid.insert(r.message).second)
            FPaintErrors.push_back(std::move(r));
}

void TQVReportClient::PaintEnded() {
    FReport->ClosePaint();
    // After the paint: a box shown inside it would paint the window again underneath.
    if (!FPaintErrors.empty())
        ErrorChannel::present(PaintOperation, std::exchange(FPaintErrors, {}));
}

TQVBandClient* TQVReportClient::BandClient(TQVBand* band) const {
    auto it = FBands.find(band);
    return it == FBands.end() ? nullptr : it->second.Client;
}

TQVTitleBar* TQVReportClient::TitleBar(TQVBand* band) const {
    auto it = FBands.find(band);
    return it == FBands.end() ? nullptr : it->second.Title;
}

// Reads the report's current layout; a band that is not in it gives a default TRect.
TRect TQVReportClient::BandClientRect(TQVBand* band) const {
    for (const TQVBandLayout& b : FReport->GetLayout().Bands)
        if (b.Band == band)
            return b.Client;
    return TRect();
}

// Converts band-client pixels to canvas pixels. The point (0, 40) in a band whose client starts at
// (0, 300) gives (0, 340).
QPoint TQVReportClient::BandToCanvas(TQVBand* band, QPoint p) const {
    const TRect r = BandClientRect(band);
    return QPoint(ClampToInt(int64_t(p.x()) + r.Left), ClampToInt(int64_t(p.y()) + r.Top));
}

void TQVReportClient::AttachRuler(TQVRuler* ruler) {
    FRulers.push_back(ruler);
    // Only vertical rulers get band callbacks, because they resize band heights; horizontal rulers
    // only follow the scroll.
    if (ruler->GetStyle() == TQVRuler::stVertical) {
        ruler->OnBandHeaderClick = [](pQVRulerBand b) { static_cast<TQVBand*>(b->Owner)->Select(true); };
        ruler->OnBandHeaderDblClick = [this](pQVRulerBand b) {
            static_cast<TQVBand*>(b->Owner)->Select(true);
            FReport->ShowPropertyWindow();
        };
        ruler->OnBandCanChange = [this](pQVRulerBand b, int& length, bool&) {
            auto* band = static_cast<TQVBand*>(b->Owner);
            length = std::max(length, band->MinHeight()); // never above the lowest control
            TQVFeedback guide;
            // Shows the proposed bottom edge as a dashed guide across the canvas.
            guide.GuideY = BandToCanvas(band, QPoint(0, length)).y();
            FOverlay->SetFeedback(guide);
        };
        ruler->OnBandChanged = [this](pQVRulerBand b) {
            auto* band = static_cast<TQVBand*>(b->Owner);
            FOverlay->Clear();
            const int length = std::max(b->Length, band->MinHeight());
            // Heights are stored in millimetres by integer division. With PixelsPerMm at 4, 243 px
            // gives 60 mm.
            FReport->SetBandHeight(band, length / TQVBand::PixelsPerMm);
        };
    }
    // Fills a new ruler at once.
    SyncRulers();
}

void TQVReportClient::DetachRuler(TQVRuler* ruler) {
    FRulers.erase(std::remove(FRulers.begin(), FRulers.end(), ruler), FRulers.end());
}

void TQVReportClient::AttachCorner(TQVRulerCorner* corner) {
    FCorners.push_back(corner);
    corner->SetReportCurrent(FReport->IsReportCurrent());
}

void TQVReportClient::DetachCorner(TQVRulerCorner* corner) {
    FCorners.erase(std::remove(FCorners.begin(), FCorners.end(), corner), FCorners.end());
}

void TQVReportClient::SyncRulers() {
    // The bars show the document's positions also when something else scrolled it.
    for (auto [bar, mm] : {std::pair{horizontalScrollBar(), FReport->GetHorzScroll()},
                           std::pair{verticalScrollBar(), FReport->GetVertScroll()}})
        if (bar->value() != mm) {
            // Signals are blocked so setting the bar does not feed the value back into the report
            // through the valueChanged handlers.
            const QSignalBlocker quiet(bar);
            bar->setValue(mm);
        }
    for (TQVRuler* ruler : FRulers) {
        if (ruler->GetStyle() == TQVRuler::stPlane) {
            ruler->SetStartPosition(FReport->GetHorzScroll());
            continue;
        }
        ruler->SetStartPosition(FReport->GetVertScroll());
        if (FLoadHeld) {
            // A load frees and makes bands one by one; the ruler follows once it has ended, and
            // holds no band that was freed meanwhile.
            if (ruler->GetBandCount() > 0)
                ruler->ClearBands();
            continue;
        }
        if (ruler->DragLength() >= 0)
            continue; // not while the user drags one of its bands
        // One ruler band per design band, in band order (the band list, not a layout that may
        // still name bands a load has just freed).
        TNVList<TQVBand>& bands = FReport->Bands();
        bool same = bands.Count() == ruler->GetBandCount();
        // Rebuilds only when the count, owner, height or order of some band differs. A band that
        // grew by 8 px makes same false.
        for (int i = 0; same && i < bands.Count(); ++i) {
            pQVRulerBand r = ruler->GetBand(i);
            same = r->Owner == bands.Get(i) && r->Length == bands.Get(i)->GetClientHeight() &&
                   r->Key == bands.Get(i)->GetOrder();
        }
        if (same)
            continue;
        std::vector<QVRulerBand> wanted;
        wanted.reserve(size_t(bands.Count()));
        for (int i = 0; i < bands.Count(); ++i)
            wanted.push_back({bands.Get(i)->GetOrder(), bands.Get(i)->GetClientHeight(),
                              TQVBand::TitleBarHeight, bands.Get(i)});
        // SetBands keeps records by owner, so bands that did not change keep their record
        // pointers.
        ruler->SetBands(wanted);
    }
}

void TQVReportClient::BandCreated(TQVBand* band) {
    // A repeated announcement for the same band is ignored.
    if (FBands.count(band))
        return;
    Widgets w;
    w.Title = new TQVTitleBar(band, FCanvas);
    w.Client = new TQVBandClient(band, FCanvas);
    w.Title->show();
    w.Client->show();
    FBands[band] = w;
    // A new child is stacked above its older siblings, so the overlay is raised again to stay on
    // top of the band widgets.
    if (!FLoadHeld) // else once the load has placed every band
        FOverlay->raise();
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
    // Erased from the map at once, so lookups stop finding the band while its widgets wait for
    // deletion.
    FBands.erase(it);
    // Any feedback shown may belong to the band, so it is cleared.
    FOverlay->Clear();
    SyncRulers();
}

void TQVReportClient::LayoutChanged(const TQVLayout& layout) {
    if (FLoadHeld)
        return; // placed once the load has ended
    // The canvas is at least as large as the viewport. A layout of 800 by 300 in a viewport of
    // 1000 by 700 gives 1000 by 700.
    const QSize size(std::max(WidgetExtent(layout.ClientWidth), viewport()->width()),
                     std::max(WidgetExtent(layout.ClientHeight), viewport()->height()));
    FCanvas->resize(size);
    FOverlay->setGeometry(0, 0, size.width(), size.height());
    for (const TQVBandLayout& b : layout.Bands) {
        // A band in the layout that has no widgets yet gets them here.
        if (!FBands.count(b.Band))
            BandCreated(b.Band);
        const Widgets& w = FBands[b.Band];
        w.Title->setGeometry(ToQRect(b.TitleBar));
        // The client's size goes through WidgetExtent, while the title goes through ToQRect.
        w.Client->setGeometry(QRect(b.Client.Left, b.Client.Top, WidgetExtent(b.Client.Width()),
                                    WidgetExtent(b.Client.Height())));
        w.Client->update();
    }
    FOverlay->raise();
    SyncRulers();
}

void TQVReportClient::BandLookChanged(TQVBand* band, bool current) {
    auto it = FBands.find(band);
    if (it == FBands.end())
        return;
    it->second.Title->SetCurrent(current);
    it->second.Client->update();
}

void TQVReportClient::ReportCurrentChanged(bool reportCurrent) {
    // Repaints the corners and then syncs the rulers.
    for (TQVRulerCorner* corner : FCorners)
        corner->SetReportCurrent(reportCurrent);
    SyncRulers();
}

void TQVReportClient::FocusBand(TQVBand* band) {
    // Falls back to the report client itself when the band has no widget.
    if (TQVBandClient* c = BandClient(band))
        c->setFocus();
    else
        setFocus();
}

void TQVReportClient::RulerChanged() {
    SyncRulers();
}

void TQVReportClient::ReportClientTopChanged(int y) {
    // The report client's top lies 25 px (the ruler) down its host; the canvas is ours.
    FCanvas->move(0, ClampToInt(int64_t(y) - TQVRuler::Thickness));
    SyncRulers();
}

void TQVReportClient::HoldPainting(bool hold) {
    // All of the designer waits (rulers, tool bar, palette): up to the window or MDI child
    // that holds it.
    QWidget* surface = this;
    // Climbs to the top-level window, or to the widget held by an MDI sub-window, so everything
    // under it stops repainting during a load.
    while (surface->parentWidget() && !surface->isWindow() &&
           !qobject_cast<QMdiSubWindow*>(surface->parentWidget()))
        surface = surface->parentWidget();
    FLoadHeld = hold;
    if (hold) {
        FPaintSaid.clear(); // a new text's paints say what they meet again
        // Remembers whether updates were already off, so that ending this hold does not switch
        // them on under another hold.
        FPaintWasHeld = !surface->updatesEnabled();
        surface->setUpdatesEnabled(false);
        return;
    }
    // The bands and rulers the load left, placed once.
    FReport->Relayout();
    if (!FPaintWasHeld)
        surface->setUpdatesEnabled(true); // repaints it all once
}

void TQVReportClient::scrollContentsBy(int, int) {
    // The scroll bars count millimetres; their handlers move and shift the drawing.
}

void TQVReportClient::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Recomputes the canvas size so it still covers the viewport after a resize.
    LayoutChanged(FReport->GetLayout());
}

// ---- tool windows follow the activation of the designer's window ----------------------------

void TQVReportClient::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Looked up on each show, because the ancestors may have changed since the last one.
    FindTopWindow();
}

void TQVReportClient::FindTopWindow() {
    QWidget* top = nullptr;
    // The nearest ancestor that is a top-level window or an MDI sub-window; the client itself is
    // not checked.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w)) {
            top = w;
            break;
        }
    if (top == FTopWindow)
        return;
    // Releases the old window before registering the new one, so the process list holds this
    // client's window at most once.
    ReleaseTopWindow();
    if (!top)
        return;
    FTopWindow = top;
    DesignTopWindows().push_back(top);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(top)) {
        // Only an MDI host is connected to activation changes.
        FMdiArea = sub->mdiArea();
        if (FMdiArea)
            FMdiConnection = connect(FMdiArea, &QMdiArea::subWindowActivated, this,
                                     [this](QMdiSubWindow* w) { MDIActivated(w); });
    }
}

void TQVReportClient::ReleaseTopWindow() {
    // Each step checks or resets its own state, so the method can run more than once.
    if (FMdiConnection)
        disconnect(FMdiConnection);
    FMdiConnection = {};
    FMdiArea = nullptr;
    if (!FTopWindow)
        return;
    auto& list = DesignTopWindows();
    auto it = std::find(list.begin(), list.end(), FTopWindow.data());
    if (it != list.end())
        list.erase(it);
    FTopWindow = nullptr;
}

void TQVReportClient::MDIActivated(QWidget* activated) {
    // No sub-window active (the host lost the focus, e.g. to a tool window): nothing changes.
    if (!activated)
        return;
    if (activated == FTopWindow) {
        ShowToolWindows();
        return;
    }
    // Another designer's window shows the windows for its own report.
    const auto& list = DesignTopWindows();
    // Only a sub-window that no report client has registered hides the tool windows.
    if (std::find(list.begin(), list.end(), activated) == list.end())
        HideToolWindows();
}

void TQVReportClient::HideToolWindows() {
    // Kinds run from PropertyWindow to GroupEditor and index the three-entry HiddenToolWindows.
    for (int kind = TQVToolWindow::PropertyWindow; kind <= TQVToolWindow::GroupEditor; ++kind) {
        TQVToolWindow* window = TQVToolWindows::Find(TQVToolWindow::Kind(kind));
        if (!window)
            continue;
        HiddenToolWindow& tag = HiddenToolWindows()[size_t(kind)];
        const bool visible = window->IsVisible();
        // Repeated hides keep the first visible state: hiding an already hidden window keeps
        // WasVisible true. A different window, or one that is visible now, overwrites the tag.
        if (tag.Window != window || visible)
            tag = {window, visible};
        window->Hide();
    }
}

void TQVReportClient::ShowToolWindows() {
    for (int kind = TQVToolWindow::PropertyWindow; kind <= TQVToolWindow::GroupEditor; ++kind) {
        TQVToolWindow* window = TQVToolWindows::Find(TQVToolWindow::Kind(kind));
        if (!window)
            continue;
        HiddenToolWindow& tag = HiddenToolWindows()[size_t(kind)];
        // A window is shown again if it is visible now or was hidden here while visible. A window
        // the user closed before the switch has WasVisible false and stays hidden.
        const bool hiddenByUs = tag.Window == window && tag.WasVisible;
        if (!window->IsVisible() && !hiddenByUs)
            continue; // closed by the user: stays closed
        tag = {};
        window->Show();
        // Then pointed at this client's report, so the tool windows show the report of the
        // designer that was activated.
        window->SetReport(FReport);
    }
}
