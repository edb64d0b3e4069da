// Reports a user makes, in every script (bench/CorpusReports.h): rows of 300 to 1,000 bytes from
// the data source exported to PDF, and a fifth of them exported three times, printed and paged in
// the preview 200 times. None may be stopped by its budget or lose a character for want of a
// font, and the pages keep their text: its words, its emoji, no dotted circle of a mark cut from
// its letter, the last row and the grand total.
#include "print/tests/control/ControlTestSupport.h"

#include "bench/CorpusReports.h"

#include "model/KTReport.h"
#include "platform/RunBudget.h"
#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportPrinter.h"

#include <QPrinter>
#include <QString>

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
constexpr int kCorpusRows = 200; // the sanitizers run the shapes at a tenth of their rows
constexpr int kPageViews = 40;
#else
constexpr int kCorpusRows = 2000;
constexpr int kPageViews = 200;
#endif

// The text of every page of a PDF is read for a sample of its pages: the first, every 40th and
// the last few (a run stopped by its budget drew its later pages without text). Each holds the
// script's word (the last one its word or the grand total) and no dotted circle (U+25CC, drawn for a mark
// that starts a line).
void ExpectTextOnPages(const std::string& pdf, const std::string& word) {
    const int pages = PdfPages(pdf);
    ASSERT_GT(pages, 1) << pdf;
    for (int page = 1; page <= pages; page += (page + 3 >= pages || page == 1) ? 1 : 40) {
        const std::string text = PdfPageText(pdf, page);
        // The last page may hold the grand total alone (the report footer after the last row).
        if (page != pages || text.find("Total") == std::string::npos) {
            ASSERT_NE(text.find(word), std::string::npos) << pdf << " page " << page << ": " << text;
        }
        ASSERT_EQ(text.find("\u25CC"), std::string::npos) << pdf << " page " << page << ": " << text;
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

    EXPECT_LT(RunBudget::ResidentBytes(), int64_t(1) << 30);

    ExpectTextOnPages(pdf, script.word);
    const int pages = PdfPages(pdf);
    const std::string last = PdfPageText(pdf, pages);
    EXPECT_NE(last.find(std::to_string(kCorpusRows)), std::string::npos) << "the last row: " << last;
    EXPECT_NE(last.find(corpus::GrandTotal(kCorpusRows)), std::string::npos) << "the grand total: " << last;
    // Every emoji of the script's text is drawn (no message says a font lacks one) from the
    // outline face the set-up installs, embedded in the file; those of the basic plane are in its
    // text (Qt's PDF writer maps glyphs back to characters of the basic plane only).
    const std::string first = PdfPageText(pdf, 1);
    const QString sentence = QString::fromUtf8(script.sentence);
    bool emoji = false;
    for (const uint c : sentence.toUcs4()) {
        emoji = emoji || (c >= 0x2300 && c <= 0x2BFF) || c >= 0x1F000;
        if (c >= 0x2300 && c <= 0x2BFF) {
            const std::string one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString();
            EXPECT_NE(first.find(one), std::string::npos) << one << " in " << first;
        }
    }
    if (emoji) {
        EXPECT_NE(qvtest::Run("pdffonts '" + pdf + "'").find("Symbola"), std::string::npos);
    }
}

// Repeated actions on one run: each has an allowance of its own, so the third export, the print
// and the two hundredth page viewed are drawn as the first was.
TEST_P(Corpus, RepeatedExportsPrintAndPageViewsKeepTheirText) {
    const corpus::CorpusScript& script = GetParam();
    ErrorChannel::clear();
    RecordingUi ui;
    TFramPrint frame;
    corpus::Rows rows(script, kCorpusRows / 5);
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
