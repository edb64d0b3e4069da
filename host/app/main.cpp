// The host program: the settings file on first start, then the main window.
#include "host/FrmMain.h"
#include "host/QVHostUi.h"
#include "host/QVSample.h"

#include "editors/QVWidgetUiService.h"
#include "platform/ErrorChannel.h"
#include "platform/HeapSettings.h"
#include "platform/OutputFile.h"
#include "platform/UiService.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Before any window or thread: printing to PDF no longer hands the heap back to the system
    // and faults it in again on every page. Measured on bench_print_pdf's 100,000-row grouped
    // report: 5.86 s -> 1.72 s of processor time, the same PDF, 0.4 MB more at the peak
    // (74.6 -> 75.0 MB).
    QVHeapSettings::Apply();
    // A file written past the file-size limit fails as a write, and the program goes on.
    OutputFile::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("quilvane"));
    QVLoadToolkitTranslations();
    // Message boxes, input boxes and dialogs of every module are shown as real windows.
    TQVWidgetUiService ui;
    setUiService(&ui);
    // What an operation recorded is shown in one message box under the operation's name.
    ErrorChannel::setPresenter([](const std::string& operation, const std::vector<ErrorRecord>& records) {
        std::string text;
        for (const auto& r : records)
            text += (text.empty() ? "" : "\n") + r.message;
        uiService().MessageBox(text, operation, UiService::mbOK, UiService::iconError);
    });
    const bool sampleDue = QVPrepareSettings();
    NVManageError("初始化");
    int result = 0;
    {
        TFrmMain main;
        if (sampleDue) {
            QVSaveSampleReport(main.Manager());
            NVManageError("示例报表");
        }
        main.RestorePlace();
        main.show();
        result = app.exec();
    }
    // The windows are gone: nothing asks through the widget service any more.
    setUiService(nullptr);
    ErrorChannel::setPresenter({});
    return result;
}
