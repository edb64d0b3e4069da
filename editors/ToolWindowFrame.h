// The room a floating tool window's frame takes on the screen. The designer places its tool
// windows with it and the host keeps a new design window's bars, palette and first band clear of
// it: one rule for both.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace ToolWindowFrame {

// Kept for the frame a window manager draws (title bar on top, borders on the other sides) until
// the frame is known, and wherever the real frame is thinner.
inline constexpr QMargins Allowance{8, 40, 8, 8};

// The real frame's margins where known, at least Allowance.
inline QMargins Room(const QWidget* window) {
    QMargins room = Allowance;
    if (window->isVisible()) {
        const QRect inner = window->geometry(), outer = window->frameGeometry();
        room.setLeft(std::max(room.left(), inner.left() - outer.left()));
        room.setTop(std::max(room.top(), inner.top() - outer.top()));
        room.setRight(std::max(room.right(), outer.right() - inner.right()));
        room.setBottom(std::max(room.bottom(), outer.bottom() - inner.bottom()));
    }
    return room;
}

// The window with its frame's room, in global pixels.
inline QRect Frame(const QWidget* window) {
    return window->geometry().marginsAdded(Room(window));
}

// Asked of the widgets of a window the host places near the tool windows: what of it must stay in
// sight besides its title and tool bars (global pixels). A design frame answers with its palette's
// tools and the top of its surface down into the first band.
// How much of the first band's title strip, from its left, a window placed near the tool windows
// keeps in sight.
inline constexpr int KeptBandWidth = 160;

class KeptInSightQuery : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 0x2c1);
    KeptInSightQuery() : QEvent(kType) {}
    std::vector<QRect> Rects;
};

// What the widgets of a window answer to KeptInSightQuery, in global pixels.
inline std::vector<QRect> KeptInSight(QWidget* window) {
    KeptInSightQuery query;
    for (QWidget* w : window->findChildren<QWidget*>())
        QCoreApplication::sendEvent(w, &query);
    return query.Rects;
}

} // namespace ToolWindowFrame
