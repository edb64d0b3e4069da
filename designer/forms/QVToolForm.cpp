#include "designer/forms/QVToolForm.h"

#include <QApplication>
#include <QHideEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <functional>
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

QMargins FrameMargins(const QWidget* w) {
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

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
    // Once shown the frame is known: placed again with it where the guess was wrong.
    if (first)
        PlaceFirst();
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
    std::vector<QRect> avoid;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && dynamic_cast<TQVToolForm*>(w))
            avoid.push_back(w->frameGeometry());
    // The host's menu and tool bars stay usable.
    QWidget* host = view->window();
    for (QWidget* bar : host->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            avoid.push_back(globalRect(bar));
    for (QWidget* bar : host->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            avoid.push_back(globalRect(bar));
    // Until it is shown the window has no frame: that of its host is the guess.
    const QMargins frame = FrameMargins(isVisible() ? this : host);
    const QRect available = screen->availableGeometry();
    // A window taller than the screen is made to fit it.
    const int frameHeight = frame.top() + frame.bottom();
    if (height() + frameHeight > available.height())
        resize(width(), std::max(minimumHeight(), available.height() - frameHeight));
    const QSize size = this->size().grownBy(frame);
    const QPoint at = PlaceBeside(size, area, work, available, avoid);
    if (at != pos())
        move(at); // a window's position is its frame's
    return true;
}

QPoint TQVToolForm::PlaceBeside(QSize frame, const QRect& area, const QRect& work, const QRect& screen,
                                const std::vector<QRect>& avoid) {
    // Columns: beside the design where the screen has room (next to it, then right of each
    // obstacle there), then inside the work area from its right edge leftwards (flush with it,
    // and just left of each obstacle), then at the work area's and the screen's left edges.
    std::vector<std::pair<int, int>> columns; // left, preferred top
    std::vector<int> besides{area.right() + 1 + kGap};
    for (const QRect& t : avoid)
        if (t.right() > area.right())
            besides.push_back(t.right() + 1 + kGap);
    std::sort(besides.begin(), besides.end());
    for (int x : besides)
        if (x + frame.width() - 1 <= screen.right())
            columns.emplace_back(x, area.top());
    std::vector<int> lefts{std::min(work.right(), screen.right()) + 1 - frame.width(), work.left(),
                           screen.left()};
    for (const QRect& t : avoid)
        lefts.push_back(t.left() - kGap - frame.width());
    std::sort(lefts.begin(), lefts.end(), std::greater<>());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    for (int x : lefts)
        if (x >= screen.left() && x + frame.width() - 1 <= screen.right())
            columns.emplace_back(x, work.top());
    if (columns.empty())
        columns.emplace_back(work.right() + 1 - frame.width(), work.top());
    // Down the column from a top: past whatever is in the way, until the screen's bottom.
    auto downFrom = [&](int x, int y) -> std::optional<QPoint> {
        QRect r(QPoint(x, std::max(y, screen.top())), frame);
        if (r.left() < screen.left() || r.right() > screen.right())
            return std::nullopt;
        // Each pass moves below one obstacle, so there are at most as many as obstacles.
        for (size_t pass = 0; pass <= avoid.size(); ++pass) {
            if (r.bottom() > screen.bottom())
                return std::nullopt;
            const QRect* hit = nullptr;
            for (const QRect& t : avoid)
                if (t.intersects(r) && (!hit || t.bottom() > hit->bottom()))
                    hit = &t;
            if (!hit)
                return r.topLeft();
            r.moveTop(hit->bottom() + 1 + kGap);
        }
        return std::nullopt;
    };
    for (const auto& [x, top] : columns) {
        // The preferred top, raised as far as the window needs to fit above the screen's bottom.
        const int preferred = std::min(top, screen.bottom() + 1 - frame.height());
        if (auto at = downFrom(x, preferred))
            return *at;
        if (auto at = downFrom(x, screen.top()))
            return *at;
    }
    return KeptOn(QRect(QPoint(columns.front().first, columns.front().second), frame), screen);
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
