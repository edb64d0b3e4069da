#include "designer/forms/QVToolForm.h"

#include <QApplication>
#include <QHideEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <array>
#include <functional>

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

std::vector<TQVToolForm*> visibleToolForms() {
    std::vector<TQVToolForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TQVToolForm*>(w); form && form->isVisible())
            forms.push_back(form);
    return forms;
}

// The window a design lives in: its MDI child, else its top-level window.
QWidget* designWindowOf(QWidget* view) {
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return view->window();
}

// The landmarks of the frame a design view lies in, up to its window; null where there is none.
const TQVDesignLandmarks* landmarksOf(QWidget* view, QWidget* window) {
    for (QWidget* w = view; w; w = w == window ? nullptr : w->parentWidget())
        if (auto* marks = dynamic_cast<const TQVDesignLandmarks*>(w))
            return marks;
    return nullptr;
}

// Whether a window holds a design surface.
bool holdsDesign(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (dynamic_cast<TQVReportView*>(w))
            return true;
    return false;
}

// The strip above a window's content: an MDI child's title bar, a top-level window's frame top.
QRect titleStrip(QWidget* window) {
    const QRect outer = globalRect(window);
    QRect content = window->geometry();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window))
        content = sub->widget() ? globalRect(sub->widget()) : outer;
    if (content.top() <= outer.top())
        return {};
    return QRect(outer.topLeft(), QPoint(outer.right(), content.top() - 1));
}

// A window's title strip and the tool bars inside it; a design window's surface lies below them.
std::vector<QRect> windowBars(QWidget* window, bool directChildren) {
    std::vector<QRect> bars;
    if (const QRect title = titleStrip(window); !title.isEmpty())
        bars.push_back(title);
    const Qt::FindChildOptions depth =
        directChildren ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively;
    for (QWidget* bar : window->findChildren<QMenuBar*>(depth))
        if (bar->isVisible())
            bars.push_back(globalRect(bar));
    for (QWidget* bar : window->findChildren<QToolBar*>(depth))
        if (bar->isVisible())
            bars.push_back(globalRect(bar));
    return bars;
}

// While a modal dialog is open the tool windows are not kept on top, so that the dialog comes
// above them; they are again once the last one closes. Watches every window's showing and
// hiding from the first tool window on.
class TopMostsLowered : public QObject {
public:
    static TopMostsLowered& Instance() {
        static QPointer<TopMostsLowered> instance;
        if (!instance) {
            instance = new TopMostsLowered(qApp);
            qApp->installEventFilter(instance);
        }
        return *instance;
    }

    bool Lowered() const {
        return std::any_of(FDialogs.begin(), FDialogs.end(),
                           [](const QPointer<QWidget>& d) { return d && d->isVisible(); });
    }

    // Gives every tool window the level it should have now.
    void Apply() {
        FDialogs.erase(std::remove(FDialogs.begin(), FDialogs.end(), nullptr), FDialogs.end());
        const bool onTop = !Lowered();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!dynamic_cast<TQVToolForm*>(w))
                continue;
            const Qt::WindowFlags flags = w->windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop);
            if (flags == w->windowFlags())
                continue;
            // The window system's window is told directly: setting the widget's flags would
            // hide and show it again, and the window manager might place it anew.
            w->overrideWindowFlags(flags);
            if (QWindow* handle = w->windowHandle())
                handle->setFlags(flags);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowStateChange && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            FollowMinimised(static_cast<QWidget*>(watched));
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || dynamic_cast<TQVToolForm*>(w))
            return false;
        if (type == QEvent::Show && w->isModal() &&
            std::find(FDialogs.begin(), FDialogs.end(), w) == FDialogs.end()) {
            FDialogs.emplace_back(w);
            connect(w, &QObject::destroyed, this, [this] { Apply(); });
        }
        Apply();
        return false;
    }

private:
    using QObject::QObject;

    // The tool windows go with the program's window their design lies in: hidden while it is
    // minimised (else they would stay on top of other programs' windows), shown again where
    // they were when it comes back.
    void FollowMinimised(QWidget* window) {
        if (dynamic_cast<TQVToolForm*>(window))
            return;
        if (window->isMinimized()) {
            for (TQVToolForm* form : visibleToolForms()) {
                TQVReport* report = form->GetReport();
                auto* view = report ? dynamic_cast<QWidget*>(report->GetView()) : nullptr;
                if (view && view->window() == window) {
                    FHidden.emplace_back(form, window);
                    form->Hide();
                }
            }
            return;
        }
        std::vector<std::pair<QPointer<TQVToolForm>, QPointer<QWidget>>> kept;
        for (auto& [form, owner] : FHidden) {
            if (owner != window) {
                if (form && owner)
                    kept.emplace_back(form, owner);
                continue;
            }
            if (form && !form->isVisible())
                form->Show();
        }
        FHidden.swap(kept);
    }

    std::vector<QPointer<QWidget>> FDialogs;
    std::vector<std::pair<QPointer<TQVToolForm>, QPointer<QWidget>>> FHidden;
};

} // namespace

TQVToolForm::TQVToolForm(Kind kind, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), FKind(kind) {
    TopMostsLowered::Instance();
}

TQVToolForm::~TQVToolForm() {
    if (isVisible())
        KeepPlace();
}

bool TQVToolForm::KeptOnTop() {
    return !TopMostsLowered::Instance().Lowered();
}

QMargins TQVToolForm::FrameRoom(const QWidget* window) {
    return ToolWindowFrame::Room(window);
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
    TopMostsLowered::Instance().Apply(); // a dialog may be open
    raise();
    // Once shown the frame may be known: placed again where it is thicker than allowed for
    // (only then: a window moved while the window manager maps it may stay unpainted).
    if (first && FrameRoom(this) != FrameAllowance)
        PlaceFirst();
}

void TQVToolForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        KeepPlace();
}

bool TQVToolForm::PlaceFirst() {
    TQVReport* report = GetReport();
    auto* view = report ? dynamic_cast<QWidget*>(report->GetView()) : nullptr;
    if (!view || !view->isVisible())
        return false; // nothing to be beside: the window manager decides
    QWidget* design = designWindowOf(view);
    QScreen* screen = design->screen() ? design->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    Surroundings around;
    around.Screen = screen->availableGeometry();
    around.Design = globalRect(design);
    around.Host = globalRect(view->window());
    // The host's menu and tool bars, and the title bar and tool bar of the design window.
    QWidget* host = view->window();
    if (host != design)
        around.Bars = windowBars(host, true);
    const std::vector<QRect> designBars = windowBars(design, false);
    around.Bars.insert(around.Bars.end(), designBars.begin(), designBars.end());
    // The surface: below the design window's bars, as far as it is seen.
    QRect surface = design == host ? design->geometry() : globalRect(design);
    for (const QRect& bar : designBars)
        surface.setTop(std::max(surface.top(), bar.bottom() + 1));
    auto* sub = qobject_cast<QMdiSubWindow*>(design);
    QMdiArea* mdi = sub ? sub->mdiArea() : nullptr;
    if (mdi) {
        const QRect seen = surface & globalRect(mdi->viewport());
        if (!seen.isEmpty())
            surface = seen;
        // Those of the other design windows too, where the shown one does not cover them.
        for (QMdiSubWindow* other : mdi->subWindowList()) {
            if (other == sub || !other->isVisible() || other->isMinimized() || !holdsDesign(other))
                continue;
            for (const QRect& bar : windowBars(other, false))
                for (const QRect& part : QRegion(bar).subtracted(QRegion(around.Design)))
                    around.Bars.push_back(part);
        }
    }
    // The palette's tools, and the surface's top down to the start of its first band.
    if (const TQVDesignLandmarks* marks = landmarksOf(view, design)) {
        if (const QRect tools = marks->PaletteTools(); !tools.isEmpty())
            around.Bars.push_back(tools);
        if (const QRect band = marks->FirstBandTop(); !band.isEmpty()) {
            around.Bars.push_back(band);
            surface.setTop(std::max(surface.top(), band.bottom() + 1));
        }
    }
    around.Surface = surface;
    for (TQVToolForm* other : visibleToolForms())
        if (other != this)
            around.Others.push_back(other->geometry().marginsAdded(FrameRoom(other)));

    const QMargins room = FrameRoom(this);
    // A window taller than the screen below the design's bars is made to fit there; where it
    // has to be shorter still, never shorter than its layout needs (unless that is all there is).
    const int below =
        around.Screen.bottom() + 1 - std::clamp(surface.top(), around.Screen.top(), around.Screen.bottom());
    const int fit = below - room.top() - room.bottom();
    if (height() > fit)
        resize(width(), std::max(minimumHeight(), fit));
    const int least = std::min(height(), std::max(minimumHeight(), minimumSizeHint().height()));
    const QRect at = Place(size().grownBy(room), least + room.top() + room.bottom(), around);
    setGeometry(at.marginsRemoved(room));
    return true;
}

QRect TQVToolForm::Place(QSize frame, int minHeight, const Surroundings& around) {
    const QRect& screen = around.Screen;
    std::vector<QRect> avoid = around.Bars;
    avoid.insert(avoid.end(), around.Others.begin(), around.Others.end());
    // Down a column from a top: past whatever is in the way, until the screen's bottom; made
    // shorter to end on the screen where `shorter` allows, not below minHeight.
    bool shorter = false;
    auto downFrom = [&](int x, int y) -> std::optional<QRect> {
        QRect r(QPoint(x, std::max(y, screen.top())), frame);
        if (r.left() < screen.left() || r.right() > screen.right())
            return std::nullopt;
        // Each pass moves below one obstacle, so there are at most as many as obstacles.
        for (size_t pass = 0; pass <= avoid.size(); ++pass) {
            if (shorter && r.bottom() > screen.bottom())
                r.setBottom(std::max(screen.bottom(), r.top() + minHeight - 1));
            if (r.bottom() > screen.bottom())
                return std::nullopt;
            const QRect* hit = nullptr;
            for (const QRect& t : avoid)
                if (t.intersects(r) && (!hit || t.bottom() > hit->bottom()))
                    hit = &t;
            if (!hit)
                return r;
            r.moveTop(hit->bottom() + 1 + Gap);
        }
        return std::nullopt;
    };
    // Beside the design: next to it, then right of each tool window there; from the design's
    // top, raised as far as the frame needs to end above the screen's bottom, else from the
    // screen's top.
    std::vector<int> besides{around.Design.right() + 1 + Gap};
    for (const QRect& t : around.Others)
        if (t.right() > around.Design.right())
            besides.push_back(t.right() + 1 + Gap);
    std::sort(besides.begin(), besides.end());
    // Then left of the program's window (the room a window not maximised leaves on the screen),
    // next to it, then left of each tool window there.
    const QRect host = around.Host.isEmpty() ? around.Design : around.Host;
    std::vector<int> outside{host.left() - Gap - frame.width()};
    for (const QRect& t : around.Others)
        if (t.right() < host.left())
            outside.push_back(t.left() - Gap - frame.width());
    std::sort(outside.begin(), outside.end(), std::greater<>());
    besides.insert(besides.end(), outside.begin(), outside.end());
    const int raised = std::min(around.Design.top(), screen.bottom() + 1 - frame.height());
    // Over the design's surface: flush with the screen's right edge, then left of each tool
    // window there, as far left as the surface goes.
    std::vector<int> lefts{screen.right() + 1 - frame.width()};
    for (const QRect& t : around.Others)
        lefts.push_back(t.left() - Gap - frame.width());
    std::sort(lefts.begin(), lefts.end(), std::greater<>());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    const int leftmost = std::max(screen.left(), around.Surface.left());
    // The columns in turn, at the frame's height first, then made shorter.
    for (bool shortened : {false, true}) {
        shorter = shortened;
        for (int x : besides) {
            if (auto at = downFrom(x, raised))
                return *at;
            if (auto at = downFrom(x, screen.top()))
                return *at;
        }
        for (int x : lefts)
            if (x >= leftmost)
                if (auto at = downFrom(x, around.Surface.top()))
                    return *at;
        // Further left, past the surface (over the host's own list), still clear of every bar
        // and of the other tool windows, so that every title bar stays free.
        for (int x : lefts)
            if (x >= screen.left() && x < leftmost)
                if (auto at = downFrom(x, around.Surface.top()))
                    return *at;
    }
    // Stacked at the right edge: below the title bars of the tool windows there.
    std::vector<QRect> titles;
    for (const QRect& t : around.Others)
        titles.emplace_back(t.left(), t.top(), t.width(), FrameAllowance.top());
    const int top = std::max(around.Surface.top(), screen.top());
    QRect r(QPoint(screen.right() + 1 - frame.width(), top), frame);
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& title : titles) {
            if (title.intersects(r) && r.top() < title.bottom() + 1) {
                r.moveTop(title.bottom() + 1);
                moved = true;
            }
        }
    }
    if (r.bottom() > screen.bottom())
        r.setBottom(std::max(screen.bottom(), r.top() + minHeight - 1));
    if (r.bottom() <= screen.bottom())
        return QRect(KeptOn(r, screen), r.size());
    // Too tall to start below them: from the surface's top where it covers the least of their
    // title bars (the rightmost such place), so that each can still be taken where it is seen.
    // The cover changes only where an edge passes a title's edge: those places are tried.
    r.moveTop(std::max(screen.top(), std::min(top, screen.bottom() + 1 - r.height())));
    const int rightmost = screen.right() + 1 - r.width();
    std::vector<int> places{rightmost, leftmost};
    for (const QRect& title : titles) {
        places.push_back(title.left() - r.width());
        places.push_back(title.right() + 1);
    }
    auto covered = [&](int x) {
        int64_t area = 0;
        for (const QRect& title : titles) {
            const QRect part = title & QRect(QPoint(x, r.top()), r.size());
            area += int64_t(part.width()) * part.height();
        }
        return area;
    };
    int best = rightmost;
    for (int x : places) {
        x = std::clamp(x, std::min(leftmost, rightmost), rightmost);
        if (const int64_t c = covered(x), least = covered(best); c < least || (c == least && x > best))
            best = x;
    }
    r.moveLeft(best);
    return QRect(KeptOn(r, screen), r.size());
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
