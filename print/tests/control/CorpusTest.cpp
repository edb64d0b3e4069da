// Reports a user makes, in every script (bench/CorpusReports.h): 20,000 rows from the data
// source exported to PDF. None may be stopped by its budget, and every page keeps its text.
#include "print/tests/control/ControlTestSupport.h"

#include "bench/CorpusReports.h"

#include "model/KTReport.h"
#include "print/FramPrint.h"
#include "print/QVReportPrinter.h"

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
#else
constexpr int kCorpusRows = 20000;
#endif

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

    const std::string all =
        QString::fromStdString(qvtest::Run("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null"))
            .normalized(QString::NormalizationForm_KC)
            .toStdString();
    const int pages = PdfPages(pdf);
    ASSERT_GT(pages, 1);
    size_t from = 0;
    for (int page = 1; page <= pages; ++page) {
        const size_t end = std::min(all.find('\f', from), all.size());
        const std::string text = all.substr(from, end - from);
        ASSERT_NE(text.find(script.word), std::string::npos) << "page " << page << ": " << text;
        from = end + 1;
    }
    EXPECT_NE(all.find(std::to_string(kCorpusRows)), std::string::npos); // the last row, in any direction
}

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(corpus::kScripts),
                         [](const ::testing::TestParamInfo<corpus::CorpusScript>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qvtest
