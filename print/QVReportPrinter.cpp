#include "print/QVReportPrinter.h"

#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/UiService.h"
#include "print/QVReport.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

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
    TQVPrintRange range;
    std::unique_ptr<QPrinter> printer = GetPrinter("打印报表", range, showDialog);
    if (!printer)
        return false;
    if (!EnsureFormatted())
        return false;
    try {
        return PrintPages(printer.get(), range, "打印");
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
    // A PDF file carries the report's own title, whichever way it was chosen (the PDF command or
    // the print dialog's file output); a printer job keeps the name it was given.
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        printer->setDocName(QString::fromStdString(FReport->Model->GetCaption()));
        printer->setCreator(QStringLiteral("Quilvane"));
    }
    QPainter painter;
    if (!painter.begin(printer)) {
        const std::string where = printer->outputFormat() == QPrinter::PdfFormat
                                      ? printer->outputFileName().toStdString()
                                      : printer->printerName().toStdString();
        NVError("所选的打印机无法打印数据，请确定打印机是否能正常工作。（" + where + "）", kSource, 256);
        uiService().MessageBox("所选的打印机无法打印数据，请确定打印机是否能正常工作。", "出错",
                               UiService::mbOK, UiService::iconError);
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
    // A PDF file takes its pictures at the resolution their boxes show on paper; a printer at its own.
    const bool pdf = printer->outputFormat() == QPrinter::PdfFormat;
    RunBudget& budget = FReport->Model->Budget;
    const int drawn = std::max(0, std::min(count, pageCount - start));
    RunBudget::ActionScope job(budget, action, budget.PagesAllowance(drawn, pageCount));
    bool stopped = false;
    if (FReport->FireBeginPrint(count)) {
        for (int i = 0; i < count && start + i < pageCount; ++i) {
            Canvas canvas(&painter);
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
    painter.end();
    FReport->FireEndPrint();
    return !stopped;
}
