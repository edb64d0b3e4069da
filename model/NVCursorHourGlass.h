// A scoped hour-glass cursor. Instances nest: the cursor returns to the default only when the
// outermost one ends.
#pragma once

class TNVCursorHourGlass {
public:
    TNVCursorHourGlass();
    ~TNVCursorHourGlass();
    TNVCursorHourGlass(const TNVCursorHourGlass&) = delete;
    TNVCursorHourGlass& operator=(const TNVCursorHourGlass&) = delete;

    // Living instances (0 when none); for callers that must know whether a busy cursor shows.
    static int Depth();
};

// The screen cursor codes the hour-glass sets.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;
