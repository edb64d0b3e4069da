#include "print/tests/control/ControlTestSupport.h"

#include "model/KTReport.h"
#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportClient.h"
#include "print/QVReportPrinter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>

namespace qvtest {
namespace {

// A report with its print events logged, and a folder for its PDF files.
struct Printing {
    RecordingUi ui;
    TFramPrint frame;
    Table table;
    QTemporaryDir dir;
    std::vector<std::string> events;
    int stopAtPage = -1;
    explicit Printing(int rows = 25, std::string text = RowsReport()) : table(ChineseRows(rows)) {
        ErrorChannel::clear();
        TQVReport* r = frame.Report();
        r->OnGetRecordSet = [this](TQVReport* rep) {
            TableSource source(table);
            rep->RecordSet()->LoadFromRowSource(&source);
        };
        r->OnBeginPrint = [this](int pages) {
            events.push_back("begin " + std::to_string(pages));
            return true;
        };
        r->OnPrinting = [this](int page) {
            events.push_back("page " + std::to_string(page));
            return page != stopAtPage;
        };
        r->OnEndPrint = [this] { events.push_back("end"); };
        r->LoadStructText(text);
    }
    std::string Pdf(const char* name) { return dir.filePath(name).toStdString(); }
    TQVReportPrinter printer() { return TQVReportPrinter(frame.Report()); }
};

// The rows holding ink in columns [left, right) of an image: first and one past the last, or
// {-1, -1} when there is none.
std::pair<int, int> InkRows(const QImage& im, int left, int right, int top, int bottom) {
    std::pair<int, int> rows{-1, -1};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (qGray(im.pixel(x, y)) < 128) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y + 1;
                break;
            }
    return rows;
}

TEST(PrintPdf, ChineseInALatinFontSitsOnTheSameLineInPreviewAndPdf) {
    // "序号 No." in Arial bold 14 pt: the characters Arial lacks come from the 宋体 mapping, in
    // the preview as in the PDF, on the label's line and inside its box.
    const std::string label =
        Label("l", 0, 0, 60, 6, "序号 No.", "<Font='Arial;0;-19;1;'/><FrameStyle='5'/>");
    Printing p(1, Report(Band("TQVDetail", Height(15), label), Paper(100, 100, 10)));
    p.frame.resize(700, 700);
    p.frame.show();
    ASSERT_TRUE(p.frame.Preview()) << Errors();
    p.frame.ApplyZoomText("100");
    const QImage preview = p.frame.View()->Client()->grab().toImage();
    const std::string pdf = p.Pdf("latin.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(pdf, 1, 1)) << Errors();
    // 4 pixels a millimetre, as the preview at 100 %.
    qvtest::Run("pdftoppm -r 101.6 -gray -png -singlefile '" + pdf + "' '" + p.Pdf("latin") + "'");
    const QImage paper(QString::fromStdString(p.Pdf("latin.png")));
    ASSERT_FALSE(paper.isNull());

    // The label's box in each image: 10 mm in from the sheet's corner.
    const int box = 24, chinese = 2 * 19;
    const QPoint sheet = SheetOrigin(preview);
    const struct {
        const char* name;
        const QImage& image;
        int left, top;
    } views[] = {{"preview", preview, sheet.x() + 40, sheet.y() + 40}, {"pdf", paper, 40, 40}};
    std::pair<int, int> rows[2], latin[2];
    for (int i = 0; i < 2; ++i) {
        const auto& v = views[i];
        rows[i] = InkRows(v.image, v.left, v.left + chinese, v.top - 10, v.top + box + 10);
        latin[i] = InkRows(v.image, v.left + chinese + 5, v.left + 100, v.top - 10, v.top + box + 10);
        ASSERT_GE(rows[i].first, v.top) << v.name;
        // Nothing cut: the ink ends above the box's last row, with the Latin letters' line.
        EXPECT_LT(rows[i].second, v.top + box - 1) << v.name;
        // The Chinese, emboldened as the fallback face has no bold, reaches a little further.
        EXPECT_LE(rows[i].second, latin[i].second + 3) << v.name;
        // The screen's hinting may set the tops of the Latin capitals a pixel lower than on paper.
        EXPECT_GE(rows[i].first, latin[i].first - (i == 0 ? 4 : 3)) << v.name;
    }
    p.frame.grab().save("/tmp/qv-latin-chinese-preview.png");
    // The same rows, box for box.
    EXPECT_NEAR(rows[0].first - views[0].top, rows[1].first - views[1].top, 1);
    EXPECT_NEAR(rows[0].second - views[0].top, rows[1].second - views[1].top, 1);
}

// The words of a PDF with their boxes, page by page (pdftotext's box listing without its header,
// which carries the writer's date), and the fonts it embeds.
std::string PdfWordsAndFonts(const std::string& pdf) {
    std::string out;
    std::string listing = qvtest::Run("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    for (size_t at = 0, end; at < listing.size(); at = end + 1) {
        end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string row = listing.substr(at, end - at);
        if (row.find("<page") != std::string::npos || row.find("<word") != std::string::npos)
            out += row + "\n";
    }
    const std::string fonts = qvtest::Run("pdffonts '" + pdf + "' 2>/dev/null");
    // The font names without the subset tag, which a writer may choose freely.
    for (size_t at = fonts.find('\n', fonts.find("-----"));
         at != std::string::npos && at + 1 < fonts.size();) {
        const size_t end = fonts.find('\n', at + 1);
        std::string name = fonts.substr(at + 1, fonts.find(' ', at + 1) - at - 1);
        if (name.size() > 7 && name[6] == '+')
            name = name.substr(7);
        out += "font " + name + "\n";
        at = end;
    }
    return out;
}

// A PDF as two runs of the engine are compared: every stream inflated, the Info dictionary's
// dates and the XMP metadata left out, and the cross-reference offsets, which follow from the
// rest. One line an object, with a digest of its bytes, so that a difference names the object.
std::string ComparablePdf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable " + path;
    const QByteArray pdf = file.readAll();
    QByteArray plain;
    qsizetype at = 0;
    for (qsizetype found; (found = pdf.indexOf("stream", at)) >= 0;) {
        qsizetype body = found + 6;
        if (found >= 3 && pdf.mid(found - 3, 3) == "end") {
            plain += pdf.mid(at, body - at);
            at = body;
            continue;
        }
        body += pdf.mid(body, 2) == "\r\n" ? 2 : pdf.mid(body, 1) == "\n" ? 1 : 0;
        const qsizetype stop = pdf.indexOf("endstream", body);
        if (stop < 0)
            break;
        const QByteArray head = pdf.mid(at, body - at);
        const QByteArray dictionary = head.mid(head.lastIndexOf(" obj"));
        QByteArray data = pdf.mid(body, stop - body);
        if (dictionary.contains("/Metadata")) {
            data = "(metadata)";
        } else if (dictionary.contains("/FlateDecode")) {
            // qUncompress takes the expected size first, big-endian; it grows past a short guess.
            data = qUncompress(QByteArray("\x00\x10\x00\x00", 4) + data);
        }
        plain += head + data;
        at = stop;
    }
    plain += pdf.mid(at);
    QString text = QString::fromLatin1(plain);
    text.remove(QRegularExpression(R"(/(CreationDate|ModDate)\s*\([^)]*\))"));
    text.remove(QRegularExpression(R"(\nxref\n.*\ntrailer)", QRegularExpression::DotMatchesEverythingOption));
    text.remove(QRegularExpression(R"(startxref\s*\d+)"));
    std::string out;
    const QRegularExpression object(R"((?:^|\n)(\d+) 0 obj)");
    qsizetype from = 0;
    QString name = "header";
    for (auto it = object.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray bytes = text.mid(from, m.capturedStart() - from).toLatin1();
        out += name.toStdString() + " " +
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString() +
               "\n";
        name = "obj " + m.captured(1);
        from = m.capturedStart();
    }
    const QByteArray rest = text.mid(from).toLatin1();
    out += name.toStdString() + " " +
           QCryptographicHash::hash(rest, QCryptographicHash::Sha256).toHex().left(16).toStdString() + "\n";
    return out;
}

// Page header and footer with the page count, groups of seven rows with header and footer
// (Count, Sum), three fields a row, Chinese and Latin text; the caption in the font given.
std::string GroupedReport(Table& table, const std::string& captionFont) {
    table = Table{{"g", "n", "s", "v"}, {ftInteger, ftInteger, ftString, ftInteger}, {}};
    for (int i = 0; i < 60; ++i)
        table.rows.push_back({Variant(i / 7), Variant(i), Variant("商品第" + std::to_string(i) + "号"),
                              Variant((i * 37) % 100)});
    const std::string frameless = "<Transparent='true'/><FrameWidth='0'/>";
    return Report(
        Band("TQVPageHeader", Height(8),
             Label("cap", 0, 0, 50, 5, "销售明细 Sales", frameless + captionFont)) +
            Band("TQVPageFooter", Height(8),
                 Edit("pg", 20, 0, 50, 5, "\"第 \" & Page & \" 页 共 \" & Pages & \" 页\"", frameless)) +
            Band("TQVDetail", Height(5),
                 Edit("n", 0, 0, 15, 4, "[n]", frameless) + Edit("s", 20, 0, 40, 4, "[s]", frameless) +
                     Edit("v", 65, 0, 15, 4, "[v]", "<Alignment='1'/>")) +
            Group("<Field='[g]'/>",
                  GroupBand("GroupHeader", Height(6), Edit("g", 0, 0, 30, 5, "\"组 \" & [g]", frameless)),
                  GroupBand("GroupFooter", Height(6),
                            Edit("c", 0, 0, 20, 5, "Count()", frameless) +
                                Edit("sum", 65, 0, 15, 5, "Sum([v])", frameless))),
        Paper(100, 120, 10));
}

TEST(PrintPdf, GroupedReportPrintsTheSameTextFontsAndPlaces) {
    // A label in a Latin font among the rest.
    Table table;
    const std::string text = GroupedReport(table, "<Font='Arial;0;-16;1;'/>");
    Printing p(0, text);
    p.table = table;
    const std::string pdf = p.Pdf("grouped.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(pdf, 0, 0)) << Errors();
    ASSERT_GT(PdfPages(pdf), 2);
    ExpectGolden("grouped_report_dump", QVDumpText(*p.frame.Report()));
    ExpectGolden("grouped_report_pdf", PdfWordsAndFonts(pdf));
}

TEST(PrintPdf, GroupedReportWritesTheSamePdf) {
    // The whole file, object for object but for what a writer varies from run to run: a change
    // of how the engine keeps its pages must not change what it writes. One font: Qt writes the
    // fonts of a page in the order of a hash seeded per process.
    Table table;
    const std::string text = GroupedReport(table, "");
    Printing p(0, text);
    p.table = table;
    const std::string pdf = p.Pdf("grouped.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(pdf, 0, 0)) << Errors();
    ExpectGolden("grouped_report_pdf_objects", ComparablePdf(pdf));
}

TEST(PrintPdf, PageRangesPaperAndChineseText) {
    Printing p;
    const std::string all = p.Pdf("all.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(all, 0, 0)) << Errors();
    EXPECT_EQ(PdfPages(all), 5);
    EXPECT_EQ(PdfPageSize(all), "283x283"); // 100 mm
    EXPECT_NE(PdfPageText(all, 1).find("中文第1行"), std::string::npos) << PdfPageText(all, 1);
    EXPECT_NE(PdfPageText(all, 5).find("中文第25行"), std::string::npos);

    const struct {
        int first, last, pages;
        const char* firstText;
        const char* lastText;
    } ranges[] = {
        {2, 3, 2, "中文第6行", "中文第15行"},
        {4, 9, 2, "中文第16行", "中文第25行"}, // past the end: no blank sheet
        {5, 5, 1, "中文第21行", "中文第25行"},
    };
    for (const auto& r : ranges) {
        p.events.clear();
        const std::string pdf = p.Pdf("range.pdf");
        ASSERT_TRUE(p.printer().PrintToPdf(pdf, r.first, r.last));
        EXPECT_EQ(PdfPages(pdf), r.pages) << r.first << "-" << r.last;
        EXPECT_NE(PdfPageText(pdf, 1).find(r.firstText), std::string::npos) << PdfPageText(pdf, 1);
        EXPECT_EQ(PdfPageText(pdf, 1).find(r.lastText) != std::string::npos, r.pages == 1);
        EXPECT_NE(PdfPageText(pdf, r.pages).find(r.lastText), std::string::npos);
        EXPECT_EQ(p.events.front(), "begin " + std::to_string(r.last - r.first + 1));
        EXPECT_EQ(p.events.back(), "end");
    }
}

TEST(PrintPdf, LandscapeAndCustomPaperKeepTheirSize) {
    const struct {
        int w, h;
        const char* size;
    } papers[] = {{150, 100, "425x283"}, {100, 150, "283x425"}, {210, 297, "595x842"}};
    for (const auto& paper : papers) {
        Printing p(3, RowsReport(paper.w, paper.h));
        const std::string pdf = p.Pdf("paper.pdf");
        ASSERT_TRUE(p.printer().PrintToPdf(pdf, 0, 0));
        EXPECT_EQ(PdfPageSize(pdf), paper.size) << paper.w << "x" << paper.h;
    }
}

TEST(PrintPdf, PrintEventsCanStopTheJob) {
    Printing p;
    p.stopAtPage = 0;
    const std::string pdf = p.Pdf("stopped.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(pdf, 2, 3));
    EXPECT_EQ(p.events, (std::vector<std::string>{"begin 2", "page 0", "end"}));
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(p.frame.Report()->Cancelled());
    // The stop stays: a stopped report refuses to print its pages again.
    p.stopAtPage = -1;
    p.events.clear();
    EXPECT_FALSE(p.printer().PrintToPdf(pdf, 0, 0));
    EXPECT_TRUE(p.events.empty());
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST(PrintPdf, AJobThatDoesNotStartFailsWithTheReason) {
    Printing p;
    const std::string pdf = "/nonexistent-folder/x.pdf";
    EXPECT_FALSE(p.printer().PrintToPdf(pdf, 0, 0));
    const auto records = ErrorChannel::records();
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().message.find("所选的打印机无法打印数据"), std::string::npos);
    EXPECT_NE(records.back().message.find(pdf), std::string::npos);
    ASSERT_FALSE(p.ui.messages.empty());
    EXPECT_EQ(p.ui.messages.back(), "出错|所选的打印机无法打印数据，请确定打印机是否能正常工作。|16");
    EXPECT_TRUE(p.events.empty()); // nothing was begun
}

TEST(PrintPdf, TheDialogChoosesPagesOrTheSelectionShown) {
    Printing p;
    std::string file = p.Pdf("dialog.pdf");
    int kind = 2, first = 2, last = 3;
    p.ui.dialog = [&](QPrinter* printer, int& k, int& f, int& l) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(file));
        k = kind;
        f = first;
        l = last;
        return true;
    };
    // Unformatted: the pages come first, and the dialog offers their range.
    ASSERT_TRUE(p.printer().Print(true)) << Errors();
    EXPECT_EQ(p.ui.dialogMax, 5);
    EXPECT_EQ(PdfPages(file), 2);
    EXPECT_NE(PdfPageText(file, 1).find("中文第6行"), std::string::npos);

    // The selection: the pages the two-page view shows.
    p.frame.btnTwoPageClick();
    p.frame.Report()->SetCurrentPage(3);
    kind = 1;
    file = p.Pdf("selection.pdf");
    ASSERT_TRUE(p.printer().Print(true));
    EXPECT_EQ(p.ui.dialogMax, 5);
    EXPECT_EQ(PdfPages(file), 2);
    EXPECT_NE(PdfPageText(file, 1).find("中文第11行"), std::string::npos);
    EXPECT_NE(PdfPageText(file, 2).find("中文第16行"), std::string::npos);

    // Cancelled: nothing printed.
    p.ui.dialog = nullptr;
    p.events.clear();
    EXPECT_FALSE(p.printer().Print(true));
    EXPECT_TRUE(p.events.empty());
}

// The value of one line of pdfinfo ("Title", "Creator"), blanks trimmed.
std::string PdfInfo(const std::string& pdf, const std::string& key) {
    const std::string info = "\n" + qvtest::Run("pdfinfo '" + pdf + "' 2>/dev/null");
    const size_t at = info.find("\n" + key + ":");
    if (at == std::string::npos)
        return {};
    const size_t from = info.find_first_not_of(' ', at + key.size() + 2);
    return info.substr(from, info.find('\n', from) - from);
}

TEST(PrintPdf, APdfIsTitledWithTheCaptionWhicheverWayItIsMade) {
    Printing p(3);
    p.frame.Report()->Model->SetCaption("月度销售 Report");
    const std::string pdf = p.Pdf("titled.pdf");
    ASSERT_TRUE(p.printer().PrintToPdf(pdf, 0, 0)) << Errors();
    EXPECT_EQ(PdfInfo(pdf, "Title"), "月度销售 Report");
    EXPECT_EQ(PdfInfo(pdf, "Creator"), "Quilvane");

    // A file chosen in the print dialog.
    const std::string chosen = p.Pdf("chosen.pdf");
    p.ui.dialog = [&](QPrinter* printer, int&, int&, int&) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(chosen));
        return true;
    };
    ASSERT_TRUE(p.printer().Print(true)) << Errors();
    EXPECT_EQ(PdfInfo(chosen, "Title"), "月度销售 Report");
    EXPECT_EQ(PdfInfo(chosen, "Creator"), "Quilvane");
}

TEST(PrintPdf, WithoutAnyPrinterOnlyTheDialogPrintsToAFile) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    Printing p;
    EXPECT_FALSE(p.printer().Print(false));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(p.ui.messages.front(), "|请安装打印机，或选择已安装的打印机。|0");
    EXPECT_EQ(Errors(), "请安装打印机，或选择已安装的打印机。\n");
    EXPECT_TRUE(p.events.empty());
    EXPECT_FALSE(p.frame.Report()->Formatted()); // the printer comes before formatting
}

TEST(PrintPdf, PaperCodes) {
    const struct {
        int cx, cy;
        short code;
    } cases[] = {{210000, 297000, 9}, {297000, 210000, 77}, {176000, 250000, 13}, {182000, 257000, 13},
                 {215900, 279400, 1}, {279400, 431800, 17}, {200000, 200000, 0},  {210000, 296999, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QVPaperSizeToCode(c.cx, c.cy), c.code) << c.cx << "x" << c.cy;

    // A square custom paper prints landscape at its exact size.
    QPrinter printer;
    _KTPapeSet paper;
    paper.PapeSize = {200000, 200000};
    TQVReportPrinter::ApplyPaper(printer, paper);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_NEAR(printer.pageLayout().fullRect(QPageLayout::Millimeter).width(), 200.0, 0.01);
}

} // namespace
} // namespace qvtest
