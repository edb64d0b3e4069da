// Report texts loaded by the print engine, formatted over a few rows and painted page by page.
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzRows.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "print/QVPageDump.h"
#include "print/QVReport.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>

// The offscreen platform is set before the application object is made, so painting needs no
// display. UseFuzzLimits first writes the small printable-object limit that the print engine
// reads.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseFuzzLimits();
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// The report pulls its records through OnGetRecordSet, which loads them here from FuzzRows. At
// most the first three pages are painted, each at a quarter scale.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TQVReport report;
        report.OnGetRecordSet = [](TQVReport* r) {
            FuzzRows rows;
            r->RecordSet()->LoadFromRowSource(&rows);
        };
        if (report.LoadStructText(FuzzText(data, size)) && report.Format()) {
            QVDumpText(report);
            for (int page = 0; page < std::min(report.GetPageCount(), 3); ++page)
                QVRenderPage(report, page, 0.25);
        }
    }
    // Clearing the error channel keeps messages from piling up across inputs.
    ErrorChannel::clear();
    return 0;
}
