// What the host's window tests share: a fresh settings and data folder, one start of the program
// as main() does it, and the messages that operations show.
#pragma once

#include "host/FrmMain.h"
#include "host/QVSample.h"

#include "driver/tests/DriverTestKit.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"

#include <QPrinter>
#include <QProcess>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

using namespace drivertest;

// QUILVANE_CONFIG and XDG_DATA_HOME pointed into a fresh folder for the test's lifetime.
class FreshHome {
public:
    FreshHome() {
        setenv("QUILVANE_CONFIG", dir.File("config/Option.ini").c_str(), 1);
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    ~FreshHome() {
        unsetenv("QUILVANE_CONFIG");
        unsetenv("XDG_DATA_HOME");
    }
    TempDir dir;
};

// One start of the program as main() does it, without the event loop; each start is a process
// of its own, so it gets a fresh copy of the driver (or the driver given).
inline std::unique_ptr<TFrmMain> Start(const FreshHome& home, std::string driver = std::string()) {
    const bool sampleDue = QVPrepareSettings();
    auto main = std::make_unique<TFrmMain>(driver.empty() ? CopyDriver(home.dir.Path()) : driver);
    if (sampleDue)
        QVSaveSampleReport(main->Manager());
    return main;
}

// A start as the user sees it: shown, with the controls made by class id from the program's
// registration file (the caller sets the registration file back when done).
inline std::unique_ptr<TFrmMain> StartShown(const FreshHome& home) {
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    auto main = Start(home);
    main->resize(1100, 760);
    main->show();
    return main;
}

inline std::vector<std::string> ListedCaptions(const TFrmMain& main) {
    std::vector<std::string> captions;
    for (int i = 0; i < main.ReportList()->topLevelItemCount(); ++i)
        captions.push_back(main.ReportList()->topLevelItem(i)->text(0).toStdString());
    return captions;
}

// What operations show at their end, as "operation: message", while it lives.
class ShownMessages {
public:
    ShownMessages() {
        previous_ = ErrorChannel::setPresenter(
            [this](const std::string& operation, const std::vector<ErrorRecord>& records) {
                for (const auto& r : records)
                    shown.push_back(operation + ": " + r.message);
            });
    }
    ~ShownMessages() { ErrorChannel::setPresenter(previous_); }
    // The messages so far, then forgets them.
    std::vector<std::string> Take() { return std::exchange(shown, {}); }

    std::vector<std::string> shown;

private:
    ErrorChannel::Presenter previous_;
};

// Answers message boxes with a chosen button, and the print dialog with a PDF file when one is
// set.
class AskingUi : public AnsweringUi {
public:
    int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
        AnsweringUi::MessageBox(text, caption, buttons, icon);
        if (!answers.empty()) {
            const int next = answers.front();
            answers.erase(answers.begin());
            return next;
        }
        return answer;
    }
    bool PrintDialog(QPrinter* printer, int, int, int& kind, int&, int&) override {
        ++printDialogs;
        if (pdf.empty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        kind = 0;
        return true;
    }
    // Input boxes: their prompts, answered with input when it is set, else cancelled.
    bool InputBox(const std::string&, const std::string& prompt, std::string& value) override {
        prompts.push_back(prompt);
        if (!input)
            return false;
        value = *input;
        return true;
    }
    int answer = idOK;
    std::vector<int> answers; // taken in turn before `answer`
    std::string pdf;
    int printDialogs = 0;
    std::optional<std::string> input;
    std::vector<std::string> prompts;
};

// The text of a PDF (pdftotext), or empty when it cannot be read. Compatibility-normalised: the
// PDF writer maps some ideographs to radicals of the same shape (页 comes out as one that
// normalising does not map back, so page numbers are looked for without it).
inline std::string PdfText(const std::string& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .toStdString();
}

} // namespace hosttest
