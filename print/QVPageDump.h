// Pages as plain data and as pictures: a dump of every page's print controls with their
// rectangles in millimetres and the text they paint, so layouts are checked as data, and the
// rendering of a page through the canvas into an image at any zoom.
#pragma once

#include <string>
#include <vector>

#include "platform/Canvas.h"

class QImage;
class TQVReport;

struct TQVDumpControl {
    std::string Kind; // "Text", "DBText", "CheckBox", "Image", "DBImage", "Line", "Rectangle", "Band"
    std::string Name; // the report control's name; empty for band backgrounds
    TRect Bounds;     // page coordinates, mm
    std::string Text; // the text painted (a check box: "[x]" or "[ ]"; a band: its colour)
    bool Error = false;
};

struct TQVDumpPage {
    int Number = 0; // 1-based
    TRect Printable;
    std::vector<TQVDumpControl> Controls;
};

// Every page of the report, deferred values computed for their own page as painting does.
std::vector<TQVDumpPage> QVDumpPages(TQVReport& report);
// One line per page ("page N") and one per control: kind, name, left, top, right, bottom and
// the text, line breaks written as "\n". Golden files compare this form.
std::string QVDumpText(const std::vector<TQVDumpPage>& pages);
std::string QVDumpText(TQVReport& report);

// A page (0-based) painted at zoom (1.0: 4 pixels per millimetre). With preview, the sheet
// is drawn white with its shadow as the preview shows it; otherwise as printed, on white.
QImage QVRenderPage(TQVReport& report, int index, double zoom = 1.0, bool preview = false);
