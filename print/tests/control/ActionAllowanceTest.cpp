// Actions on a run's pages (a page viewed, a PDF export, a print) each spend from an allowance
// of their own: repeating them never wears a report out, and a shape past an action's allowance
// stops that action, once, with a message naming it.
#include "print/tests/control/ControlTestSupport.h"

#include "model/KTReport.h"
#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportClient.h"
#include "print/QVReportPrinter.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace qvtest {
namespace {

// A report in a print frame over a table, with Option.ini's settings given for its runs, a
// print dialog that prints to a PDF file, and a folder for its files.
struct ActionsFrame {
    QTemporaryDir dir;
    std::string ini = dir.filePath("Option.ini").toStdString();
    RecordingUi ui;
    std::unique_ptr<TFramPrint> frame;
    Table table;
    ActionsFrame(const std::string& settings, const std::string& text, Table rows) : table(std::move(rows)) {
        std::ofstream(ini, std::ios::trunc) << "[Setting]\n" << settings << "\n";
        setenv("QUILVANE_CONFIG", ini.c_str(), 1);
        frame = std::make_unique<TFramPrint>();
        unsetenv("QUILVANE_CONFIG");
        ErrorChannel::clear();
        Report()->OnGetRecordSet = [this](TQVReport* r) {
            TableSource source(table);
            r->RecordSet()->LoadFromRowSource(&source);
        };
        Report()->LoadStructText(text);
        ui.dialog = [this](QPrinter* printer, int& kind, int&, int&) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(Pdf("printed.pdf")));
            kind = 0;
            return true;
        };
    }
    TQVReport* Report() const { return frame->Report(); }
    RunBudget& Budget() const { return Report()->Model->Budget; }
    std::string Pdf(const char* name) const { return dir.filePath(name).toStdString(); }
    bool Export(const char* name = "export.pdf") {
        return TQVReportPrinter(Report()).PrintToPdf(Pdf(name), 0, 0);
    }
    bool Print() { return TQVReportPrinter(Report()).Print(true); }
};

// Occurrences of `what` in `text`.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Rows 1..n of one integer column "n" and no text: the rows bring no bytes to the allowance.
Table NumbersAlone(int n) {
    Table t{{"n"}, {ftInteger}, {}};
    for (int i = 1; i <= n; ++i)
        t.rows.push_back({Variant(i)});
    return t;
}

} // namespace

// An ordinary report under an allowance lowered so that one export and its formatting fit it but
// two do not: ten exports, page views past its allowance many times over, a print and an export
// after it all finish with every page's text, where one allowance for them all would have
// stopped at the second export. Each row's text of about 120 bytes in French and Chinese with its
// punctuation is made by the report from the row's number: the rows bring no bytes of text to the
// run's allowance, so that each action's own allowance is what its work is held to.
TEST(PrintActions, RepeatsNeverWearOutTheRun) {
    constexpr int kRows = 40; // five a page: eight pages
    ActionsFrame f("WorkStepsPerRow=50",
                   Report(Band("TQVDetail", Height(15),
                               Edit("e1", 0, 0, 80, 10,
                                    "\"第\" & [n] & \"行：crème brûlée, façade, déjà vu — 价格￥12.50…“好”\"",
                                    "<WordWrap='true'/>")),
                          Paper(100, 100, 10)),
                   NumbersAlone(kRows));
    RunBudget& budget = f.Budget();
    ASSERT_EQ(budget.StepsPerRow(), 50);
    ASSERT_TRUE(f.Report()->Format()) << Errors();
    const int pages = f.Report()->GetPageCount();
    ASSERT_EQ(pages, 8);
    const int64_t formatting = budget.Steps();
    ASSERT_TRUE(f.Export()) << Errors();
    const int64_t exporting = budget.Steps() - formatting;
    budget.SetLimits(0, 0, exporting + exporting / 2);
    ASSERT_GT(formatting + 2 * exporting, budget.Allowance()) << "one allowance would not have worn out";

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(f.Export()) << i << ": " << Errors();
    for (int i = 0; i < 6 * pages; ++i)
        ASSERT_FALSE(QVRenderPage(*f.Report(), i % pages, 1.0, true).isNull());
    EXPECT_TRUE(f.Print()) << Errors();
    EXPECT_TRUE(f.Export()) << Errors();
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(budget.Passed());
    EXPECT_GT(budget.Steps(), 10 * budget.Allowance());
    for (const char* pdf : {"export.pdf", "printed.pdf"}) {
        SCOPED_TRACE(pdf);
        EXPECT_EQ(PdfPages(f.Pdf(pdf)), pages);
        EXPECT_NE(PdfPageText(f.Pdf(pdf), pages).find("第40行"), std::string::npos);
    }

    // The preview window's paints are page views too: shown again and again, its pages keep
    // their texts and no box is shown.
    f.frame->resize(600, 600);
    f.frame->show();
    ASSERT_TRUE(f.frame->Preview()) << Errors();
    const QImage first = f.frame->View()->Client()->grab().toImage();
    for (int i = 0; i < 20; ++i)
        f.frame->View()->Client()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.frame->View()->Client()->grab().toImage(), first);
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(Errors(), "");
}

// One row a page whose footer sums over every row times the page: each page costs all the rows,
// so the pages together cost rows squared. A page viewed whose footer passes the page's allowance
// says so once, in the preview window's one box however often it is painted; an export or a print
// past its allowance stops at the page where it passed it, with one message naming it, the pages
// before it written.
TEST(PrintActions, AShapePastItsAllowanceStopsTheActionOnceNamingIt) {
    constexpr int kRows = 200;
    ActionsFrame f(
        "",
        Report(Band("TQVPageFooter", Height(5), Edit("F", 0, 0, 20, 5, "Sum([n] * Page + [n] * Page)")) +
                   Band("TQVDetail", Height(5) + "<ForceNewPage='1'/>", Edit("E", 0, 0, 20, 5, "[n]")),
               kSmall),
        NumbersAlone(kRows));
    f.Budget().SetLimits(0, 100, 1000);
    const std::string work =
        "报表的计算超过了每行100步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止\n";
    // In the preview window: the last page shown, painted again and again, makes one box.
    std::vector<std::string> shown;
    const ErrorChannel::Presenter previous = ErrorChannel::setPresenter(
        [&](const std::string& operation, const std::vector<ErrorRecord>& records) {
            for (const ErrorRecord& r : records)
                shown.push_back(operation + "|" + r.message);
        });
    f.frame->resize(600, 600);
    f.frame->show();
    ASSERT_TRUE(f.frame->Preview()) << Errors();
    ASSERT_EQ(f.Report()->GetPageCount(), kRows);
    f.Report()->SetCurrentPage(kRows);
    for (int i = 0; i < 5; ++i)
        f.frame->View()->Client()->repaint();
    for (int i = 0; i < 20 && shown.empty(); ++i)
        QTest::qWait(50);
    QCoreApplication::processEvents();
    ErrorChannel::setPresenter(previous);
    EXPECT_EQ(shown, std::vector<std::string>{"预览|预览第200页时，" + work.substr(0, work.size() - 1)});

    ErrorChannel::clear();
    QVRenderPage(*f.Report(), kRows - 2, 1.0, true);
    EXPECT_EQ(Occurrences(Errors(), "预览第199页时，" + work), 1u) << Errors();

    // Done again it stops again (a little further on: the footers computed before are kept).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ErrorChannel::clear();
        EXPECT_FALSE(f.Export());
        EXPECT_EQ(Errors(), "导出PDF时，" + work);
        EXPECT_GT(PdfPages(f.Pdf("export.pdf")), 0);
        EXPECT_LT(PdfPages(f.Pdf("export.pdf")), kRows);
    }
    ErrorChannel::clear();
    EXPECT_FALSE(f.Print());
    EXPECT_EQ(Errors(), "打印时，" + work);
    EXPECT_GT(PdfPages(f.Pdf("printed.pdf")), 0);
    EXPECT_LT(PdfPages(f.Pdf("printed.pdf")), kRows);
}

} // namespace qvtest
