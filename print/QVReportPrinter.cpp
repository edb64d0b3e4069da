#include "print/QVReportPrinter.h"

#include "editors/QVFileFolders.h"
#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/OutputFile.h"
#include "platform/RunBudget.h"
#include "platform/UiService.h"
#include "print/QVReport.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kSource = "QVReport";
constexpr const char* kCustom = "自定义";

// Tells the user, and records the reason, so that a print that did not start fails with it.
void Refuse(const char* message, int line) {
    NVError(message, kSource, line);
    uiService().MessageBox(message, "");
}

bool NoPrinterName(const std::string& name) {
    return name.empty() || name == kCustom;
}

// The default printer, else the first one installed; empty when there is none.
std::string DefaultPrinterName() {
    std::string name = QPrinterInfo::defaultPrinterName().toStdString();
    if (name.empty()) {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (!names.isEmpty())
            name = names.front().toStdString();
    }
    return name;
}

void PrinterFailed(const std::string& where) {
    NVError("所选的打印机无法打印数据，请确定打印机是否能正常工作。（" + where + "）", kSource, 256);
    uiService().MessageBox("所选的打印机无法打印数据，请确定打印机是否能正常工作。", "出错", UiService::mbOK,
                           UiService::iconError);
}

// Whether the PDF file open on fd is whole. Qt's writer reports no failed write (a full disk, a
// file-size limit), so the file is checked against its own cross-reference table, which the writer
// writes last: the offset it counted for the table (after "startxref") must be where the table
// lies, and the table's entries, 20 bytes each, must end where the trailer begins. A write lost
// anywhere moves everything after it; one lost at the end loses the end-of-file mark.
bool PdfWhole(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 32)
        return false;
    auto at = [fd](off_t offset, size_t count) {
        std::string bytes(count, '\0');
        const ssize_t n = ::pread(fd, bytes.data(), count, offset);
        bytes.resize(n > 0 ? size_t(n) : 0);
        return bytes;
    };
    if (at(0, 5) != "%PDF-")
        return false;
    const size_t tailSize = size_t(std::min<off_t>(st.st_size, 64));
    std::string tail = at(st.st_size - off_t(tailSize), tailSize);
    const std::string end = "\n%%EOF\n", mark = "startxref\n";
    if (tail.size() < end.size() || tail.compare(tail.size() - end.size(), end.size(), end) != 0)
        return false;
    tail.resize(tail.size() - end.size());
    while (!tail.empty() && tail.back() == ' ') // the writer ends a number with a blank
        tail.pop_back();
    const size_t line = tail.rfind('\n');
    if (line == std::string::npos || line + 1 < mark.size() ||
        tail.compare(line + 1 - mark.size(), mark.size(), mark) != 0)
        return false;
    auto number = [](const std::string& text, size_t from, size_t& next) -> long long {
        next = from;
        while (next < text.size() && next - from < 18 && text[next] >= '0' && text[next] <= '9')
            ++next;
        return next == from ? -1 : std::atoll(text.substr(from, next - from).c_str());
    };
    size_t next = 0;
    const long long table = number(tail, line + 1, next);
    if (table <= 0 || next != tail.size() || table >= st.st_size)
        return false;
    const std::string head = at(off_t(table), 32);
    if (head.compare(0, 7, "xref\n0 ") != 0)
        return false;
    const long long entries = number(head, 7, next);
    if (entries <= 0 || next >= head.size() || head[next] != '\n')
        return false;
    const long long trailer = table + (long long)(next + 1) + 20 * entries;
    return trailer < st.st_size && at(off_t(trailer), 8) == "trailer\n";
}

} // namespace

short QVPaperSizeToCode(int cx, int cy) {
    static constexpr struct {
        int cx, cy;
        short code;
    } kPapers[] = {
        {215900, 279400, 1},  {215900, 355600, 5},  {210000, 297000, 9},  {297000, 210000, 77},
        {110000, 220000, 27}, {104775, 241300, 20}, {162000, 229000, 28}, {98425, 190500, 37},
        {176000, 250000, 13}, {148000, 210000, 11}, {210000, 148000, 78}, {297000, 420000, 8},
        {420000, 297000, 76}, {182000, 257000, 13}, {257000, 182000, 80}, {250000, 354000, 12},
        {364000, 257000, 79}, {279400, 431800, 17},
    };
    for (const auto& p : kPapers)
        if (p.cx == cx && p.cy == cy)
            return p.code;
    return 0;
}

void TQVReportPrinter::ApplyPaper(QPrinter& printer, const _KTPapeSet& paper) {
    const TKTPaperGeometry geometry(paper);
    const double w = geometry.SheetWidth, h = geometry.SheetHeight;
    if (w <= 0 || h <= 0)
        return;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    printer.setPageSize(size);
    printer.setPageOrientation(paper.PapeSize.cx < paper.PapeSize.cy ? QPageLayout::Portrait
                                                                     : QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setFullPage(true); // logical (0, 0) is the corner of the sheet
}

bool TQVReportPrinter::EnsureFormatted() {
    if (!FReport->CheckCanOutput(true))
        return false;
    if (FReport->Model->State.Contains(rsFormatted))
        return true;
    return FReport->Format();
}

bool TQVReportPrinter::Print(bool showDialog) {
    // With the dialog the pages come first: it offers their range, and a report that cannot be
    // formatted (its data did not load) says why before the dialog asks for a printer or a file.
    // Without it the printer comes first: no formatting for a print that has none.
    if (showDialog && !EnsureFormatted())
        return false;
    TQVPrintRange range;
    std::unique_ptr<QPrinter> printer = GetPrinter("打印报表", range, showDialog);
    if (!printer || !EnsureFormatted())
        return false;
    try {
        const bool printed = PrintPages(printer.get(), range, "打印");
        // The dialog proposes next time the PDF file last written through it.
        if (showDialog && !FWrittenFile.empty())
            QVFileFolders::Chosen(QVFileFolders::PdfFiles, QString::fromStdString(FWrittenFile));
        return printed;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 256);
        return false;
    }
}

bool TQVReportPrinter::PrintToPdf(const std::string& path, int first, int last) {
    if (path.empty()) {
        NVError("没有指定 PDF 文件", kSource, 256);
        return false;
    }
    if (!EnsureFormatted())
        return false;
    try {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path));
        ApplyPaper(printer, FReport->Model->PapeSet);
        TQVPrintRange range;
        if (first != 0 || last != 0)
            range = {2, first, last};
        return PrintPages(&printer, range, "导出PDF");
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 256);
        return false;
    }
}

std::unique_ptr<QPrinter> TQVReportPrinter::GetPrinter(const std::string& title, TQVPrintRange& range,
                                                       bool showDialog) {
    std::string name = FReport->Model->PapeSet.PrinterName;
    if (NoPrinterName(name))
        name = DefaultPrinterName();
    if (NoPrinterName(name) && !showDialog) {
        Refuse("请安装打印机，或选择已安装的打印机。", 230);
        return nullptr;
    }
    if (!NoPrinterName(name)) {
        // A printer that is not installed (any more) gives way to the default one.
        if (QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull())
            name = DefaultPrinterName();
        if (NoPrinterName(name) || QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull()) {
            Refuse("无法返回打印机的数据，请确定打印机是否安装正确或连接正常?", 236);
            return nullptr;
        }
    }
    std::unique_ptr<QPrinter> printer = SetupPrinter(name, showDialog, range);
    if (printer)
        printer->setDocName(QString::fromStdString(title));
    return printer;
}

std::unique_ptr<QPrinter> TQVReportPrinter::SetupPrinter(const std::string& name, bool showDialog,
                                                         TQVPrintRange& range) {
    std::unique_ptr<QPrinter> printer;
    try {
        if (NoPrinterName(name)) {
            if (!showDialog) {
                Refuse("请安装打印机", 242);
                return nullptr;
            }
            // No printer on this machine: the dialog still offers a PDF file.
            printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
        } else {
            printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(QString::fromStdString(name)),
                                                 QPrinter::HighResolution);
        }
        printer->setCopyCount(1);
        ApplyPaper(*printer, FReport->Model->PapeSet);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (showDialog && !ShowDialog(*printer, range))
        return nullptr;
    return printer;
}

bool TQVReportPrinter::ShowDialog(QPrinter& printer, TQVPrintRange& range) {
    const int pages = FReport->GetPageCount();
    int kind = 0, first = 1, last = pages >= 2 ? pages : 16777215;
    if (!uiService().PrintDialog(&printer, 1, last, kind, first, last))
        return false;
    range = {kind, first, last};
    return true;
}

bool TQVReportPrinter::PrintPages(QPrinter* printer, const TQVPrintRange& range, const std::string& action) {
    FWrittenFile.clear();
    // A PDF file carries the report's own title, whichever way it was chosen (the PDF command or
    // the print dialog's file output); a printer job keeps the name it was given.
    const bool pdf = printer->outputFormat() == QPrinter::PdfFormat;
    if (pdf) {
        printer->setDocName(QString::fromStdString(FReport->Model->GetCaption()));
        printer->setCreator(QStringLiteral("Quilvane"));
    }
    // A file is written aside and put in place of the file of its name only once it is whole.
    const QString target = pdf ? printer->outputFileName() : QString();
    OutputFile out;
    if (pdf) {
        std::string error;
        // A file that cannot be made there is a job that does not start.
        if (!out.Begin(target.toStdString(), error)) {
            PrinterFailed(target.toStdString());
            return false;
        }
        printer->setOutputFileName(QString::fromStdString(out.TempPath()));
    }
    struct KeepName {
        QPrinter* printer;
        const QString& name;
        bool pdf;
        ~KeepName() {
            if (pdf)
                printer->setOutputFileName(name);
        }
    } keepName{printer, target, pdf};
    const std::string where = pdf ? target.toStdString() : printer->printerName().toStdString();
    QPainter painter;
    if (!painter.begin(printer)) {
        PrinterFailed(where);
        return false;
    }
    // One logical unit is a quarter of a millimetre on the sheet.
    const double unit = printer->resolution() / 25.4 / 4.0;
    painter.scale(unit, unit);

    const int pageCount = FReport->GetPageCount();
    int start = 0, count = pageCount;
    if (range.Kind == 2) {
        start = range.First - 1;
        count = range.Last - range.First + 1;
    } else if (range.Kind == 1) {
        start = FReport->CurrentPage - 1;
        count = FReport->ViewRows * FReport->ViewCols;
    }
    start = std::max(start, 0);
    RunBudget& budget = FReport->Model->Budget;
    const int drawn = std::max(0, std::min(count, pageCount - start));
    RunBudget::ActionScope job(budget, action, budget.PagesAllowance(drawn, pageCount));
    bool stopped = false;
    const bool begun = FReport->FireBeginPrint(count);
    if (begun) {
        for (int i = 0; i < count && start + i < pageCount; ++i) {
            Canvas canvas(&painter);
            // A PDF file takes its pictures at the resolution their boxes show on paper; a printer
            // at its own.
            if (pdf)
                canvas.SetPictureDpi(QVLimits::PdfPictureDpi);
            FReport->PaintPage(start + i, &canvas, false);
            // Past its allowance the job stops where it is: the page recorded why, once.
            stopped = budget.PassedAtWork();
            if (stopped || !FReport->FirePrinting(i))
                break;
            if (i + 1 < count && start + i + 1 < pageCount)
                printer->newPage();
        }
    } else {
        printer->abort(); // stopped before the first page: no sheet
    }
    const bool ended = painter.end();
    FReport->FireEndPrint();
    if (!begun || printer->printerState() == QPrinter::Aborted)
        return !stopped; // nothing was to be written
    if (!ended || printer->printerState() == QPrinter::Error) {
        PrinterFailed(where);
        return false;
    }
    if (pdf) {
        std::string error;
        if (!PdfWhole(out.Descriptor())) {
            NVError("写文件出错\"" + where +
                        "\": 文件没有写完整（磁盘已满，或超过了文件大小的上限），原有的文件没有改动",
                    kSource, 256);
            return false;
        }
        if (!out.Commit(error)) {
            NVError(error, kSource, 256);
            return false;
        }
        FWrittenFile = where;
    }
    return !stopped;
}
