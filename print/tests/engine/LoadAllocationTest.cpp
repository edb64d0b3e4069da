// A load that fails to allocate at any point leaves the report as it was: the new report is built
// aside and swapped in whole. Each allocation of a load is made to fail in turn (the test program's
// operator new fails the n-th allocation of the load, AllocationFaults.h); after each the report
// holds the bands, controls, settings and pages it held before, or, where the failure was met and
// passed over outside the report, the one loaded. Under the sanitizers nothing made for a failed
// load is left unfreed.
#include "print/tests/engine/PrintFixture.h"

#include <string>

#include "platform/tests/AllocationFaults.h"

using namespace qvtest;

namespace {

struct HeldReport {
    std::string pages, source;
    int margin = 0, controls = 0, bands = 0, groups = 0;
    bool operator==(const HeldReport&) const = default;
};

HeldReport HeldOf(Engine& e) {
    return {e.Dump(),
            e.report.Model->ObjectSource.Name,
            e.report.Model->PapeSet.PapeGap.Left,
            e.report.Model->Controls->Count(),
            e.report.Bands.Count(),
            e.report.Groups.Count()};
}

// Bands of every kind, a group with its header and footer, controls of every kind, a picture
// embedded.
std::string Loaded() {
    std::string controls = Label("L", 0, 0, 20, 5, "label") + Edit("E", 20, 0, 20, 5, "[s]");
    for (const char* kind : {"TKTCheckBox", "TKTDBImage", "TKTLine", "TKTRectangle"})
        controls += Control(kind, "<Left='4'/><Top='1'/><Width='20'/><Height='5'/>");
    controls +=
        Control("TKTImage", "<Name='Picture'/><PictureType='1'/><ImageDetail='"
                            "424d3a0000000000000036000000280000000100000001000000010018000000000004000000"
                            "130b0000130b00000000000000000000ff000000'/>");
    const std::string label = Label("T", 0, 0, 20, 5, "total");
    return Report(Band("TQVPageHeader", Height(8), label) + Band("TQVReportHeader", Height(8), label) +
                      Band("TQVDetail", Height(10), controls) + Band("TQVPageFooter", Height(8), label) +
                      Group("<Field='[n]'/>", GroupBand("GroupHeader", Height(6), controls),
                            GroupBand("GroupFooter", Height(6), label)),
                  Paper(100, 100, 31), 1, 2);
}

TEST(PrintLoadAllocation, AFailureAtAnyAllocationLeavesTheReportAsItWas) {
    // The toolkit cannot recover from a failure inside its own code: what the load asks of it is
    // spared.
    AllocationFaults::SpareLibrary = "qt6";
    const std::string text = Loaded();
    HeldReport whole;
    {
        Engine scratch(text, Numbers(3));
        ASSERT_EQ(Errors(), "");
        whole = HeldOf(scratch);
    }
    Engine e(Report(Band("TQVDetail", Height(10), Label("Kept", 0, 0, 20, 5, "kept")), Paper(200, 100, 12)),
             Numbers(3));
    e.report.Model->ObjectSource.Name = "people";
    const HeldReport before = HeldOf(e);
    int failures = 0;
    for (long n = 1;; ++n) {
        ErrorChannel::clear();
        bool loaded = false, failed = false;
        {
            AllocationFaults::Scope scope(n - 1);
            loaded = e.report.LoadStructText(text);
            failed = AllocationFaults::Scope::Fired();
        }
        if (!failed) {
            // Past the load's last allocation: it loaded whole.
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(HeldOf(e) == whole);
            break;
        }
        ++failures;
        if (loaded) {
            // Met outside the report (a message that could not be kept) and passed over: loaded
            // whole; the report before is loaded again for the next allocation.
            ASSERT_TRUE(HeldOf(e) == whole) << "allocation " << n;
            ASSERT_TRUE(e.report.LoadStructText(Report(
                Band("TQVDetail", Height(10), Label("Kept", 0, 0, 20, 5, "kept")), Paper(200, 100, 12))));
            e.report.Model->ObjectSource.Name = "people";
            continue;
        }
        const HeldReport held = HeldOf(e);
        ASSERT_TRUE(held == before) << "allocation " << n << ": " << held.controls << " controls, "
                                    << held.bands << " bands, " << held.groups << " groups, source "
                                    << held.source << ", margin " << held.margin << ", errors " << Errors()
                                    << "\n"
                                    << held.pages;
    }
    EXPECT_GT(failures, 100);
    AllocationFaults::SpareLibrary = nullptr;
}

} // namespace
