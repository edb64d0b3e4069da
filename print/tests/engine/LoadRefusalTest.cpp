// A report text the print engine refuses at any of its load's limits leaves the report it held as
// it was: its bands and controls, its page settings and its data source, and the pages it makes.
#include "print/tests/engine/PrintFixture.h"

#include <functional>

#include "platform/Limits.h"
#include "platform/RunBudget.h"

using namespace qvtest;

namespace {

// An 8-bit BMP of side x side pixels with a table of three colours, each pixel checked when it
// loads, as hex text (side a multiple of 4: lines without padding).
std::string CheckedPictureHex(int side, uint8_t shade) {
    std::vector<uint8_t> b = {'B', 'M'};
    auto put = [&b](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t data = uint32_t(side) * uint32_t(side), offset = 54 + 12;
    for (uint32_t v : {offset + data, 0u, offset, 40u, uint32_t(side), uint32_t(side)})
        put(v, 4);
    put(1, 2);
    put(8, 2);
    for (uint32_t v : {0u, data, 2835u, 2835u, 3u, 0u, 0u, 0x808080u, 0xFFFFFFu})
        put(v, 4);
    b.resize(b.size() + data, shade % 3);
    return Hex(b);
}

std::string EmbeddedImages(int count, int side) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += Control("TKTImage", "<Name='P" + std::to_string(i) +
                                            "'/><Width='10'/><Height='10'/><PictureType='1'/><ImageDetail='" +
                                            CheckedPictureHex(side, uint8_t(i)) + "'/>");
    return controls;
}

struct HeldReport {
    std::string pages, source;
    int margin = 0, controls = 0, bands = 0;
    bool operator==(const HeldReport&) const = default;
};

HeldReport HeldOf(Engine& e) {
    return {e.Dump(), e.report.Model->ObjectSource.Name, e.report.Model->PapeSet.PapeGap.Left,
            e.report.Model->Controls->Count(), e.report.Bands.Count()};
}

TEST(PrintLoadRefusal, EveryRefusedLoadLeavesTheReportAsItWas) {
    constexpr int kSide = 128;
    constexpr int64_t kCheckSteps = 1 + int64_t(kSide) * kSide / RunBudget::PicturePixelsPerStep;
    struct Case {
        const char* name;
        std::function<void(RunBudget&)> limits;
        std::function<std::string()> controls;
    };
    const std::vector<Case> cases = {
        {"bytes", [](RunBudget& b) { b.SetLimits(1, 0); },
         [] { return Label("Long", 0, 0, 20, 5, std::string(2 << 20, 'a')); }},
        {"controls", [](RunBudget&) {},
         [] {
             std::string lines;
             for (int64_t i = 0; i <= QVLimits::MaxControls; ++i)
                 lines += "<TKTLine=/>";
             return lines;
         }},
        {"pictures", [](RunBudget& b) { b.SetLimits(1, 0); }, [] { return EmbeddedImages(3, 600); }},
        // A picture brings the steps of its check, up to the pixels the memory budget holds (2 MB:
        // 174,762 steps); one of 780 x 780 pixels (202,800 steps) passes that and the fixed steps
        // left while its bytes stay within the budget.
        {"work", [](RunBudget& b) { b.SetLimits(2, 0, 2 * kCheckSteps + kCheckSteps / 2); },
         [] { return EmbeddedImages(1, 780); }},
        {"parse", [](RunBudget&) {}, [] { return std::string("<TKTLabel=<Name='Cut'/><Caption='x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e(
            Report(Band("TQVDetail", Height(10), Label("Kept", 0, 0, 20, 5, "kept")), Paper(200, 100, 12)),
            Numbers(3));
        e.report.Model->ObjectSource.Name = "people";
        c.limits(e.report.Model->Budget);
        const HeldReport before = HeldOf(e);
        ErrorChannel::clear();
        EXPECT_FALSE(e.report.LoadStructText(
            Report(Band("TQVDetail", Height(10), c.controls()), Paper(100, 100, 31))));
        EXPECT_NE(Errors(), "");
        EXPECT_TRUE(HeldOf(e) == before) << HeldOf(e).pages;
    }
}

// A report the designer could hold at the edge of the budget (pictures of 600 KB, each charged
// three times) loads in the engine under the same budget.
TEST(PrintLoadRefusal, WhatTheDesignerHoldsAtTheBudgetLoads) {
    Engine e("");
    e.report.Model->Budget.SetLimits(8, 0);
    ErrorChannel::clear();
    EXPECT_TRUE(e.report.LoadStructText(Report(Band("TQVDetail", Height(20), EmbeddedImages(3, 772)))));
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(e.report.Model->Controls->Count(), 3);
}

} // namespace
