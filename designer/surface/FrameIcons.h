// The pictures of the design frame's tool bar and palette, drawn in code.
#pragma once

#include <QIcon>

// One picture per button name ("btnAlignLeft", "btnNewLabel", "sbArrow", ...); an empty icon
// for a name without one.
QIcon FrameIcon(const char* buttonName);
