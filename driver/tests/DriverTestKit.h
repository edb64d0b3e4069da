// What the driver's tests share: a fresh copy of the driver library for each test (so each
// starts with a data module of its own, as a new process would), a settings file of the
// test's own, a UI service that answers dialogs, and one widget application.
#pragma once

#include "model/QVExchange.h"
#include "platform/ConnectionString.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"
#include "platform/tests/TestApplication.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drivertest {

inline ::testing::Environment* const kWidgetEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment<QApplication>);

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/qvdrv-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A copy of the driver library under a new name in the folder, not loaded yet.
inline std::string CopyDriver(const std::string& folder) {
    static std::atomic<int> serial{0};
    const std::string path = folder + "/libQuilvaneI-" + std::to_string(++serial) + ".so";
    std::filesystem::copy_file(QV_DRIVER_LIBRARY, path);
    return path;
}

// A copy of the driver library under a new name, loaded on its own, with its eight exports.
class DriverCopy {
public:
    explicit DriverCopy(const std::string& folder) : path_(CopyDriver(folder)) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            return;
        Initialize = reinterpret_cast<QVInitializeFunc>(dlsym(handle_, "QVInitialize"));
        SelectObject = reinterpret_cast<QVSelectObjectFunc>(dlsym(handle_, "QVSelectObject"));
        SaveReport = reinterpret_cast<QVSaveReportFunc>(dlsym(handle_, "QVSaveReport"));
        DeleteReport = reinterpret_cast<QVDeleteReportFunc>(dlsym(handle_, "QVDeleteReport"));
        EnumObject = reinterpret_cast<QVEnumObjectFunc>(dlsym(handle_, "QVEnumObject"));
        EnumField = reinterpret_cast<QVEnumFieldFunc>(dlsym(handle_, "QVEnumField"));
        EnumReport = reinterpret_cast<QVEnumReportFunc>(dlsym(handle_, "QVEnumReport"));
        GetRecordSet = reinterpret_cast<QVGetRecordSetFunc>(dlsym(handle_, "QVGetRecordSet_ADO"));
        SaveReportChecked = reinterpret_cast<QVSaveReportCheckedFunc>(dlsym(handle_, "QVSaveReportChecked"));
        ReadReport = reinterpret_cast<QVReadReportFunc>(dlsym(handle_, "QVReadReport"));
    }
    bool Loaded() const {
        return handle_ && Initialize && SelectObject && SaveReport && DeleteReport && EnumObject &&
               EnumField && EnumReport && GetRecordSet && SaveReportChecked && ReadReport;
    }
    const std::string& Path() const { return path_; }

    // Both calls of the host's pattern; false when either fails.
    bool Reports(std::vector<_QVReportXch>& out) {
        int n = 0;
        if (!EnumReport(nullptr, 0, -1, &n))
            return false;
        out.assign(static_cast<size_t>(n), _QVReportXch());
        if (!EnumReport(out.data(), n, 0, &n))
            return false;
        out.resize(static_cast<size_t>(n));
        return true;
    }
    bool Fields(_QVObjectXch& object, std::vector<_QVFieldXch>& out) {
        int n = 0;
        if (!EnumField(&object, nullptr, 0, -1, &n))
            return false;
        out.assign(static_cast<size_t>(n), _QVFieldXch());
        if (!EnumField(&object, out.data(), n, 0, &n))
            return false;
        out.resize(static_cast<size_t>(n));
        return true;
    }

    QVInitializeFunc Initialize = nullptr;
    QVSelectObjectFunc SelectObject = nullptr;
    QVSaveReportFunc SaveReport = nullptr;
    QVDeleteReportFunc DeleteReport = nullptr;
    QVEnumObjectFunc EnumObject = nullptr;
    QVEnumFieldFunc EnumField = nullptr;
    QVEnumReportFunc EnumReport = nullptr;
    QVGetRecordSetFunc GetRecordSet = nullptr;
    QVSaveReportCheckedFunc SaveReportChecked = nullptr;
    QVReadReportFunc ReadReport = nullptr;

private:
    std::string path_;
    void* handle_ = nullptr; // never closed: a driver that connected stays loaded anyway
};

// Points the settings file of the process at the test's own, for the test's lifetime.
class ScopedConfig {
public:
    ScopedConfig(const TempDir& dir, const std::string& connectionString) : path_(dir.File("Option.ini")) {
        setenv("QUILVANE_CONFIG", path_.c_str(), 1);
        if (!connectionString.empty())
            IniFile(path_).WriteString(kIniSettingSection, kIniConnectionStringKey, connectionString);
    }
    ~ScopedConfig() { unsetenv("QUILVANE_CONFIG"); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Answers dialogs with a handler, counts beeps and keeps message boxes.
class AnsweringUi : public UiService {
public:
    AnsweringUi() { previous_ = setUiService(this); }
    ~AnsweringUi() override { setUiService(previous_); }
    int ExecModal(QDialog& dialog) override {
        ++dialogs;
        // QV_SHOT_DIR=folder keeps a picture of each dialog as it opens, to look at.
        if (const char* shots = std::getenv("QV_SHOT_DIR")) {
            dialog.adjustSize();
            dialog.grab().save(QString::fromUtf8(shots) + "/" + dialog.objectName() + ".png");
        }
        return onModal ? onModal(dialog) : QDialog::Rejected;
    }
    void Beep() override { ++beeps; }
    int MessageBox(const std::string& text, const std::string&, int, int) override {
        messages.push_back(text);
        return idOK;
    }

    std::function<int(QDialog&)> onModal;
    int dialogs = 0;
    int beeps = 0;
    std::vector<std::string> messages;

private:
    UiService* previous_;
};

// The messages recorded since the last call, then forgets them.
inline std::vector<std::string> TakeMessages(std::vector<std::string>* sources = nullptr) {
    std::vector<std::string> messages;
    for (const ErrorRecord& r : ErrorChannel::records()) {
        messages.push_back(r.message);
        if (sources)
            sources->push_back(r.source);
    }
    ErrorChannel::clear();
    return messages;
}

// A port on the loopback that nobody listens on.
inline int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s); // nobody listens there now
    return ntohs(addr.sin_port);
}

inline std::string SqliteConnection(const std::string& file) {
    ConnectionString cs;
    cs.Set("Driver", "QSQLITE");
    cs.Set("Database", file);
    return cs.ToString();
}

inline _QVReportXch Report(const std::string& name, const std::string& caption,
                           const std::string& description, const std::string& text) {
    _QVReportXch r;
    r.Name = name;
    r.Caption = caption;
    r.Description = description;
    r.ReportStruct = text;
    return r;
}

} // namespace drivertest
