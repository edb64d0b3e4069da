// What the document holds is counted as it changes: an edit of a selection, a linked picture set
// on many images, a paste, each finished within the report memory budget or refused before it is
// made, with the budget's message and nothing changed; every edit, with or without an undo record,
// refused exactly where the text it leaves would pass the report size limit; and what the designer
// holds, it can save and load again.
#include "designer/tests/DesignerTestUtil.h"

#include <cstdint>
#include <functional>

#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/QVReportText.h"
#include "platform/RunBudget.h"

using namespace qvtest;

namespace {

class DocumentAccount : public DesignerTest {};

const std::string kBudgetMessage =
    "报表占用的内存超过了8 MB的上限（Option.ini中的MaxReportMemoryMB），已停止";

// A picture file of 24 bits, width x 200 pixels.
std::string WriteAccountPicture(const TempDir& dir, const std::string& name, int width) {
    QImage image(width, 200, QImage::Format_RGB32);
    image.fill(QColor(name.size() * 20, 90, 160));
    const std::string path = dir.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
}

std::unique_ptr<TQVReport> DesignOf(int code, int count) {
    auto report = NewDesign();
    for (int i = 0; i < count; ++i)
        report->AddControl(report->GetDetail(), code, TRect(i % 50, 1, i % 50 + 10, 6),
                           "C" + std::to_string(i));
    report->GetDetail()->Select(true);
    report->SelectAll();
    report->GetRedoUndo()->Clear();
    return report;
}

// A linked picture set on a selection is read once and shared; an edit that would pass the budget
// is refused before anything changes. The process grows by one picture however many images show
// it (the edit at n and 4n images), and the undo record of the edit after counts it once.
TEST_F(DocumentAccount, ALinkedPictureOnASelectionIsReadOnce) {
    OptionIni ini("MaxReportMemoryMB=8");
    TempDir dir;
    // 1.2 MB each: thirty copies would be 36 MB.
    const std::string first = WriteAccountPicture(dir, "first.bmp", 2000);
    const std::string second = WriteAccountPicture(dir, "second.bmp", 2001);
    std::vector<int64_t> growth;
    for (const int images : {30, 120}) {
        SCOPED_TRACE(images);
        auto report = DesignOf(18, images);
        const int64_t resident = RunBudget::ResidentBytes();
        ASSERT_TRUE(report->SetProperty("FromFile", first));
        growth.push_back(RunBudget::ResidentBytes() - resident);
        const Bitmap& shown = static_cast<TKTImage*>(report->Controls().Get(0)->GetModel())->Picture;
        for (int i = 1; i < images; ++i)
            ASSERT_TRUE(shown.SameAs(static_cast<TKTImage*>(report->Controls().Get(i)->GetModel())->Picture));
        ASSERT_TRUE(report->SetProperty("FromFile", second));
        EXPECT_LT(report->GetRedoUndo()->KeptBytes(), 2 * shown.Bytes() + images * 1024);
        EXPECT_TRUE(Messages().empty());
    }
#ifndef QV_ASAN
    EXPECT_LT(growth[1], growth[0] + (4 << 20));
#endif
    // Embedded images keep a copy each when saved: 30 of them would pass the budget.
    std::string images;
    for (int i = 0; i < 30; ++i)
        images += "<TKTImage=<Name='E" + std::to_string(i) + "'/><PictureType='1'/>/>";
    auto report = NewDesign();
    ASSERT_TRUE(report->SetReportStruct("<ReportControl=<TQVDetail=<Controls=" + images + "/>/>/>"));
    report->GetDetail()->Select(true);
    report->SelectAll();
    const std::string before = Text(*report);
    ErrorChannel::clear();
    EXPECT_FALSE(report->SetProperty("FromFile", first));
    EXPECT_EQ(Messages(), std::vector<std::string>{kBudgetMessage});
    EXPECT_EQ(Text(*report), before);
}

// A text set on a selection counts a copy for each control: past the budget the edit is refused
// before any control takes it, within the budget it is made.
TEST_F(DocumentAccount, ALongTextOnASelectionIsCountedForEachControl) {
    OptionIni ini("MaxReportMemoryMB=8");
    struct Case {
        int labels;
        size_t bytes;
        bool made;
    };
    for (const Case& c : {Case{500, 64 << 10, false}, Case{500, 4 << 10, true}, Case{1, 1 << 20, true}}) {
        SCOPED_TRACE(std::to_string(c.labels) + " labels, " + std::to_string(c.bytes) + " bytes");
        auto report = DesignOf(17, c.labels);
        report->SetModified(false);
        const std::string before = Text(*report);
        [[maybe_unused]] const int64_t resident = RunBudget::ResidentBytes();
        ErrorChannel::clear();
        EXPECT_EQ(report->SetProperty("Caption", std::string(c.bytes, 'x')), c.made);
        EXPECT_EQ(report->ModifyFlag, c.made);
        EXPECT_EQ(report->CanUndo(), c.made);
        if (c.made) {
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(static_cast<TKTLabel*>(report->Controls().Last()->GetModel())->GetText().size(),
                      c.bytes);
            continue;
        }
        EXPECT_EQ(Messages(), std::vector<std::string>{kBudgetMessage});
        EXPECT_EQ(Text(*report), before);
#ifndef QV_ASAN
        EXPECT_LT(RunBudget::ResidentBytes() - resident, 4 << 20);
#endif
    }
}

// Pastes of an embedded picture add to the document until the next would pass the budget, which
// pastes nothing; a copy is counted beside the document; the document saves, and loads again
// under the same budget.
TEST_F(DocumentAccount, PastesStopAtTheBudgetAndTheDesignLoadsAgain) {
    OptionIni ini("MaxReportMemoryMB=8");
    TempDir dir;
    Bitmap picture;
    std::string error, hex;
    ASSERT_TRUE(picture.LoadFromFile(WriteAccountPicture(dir, "pasted.bmp", 1000), error));
    ASSERT_TRUE(PictureToHex(picture, hex, error));
    auto report = NewDesign();
    report->GetDetail()->Select(true);
    std::string text = "<TOLAMCONTROLSTREAM1.1=<TKTImage=<Name='P'/><Width='10'/><Height='10'/>"
                       "<PictureType='1'/><ImageDetail='" +
                       hex + "'/>/>/>";
    int pasted = 0;
    std::string next;
    while (pasted < 10 && report->PasteText(text, next)) {
        ++pasted;
        text = next;
        report->GetDetail()->Select(true);
    }
    // 600 KB a picture, charged three times for each (its bytes, its hex text when loaded again).
    EXPECT_EQ(pasted, 3);
    EXPECT_EQ(Messages(), std::vector<std::string>{kBudgetMessage});
    EXPECT_EQ(report->Controls().Count(), pasted);
    EXPECT_LE(report->DocumentBytes(), 8 << 20);
    // A copy's text is held beside the document: one picture's fits, all three do not.
    report->SelectAll();
    ErrorChannel::clear();
    EXPECT_EQ(report->CopyText(), "");
    EXPECT_EQ(Messages(), std::vector<std::string>{kBudgetMessage});
    report->SelectControl(report->Controls().Get(0));
    EXPECT_GT(report->CopyText().size(), hex.size());
    const std::string saved = Text(*report);
    ErrorChannel::clear();
    auto again = NewDesign();
    EXPECT_TRUE(again->SetReportStruct(saved));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Text(*again), saved);
}

// Page setup answered with a printer name of the length asked.
struct PrinterNameSetup : TQVPageSetupProvider {
    size_t length = 0;
    bool Execute(TQVReport*, _KTPapeSet& settings) override {
        settings.PrinterName.assign(length, 'p');
        return true;
    }
};

// Each edit that lengthens the saved text, with or without an undo record, under a stand-in for
// the report size limit a few bytes above the design's text: refused with the limit's message and
// nothing changed (text, history, changed mark); the same edit made without the limit leaves a
// text the designer's load refuses under it. With room, each is made and its text loads again.
TEST_F(DocumentAccount, EditsStopWhereTheirTextWouldPassTheReportSizeLimit) {
    PrinterNameSetup setup;
    TQVPageSetupProvider* const previous = SetPageSetupProvider(&setup);
    setup.length = 300;
    const std::string caption(300, 'c');
    struct Case {
        const char* name;
        std::function<bool(TQVReport&)> edit;
    };
    const std::vector<Case> cases = {
        {"caption", [&](TQVReport& r) { return r.SetProperty("Caption", caption); }},
        {"paste",
         [](TQVReport& r) {
             const std::string copied = r.CopyText();
             std::string next;
             return r.PasteText(copied, next);
         }},
        {"band pair",
         [](TQVReport& r) {
             return r.AddBands({bkReportHeader, bkReportFooter});
         }},
        {"group", [](TQVReport& r) { return r.AddGroupAccounted() != nullptr; }},
        {"group header", [](TQVReport& r) { return r.Groups().Get(0)->AddBand(true); }},
        {"page setup", [](TQVReport& r) { return r.PageSetup(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = NewDesign();
        report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "L");
        report->AddGroup();
        report->GetDetail()->Select(true);
        report->SelectAll();
        report->SetModified(false);
        const std::string before = Text(*report);
        ASSERT_EQ(report->DocumentSize().TextBytes, int64_t(before.size()));
        const int64_t limit = int64_t(before.size()) + 8;
        {
            const ReportTextLimit stand(limit);
            ErrorChannel::clear();
            EXPECT_FALSE(c.edit(*report));
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].rfind("报表太大（", 0), 0u) << Messages()[0];
            EXPECT_NE(Messages()[0].find("），没有修改"), std::string::npos) << Messages()[0];
            EXPECT_EQ(Text(*report), before);
            EXPECT_TRUE(report->CanUndo());
            EXPECT_FALSE(report->ModifyFlag);
        }
        // Made without the limit, its text is one the load refuses under it.
        ErrorChannel::clear();
        ASSERT_TRUE(c.edit(*report));
        const std::string after = Text(*report);
        EXPECT_EQ(report->DocumentSize().TextBytes, int64_t(after.size()));
        {
            const ReportTextLimit stand(limit);
            EXPECT_FALSE(NewDesign()->SetReportStruct(after));
            EXPECT_NE(Messages().back().find("），没有载入"), std::string::npos);
        }
        // With room for it, the edit is made and its text loads again under the same limit.
        const ReportTextLimit room(int64_t(after.size()));
        auto again = NewDesign();
        ASSERT_TRUE(again->SetReportStruct(before));
        again->GetDetail()->Select(true);
        again->SelectAll();
        if (again->Groups().Count() == 0)
            again->AddGroup();
        ErrorChannel::clear();
        EXPECT_TRUE(c.edit(*again));
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(NewDesign()->SetReportStruct(Text(*again)));
    }
    SetPageSetupProvider(previous);
}

} // namespace
