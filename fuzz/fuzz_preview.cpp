// Report texts formatted by the print engine and shown in the preview at several zooms, as a
// user scrolls through them: the preview paints only what is visible, whatever a page holds.
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzRows.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "print/QVReport.h"
#include "print/QVReportClient.h"

#include <QApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseFuzzLimits();
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TQVReport report;
        report.OnGetRecordSet = [](TQVReport* r) {
            FuzzRows rows;
            r->RecordSet()->LoadFromRowSource(&rows);
        };
        if (report.LoadStructText(FuzzText(data, size)) && report.Format()) {
            TQVReportClient client(&report);
            client.resize(320, 240);
            for (double zoom : {1.0, 0.5, -1.0}) { // -1: fit the page into the window
                report.SetZoom(zoom);
                client.grab();
            }
        }
    }
    ErrorChannel::clear();
    return 0;
}
