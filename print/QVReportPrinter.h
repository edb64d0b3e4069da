// Printing the pages of a run-time report: on a CUPS printer (the report's own or the default
// one), through the print dialog, or to a PDF file. Every page paints itself exactly as in the
// preview, in quarter millimetres from the corner of the sheet.
#pragma once

#include <memory>
#include <string>

class QPrinter;
class TQVReport;
struct _KTPapeSet;

// Which pages: kind 0 all, 1 the pages the preview shows, 2 pages First to Last (1-based).
struct TQVPrintRange {
    int Kind = 0;
    int First = 1;
    int Last = 1;
};

// The paper code of an exact paper size in thousandths of a millimetre, else 0 (custom).
short QVPaperSizeToCode(int cx, int cy);

class TQVReportPrinter {
public:
    explicit TQVReportPrinter(TQVReport* report) : FReport(report) {}

    // The whole print command: the printer (and the dialog when asked), formatting when the
    // report has no pages yet, then the pages.
    bool Print(bool showDialog);
    // Pages first … last (1-based; 0 and 0 for all) to a PDF file, formatting first when needed.
    bool PrintToPdf(const std::string& path, int first, int last);

    // The report's printer set up for its paper, or null after telling the user why.
    std::unique_ptr<QPrinter> GetPrinter(const std::string& title, TQVPrintRange& range, bool showDialog);
    std::unique_ptr<QPrinter> SetupPrinter(const std::string& name, bool showDialog, TQVPrintRange& range);
    // Prints the pages of the range with the print events, as the action named (a print, an
    // export): its work spends from an allowance of its own (RunBudget::ActionScope) for the
    // pages it draws. False, with the reason through the error channel, when the job does not
    // start or its allowance stopped it (at the page where it did, the pages before it kept).
    // A PDF file is written aside and renamed over the file of its name once it is whole: when
    // its writing fails (a full disk, a file-size limit, an error of the writer), false with the
    // reason, and the earlier file of that name is left as it was.
    bool PrintPages(QPrinter* printer, const TQVPrintRange& range, const std::string& action);

    // Paper size (exact, in millimetres, as a portrait size) and orientation of the page settings.
    static void ApplyPaper(QPrinter& printer, const _KTPapeSet& paper);

private:
    bool EnsureFormatted();
    // The print dialog; false when cancelled.
    bool ShowDialog(QPrinter& printer, TQVPrintRange& range);

    TQVReport* FReport;
    std::string FWrittenFile; // the PDF file the last PrintPages wrote, if any
};
