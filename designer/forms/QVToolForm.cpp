#include "designer/forms/QVToolForm.h"

#include <QApplication>
#include <QHideEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

#include <array>
#include <optional>

#include "designer/QVReport.h"

namespace {

// The place and size each kind of window was last left with: for the life of the program, since
// the windows themselves go with the last designer.
std::array<std::optional<QRect>, 3>& keptPlaces() {
    static std::array<std::optional<QRect>, 3> places;
    return places;
}

QRect globalRect(const QWidget* w) {
    return w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

constexpr int kGap = 4;

} // namespace

TQVToolForm::TQVToolForm(Kind kind, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), FKind(kind) {}

TQVToolForm::~TQVToolForm() {
    if (isVisible())
        KeepPlace();
}

void TQVToolForm::KeepPlace() {
    if (!isMinimized())
        keptPlaces()[size_t(FKind)] = QRect(pos(), size());
}

void TQVToolForm::Show() {
    bool first = false;
    if (!isVisible()) {
        if (const std::optional<QRect>& kept = keptPlaces()[size_t(FKind)]) {
            resize(kept->size());
            move(kept->topLeft());
        } else {
            first = PlaceFirst();
        }
    }
    show();
    raise();
    // The frame's size is known once shown: a first place is kept on the screen with it.
    if (first && screen()) {
        const QRect frame = frameGeometry();
        const QPoint on = KeptOn(frame, screen()->availableGeometry());
        if (on != frame.topLeft())
            move(on);
    }
}

void TQVToolForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        KeepPlace();
}

bool TQVToolForm::PlaceFirst() {
    // The design area: the window (or MDI child) that holds the shown report's surface.
    TQVReport* report = GetReport();
    auto* view = report ? dynamic_cast<QWidget*>(report->GetView()) : nullptr;
    if (!view || !view->isVisible())
        return false; // nothing to be beside: the window manager decides
    QWidget* top = view->window();
    QRect work;
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            top = sub;
            if (QMdiArea* mdi = sub->mdiArea())
                work = globalRect(mdi->viewport());
            break;
        }
    const QRect area = globalRect(top);
    if (work.isEmpty())
        work = area;
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    std::vector<QRect> taken;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && dynamic_cast<TQVToolForm*>(w))
            taken.push_back(w->frameGeometry());
    const QSize frame = frameGeometry().size().expandedTo(size());
    move(PlaceBeside(frame, area, work, screen->availableGeometry(), taken));
    return true;
}

QPoint TQVToolForm::PlaceBeside(QSize frame, const QRect& area, const QRect& work, const QRect& screen,
                                const std::vector<QRect>& taken) {
    QRect r(QPoint(area.right() + 1 + kGap, area.top()), frame);
    if (r.right() > screen.right()) // no room beside: inside the work area at its right edge
        r.moveTopLeft(QPoint(work.right() + 1 - frame.width(), work.top()));
    // Below the tool windows already there (each pass moves past one; at most one pass each).
    for (size_t pass = 0; pass < taken.size(); ++pass) {
        const QRect* hit = nullptr;
        for (const QRect& t : taken)
            if (t.intersects(r) && (!hit || t.bottom() > hit->bottom()))
                hit = &t;
        if (!hit)
            break;
        r.moveTop(hit->bottom() + 1 + kGap);
    }
    return KeptOn(r, screen);
}

QPoint TQVToolForm::KeptOn(QRect r, const QRect& screen) {
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    return r.topLeft();
}
