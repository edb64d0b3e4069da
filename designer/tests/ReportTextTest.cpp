// The report text: golden texts read and written back byte for byte, the reader's rules for
// what it finds (with the exact messages), band order with groups and the page settings.
#include "DesignerTestUtil.h"
#include "model/KTImage.h"
#include "model/tests/ReportPropertyCases.h"
#include "platform/RunBudget.h"

#include <algorithm>

using namespace qvtest;

namespace {

class ReportText : public DesignerTest {};

TEST_F(ReportText, GoldenTextsLoadAndSaveByteIdentical) {
    for (const char* name : {"full_design.txt", "small_design.txt"}) {
        const std::string golden = ReadFile(FixturePath(name));
        ASSERT_FALSE(golden.empty()) << name;
        auto report = NewDesign();
        ASSERT_TRUE(report->SetReportStruct(golden));
        EXPECT_EQ(Text(*report), golden) << name;
        EXPECT_TRUE(Messages().empty()) << name;
        // A second document loaded from the first one's text says the same.
        auto again = NewDesign();
        again->SetReportStruct(Text(*report));
        EXPECT_EQ(Text(*again), golden) << name;
    }
}

TEST_F(ReportText, FullGoldenHoldsEveryKind) {
    auto report = NewDesign();
    report->SetReportStruct(ReadFile(FixturePath("full_design.txt")));
    EXPECT_EQ(report->Groups().Count(), 3);
    EXPECT_EQ(report->Bands().Count(), 11);
    std::set<std::string> kinds;
    for (int i = 0; i < report->Controls().Count(); ++i)
        kinds.insert(report->Controls().Get(i)->ClassName());
    EXPECT_EQ(kinds.size(), 7u);
    bool picture = false;
    for (int i = 0; i < report->Controls().Count(); ++i)
        if (auto* image = dynamic_cast<TKTImage*>(report->Controls().Get(i)->GetModel()))
            picture = picture || !image->Picture.Empty();
    EXPECT_TRUE(picture);
    EXPECT_EQ(report->GetModel()->PapeSet.Cols, 2);
    EXPECT_EQ(report->GetModel()->PapeSet.PapeSize.cx, 250000);
}

struct ReaderCase {
    const char* name;
    const char* text;
    std::vector<std::string> bands;    // band class names in band order
    std::vector<std::string> messages; // recorded errors
};

TEST_F(ReportText, ReaderEdgeCases) {
    const ReaderCase cases[] = {
        {"empty text", "", {"TQVDetail"}, {}},
        {"no detail",
         "<ReportControl=<TQVPageHeader=<BandPropertys=<Name='PageHeader'/>/><Controls=/>/>/>",
         {"TQVPageHeader", "TQVDetail"},
         {}},
        {"detail with empty children", "<ReportControl=<TQVDetail=/>/>", {"TQVDetail"}, {}},
        {"lower-case band name",
         "<ReportControl=<tqvdetail=/><TQVReportFooter=/>/>",
         {"TQVDetail", "TQVReportFooter"},
         {"无法辨别的段类型\"tqvdetail\""}},
        {"unknown control",
         "<ReportControl=<TQVDetail=<BandPropertys=/><Controls=<TKTButton=<Name='B'/>/><TKTLabel=<Name='L'/>/"
         ">/>/>/>",
         {"TQVDetail"},
         {"非法控件类型TKTButton"}},
        {"three groups, the first with a header",
         "<ReportControl=<TQVDetailHeader=/><TQVDetail=/><TQVGroup=<Field='a'/><GroupHeader=/>/>"
         "<TQVGroup=<Field='b'/>/><TQVGroup=<Field='c'/><GroupFooter=/>/>/>",
         {"TQVDetailHeader", "TQVGroupHeader", "TQVDetail", "TQVGroupFooter"},
         {}},
    };
    for (const ReaderCase& c : cases) {
        ErrorChannel::clear();
        auto report = NewDesign();
        report->AddControl(report->GetDetail(), 17, TRect(1, 1, 10, 5));
        report->SetReportStruct(c.text);
        EXPECT_EQ(BandOrder(*report), c.bands) << c.name;
        EXPECT_EQ(Messages(), c.messages) << c.name;
        EXPECT_EQ(report->GetCurrentBand(), nullptr) << c.name;
        EXPECT_EQ(report->Selection().Count(), 0) << c.name;
    }
}

TEST_F(ReportText, ReaderKeepsOrderAndNames) {
    auto report = NewDesign();
    report->SetReportStruct(
        "<ReportControl=<TQVDetail=<BandPropertys=<Name='Body'/><Height='40'/>/>"
        "<Controls=<TKTLabel=<Name='A'/>/><TKTEdit=<Name='B'/>/><TKTLine=<Name='C'/>/>/>/>"
        "<TQVPageHeader=<Controls=<TKTLabel=<Name='P'/>/>/>/>"
        "<TQVGroup=<Field='x'/>/><TQVGroup=<Field='y'/>/><TQVGroup=<Field='z'/>/>/>");
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A", "B", "C", "P"}));
    EXPECT_EQ(report->GetDetail()->GetModel()->GetName(), "Body");
    EXPECT_EQ(report->GetDetail()->GetHeight(), 40);
    // A band without "BandPropertys" keeps the name given when it was made.
    EXPECT_EQ(report->GetPageHeader()->GetModel()->GetName(), "PageHeader1");
    // So does one whose properties give no name or an empty one; its text reads back the same.
    for (const char* props :
         {"<BandPropertys=/>", "<BandPropertys=<Height='9'/>/>", "<BandPropertys=<Name=''/>/>"}) {
        auto named = NewDesign();
        named->SetReportStruct(std::string("<ReportControl=<TQVDetail=") + props + "/>/>");
        EXPECT_FALSE(named->GetDetail()->GetModel()->GetName().empty()) << props;
        auto again = NewDesign();
        again->SetReportStruct(Text(*named));
        EXPECT_EQ(Text(*again), Text(*named)) << props;
    }
    ASSERT_EQ(report->Groups().Count(), 3);
    EXPECT_EQ(report->Groups().Get(0)->GetModel()->Field, "x");
    EXPECT_EQ(report->Groups().Get(2)->GetModel()->Field, "z");
}

TEST_F(ReportText, DuplicateBandElementLoadsIntoTheSameBand) {
    auto report = NewDesign();
    report->SetReportStruct(
        "<ReportControl=<TQVDetail=<BandPropertys=<Height='30'/>/><Controls=<TKTLabel=<Name='A'/>/>/>/>"
        "<TQVDetail=<BandPropertys=<Height='12'/>/><Controls=<TKTEdit=<Name='E'/>/>/>/>/>");
    EXPECT_EQ(report->Bands().Count(), 1);
    EXPECT_EQ(report->GetDetail()->GetHeight(), 12);
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"E"}));
}

TEST_F(ReportText, ReportPropertyRules) {
    auto report = NewDesign();
    TKTReport* model = report->GetModel();
    model->PapeSet.Cols = 3;
    model->ObjectSource.Name = "old";
    // Without "ReportProperty" page settings and data source stay.
    report->SetReportStruct("<ReportControl=<TQVDetail=/>/>");
    EXPECT_EQ(model->PapeSet.Cols, 3);
    EXPECT_EQ(model->ObjectSource.Name, "old");
    // An empty "PapeSet", as default settings write it, reads as the defaults; an empty
    // "ObjectSource" resets the data source; a non-integer header type reads as 0.
    model->SetPageFooterType(3);
    report->SetReportStruct("<ReportProperty=<ObjectSource=/><PapeSet=/><PageHeaderType='x'/>/>");
    EXPECT_EQ(model->PapeSet.Cols, 1);
    EXPECT_EQ(model->PapeSet.PapeSize.cx, 210000);
    EXPECT_EQ(model->ObjectSource.Name, "");
    EXPECT_EQ(model->ObjectSource.ID, -1);
    EXPECT_EQ(model->GetPageHeaderType(), 0);
    EXPECT_EQ(model->GetPageFooterType(), 0);
    // And a default design writes exactly that.
    auto fresh = NewDesign();
    EXPECT_EQ(Text(*fresh).substr(0, 50), "<ReportProperty=<ObjectSource=/><PapeSet=/>/><Repo");
}

// The settings of each text of the shared table, read over a report that had every setting set,
// and written back; the print engine reads the same table to the same settings.
TEST_F(ReportText, ReportPropertyTableReadsAsThePrintEngineReadsIt) {
    const std::string bands = "<ReportControl=<TQVDetail=<BandPropertys=/><Controls=/>/>/>";
    for (const ReportPropertyCase& c : kReportPropertyCases) {
        auto report = NewDesign();
        ASSERT_TRUE(report->SetReportStruct(kEarlierProperty + bands));
        ASSERT_EQ(Settings(*report->GetModel()), kEarlierSettings);
        ASSERT_TRUE(report->SetReportStruct(c.property + bands)) << c.name;
        EXPECT_EQ(Settings(*report->GetModel()), c.settings) << c.name;
        const std::string text = Text(*report);
        EXPECT_EQ(text.substr(0, text.find("<ReportControl=")), c.written) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
    }
}

// Group bands know their key from the position their group keeps; the band list is filed by
// halving while it is in key order. Both against the plain rule under random edits with up to
// 24 groups, where keys collide (group 10's header takes the detail's 50, group 20's footer
// falls to 49): the key is 40 + the group's index found by searching the list (69 − it for a
// footer), and every filing puts the band before the first band of a larger key, re-filing in
// the order the edits do.
TEST_F(ReportText, GroupBandKeysAndOrderFollowThePlainRuleThroughEdits) {
    auto report = NewDesign();
    report->SetDetailHeader(true);
    report->SetDetailFooter(true);
    auto plainIndex = [&](TQVGroup* g) {
        for (int i = 0; i < report->Groups().Count(); ++i)
            if (report->Groups().Get(i) == g)
                return i;
        return -1;
    };
    auto plainKey = [&](TQVBand* band) {
        if (auto* h = dynamic_cast<TQVGroupHeader*>(band))
            return 40 + plainIndex(h->GetGroup());
        if (auto* f = dynamic_cast<TQVGroupFooter*>(band))
            return 69 - plainIndex(f->GetGroup());
        return band->GetOrder();
    };
    std::vector<TQVBand*> plain;
    for (int i = 0; i < report->Bands().Count(); ++i)
        plain.push_back(report->Bands().Get(i));
    auto unfile = [&](TQVBand* band) {
        plain.erase(std::remove(plain.begin(), plain.end(), band), plain.end());
    };
    auto file = [&](TQVBand* band) {
        if (!band)
            return;
        unfile(band);
        const int key = plainKey(band);
        auto at = std::find_if(plain.begin(), plain.end(), [&](TQVBand* b) { return plainKey(b) > key; });
        plain.insert(at, band);
    };
    auto refileFrom = [&](int from, int to) {
        for (int i = std::max(0, from); i <= std::min(to, report->Groups().Count() - 1); ++i) {
            file(report->Groups().Get(i)->GetFooter());
            file(report->Groups().Get(i)->GetHeader());
        }
    };
    unsigned seed = 11;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 300; ++step) {
        const int count = report->Groups().Count();
        const unsigned op = count < 3 ? 0 : count > 24 ? 1 + next(3) : next(5);
        if (op == 0 || op == 4) { // a new innermost group with one or both bands
            TQVGroup* g = report->AddGroup();
            const unsigned bands = next(3);
            if (bands != 1) {
                g->SetHeaderVisible(true);
                file(g->GetHeader());
            }
            if (bands != 0) {
                g->SetFooterVisible(true);
                file(g->GetFooter());
            }
        } else if (op == 1) { // a group leaves
            const int index = static_cast<int>(next(count));
            TQVGroup* g = report->Groups().Get(index);
            unfile(g->GetHeader());
            unfile(g->GetFooter());
            report->RemoveGroup(g);
            refileFrom(index, count);
        } else if (op == 2) { // a group moves, now and then beyond either end
            const int from = static_cast<int>(next(count));
            const int to = static_cast<int>(next(count + 4)) - 2;
            report->Groups().Get(from)->SetIndex(to);
            const int clamped = std::clamp(to, 0, count - 1);
            if (to != from)
                refileFrom(std::min(from, clamped), std::max(from, clamped));
        } else { // a header switched off and on again
            TQVGroup* g = report->Groups().Get(static_cast<int>(next(count)));
            unfile(g->GetHeader());
            g->SetHeaderVisible(false);
            g->SetHeaderVisible(true);
            file(g->GetHeader());
        }
        ASSERT_EQ(report->Bands().Count(), static_cast<int>(plain.size())) << "step " << step;
        for (int i = 0; i < report->Bands().Count(); ++i) {
            TQVBand* band = report->Bands().Get(i);
            ASSERT_EQ(band, plain[static_cast<size_t>(i)]) << "step " << step << " at " << i;
            ASSERT_EQ(band->GetOrder(), plainKey(band)) << "step " << step << " at " << i;
        }
        for (int i = 0; i < report->Groups().Count(); ++i)
            ASSERT_EQ(report->Groups().Get(i)->GetIndex(), plainIndex(report->Groups().Get(i)));
    }
    EXPECT_GT(report->Groups().Count(), 10);
}

TEST_F(ReportText, BandOrderWithGroups) {
    auto report = NewDesign();
    report->SetDetailHeader(true);
    report->SetDetailFooter(true);
    TQVGroup* outer = report->AddGroup();
    TQVGroup* inner = report->AddGroup();
    for (TQVGroup* g : {outer, inner}) {
        g->SetHeaderVisible(true);
        g->SetFooterVisible(true);
    }
    auto keys = [&] {
        std::vector<int> out;
        for (int i = 0; i < report->Bands().Count(); ++i)
            out.push_back(report->Bands().Get(i)->GetOrder());
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<int>{30, 40, 41, 50, 68, 69, 70}));
    EXPECT_EQ(report->Bands().Get(1), outer->GetHeader());
    EXPECT_EQ(report->Bands().Get(5), outer->GetFooter());

    struct Move {
        TQVGroup* group;
        int index;
        TQVGroup* first; // the outermost group afterwards
    };
    const Move moves[] = {{inner, 0, inner}, {inner, 0, inner}, {inner, 99, outer}, {inner, -5, inner}};
    for (const Move& m : moves) {
        m.group->SetIndex(m.index);
        EXPECT_EQ(report->Groups().Get(0), m.first);
        EXPECT_EQ(keys(), (std::vector<int>{30, 40, 41, 50, 68, 69, 70}));
        EXPECT_EQ(report->Bands().Get(1), m.first->GetHeader());
        EXPECT_EQ(report->Bands().Get(5), m.first->GetFooter());
    }
    // Saved in nesting order.
    auto copy = NewDesign();
    copy->SetReportStruct(Text(*report));
    EXPECT_EQ(Text(*copy), Text(*report));
}

TEST_F(ReportText, GroupHeaderNamesAndTitles) {
    auto report = NewDesign();
    TQVGroup* group = report->AddGroup();
    group->GetModel()->Field = "[city]";
    group->SetHeaderVisible(true);
    EXPECT_EQ(group->GetHeader()->GetModel()->GetName(), "GroupHeader1");
    EXPECT_EQ(group->GetHeader()->GetTitle(), "[city] 标头");
    // A control holds the first name: switching off and on gives the next free one.
    report->AddControl(report->GetDetail(), 17, TRect(), "x");
    group->SetHeaderVisible(false);
    report->Controls().Get(0)->GetModel()->SetName("GroupHeader1");
    group->SetHeaderVisible(true);
    EXPECT_EQ(group->GetHeader()->GetModel()->GetName(), "GroupHeader2");
    group->SetFooterVisible(true);
    EXPECT_EQ(group->GetFooter()->GetTitle(), "[city] 注脚");
}

// Group bands that a report text gives no name are named when the load ends, each with the first
// free number among all the names loaded, also those of bands that come after it.
TEST_F(ReportText, UnnamedGroupBandsOfATextTakeFreeNames) {
    auto report = NewDesign();
    ASSERT_TRUE(report->SetReportStruct(
        "<ReportControl=<TQVGroup=<Field='a'/><GroupHeader=<Controls=/>/>/>"
        "<TQVGroup=<Field='b'/><GroupHeader=<BandPropertys=<Name='GroupHeader1'/>/>/>/>"
        "<TQVGroup=<Field='c'/><GroupHeader=/><GroupFooter=/>/><TQVDetail=/>/>"));
    ASSERT_EQ(report->Groups().Count(), 3);
    auto name = [&](int group, bool header) {
        TQVGroup* g = report->Groups().Get(group);
        return (header ? static_cast<TQVBand*>(g->GetHeader()) : g->GetFooter())->GetModel()->GetName();
    };
    EXPECT_EQ(name(0, true), "GroupHeader2");
    EXPECT_EQ(name(1, true), "GroupHeader1");
    EXPECT_EQ(name(2, true), "GroupHeader3");
    EXPECT_EQ(name(2, false), "GroupFooter1");
    EXPECT_EQ(report->Groups().Get(0)->GetHeader()->GetTitle(), "a 标头");
}

TEST_F(ReportText, NewDesignAndBandSlots) {
    auto report = NewDesign();
    EXPECT_EQ(report->GetDetail()->GetModel()->GetName(), "Detail1");
    EXPECT_EQ(report->GetDetail()->GetHeight(), 25);
    EXPECT_EQ(report->GetDetail()->GetPixelHeight(), 118);
    EXPECT_TRUE(report->ModifyFlag);
    EXPECT_FALSE(report->PromptSave);
    EXPECT_TRUE(report->IsReportCurrent());
    EXPECT_EQ(report->GetOp(), report->GetSelectOp());
    // A band in the slots: once per slot, stacked by key.
    report->SetPageFooter(true);
    report->SetPageHeader(true);
    report->SetPageHeader(true);
    EXPECT_EQ(BandOrder(*report), (std::vector<std::string>{"TQVPageHeader", "TQVDetail", "TQVPageFooter"}));
    const TQVLayout& layout = report->Relayout();
    ASSERT_EQ(layout.Bands.size(), 3u);
    EXPECT_EQ(layout.Bands[1].TitleBar.Top, 118);
    EXPECT_EQ(layout.Bands[1].Client.Top, 136);
    EXPECT_EQ(layout.Bands[1].Client.Width(), 840);
    EXPECT_EQ(layout.ClientHeight, 3 * 118);
    // A narrower page keeps the widths; a wider one widens them.
    report->GetModel()->PapeSet.PapeSize.cx = 100000;
    EXPECT_EQ(report->Relayout().Bands[0].Client.Width(), 840);
    report->GetModel()->PapeSet.PapeSize.cx = 300000;
    EXPECT_EQ(report->Relayout().Bands[0].Client.Width(), 1200);
    EXPECT_EQ(report->GetLayout().ClientWidth, 1200);
}

TEST_F(ReportText, HugeHeightsAndBoundsNeitherOverflowNorHang) {
    auto report = NewDesign();
    report->SetReportStruct(
        "<ReportControl=<TQVPageHeader=<BandPropertys=<Height='2147483647'/>/>/>"
        "<TQVDetail=<BandPropertys=<Height='-2147483648'/>/><Controls=<TKTLabel=<Left='2147483647'/>"
        "<Top='2147483640'/><Width='2147483647'/><Height='2147483647'/>/>/>/>"
        "<TQVPageFooter=<BandPropertys=<Height='2147483647'/>/>/>/>");
    EXPECT_EQ(report->GetDetail()->GetHeight(), 1);
    const TQVLayout& layout = report->GetLayout();
    ASSERT_EQ(layout.Bands.size(), 3u);
    EXPECT_EQ(layout.Bands[0].Client.Bottom, INT32_MAX);
    EXPECT_EQ(layout.Bands[2].TitleBar.Top, INT32_MAX);
    EXPECT_EQ(layout.ClientHeight, INT32_MAX);
    EXPECT_EQ(report->GetDetail()->MinHeight(), INT32_MAX);
    // Growing the band and painting it stay bounded.
    report->SelectAll();
    EXPECT_TRUE(report->MoveSelection(TPoint(INT32_MAX, INT32_MAX)));
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    Canvas canvas(&painter);
    for (int i = 0; i < report->Bands().Count(); ++i)
        report->Bands().Get(i)->Paint(&canvas);
    auto copy = NewDesign();
    copy->SetReportStruct(Text(*report));
    EXPECT_EQ(Text(*copy), Text(*report));
}

} // namespace

namespace {

// A report text's fields are counted as they are built, in the load's memory budget beside the
// controls made from them: a text of many small fields past it is refused with the budget's
// message before the design changes, and a long value counts its bytes once, as a picture's
// hex text does.
TEST_F(ReportText, FieldsOfATextCountInTheLoadsMemoryBudget) {
    OptionIni ini("MaxReportMemoryMB=1");
    auto report = NewDesign();
    report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "Kept");
    const std::string before = Text(*report);
    auto text = [](int fields, size_t valueBytes) {
        std::string props;
        for (int i = 0; i < fields; ++i)
            props += "<U=1/>\r\n";
        return "<ReportControl=<TQVDetail=<BandPropertys=<V='" + std::string(valueBytes, 'a') + "'/>" +
               props + "/><Controls=<TKTLabel=<Name='L'/>/>/>/>/>";
    };
    struct Case {
        int fields;
        size_t valueBytes;
        bool loads;
    };
    for (const Case& c :
         {Case{20000, 0, false}, Case{0, 2 << 20, false}, Case{5000, 0, true}, Case{0, 300 << 10, true}}) {
        SCOPED_TRACE(std::to_string(c.fields) + " fields, a value of " + std::to_string(c.valueBytes));
        ErrorChannel::clear();
        EXPECT_EQ(report->SetReportStruct(text(c.fields, c.valueBytes)), c.loads);
        EXPECT_EQ(Messages().empty(), c.loads) << (Messages().empty() ? "" : Messages().front());
        if (!c.loads) {
            EXPECT_EQ(Messages(),
                      std::vector<std::string>{
                          "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
            EXPECT_EQ(Text(*report), before);
        } else {
            EXPECT_EQ(report->Controls().Count(), 1);
            report->SetReportStruct(before);
        }
    }
    // The clipboard's text is counted the same way.
    std::string props;
    for (int i = 0; i < 20000; ++i)
        props += "<U=1/>";
    report->GetDetail()->Select(true);
    ErrorChannel::clear();
    std::string next;
    EXPECT_FALSE(report->PasteText("<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='P'/>" + props + "/>/>", next));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
    EXPECT_EQ(Text(*report), before);
}

} // namespace

namespace {

// The pictures a text's controls read count in the load's budget, a file read once however many
// controls show it: linked pictures whose files' bytes pass it make the load refused with the
// budget's message once, and the design as it was; a paste of them pastes nothing.
TEST_F(ReportText, PicturesOfALoadCountInItsBudget) {
    OptionIni ini("MaxReportMemoryMB=1");
    // 24-bit pictures of 400 x 340 pixels: 408,054 bytes each.
    QImage image(400, 340, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(testing::TempDir() + "quilvane-load-picture-" + std::to_string(getpid()) + "-" +
                        std::to_string(i) + ".bmp");
        ASSERT_TRUE(image.save(QString::fromStdString(paths.back()), "BMP"));
    }
    auto pictures = [&paths](int files, int count) {
        std::string controls;
        for (int i = 0; i < count; ++i)
            controls += "<TKTImage=<Name='P" + std::to_string(i) +
                        "'/><Width='10'/><Height='10'/><FromFile='" + paths[size_t(i % files)] + "'/>/>";
        return controls;
    };
    auto report = NewDesign();
    ErrorChannel::clear();
    EXPECT_TRUE(report->SetReportStruct("<ReportControl=<TQVDetail=<Controls=" + pictures(2, 2) + "/>/>/>"));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(report->Controls().Count(), 2);
    const std::string two = Text(*report);
    EXPECT_FALSE(report->SetReportStruct("<ReportControl=<TQVDetail=<Controls=" + pictures(3, 3) + "/>/>/>"));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
    EXPECT_EQ(Text(*report), two);
    // One file shown by many controls is read once.
    ErrorChannel::clear();
    EXPECT_TRUE(report->SetReportStruct("<ReportControl=<TQVDetail=<Controls=" + pictures(1, 30) + "/>/>/>"));
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(report->Controls().Count(), 30);
    const Bitmap& first = static_cast<TKTImage*>(report->Controls().Get(0)->GetModel())->Picture;
    EXPECT_TRUE(first.SameAs(static_cast<TKTImage*>(report->Controls().Get(29)->GetModel())->Picture));

    report->SetReportStruct(two);
    const std::string before = Text(*report);
    report->GetDetail()->Select(true);
    ErrorChannel::clear();
    std::string next = "kept";
    EXPECT_FALSE(report->PasteText("<TOLAMCONTROLSTREAM1.1=" + pictures(3, 3) + "/>", next));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
    EXPECT_EQ(Text(*report), before);
    EXPECT_EQ(next, "kept");
    for (const std::string& path : paths)
        std::remove(path.c_str());
}

} // namespace

namespace {

// A design's load (a report text, the clipboard's) takes its account's limits from Option.ini as
// the print engine's load and the design window do; it reads no rows, so what stops its work is
// the fixed allowance, and its message says that no setting moves it.
TEST_F(ReportText, ALoadsAccountReadsTheSettingsAndNamesItsLimit) {
    OptionIni ini("MaxReportMemoryMB=3\nWorkStepsPerRow=7");
    RunBudget settings, budget;
    TQVReport::BudgetSettings(settings);
    TQVLoadAccount::StartBudget(budget, settings);
    EXPECT_EQ(budget.MemoryMB(), 3);
    EXPECT_EQ(budget.StepsPerRow(), 7);
    EXPECT_EQ(budget.Allowance(), QVLimits::FixedWorkSteps);
    EXPECT_EQ(budget.WorkMessage(), "装入报表的计算超过了" + std::to_string(QVLimits::FixedWorkSteps) +
                                        "步的上限（固定的上限，没有可以改变它的设置），已停止");
}

} // namespace
