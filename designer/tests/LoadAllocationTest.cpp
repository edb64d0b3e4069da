// A load that fails to allocate at any point leaves the design as it was: the new design is built
// aside and swapped in whole. Each allocation of a load is made to fail in turn (the test program's
// operator new fails the n-th allocation of the load, AllocationFaults.h); after each the program goes on,
// and the design is the one before (text, undo history, changed mark) or, where the failure was met and
// passed over outside the design, the one loaded. Under the sanitizers nothing made for a failed load
// is left unfreed.
#include "designer/tests/DesignerTestUtil.h"

#include <string>

#include "platform/tests/AllocationFaults.h"

namespace {

using namespace qvtest;

class LoadAllocation : public DesignerTest {};

const char* const kBefore = "<ReportControl=<TQVDetail=<BandPropertys=<Height='30'/>/><Controls="
                            "<TKTLabel=<Name='Before'/><Left='3'/><Caption='as it was'/>/>/>/>/>";

// Bands, a group with its header and footer, controls of every kind, a picture embedded.
std::string Loaded() {
    std::string controls;
    for (const char* kind : {"TKTEdit", "TKTCheckBox", "TKTDBImage", "TKTLabel", "TKTLine", "TKTRectangle"})
        controls += "<" + std::string(kind) + "=<Left='4'/><Top='1'/><Width='20'/><Height='5'/>/>";
    controls += "<TKTImage=<Name='Picture'/><PictureType='1'/><ImageDetail='"
                "424d3a0000000000000036000000280000000100000001000000010018000000000004000000130b0000130b"
                "00000000000000000000ff000000'/>/>";
    return "<ReportProperty=<PapeSet=<PaperSize='9'/>/>/><ReportControl=<TQVPageHeader=<Controls=" +
           controls + "/>/><TQVDetail=<BandPropertys=<Height='50'/>/><Controls=" + controls +
           "/>/><TQVGroup=<GroupField='region'/><GroupHeader=<Controls=" + controls +
           "/>/><GroupFooter=<Controls=<TKTLabel=<Caption='total'/>/>/>/>/>/>";
}

TEST_F(LoadAllocation, AFailureAtAnyAllocationLeavesTheDesignAsItWas) {
    // The toolkit cannot recover from a failure inside its own code: what the load asks of it is
    // spared.
    AllocationFaults::SpareLibrary = "qt6";
    const std::string text = Loaded();
    std::string whole;
    {
        auto scratch = NewDesign();
        ASSERT_TRUE(scratch->SetReportStruct(text));
        whole = Text(*scratch);
    }
    auto report = NewDesign();
    // The design before: loaded, then edited, so that it has a history to keep.
    auto edited = [&] {
        ASSERT_TRUE(report->SetReportStruct(kBefore));
        report->SetCurrentBand(report->GetDetail());
        report->SelectAll();
        ASSERT_TRUE(report->SetProperty("Caption", "edited"));
        report->SetModified(false);
    };
    edited();
    const std::string before = Text(*report);
    int failures = 0;
    for (long n = 1;; ++n) {
        ErrorChannel::clear();
        bool loaded = false, failed = false;
        {
            AllocationFaults::Scope scope(n - 1);
            loaded = report->SetReportStruct(text);
            failed = AllocationFaults::Scope::Fired();
        }
        if (!failed) {
            // Past the load's last allocation: it loaded whole.
            EXPECT_TRUE(loaded);
            EXPECT_EQ(Text(*report), whole);
            break;
        }
        ++failures;
        if (loaded) {
            // Met outside the design (a message that could not be kept) and passed over.
            ASSERT_EQ(Text(*report), whole) << "allocation " << n;
            edited();
            continue;
        }
        ASSERT_EQ(Text(*report), before) << "allocation " << n;
        ASSERT_TRUE(report->CanUndo()) << "allocation " << n;
        ASSERT_FALSE(report->ModifyFlag) << "allocation " << n;
    }
    EXPECT_GT(failures, 100);
    AllocationFaults::SpareLibrary = nullptr;
}

} // namespace
