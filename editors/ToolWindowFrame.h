// The room a floating tool window's frame takes on the screen. The designer places its tool
// windows with it and the host keeps a new design window's bars clear of it: one rule for both.
#pragma once

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <algorithm>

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

} // namespace ToolWindowFrame
