// Reports a user makes, in every script (bench/CorpusReports.h): 20,000 rows from the data
// source exported to PDF, and a tenth of them exported three times, printed and paged in the
// preview 200 times. None may be stopped by its budget, and the pages keep their text.
#include "print/tests/control/ControlTestSupport.h"

#include "bench/CorpusReports.h"

#include "model/KTReport.h"
#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportPrinter.h"

#include <QPrinter>

#include <QTemporaryDir>

#include <iostream>

namespace corpus {
// A failing case names its script.
void PrintTo(const CorpusScript& script, std::ostream* out) {
    *out << script.name;
}
} // namespace corpus

namespace qvtest {
namespace {

#if defined(QV_ASAN)
constexpr int kCorpusRows = 2000; // the sanitizers run the shapes at a tenth of their rows
constexpr int kPageViews = 40;
#else
constexpr int kCorpusRows = 20000;
constexpr int kPageViews = 200;
#endif

// The text of every page of a PDF is read for a sample of its pages: the first, every 40th and
// the last few (a run stopped by its budget drew its later pages without text).
void ExpectTextOnPages(const std::string& pdf, const std::string& word) {
    const int pages = PdfPages(pdf);
    ASSERT_GT(pages, 1) << pdf;
    for (int page = 1; page <= pages; page += (page + 3 >= pages || page == 1) ? 1 : 40) {
        const std::string text = PdfPageText(pdf, page);
        ASSERT_NE(text.find(word), std::string::npos) << pdf << " page " << page << ": " << text;
    }
}

class Corpus : public ::testing::TestWithParam<corpus::CorpusScript> {};

TEST_P(Corpus, ExportsToPdfWithEveryPagesText) {
    const corpus::CorpusScript& script = GetParam();
    ErrorChannel::clear();
    TFramPrint frame;
    corpus::Rows rows(script, kCorpusRows);
    TQVReport* report = frame.Report();
    report->OnGetRecordSet = [&rows](TQVReport* r) { r->RecordSet()->LoadFromRowSource(&rows); };
    report->LoadStructText(corpus::Report());
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("corpus.pdf").toStdString();
    ASSERT_TRUE(TQVReportPrinter(report).PrintToPdf(pdf, 0, 0)) << Errors();
    EXPECT_EQ(Errors(), "");
    const RunBudget& budget = report->Model->Budget;
    std::cout << script.name << ": " << budget.Steps() << " steps of " << budget.Allowance() << "\n";

    ExpectTextOnPages(pdf, script.word);
    const int pages = PdfPages(pdf);
    EXPECT_NE(PdfPageText(pdf, pages).find(std::to_string(kCorpusRows)), std::string::npos)
        << "the last row, on the last page";
}

// Repeated actions on one run: each has an allowance of its own, so the third export, the print
// and the two hundredth page viewed are drawn as the first was.
TEST_P(Corpus, RepeatedExportsPrintAndPageViewsKeepTheirText) {
    const corpus::CorpusScript& script = GetParam();
    ErrorChannel::clear();
    RecordingUi ui;
    TFramPrint frame;
    corpus::Rows rows(script, kCorpusRows / 10);
    TQVReport* report = frame.Report();
    report->OnGetRecordSet = [&rows](TQVReport* r) { r->RecordSet()->LoadFromRowSource(&rows); };
    report->LoadStructText(corpus::Report());
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("corpus.pdf").toStdString();
    const std::string printed = dir.filePath("printed.pdf").toStdString();
    ui.dialog = [&printed](QPrinter* printer, int& kind, int&, int&) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(printed));
        kind = 0;
        return true;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(TQVReportPrinter(report).PrintToPdf(pdf, 0, 0)) << i << ": " << Errors();
    ASSERT_TRUE(TQVReportPrinter(report).Print(true)) << Errors();
    const int pages = report->GetPageCount();
    ASSERT_GT(pages, 1);
    for (int i = 0; i < kPageViews; ++i)
        ASSERT_FALSE(QVRenderPage(*report, i % pages, 1.0, true).isNull()) << i;
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(ui.messages.empty());
    ExpectTextOnPages(pdf, script.word);
    ExpectTextOnPages(printed, script.word);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(corpus::kScripts),
                         [](const ::testing::TestParamInfo<corpus::CorpusScript>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qvtest
