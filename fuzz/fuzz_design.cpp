// Report texts loaded into the designer's document, written back and loaded again: a hostile
// text is refused with a message or becomes a design whose text is stable: once the designer has
// written it (normalised: defaults left out, values cut at a NUL as the text form writes them),
// loading and writing it again gives the same text.
#include "designer/QVReport.h"
#include "fuzz/FuzzInput.h"
#include "platform/ErrorChannel.h"

#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TQVReport report;
        report.SetDetail(true);
        report.Relayout();
        if (report.SetReportStruct(FuzzText(data, size))) {
            auto reload = [](const std::string& text) {
                TQVReport again;
                again.SetDetail(true);
                again.Relayout();
                if (!again.SetReportStruct(text))
                    abort(); // the designer refused a text it wrote itself
                return again.GetReportStruct();
            };
            const std::string written = reload(report.GetReportStruct());
            if (reload(written) != written)
                abort();
        }
    }
    ErrorChannel::clear();
    return 0;
}
