// Reports whose sizes and counts are chosen to stall or exhaust the engine: each is refused
// with its limit's message or finishes; and the kept results (aggregates over page-dependent
// arguments, keep-together heights) against the plain walk.
#include "PrintFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>

#include "expr/QVExpManager.h"
#include "model/KTCustomText.h"
#include "platform/Canvas.h"
#include "platform/DateTime.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/StrokeCost.h"
#include "platform/TextClass.h"
#include "print/QVGroup.h"
#include "print/QVPageDump.h"

using namespace qvtest;

namespace {

std::string Labels(const std::string& prefix, int count, int height = 2) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += Label(prefix + std::to_string(i), i % 50, (i / 50) % 10, 1, height, "x");
    return out;
}

// count nested groups on [n], each with a header of one label, keep-together as given.
std::string NestedGroups(int count, int keepTogether, bool header = true) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += Group(
            "<Field='[n]'/><KeepTogether='" + std::to_string(keepTogether) + "'/>",
            header ? GroupBand("GroupHeader", Height(1), Label("G" + std::to_string(i), 0, 0, 5, 1, "g"))
                   : "",
            "");
    return out;
}

// count auto-sized fields, each in a font of its own: sizes from `from` pixels on.
std::string FieldsInFontsOfTheirOwn(int count, int from) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += Edit("F" + std::to_string(i), i % 50, 0, 5, 5, "[n]",
                    "<AutoSize='true'/><Font='宋体;0;-" + std::to_string(from + i) + ";0;'/>");
    return out;
}

struct HostileCase {
    const char* what;
    std::string text;
    int rows;
    std::function<void(TQVReport&)> limits; // lowers a limit, or nothing
    const char* message;                    // the limit's message; empty: the run finishes
};

} // namespace

TEST(PrintHostile, EachShapeIsRefusedWithItsLimitOrFinishes) {
    const std::string detail = Band("TQVDetail", Height(5), Edit("E", 0, 0, 20, 5, "[n]"));
    // A row of 40 fields and the filler rows under it: about 3,200 print objects.
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += Edit("W" + std::to_string(i), 0, 0, 2, 1, "[n]");
    const std::string fillers =
        Report(Band("TQVDetail", Height(1) + "<FillBlankRows='true'/>", wide), kSmall);
    const std::vector<HostileCase> cases = {
        {"columns beyond the count limit", Report(detail, Paper(100, 100, 10, 2147483647, 1)), 17, nullptr,
         "报表的栏数2147483647超过了上限80"},
        {"columns narrower than 1 mm", Report(detail, Paper(100, 100, 10, 81, 1)), 3, nullptr,
         "报表的栏数81超过了上限80（每栏至少1毫米宽，最多1000栏）"},
        {"as many columns as fit", Report(detail, Paper(100, 100, 10, 80, 1)), 3, nullptr, ""},
        {"a page taller than the limit", Report(detail, Paper(100, 1000000, 10)), 3, nullptr,
         "纸张或可打印区域的宽度或高度超过了10000毫米的上限"},
        // Page setup refuses this page by the same rule: the half millimetre is past the limit.
        {"a page half a millimetre past the limit",
         Report(detail, "<PapeSize_cx='10000500'/><PapeSize_cy='100000'/>"), 3, nullptr,
         "纸张或可打印区域的宽度或高度超过了10000毫米的上限"},
        {"a page of the largest width", Report(detail, "<PapeSize_cx='10000000'/><PapeSize_cy='100000'/>"), 3,
         nullptr, ""},
        {"margins that make the printable area too tall",
         Report(detail, "<PapeSize_cy='100000'/><PapeGap_Top='-20000000'/>"), 3, nullptr,
         "纸张或可打印区域的宽度或高度超过了10000毫米的上限"},
        {"a band taller than the limit",
         Report(Band("TQVDetail", Height(2147483647), Label("L", 0, 2147483640, 5, 5, "x")), kSmall), 1,
         nullptr, "段的高度超过了10000毫米的上限"},
        {"a band of the largest height",
         Report(Band("TQVDetail", Height(10000), Label("L", 0, 9990, 5, 5, "x")), kSmall), 1, nullptr, ""},
        {"filler rows past the limit",
         Report(Band("TQVDetail", Height(1) + "<FillBlankRows='true'/>", Edit("E", 0, 0, 5, 1, "[n]")),
                kSmall),
         1, [](TQVReport& r) { r.FillerRowLimit = 50; }, "一页中的空白填充行超过了50行的上限"},
        {"pages past the limit",
         Report(Band("TQVDetail", Height(30) + "<ForceNewPage='1'/>", Edit("E", 0, 0, 5, 5, "[n]")), kSmall),
         10, [](TQVReport& r) { r.PageLimit = 4; }, "报表的页数超过了4页的上限"},
        {"print objects past the limit",
         Report(Band("TQVPageHeader", Height(5), Labels("H", 3)) + detail, kSmall), 40,
         [](TQVReport& r) { r.PrintObjectLimit = 30; }, "报表生成的打印对象超过了30个的上限"},
        {"aggregate evaluations past the limit",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5, "Sum([n] + Second(Now()))", "<AutoSize='true'/>")),
                kSmall),
         30, [](TQVReport& r) { r.ExpManager->MaxAggregateEvaluations = 200; },
         "聚合函数的计算次数超过了200次的上限"},
        {"a text past the limit",
         Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 20, 5, "Space(67108865)", "<AutoSize='true'/>")),
                kSmall),
         1, nullptr, "函数Space的结果长度不能超过67108864字节"},
        // 19 bytes written for each "c": stopped where the text would pass the limit.
        {"a date picture of many letters c",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5, "Len(FormatDate(String(3600000, \"c\"), 45000.5))")),
                kSmall),
         1, nullptr, "函数FormatDate的结果长度不能超过67108864字节"},
        {"a search for a needle of the text's own letters",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5,
                          "InStr(1, String(60000000, \"a\"), String(1000000, \"a\") & \"b\", 1)")),
                kSmall),
         1, nullptr, ""},
        {"a footer of many controls after many rows",
         Report(detail + Band("TQVReportFooter", Height(10), Labels("F", 500)), Paper(100, 2000, 10)), 1000,
         nullptr, ""},
        {"deep nesting of keep-together groups",
         Report(NestedGroups(1000, 1) + detail, Paper(100, 10000, 10)), 3, nullptr, ""},
        {"keep-together heights past the limit", Report(NestedGroups(20, 1) + detail, Paper(100, 10000, 10)),
         10, [](TQVReport& r) { r.GroupHeightStepLimit = 50; },
         "计算分组保持完整的高度时，分组表达式的计算超过了50次的上限，停止生成"},
        {"deep nesting of groups that only sort", Report(NestedGroups(10000, 2, false) + detail, kSmall), 2,
         nullptr, ""},
        // Its height would be measured anew on every page, walking the rows before it again.
        {"keep-together on a key that reads the page",
         Report(Group("<Field='[n] + Page * 0'/><KeepTogether='2'/>",
                      GroupBand("GroupHeader", Height(1), Label("G", 0, 0, 5, 1, "g")), "") +
                    detail,
                kSmall),
         10, nullptr, "分组表达式\"[n] + Page * 0\"读取了打印时才确定的值"},
        // The run's budgets (lowered here): what every row keeps, and what every row computes.
        {"long texts in every row past the memory budget",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5, "Space(300000) & [n]", "<AutoSize='true'/>")),
                kSmall),
         20, [](TQVReport& r) { r.Model->Budget.SetLimits(2, 0); },
         "报表占用的内存超过了2 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"},
        {"many labels a row past the memory budget",
         Report(Band("TQVDetail", Height(5), Labels("D", 20)), kSmall), 3000,
         [](TQVReport& r) { r.Model->Budget.SetLimits(1, 0); },
         "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"},
        {"an aggregate over all rows in every row past the work budget",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5, "Sum([n] + Second(Now()))", "<AutoSize='true'/>")),
                kSmall),
         300, [](TQVReport& r) { r.Model->Budget.SetLimits(0, 100, 1000); },
         "报表的计算超过了每行100步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
        // Each run of each level is work of the run: a header band a level, one run a row.
        {"nested group runs past the work budget", Report(NestedGroups(200, 0) + detail, kSmall), 50,
         [](TQVReport& r) { r.Model->Budget.SetLimits(0, 10, 1000); },
         "报表的计算超过了每行10步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
        // A page of filler rows reads no row: its print objects are paid from the fixed allowance.
        {"filler rows of a wide band past the work budget", fillers, 1,
         [](TQVReport& r) { r.Model->Budget.SetLimits(0, 100, 20000); },
         "报表的计算超过了每行100步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
        // One page of a row and its filler rows, 79 rows of 40 fields; and 240 rows over three
        // pages of 80 rows.
        {"print objects past the limit of one page", fillers, 1,
         [](TQVReport& r) { r.PageObjectLimit = 3159; }, "一页上的打印对象超过了3159个的上限"},
        {"as many print objects on every page as the limit",
         Report(Band("TQVDetail", Height(1), wide), kSmall), 240,
         [](TQVReport& r) { r.PageObjectLimit = 3200; }, ""},
        // A font made for the run is work of the run: the fields are measured as they are laid
        // out, and the process keeps fewer fonts than there are fields.
        {"fields in fonts of their own past the work budget",
         Report(Band("TQVDetail", Height(5), FieldsInFontsOfTheirOwn(300, 2101)), kSmall), 1,
         [](TQVReport& r) { r.Model->Budget.SetLimits(0, 1, 10 * RunBudget::FontSteps); },
         "报表的计算超过了每行1步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
        {"fields in fonts of their own within the work budget",
         Report(Band("TQVDetail", Height(5), FieldsInFontsOfTheirOwn(300, 2101)), kSmall), 1,
         [](TQVReport& r) { r.Model->Budget.SetLimits(0, 1, 400 * RunBudget::FontSteps); }, ""},
        {"filler rows of a wide band within the work budget", fillers, 1,
         [](TQVReport& r) { r.Model->Budget.SetLimits(0, 100, 30000); }, ""},
        {"an aggregate over all rows within the work budget",
         Report(Band("TQVDetail", Height(5),
                     Edit("E", 0, 0, 20, 5, "Sum([n] + Second(Now()))", "<AutoSize='true'/>")),
                kSmall),
         10, [](TQVReport& r) { r.Model->Budget.SetLimits(0, 100, 1000); }, ""},
        // Every slice of this band is empty in every column: the cut goes to the last column
        // at once, and the stuck page takes the rest whole.
        {"a band that never fits a column",
         Report(Band("TQVDetail", Height(200), Label("L", 0, 0, 1, 200, "x")), Paper(1100, 100, 10, 1000, 1)),
         17, nullptr, ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e(c.text, Numbers(c.rows));
        if (c.limits)
            c.limits(e.report);
        const bool formatted = e.report.Format();
        const std::string errors = Errors();
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(formatted);
            EXPECT_EQ(errors, "");
            EXPECT_GT(e.report.GetPageCount(), 0);
        } else {
            // Recorded on the error channel, or shown where the value would be (expressions).
            const std::string shown = errors + QVDumpText(e.report);
            EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        }
        // Whatever was made can be painted.
        for (int i = 0; i < e.report.GetPageCount() && i < 3; ++i)
            e.report.ResolvePage(i);
    }
}

// The print object limit also counts page header and footer copies and band backgrounds; a
// refused object is freed, not left behind (the sanitizer build checks).
TEST(PrintHostile, ObjectLimitHoldsInTheMarginsToo) {
    Engine e(Report(Band("TQVPageHeader", Height(5) + "<BackColor='255'/>", Labels("H", 4)) +
                        Band("TQVDetail", Height(30) + "<BackColor='255'/>", Labels("D", 3)),
                    kSmall),
             Numbers(20));
    e.report.PrintObjectLimit = 17;
    EXPECT_FALSE(e.report.Format());
    EXPECT_NE(Errors().find("报表生成的打印对象超过了17个的上限"), std::string::npos) << Errors();
}

// The page and object limits of a run are settings of Option.ini; what is not a positive whole
// number there leaves the default.
// A report text's fields are counted as they are built, in a budget of the load's own as large as
// the run's memory budget: a text of many small fields past it is refused with the budget's
// message and the report keeps what it had; the same fields within it load.
TEST(PrintHostile, FieldsOfATextCountInTheMemoryBudget) {
    auto text = [](int fields) {
        std::string props;
        for (int i = 0; i < fields; ++i)
            props += "<U=1/>\r\n";
        return "<ReportControl=<TQVDetail=<BandPropertys=" + props + "/><Controls=" + Labels("L", 1) +
               "/>/>/>";
    };
    TQVReport report;
    report.Model->Budget.SetLimits(1, 0);
    ErrorChannel::clear();
    ASSERT_TRUE(report.LoadStructText(text(5000)));
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(report.LoadStructText(text(20000)));
    EXPECT_NE(Errors().find("报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"),
              std::string::npos)
        << Errors();
    ASSERT_NE(report.Detail, nullptr);
    EXPECT_EQ(report.Model->Controls->Count(), 1);
    ErrorChannel::clear();
}

TEST(PrintHostile, PageAndObjectLimitsComeFromTheSettings) {
    const std::string path = testing::TempDir() + "quilvane-limits-" + std::to_string(getpid()) + ".ini";
    setenv("QUILVANE_CONFIG", path.c_str(), 1);
    struct Case {
        const char* lines;
        int pages;
        int64_t objects;
    };
    const int64_t objects = QVLimits::MaxPrintObjects;
    const std::vector<Case> cases = {
        {"", QVLimits::MaxPages, objects},
        {"MaxPages=4\nMaxPrintObjects=30\n", 4, 30},
        {"MaxPages=0\nMaxPrintObjects=-5\n", QVLimits::MaxPages, objects},
        {"MaxPages=4x\nMaxPrintObjects=abc\n", QVLimits::MaxPages, objects},
        {"MaxPages=99999999999\n", std::numeric_limits<int>::max(), objects},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        {
            std::ofstream ini(path, std::ios::trunc);
            ini << "[Setting]\n" << c.lines;
        }
        TQVReport report;
        EXPECT_EQ(report.PageLimit, c.pages);
        EXPECT_EQ(report.PrintObjectLimit, c.objects);
    }
    {
        std::ofstream ini(path, std::ios::trunc);
        ini << "[Setting]\nMaxPages=4\n";
    }
    Engine e(
        Report(Band("TQVDetail", Height(30) + "<ForceNewPage='1'/>", Edit("E", 0, 0, 5, 5, "[n]")), kSmall),
        Numbers(10));
    EXPECT_FALSE(e.report.Format());
    EXPECT_NE(Errors().find("报表的页数超过了4页的上限（Option.ini中的MaxPages），停止生成"),
              std::string::npos)
        << Errors();
    unsetenv("QUILVANE_CONFIG");
    std::remove(path.c_str());
}

// Painting adds to the run's budgets rather than starting them again: with one row a page, a
// page footer that sums a product of the row and the page over every row costs rows squared
// over the pages, and a chain of controls each joining the next one's text twice lays out texts
// that double. Each stops with the budget's message recorded, and painting the next pages stays
// cheap.
TEST(PrintHostile, PaintingSpendsFromTheRunsBudgets) {
    struct Case {
        const char* what;
        std::string text;
        int rows;
        int64_t stepsPerRow;
        int64_t fixed;
        const char* message;
    };
    std::string chain;
    for (int i = 0; i < 24; ++i)
        chain += Edit("E" + std::to_string(i), 0, 0, 20, 2,
                      i == 23 ? std::string("[s]")
                              : "E" + std::to_string(i + 1) + ".Text & E" + std::to_string(i + 1) + ".Text");
    const std::vector<Case> cases = {
        {"a page footer over every row, one row a page",
         Report(Band("TQVPageFooter", Height(5), Edit("F", 0, 0, 20, 5, "Sum([n] * Page)")) +
                    Band("TQVDetail", Height(5) + "<ForceNewPage='1'/>", Edit("E", 0, 0, 20, 5, "[n]")),
                kSmall),
         200, 100, 1000,
         "报表的计算超过了每行100步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
        {"a chain of controls doubling their text", Report(Band("TQVDetail", Height(5), chain), kSmall), 3, 0,
         1000000,
         "报表的计算超过了每行20000步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e(c.text, Numbers(c.rows));
        e.report.Model->Budget.SetLimits(0, c.stepsPerRow, c.fixed);
        ASSERT_TRUE(e.report.Format()) << Errors();
        ErrorChannel::clear();
        for (int i = 0; i < e.report.GetPageCount(); ++i)
            QVRenderPage(e.report, i);
        const std::string errors = Errors();
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors.substr(0, 2000);
        EXPECT_TRUE(e.report.Model->Budget.Passed());
    }
}

// The budgets of a run are settings of Option.ini, as the other limits.
TEST(PrintHostile, BudgetsComeFromTheSettings) {
    const std::string path = testing::TempDir() + "quilvane-budgets-" + std::to_string(getpid()) + ".ini";
    setenv("QUILVANE_CONFIG", path.c_str(), 1);
    {
        std::ofstream ini(path, std::ios::trunc);
        ini << "[Setting]\nMaxReportMemoryMB=1\nWorkStepsPerRow=7\n";
    }
    Engine e(Report(Band("TQVDetail", Height(5), Labels("D", 20)), kSmall), Numbers(3000));
    EXPECT_EQ(e.report.Model->Budget.StepsPerRow(), 7);
    EXPECT_FALSE(e.report.Format());
    EXPECT_NE(Errors().find("报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"),
              std::string::npos)
        << Errors();
    {
        std::ofstream ini(path, std::ios::trunc);
        ini << "[Setting]\nMaxReportMemoryMB=0\nWorkStepsPerRow=x\n";
    }
    TQVReport defaults;
    EXPECT_EQ(defaults.Model->Budget.MemoryMB(), QVLimits::DefaultMaxReportMemoryMB);
    EXPECT_EQ(defaults.Model->Budget.StepsPerRow(), QVLimits::DefaultWorkStepsPerRow);
    unsetenv("QUILVANE_CONFIG");
    std::remove(path.c_str());
}

namespace {

// The dump of a report formatted with the kept results, and with them off.
std::pair<std::string, std::string> BothWays(const std::string& text, const Table& rows,
                                             const std::function<void(TQVReport&)>& setUp = nullptr) {
    std::string dumps[2];
    for (int plain = 0; plain < 2; ++plain) {
        Engine e(text, rows);
        if (setUp)
            setUp(e.report);
        e.report.ExpManager->KeepRowResults = plain == 0;
        e.report.KeepGroupHeights = plain == 0;
        // Formatted before the messages are read: the operands of + may be taken in any order.
        const std::string dump = e.Dump();
        dumps[plain] = dump + Errors();
    }
    return {dumps[0], dumps[1]};
}

// A report that shows an aggregate in every kind of band: the page footer, the header and
// footer of a group on [k], the detail (auto-sized and not) and the report footer.
std::string AggregateEverywhere(const std::string& arg) {
    return Report(Band("TQVPageFooter", Height(5), Edit("PF", 0, 0, 60, 5, arg)) +
                      Group("<Field='[k]'/>",
                            GroupBand("GroupHeader", Height(5), Edit("GH", 0, 0, 60, 5, arg)),
                            GroupBand("GroupFooter", Height(5), Edit("GF", 0, 0, 60, 5, arg))) +
                      Band("TQVDetail", Height(7),
                           Edit("E", 0, 0, 60, 5, arg, "<AutoSize='true'/>") + Edit("D", 0, 5, 60, 2, arg)) +
                      Band("TQVReportFooter", Height(5), Edit("RF", 0, 0, 60, 5, arg)),
                  kSmall);
}

// Rows n = 1, 2, ... with the keys k, j = n mod 3 and t = n, but for one t that is no number.
Table KeyedRows(const std::vector<int>& keys) {
    Table t{{"n", "k", "j", "t"}, {ftInteger, ftInteger, ftInteger, ftVariant}, {}};
    for (size_t i = 0; i < keys.size(); ++i)
        t.rows.push_back({Variant(int(i) + 1), Variant(keys[i]), Variant(int(i) % 3),
                          i == 4 ? Variant("x") : Variant(int(i) + 1)});
    return t;
}

} // namespace

// Aggregates whose argument reads the page, the page count, the group counter or a parameter
// are kept per value of what they read; every input changes in these reports (pages turn,
// groups follow each other, the host answers another parameter, the rows and windows differ),
// and every value is what walking the rows for each evaluation gives.
TEST(PrintHostile, ContextualAggregatesMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    keys.insert(keys.end(), keys.begin(), keys.end());
    const std::string kinds[] = {"Sum([n] + Page)", "Max([n] * Page) - Min(Page)", "Avg([n] + Pages)",
                                 "Count([n] > Page)", "Sum([n] + GroupIndex(0))", "Sum([n] * [p])",
                                 "Sum([n] + Page) + Sum([j] + Page)", "Sum(Sum([n] + Page) + [n])",
                                 "Sum(IndexNum(0) + Page)",
                                 // A term whose walk records a message (t is no number in one row).
                                 "Sum([t] * 1 + Page)"};
    for (const std::string& arg : kinds) {
        for (int parameter : {2, 5}) {
            if (parameter == 5 && arg.find("[p]") == std::string::npos)
                continue; // only the parameter's own argument reads it
            SCOPED_TRACE(arg + " with p=" + std::to_string(parameter));
            const std::string text = AggregateEverywhere(arg);
            const auto [kept, plain] = BothWays(text, KeyedRows(keys), [parameter](TQVReport& r) {
                r.OnGetParaValue = [parameter](_QVPara* p) {
                    if (p->Name == "p")
                        p->Value = Variant(parameter);
                };
            });
            EXPECT_EQ(kept, plain);
            EXPECT_NE(kept.find("page 3"), std::string::npos) << kept;
        }
    }
}

// Keep-together heights filed by an outer level's walk serve the inner levels only while the
// rows stay in the order they were walked in; the run ends found while checking a window's order
// serve only that window over the same rows. The walk sorts each inner window before measuring
// it, as entering it would; the printed order is what each level's own sort gives, with or
// without keep-together (mixed texts and numbers need not order the same when sorted twice).
TEST(PrintHostile, KeptGroupHeightsMatchThePlainWalk) {
    const auto ints = [](std::vector<int> keys) {
        std::vector<Variant> out;
        for (int k : keys)
            out.push_back(Variant(k));
        return out;
    };
    const std::vector<std::pair<const char*, std::vector<Variant>>> orders = {
        {"sorted", ints({1, 1, 1, 2, 2, 3, 3, 3, 3, 4})},
        {"reversed", ints({5, 4, 4, 3, 2, 2, 1, 1})},
        {"interleaved", ints({3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1})},
        {"down and up", ints({5, 4, 3, 2, 1, 1, 2, 3, 4, 5})},
        {"equal keys", ints({7, 7, 7, 7, 7, 7, 7})},
        // In order, runs of keys that are equal without being the same.
        {"integers and reals",
         {Variant(1), Variant(1.0), Variant(1), Variant(2.5), Variant(2.5), Variant(3.0), Variant(3)}},
        {"sorted texts",
         {Variant("A"), Variant("A"), Variant("b"), Variant("b"), Variant("b"), Variant("南京")}},
        {"texts and numbers",
         {Variant("10"), Variant(9), Variant("9"), Variant(20), Variant("3"), Variant(3), Variant("10"),
          Variant(2), Variant("20")}},
        // Sorted again, these move: "9" meets 9 as equal, "20" and 20 too, but the texts order
        // among themselves as texts.
        {"texts and numbers that a second sort moves",
         {Variant("20"), Variant(9), Variant("9"), Variant("3"), Variant("20"), Variant(20), Variant("9")}},
        {"texts in and out of the legacy order",
         {Variant("b"), Variant("A"), Variant("北京"), Variant("a"), Variant("南京"), Variant("b"),
          Variant("A")}},
    };
    // Levels: field, header height, sort order; "" for a level with neither header nor footer.
    struct Level {
        const char* field;
        int height;
        int order = 0;
    };
    const std::vector<std::pair<const char*, std::vector<Level>>> shapes = {
        {"three levels", {{"[k]", 4}, {"[j]", 3}, {"[n] mod 2", 2}}},
        {"a level that only sorts between", {{"[k]", 4}, {"[n] mod 4", 0}, {"[j]", 3}, {"[n] mod 2", 2}}},
        {"under a level of one run", {{"0", 3}, {"[k]", 4}}},
        {"descending inner levels", {{"[j]", 3, 1}, {"[k]", 4, 1}, {"[n] mod 3", 2}}},
    };
    for (const auto& [shapeName, levels] : shapes) {
        for (const auto& [orderName, keys] : orders) {
            SCOPED_TRACE(std::string(shapeName) + ", " + orderName);
            Table rows{{"n", "k", "j"}, {ftInteger, ftVariant, ftInteger}, {}};
            for (size_t i = 0; i < keys.size(); ++i)
                rows.rows.push_back({Variant(int(i) + 1), keys[i], Variant(int(i) % 3)});
            std::vector<std::string> printed[3];
            for (int keep : {0, 1, 2}) {
                SCOPED_TRACE("keep " + std::to_string(keep));
                std::string groups;
                for (size_t l = 0; l < levels.size(); ++l) {
                    const Level& level = levels[l];
                    const std::string name = "G" + std::to_string(l);
                    const std::string props = "<Field='" + std::string(level.field) + "'/><SortOrder='" +
                                              std::to_string(level.order) + "'/><KeepTogether='" +
                                              std::to_string(keep) + "'/>";
                    const int h = level.height;
                    groups +=
                        h == 0
                            ? Group(props, "", "")
                            : Group(props,
                                    GroupBand("GroupHeader", Height(h), Edit(name, 0, 0, 20, h, level.field)),
                                    GroupBand("GroupFooter", Height(h), Label(name + "F", 0, 0, 20, h, "f")));
                }
                // The report header opens the page, so that the first run is measured too.
                const std::string text =
                    Report(Band("TQVReportHeader", Height(3), Label("R", 0, 0, 20, 3, "r")) + groups +
                               Band("TQVDetail", Height(6), Edit("E", 0, 0, 20, 6, "[n]")),
                           kSmall);
                const auto [kept, plain] = BothWays(text, rows);
                EXPECT_EQ(kept, plain);
                Engine e(text, rows);
                e.report.Format();
                for (const TQVDumpPage& p : QVDumpPages(e.report))
                    for (const TQVDumpControl& c : p.Controls)
                        printed[keep].push_back(c.Name + "=" + c.Text);
            }
            EXPECT_EQ(printed[1], printed[0]);
            EXPECT_EQ(printed[2], printed[0]);
        }
    }
}

namespace {

TKTObject* ModelNamed(TQVReport& report, const std::string& name) {
    for (int i = 0; i < report.Model->Controls->Count(); ++i)
        if (report.Model->Controls->Get(i)->GetName() == name)
            return report.Model->Controls->Get(i);
    for (int i = 0; i < report.Model->Bands->Count(); ++i)
        if (report.Model->Bands->Get(i)->GetName() == name)
            return report.Model->Bands->Get(i);
    return nullptr;
}

} // namespace

// Aggregates whose argument reads a property of a control, a band or the report: the values
// change under them while the report is laid out (the host sets a label's text, the detail
// band's height and the report's caption every few rows, so between rows and across pages),
// a field box's print controls appear row by row, and reading a box whose value waits for the
// page count has that box computed. Every value is what walking the rows each time gives.
TEST(PrintHostile, AggregatesOverPropertiesMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    keys.insert(keys.end(), keys.begin(), keys.end());
    const std::string kinds[] = {"Sum([n] + E1.Text)",
                                 "Sum([n] + Len(L1.Text))",
                                 "Max([n] * Detail.Height)",
                                 "Sum([n] + Len(Caption))",
                                 "Sum(Len(W.Text))",
                                 "Sum([n] + E1.Top) + Count(L1.Left > 0)",
                                 "Sum(Sum([n] + E1.Text) + Len(L1.Text))"};
    for (const std::string& arg : kinds) {
        SCOPED_TRACE(arg);
        const std::string text = Report(
            Band("TQVPageFooter", Height(5), Edit("PF", 0, 0, 60, 5, arg)) +
                Group("<Field='[k]'/>", GroupBand("GroupHeader", Height(5), Edit("GH", 0, 0, 60, 5, arg)),
                      GroupBand("GroupFooter", Height(5), Edit("GF", 0, 0, 60, 5, arg))) +
                Band("TQVDetail", Height(7),
                     Edit("E1", 0, 0, 10, 5, "[n] * 2") + Label("L1", 10, 0, 10, 5, "ab") +
                         Edit("W", 20, 0, 10, 5, "[n] & \"/\" & Pages") + Edit("E", 30, 0, 30, 5, arg) +
                         Edit("D", 0, 5, 60, 2, arg)) +
                Band("TQVReportFooter", Height(5), Edit("RF", 0, 0, 60, 5, arg)),
            kSmall);
        const auto [kept, plain] = BothWays(text, KeyedRows(keys), [](TQVReport& r) {
            r.OnFormating = [&r](int at) {
                if (!r.Model->State.Contains(rsFormatting) || at % 5 != 4)
                    return true;
                const std::string mark(static_cast<size_t>(at % 3 + 1), 'x');
                if (auto* label = dynamic_cast<TKTCustomText*>(ModelNamed(r, "L1")))
                    label->SetText(mark);
                if (auto* band = dynamic_cast<TKTBand*>(ModelNamed(r, "Detail")))
                    band->SetHeight(7 + at % 2);
                r.Model->SetCaption("c" + mark);
                return true;
            };
        });
        EXPECT_EQ(kept, plain);
        EXPECT_NE(kept.find("page 3"), std::string::npos) << kept;
    }
}

// Aggregates whose argument reads the print date or time are kept per value of it: the clock
// moves by a day and a second every few rows, and every value is what walking the rows each
// time gives (laid out and painted).
TEST(PrintHostile, AggregatesOverThePrintDateMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    keys.insert(keys.end(), keys.begin(), keys.end());
    const std::string kinds[] = {"Sum([n] + Day(PrintDate))", "Sum([n] * Second(PrintTime))",
                                 "Max(PrintDate + [n]) - Min(PrintTime)", "Sum([n] + Day(PrintDate) + Page)"};
    static TDateTime now;
    SetClock([] { return now; });
    for (const std::string& arg : kinds) {
        SCOPED_TRACE(arg);
        const std::string auto_ = "<AutoSize='true'/>";
        const std::string text =
            Report(Band("TQVPageFooter", Height(5), Edit("PF", 0, 0, 60, 5, arg)) +
                       Group("<Field='[k]'/>",
                             GroupBand("GroupHeader", Height(5), Edit("GH", 0, 0, 60, 5, arg, auto_)),
                             GroupBand("GroupFooter", Height(5), Edit("GF", 0, 0, 60, 5, arg))) +
                       Band("TQVDetail", Height(7),
                            Edit("E", 0, 0, 60, 5, arg, auto_) + Edit("D", 0, 5, 60, 2, arg)) +
                       Band("TQVReportFooter", Height(5), Edit("RF", 0, 0, 60, 5, arg, auto_)),
                   kSmall);
        const auto [kept, plain] = BothWays(text, KeyedRows(keys), [](TQVReport& r) {
            now = EncodeDateTime(DateParts{2026, 12, 14, 9, 5, 7, 0});
            r.OnFormating = [](int at) {
                if (at % 4 == 3)
                    now = TDateTime(now.Val + 1.0 + 1.0 / 86400);
                return true;
            };
        });
        EXPECT_EQ(kept, plain);
        EXPECT_NE(kept.find("page 3"), std::string::npos) << kept;
    }
    SetClock(nullptr);
}

// Aggregates over properties of controls while the report is laid out: auto-sized boxes in
// every band read the rectangle and the text of fields whose print controls appear row by row,
// grow with a wrapped text above them, move onto new pages and are painted; every value is
// what walking the rows each time gives.
TEST(PrintHostile, AggregatesOverControlsWhileLaidOutMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    keys.insert(keys.end(), keys.begin(), keys.end());
    const std::string kinds[] = {"Sum([n] + E.Top)", "Sum([n] * W.Height) + Max(E.Left)",
                                 "Count(Len(E.Text) > 1)", "Sum([n] + Len(W.Text) + L.Width)",
                                 "Sum([n] + E.Top + Page)"};
    const std::string grows = "<AutoSize='true'/><WordWrap='true'/>";
    for (const std::string& arg : kinds) {
        SCOPED_TRACE(arg);
        const std::string auto_ = "<AutoSize='true'/>";
        const std::string text = Report(
            Band("TQVPageHeader", Height(5), Edit("PH", 0, 0, 60, 5, arg)) +
                Band("TQVPageFooter", Height(5), Edit("PF", 0, 0, 60, 5, arg)) +
                Group("<Field='[k]'/>",
                      GroupBand("GroupHeader", Height(5), Edit("GH", 0, 0, 60, 5, arg, auto_)),
                      GroupBand("GroupFooter", Height(5),
                                Edit("GF", 0, 0, 60, 5, arg, auto_) + Edit("GG", 0, 0, 60, 5, arg, auto_))) +
                Band("TQVDetail", Height(9),
                     Edit("W", 0, 0, 8, 3, "String([n] mod 3 * 6, \"a\")", grows) +
                         Label("L", 10, 0, 5, 3, "l") + Edit("E", 0, 4, 20, 3, "[n] * 11", auto_) +
                         Edit("S", 20, 4, 40, 3, arg, auto_)) +
                Band("TQVReportFooter", Height(5), Edit("RF", 0, 0, 60, 5, arg, auto_)),
            kSmall);
        const auto [kept, plain] = BothWays(text, KeyedRows(keys));
        EXPECT_EQ(kept, plain);
        EXPECT_NE(kept.find("page 3"), std::string::npos) << kept;
    }
}

// Nested groups whose headers show nothing keep no record of their runs: only the innermost
// level, which the detail rows belong to, keeps one per row, and GroupIndex counts its runs.
TEST(PrintLinear, GroupRunsKeepRecordsOnlyForTheBandsThatShowThem) {
    const int levels = 30, rows = 12;
    std::string groups;
    for (int i = 0; i < levels; ++i)
        groups += Group("<Field='[n]'/>", GroupBand("GroupHeader", Height(1), ""), "");
    Engine e(
        Report(groups + Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[n] & \":\" & GroupIndex()")),
               Paper(100, 200, 10)),
        Numbers(rows));
    ASSERT_TRUE(e.report.Format());
    for (int i = 0; i < levels; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.report.Groups[i]->RunCount(), rows);
        EXPECT_EQ(e.report.Groups[i]->GroupDataList.Count(), i + 1 == levels ? rows : 0);
    }
    std::vector<std::string> shown;
    for (const TQVDumpPage& p : QVDumpPages(e.report))
        for (const TQVDumpControl& c : p.Controls)
            shown.push_back(c.Text);
    ASSERT_EQ(shown.size(), size_t(rows));
    EXPECT_EQ(shown.front(), "1:1");
    EXPECT_EQ(shown.back(), "12:12");
}

// Growing a band instance measures each control's needed height once, however many of the
// controls beside it grow: here six fields at one place, five of them auto-sized, and a label
// below that they push down. The result is as before: all six as high as the tallest text.
TEST(PrintLinear, GrowthMeasuresEachControlOnce) {
    std::string controls;
    for (int i = 0; i < 6; ++i)
        controls += Edit("E" + std::to_string(i), 0, 0, 20, 1, i == 2 ? "\"a\" & Chr(13) & \"b\"" : "[s]",
                         i < 5 ? "<AutoSize='true'/>" : "");
    controls += Label("L", 0, 3, 10, 2, "x");
    Engine e(Report(Band("TQVDetail", Height(5), controls), Paper(100, 200, 10)), Numbers(3));
    ASSERT_TRUE(e.report.Format());
    EXPECT_EQ(e.report.GrowthMeasures, 3 * 6);
    int heights[7] = {}, labelTop = 0;
    const std::vector<TQVDumpPage> pages = QVDumpPages(e.report); // kept: the loop reads its first page
    for (const TQVDumpControl& c : pages[0].Controls) {
        if (c.Name == "L" && labelTop == 0)
            labelTop = c.Bounds.Top;
        else if (c.Name[0] == 'E' && heights[c.Name[1] - '0'] == 0)
            heights[c.Name[1] - '0'] = c.Bounds.Height();
    }
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(heights[i], heights[0]) << i;
    EXPECT_GT(heights[0], 1);
    EXPECT_EQ(labelTop, 10 + 3 + heights[0] - 1);
}

// Sums and averages that add the page (or another value fixed for the walk: the page count, the
// group counter, a parameter) to terms of the row take the rows' share once while the rows
// stay. Every value is what walking the rows for each evaluation gives, while pages turn,
// groups follow each other, the host answers another parameter and a cell changes under the
// run; the values the plain walk adds inexactly (fractions, magnitudes past 2^53) and those
// that fail (an empty cell, a text that is no number) are left to it, with its messages.
TEST(PrintLinear, SumsOverThePageMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    keys.insert(keys.end(), keys.begin(), keys.end());
    Table rows{
        {"n", "k", "j", "r", "t", "big"}, {ftInteger, ftInteger, ftInteger, ftFloat, ftString, ftFloat}, {}};
    for (size_t i = 0; i < keys.size(); ++i) {
        const int n = int(i) + 1;
        rows.rows.push_back({Variant(n), Variant(keys[i]), n == 9 ? Variant::null() : Variant(n % 3),
                             Variant(n / 8.0), Variant(n == 20 ? "x" : std::to_string(2 * n)),
                             Variant(std::ldexp(1.0, 52) + n)});
    }
    const std::string kinds[] = {"Sum([n] + Page)",
                                 "Avg([n] - Page * 2 + 7)",
                                 "Sum(Page - [n] + [k] - Pages)",
                                 "Sum([n] + [p] + Page) - Sum([k] - Page)",
                                 "Avg(Page) + Sum(GroupIndex(0))",
                                 "Sum([r] + Page)",
                                 "Sum(-[n] + Page + 0.5)",
                                 "Sum([big] + Page)",
                                 "Sum([j] + Page)",
                                 "Sum([t] + Page)"};
    for (const std::string& arg : kinds) {
        SCOPED_TRACE(arg);
        const std::string text = AggregateEverywhere(arg);
        const auto [kept, plain] = BothWays(text, rows, [](TQVReport& r) {
            auto parameter = std::make_shared<int>(2);
            r.OnGetParaValue = [parameter](_QVPara* p) {
                if (p->Name == "p")
                    p->Value = Variant(*parameter);
            };
            r.OnFormating = [&r, parameter](int at) {
                if (r.Model->State.Contains(rsFormatting) && at % 5 == 4) {
                    *parameter += 3;
                    r.RecordSet()->SetValue(0, Variant(at * 7));
                }
                return true;
            };
        });
        EXPECT_EQ(kept, plain);
        EXPECT_NE(kept.find("page 3"), std::string::npos) << kept;
    }
}

// One row a page, each summing the rows and the page: the rows are walked once, not once a
// page, and every page shows the sum a plain computation gives.
TEST(PrintLinear, ASumOverThePageWalksTheRowsOnce) {
    const int rows = 40;
    Engine e(Report(Band("TQVDetail", Height(5) + "<ForceNewPage='1'/>",
                         Edit("E", 0, 0, 40, 5, "Sum([n] + Page + 1) & \"/\" & Avg(Page - [n])")),
                    kSmall),
             Numbers(rows));
    ASSERT_TRUE(e.report.Format()) << Errors();
    EXPECT_LE(e.report.ExpManager->AggregateEvaluations, rows);
    const std::vector<TQVDumpPage> pages = QVDumpPages(e.report);
    ASSERT_EQ(pages.size(), size_t(rows));
    for (int page = 1; page <= rows; ++page) {
        SCOPED_TRACE(page);
        const int sum = rows * (rows + 1) / 2;
        const std::string expected = Variant(double(sum + rows * (page + 1))).toString() + "/" +
                                     Variant(double(rows * page - sum) / rows).toString();
        ASSERT_EQ(pages[size_t(page - 1)].Controls.size(), 1u);
        EXPECT_EQ(pages[size_t(page - 1)].Controls[0].Text, expected);
    }
    EXPECT_EQ(Errors(), "");
}

// Nested levels under a key that changes every row enter windows of one row: each is in order
// as it stands, and a key that fails there reports as the sort's walk reports it (once by the
// sort, once by the run's end), the rows printed in the same order.
TEST(PrintLinear, GroupsOverOneRowReportAsTheWalk) {
    const std::string text = Report(
        Group("<Field='[n]'/>", GroupBand("GroupHeader", Height(3), Edit("A", 0, 0, 20, 3, "[n]")), "") +
            Group("<Field='10 / ([n] - 3)'/>",
                  GroupBand("GroupHeader", Height(3), Edit("B", 0, 0, 20, 3, "[s]")), "") +
            Group("<Field='[s]'/>", "",
                  GroupBand("GroupFooter", Height(3), Edit("C", 0, 0, 20, 3, "Count()"))) +
            Band("TQVDetail", Height(3), Edit("E", 0, 0, 20, 3, "[n] & [s]")),
        kSmall);
    Engine e(text, Numbers(5));
    ASSERT_TRUE(e.report.Format());
    std::vector<std::string> shown;
    for (const TQVDumpPage& p : QVDumpPages(e.report))
        for (const TQVDumpControl& c : p.Controls)
            shown.push_back(c.Name + "=" + c.Text);
    std::vector<std::string> expected;
    for (int n = 1; n <= 5; ++n) {
        const std::string row = std::to_string(n);
        expected.insert(expected.end(), {"A=" + row, "B=r" + row, "E=" + row + "r" + row, "C=1"});
    }
    EXPECT_EQ(shown, expected);
    const std::string message = "计算分组表达式\"10 / ([n] - 3)\"出错";
    EXPECT_EQ(Errors(), message + "\n" + message + "\n");
}

// The last group key computed serves the next level over the same stored row while the rows
// stay: levels on the same text with other group types and intervals, keys that fail on some
// rows, and a cell that the host changes under the run give what computing every key gives.
TEST(PrintLinear, GroupKeysKeptForTheRowMatchThePlainWalk) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 3, 2, 1, 2, 2, 1, 3, 1, 1, 2, 3, 3, 1};
    const auto level = [](const std::string& field, const std::string& props, const std::string& name) {
        return Group(
            "<Field='" + field + "'/>" + props,
            GroupBand("GroupHeader", Height(3), Edit(name, 0, 0, 30, 3, "[n] & \":\" & GroupIndex(0)")), "");
    };
    const std::string text =
        Report(level("[k]", "", "A") + level("[n]", "", "B") + level("[n] mod 4", "", "C") +
                   level("[n] mod 4", "<GroupType='9'/><GroupInterval='2'/>", "D") +
                   level("10 / ([n] mod 3)", "", "F") + level("[n] mod 4", "<SortOrder='1'/>", "G") +
                   Band("TQVDetail", Height(3), Edit("E", 0, 0, 20, 3, "[n] & [k]")),
               Paper(100, 2000, 10));
    for (bool changing : {false, true}) {
        SCOPED_TRACE(changing ? "a cell changing under the run" : "the rows as loaded");
        const auto [kept, plain] = BothWays(text, KeyedRows(keys), [changing](TQVReport& r) {
            r.OnFormating = [&r, changing](int at) {
                if (changing && r.Model->State.Contains(rsFormatting) && at % 4 == 1)
                    r.RecordSet()->SetValue(0, Variant(at * 5));
                return true;
            };
        });
        EXPECT_EQ(kept, plain);
        if (!changing) {
            EXPECT_NE(kept.find("计算分组表达式\"10 / ([n] mod 3)\"出错"), std::string::npos) << kept;
        }
    }
}

namespace {

// The texts of the named controls on each page, in page order.
std::vector<std::map<std::string, std::string>> TextsByPage(TQVReport& report) {
    std::vector<std::map<std::string, std::string>> pages;
    for (const TQVDumpPage& page : QVDumpPages(report)) {
        auto& texts = pages.emplace_back();
        for (const TQVDumpControl& c : page.Controls)
            if (!c.Name.empty())
                texts[c.Name] = c.Error ? "error" : c.Text;
    }
    return pages;
}

} // namespace

// A control read by other controls is computed once for its row and its text kept; what the
// readers get is what evaluating each reference on its own gives. Every input changes here: the
// row (one a page), the page the read value depends on (computed when its page is painted),
// the read control's expression in a new text, and readers made before and after the control
// they read (auto-sized ones while the band is laid out, the rest when painted).
TEST(PrintHostile, ReadControlsAnswerAsTheirPlainEvaluation) {
    auto text = [](const std::string& c) {
        const std::string detail = Edit("A", 0, 0, 20, 2, "B.Text & \"-\" & C.Text") +
                                   Edit("B", 20, 0, 20, 2, "C.Text & C.Text") + Edit("C", 40, 0, 20, 2, c) +
                                   Edit("D", 60, 0, 20, 2, "[n] * 3", "<AutoSize='true'/>") +
                                   Edit("F", 80, 0, 20, 2, "D.Text & D.Text & [s]", "<AutoSize='true'/>");
        return Report(Band("TQVDetail", Height(5) + "<ForceNewPage='1'/>", detail), kSmall);
    };
    Engine e(text("[s] & Page"), Numbers(6));
    // The plain evaluation of each control for row n on page p, C's expression given.
    auto expect = [](int n, int p, const std::function<std::string(int, int)>& c) {
        const std::string s = "r" + std::to_string(n), d = std::to_string(3 * n);
        const std::string cText = c(n, p), bText = cText + cText;
        return std::map<std::string, std::string>{
            {"A", bText + "-" + cText}, {"B", bText}, {"C", cText}, {"D", d}, {"F", d + d + s}};
    };
    const std::function<std::string(int, int)> first = [](int n, int p) {
        return "r" + std::to_string(n) + std::to_string(p);
    };
    const std::function<std::string(int, int)> second = [](int n, int p) {
        return std::to_string(n * 10 + p) + "y";
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first expression" : "expression changed");
        const auto& c = run == 0 ? first : second;
        // The same report takes a text whose read control has another expression.
        if (run == 1) {
            ASSERT_TRUE(e.report.LoadStructText(text("[n] * 10 + Page & \"y\"")));
        }
        ASSERT_TRUE(e.report.Format()) << Errors();
        // Painted twice, last page first: the kept texts stay what they were computed as.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = e.report.GetPageCount() - 1; i >= 0; --i)
                QVRenderPage(e.report, i);
            const auto pages = TextsByPage(e.report);
            ASSERT_EQ(pages.size(), 6u);
            for (int p = 1; p <= 6; ++p)
                EXPECT_EQ(pages[size_t(p - 1)], expect(p, p, c)) << "page " << p;
        }
        EXPECT_EQ(Errors(), "");
    }
}

// Texts joined or read from another control are work of the run: a chain of controls that each
// join the next one's text twice stops with the work budget's message once its texts pass the
// allowance, before any of it is laid out, and within it computes every text.
TEST(PrintHostile, JoinedTextsSpendFromTheWorkBudget) {
    std::string chain;
    for (int i = 0; i < 16; ++i)
        chain += Edit("E" + std::to_string(i), 0, 0, 20, 2,
                      i == 15 ? std::string("[s] & \"abcdef\"")
                              : "E" + std::to_string(i + 1) + ".Text & E" + std::to_string(i + 1) + ".Text");
    for (const int64_t fixed : {100000, 10000000}) {
        SCOPED_TRACE(fixed);
        Engine e(Report(Band("TQVDetail", Height(5), chain), kSmall), Numbers(2));
        e.report.Model->Budget.SetLimits(0, 100, fixed);
        ASSERT_TRUE(e.report.Format()) << Errors();
        ErrorChannel::clear();
        e.report.ResolvePage(0);
        const bool stops = fixed == 100000;
        EXPECT_EQ(e.report.Model->Budget.Passed(), stops);
        EXPECT_EQ(Errors().find("报表的计算超过了每行100步（Option."
                                "ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止") !=
                      std::string::npos,
                  stops)
            << Errors().substr(0, 500);
        if (!stops) { // 8 bytes of E15 doubled 15 times, in each of the two rows
            EXPECT_GT(e.report.Model->Budget.Steps(),
                      2 * 8 * (int64_t(1) << 15) / RunBudget::LayoutBytesPerStep);
        }
    }
}

// What no count sees is caught by the backstop: a run whose process grows past the memory budget
// and its margin stops with the budget's message, though what it counted stays far below the
// budget. The hook allocates (and touches) 8 MB a row without counting it, one row a page.
TEST(PrintHostile, TheResidentBackstopStopsAnUncountedAllocationLoop) {
    constexpr size_t kBlock = size_t(8) << 20;
    std::vector<void*> blocks;
    {
        Engine e(Report(Band("TQVDetail", Height(5) + "<ForceNewPage='2'/>", Edit("E", 0, 0, 20, 5, "[n]")),
                        kSmall),
                 Numbers(60));
        e.report.Model->Budget.SetLimits(16, 0);
        e.report.OnFormating = [&blocks, &e](int) {
            if (!e.report.Model->State.Contains(rsFormatting)) // rows read ahead of the run
                return true;
            void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block != MAP_FAILED) {
                std::memset(block, 1, kBlock);
                blocks.push_back(block);
            }
            return true;
        };
        EXPECT_FALSE(e.report.Format());
        EXPECT_NE(Errors().find(e.report.Model->Budget.MemoryMessage()), std::string::npos) << Errors();
        EXPECT_LT(e.report.Model->Budget.KeptBytes(), int64_t(16) << 20);
    }
    // Stopped at the first page after the growth passed 16 MB and the margin.
    const int64_t grown = int64_t(blocks.size() * kBlock) >> 20;
    EXPECT_GE(grown, 16 + QVLimits::ResidentMarginMB - 32);
    EXPECT_LE(grown, 16 + QVLimits::ResidentMarginMB + 32);
    for (void* block : blocks)
        munmap(block, kBlock);
}

// The processor-time backstop: a run whose rows spend processor time no count sees (the hook
// spends 40 ms a row, one row a page) stops at a page with the time message once its thread
// passed what the work allowance allows, though the work it counted stays far inside it. Paging
// through the run later counts only the painting, not what the thread did in between.
TEST(PrintHostile, TheProcessorTimeBackstopStopsARunsUncountedWork) {
    Engine e(
        Report(Band("TQVDetail", Height(5) + "<ForceNewPage='2'/>", Edit("E", 0, 0, 20, 5, "[n]")), kSmall),
        Numbers(30));
    RunBudget& budget = e.report.Model->Budget;
    budget.SetLimits(0, 1, 400000);
    budget.SetProcessorLimit(200000000);
    int rows = 0;
    e.report.OnFormating = [&rows, &e](int) {
        if (e.report.Model->State.Contains(rsFormatting)) {
            ++rows;
            SpendProcessorTime(40);
        }
        return true;
    };
    EXPECT_FALSE(e.report.Format());
    EXPECT_NE(Errors().find(budget.TimeMessage()), std::string::npos) << Errors();
    EXPECT_GE(rows, 1);
    EXPECT_LT(rows, 30);
    EXPECT_LT(budget.Steps(), budget.Allowance() / 2);
    EXPECT_GE(budget.ProcessorNanoseconds(), budget.ProcessorAllowanceNanoseconds());
}

// Between the parts of a run its clock stands: a run formatted, then 150 ms spent by the thread
// on other work, then its pages painted, counts the painting and not the 150 ms (the thread's own
// processor time around the painting is the oracle, whatever the build's speed).
TEST(PrintHostile, TheProcessorTimeBetweenARunsPagesIsNotCounted) {
    Engine e(
        Report(Band("TQVDetail", Height(5) + "<ForceNewPage='2'/>", Edit("E", 0, 0, 20, 5, "[n]")), kSmall),
        Numbers(3));
    RunBudget& budget = e.report.Model->Budget;
    budget.SetProcessorLimit(20000000000LL);
    ASSERT_TRUE(e.report.Format()) << Errors();
    const int64_t formatted = budget.ProcessorNanoseconds();
    SpendProcessorTime(150);
    EXPECT_EQ(budget.ProcessorNanoseconds(), formatted);
    const int64_t before = RunBudget::ThreadCpuNanoseconds();
    for (int round = 0; round < 2; ++round)
        for (int page = 0; page < e.report.GetPageCount(); ++page)
            QVRenderPage(e.report, page, 1.0, true);
    const int64_t painting = RunBudget::ThreadCpuNanoseconds() - before;
    EXPECT_EQ(Errors(), "");
    EXPECT_GT(budget.ProcessorNanoseconds(), formatted);
    EXPECT_LE(budget.ProcessorNanoseconds() - formatted, painting);
}

namespace {

// One row whose text column t holds text.
Table OneText(const std::string& text) {
    return Table{{"t"}, {ftString}, {{Variant(text)}}};
}

std::string Repeated(const std::string& piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

} // namespace

// The texts that cost the shaper most, in a field of a page painted at 100 % and at 50 %, in
// bold: each control shapes at most the limit, the shaping is charged to the run's work at its
// classes' rates before it runs, and a text cut to the limit records the message once a
// run however often its page is painted.
TEST(PrintHostile, ShapingIsBoundedAndChargedOnEveryPath) {
    const struct {
        const char* what;
        std::string text;
        bool cut;        // whether the limit, not the box, ends what is shaped
        TextClass least; // the class of the text charged least
    } cases[] = {
        {"combining accents on one letter", "a" + Repeated("\xCC\x81", 400000), true, TextClass::Combining},
        {"zero-width spaces", "a" + Repeated("\xE2\x80\x8B", 400000), true, TextClass::Combining},
        {"directions in turns", Repeated("ab \xD7\x90\xD7\x91 ", 400000), false, TextClass::Ascii},
        {"accented letters", Repeated("\xC3\xA9", 400000), false, TextClass::Latin},
        {"tabs", "a" + Repeated("\t", 400000) + "a", false, TextClass::Other},
    };
    const std::string message = "控件的文字超过了一次绘制65536字节的上限，只画出了前面的部分";
    for (const auto& c : cases)
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bold ? ", bold" : ""));
            Engine e(Report(Band("TQVDetail", Height(5),
                                 Edit("E", 0, 0, 60, 5, "[t]",
                                      std::string("<Font='宋体;0;-12;") + (bold ? "1" : "0") + ";'/>")),
                            kSmall),
                     OneText(c.text));
            ASSERT_TRUE(e.report.Format()) << Errors();
            ErrorChannel::clear();
            for (const double zoom : {1.0, 0.5}) {
                const int64_t steps = e.report.Model->Budget.Steps();
                const uint64_t shaped = ShapedBytes();
                QVRenderPage(e.report, 0, zoom, true);
                const int64_t bytes = int64_t(ShapedBytes() - shaped);
                EXPECT_LE(bytes, QVLimits::MaxShapedBytes);
                if (c.cut)
                    EXPECT_GT(bytes, QVLimits::MaxShapedBytes - 64);
                else
                    EXPECT_LT(bytes, 4096);
                EXPECT_GE(e.report.Model->Budget.Steps() - steps,
                          bytes * ShapingStepsPer64Bytes(c.least) / 64);
            }
            const std::string errors = Errors();
            size_t count = 0;
            for (size_t at = errors.find(message); at != std::string::npos; at = errors.find(message, at + 1))
                ++count;
            EXPECT_EQ(count, c.cut ? 1u : 0u) << errors;
            EXPECT_FALSE(e.report.Model->Budget.Passed());
        }
    ErrorChannel::clear();
}

// A word-wrapped text in a box one character wide keeps a line for each character: the line
// list's room counts in the memory budget as it grows, and the run stops with its message when
// the text is laid out (here, as its page is painted).
TEST(PrintHostile, AWrappedTextsLinesCountInTheMemoryBudget) {
    Engine e(Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 1, 5, "[t]", "<WordWrap='true'/>")), kSmall),
             OneText(std::string(2000000, 'a')));
    e.report.Model->Budget.SetLimits(16, 0);
    if (e.report.Format())
        QVRenderPage(e.report, 0);
    EXPECT_NE(Errors().find("报表占用的内存超过了16 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"),
              std::string::npos)
        << Errors();
    EXPECT_TRUE(e.report.Model->Budget.Passed());
    ErrorChannel::clear();
}

namespace {

// Page 1 previewed in a view of 1,000 x 800 pixels, at 100 % or fitted to the view, as the preview
// paints it: its deferred values resolved, then the part in view painted.
void PreviewView(TQVReport& report, bool fit) {
    QImage image(1000, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TRect area(0, 0, 1000, 800);
    if (fit) {
        const TPoint page = report.PaperList[0]->GetPixelSize();
        const double zoom = std::min(1000.0 / page.X, 800.0 / page.Y);
        painter.scale(zoom, zoom);
        area = TRect(0, 0, page.X, page.Y);
    }
    report.ResolvePage(0, true);
    Canvas canvas(&painter);
    report.PaintPage(0, &canvas, true, &area);
}

} // namespace

// Lines 2 units wide and 9,990 mm long, 1 to 199 mm down a page 10,000 mm square, all crossing
// the view (the issue's shape has 99,990; here 2,000 against a lowered allowance): each is charged
// what shows of it, about 980 pixels at 100 % and 800 fitted, at its class's rate. Dotted and dashed
// at 100 % pass the allowance and stop with the work message; solid, and every style fitted (a
// pixel wide), finish, charged at least each line's shown length at its rate and no more than a
// pixel over.
TEST(PrintHostile, LinesCrossingTheViewAreChargedWhatShows) {
    constexpr int kLines = 2000;
    constexpr int64_t kAllowance = 2000000;
    struct Case {
        int style;
        bool fit;
        bool stops;
        StrokeWork::Kind kind;
    };
    const Case cases[] = {
        {psDot, false, true, StrokeWork::Dashed},   {psDash, false, true, StrokeWork::Dashed},
        {psSolid, false, false, StrokeWork::Solid}, {psDot, true, false, StrokeWork::Thin},
        {psDash, true, false, StrokeWork::Thin},    {psSolid, true, false, StrokeWork::Thin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + (c.fit ? " fitted" : " at 100 %"));
        std::string lines;
        for (int i = 0; i < kLines; ++i)
            lines += Control("TKTLine", "<Name='D" + std::to_string(i) + "'/><Left='5'/><Top='" +
                                            std::to_string(1 + i % 199) +
                                            "'/><Width='9990'/><Height='1'/><Bias='2'/><LineStyle='" +
                                            std::to_string(c.style) + "'/><LineWidth='2'/>");
        Engine e(Report(Band("TQVReportHeader", Height(9999), lines), Paper(10000, 10000, 0)), Numbers(1));
        e.report.Model->Budget.SetLimits(0, 1, kAllowance);
        ASSERT_TRUE(e.report.Format()) << Errors();
        const int64_t before = e.report.Model->Budget.Steps();
        PreviewView(e.report, c.fit);
        const std::string errors = Errors();
        const bool stopped = errors.find(e.report.Model->Budget.WorkMessage()) != std::string::npos;
        EXPECT_EQ(stopped, c.stops) << errors;
        EXPECT_EQ(e.report.Model->Budget.Passed(), c.stops);
        if (c.stops)
            continue;
        // From 20 units (5 mm) to the view's right edge and half the line's width past it, or the
        // line's whole 39,960 units fitted.
        const double shown = c.fit ? 39960 * 800.0 / 40000 : 981;
        StrokeWork work;
        work.kind = c.kind;
        work.width = c.fit ? 0.04 : 2;
        work.length = shown - 1;
        const int64_t least = StrokeSteps(work);
        work.length = shown + 1;
        const int64_t most = StrokeSteps(work);
        const int64_t spent = e.report.Model->Budget.Steps() - before;
        EXPECT_GE(spent, kLines * least);
        EXPECT_LE(spent, kLines * most);
    }
    ErrorChannel::clear();
}
