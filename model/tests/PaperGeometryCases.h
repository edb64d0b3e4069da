// Page settings and the whole-millimetre page each must give, shared by the tests of the model,
// the designer and the print engine so that all three are held to the same numbers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/KTPapeSet.h"

namespace qvtest {

struct PaperCase {
    const char* name;
    TSize size; // thousandths of a millimetre
    TRect gap;  // left, top, right, bottom margins in thousandths
    int cols;
    int width, height;            // the paper, whole mm
    TRect printable;              // page coordinates, whole mm
    std::vector<int> columnLefts; // page x of each column
    int columnWidth;

    friend void PrintTo(const PaperCase& c, std::ostream* out) { *out << c.name; }

    _KTPapeSet Settings() const {
        _KTPapeSet s;
        s.PapeSize = size;
        s.PapeGap = gap;
        s.Cols = cols;
        return s;
    }
    // The same settings as a report text's page settings record.
    std::string Text() const {
        auto f = [](const char* key, int v) {
            return std::string("<") + key + "='" + std::to_string(v) + "'/>";
        };
        return f("Cols", cols) + f("PapeSize_cx", size.cx) + f("PapeSize_cy", size.cy) +
               f("PapeGap_Left", gap.Left) + f("PapeGap_Right", gap.Right) + f("PapeGap_Top", gap.Top) +
               f("PapeGap_Bottom", gap.Bottom);
    }
};

// Each value is truncated on its own before the subtraction: 210500 less a right margin of
// 25600 is 210 - 25 = 185, where truncating the difference (184.9) would give 184.
inline const std::vector<PaperCase>& PaperCases() {
    static const std::vector<PaperCase> cases = {
        {"A4", {210000, 297000}, {25000, 25000, 25000, 25000}, 1, 210, 297, {25, 25, 185, 272}, {25}, 160},
        {"FractionalWidthAndMargin",
         {210500, 297000},
         {25000, 25000, 25600, 25000},
         1,
         210,
         297,
         {25, 25, 185, 272},
         {25},
         160},
        {"Letter",
         {215900, 279400},
         {25400, 25400, 25400, 25400},
         1,
         215,
         279,
         {25, 25, 190, 254},
         {25},
         165},
        {"HalfMillimetreMargins",
         {100000, 150000},
         {10500, 10500, 10500, 10500},
         1,
         100,
         150,
         {10, 10, 90, 140},
         {10},
         80},
        {"ThreeColumns",
         {210000, 297000},
         {25000, 25000, 25000, 25000},
         3,
         210,
         297,
         {25, 25, 185, 272},
         {25, 78, 131},
         53},
        {"NoColumnCountIsOne",
         {210000, 297000},
         {25000, 25000, 25000, 25000},
         0,
         210,
         297,
         {25, 25, 185, 272},
         {25},
         160},
    };
    return cases;
}

} // namespace qvtest
