// What the designer control's tests share: a UI service that answers from a script and records
// what it was asked (and over which window), a host sink that records every event and can fail
// or throw, and a fixture that makes the control through the class registry with two sinks.
#pragma once

#include "designer/control/QVDesignX.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

class ScriptedUi : public UiService {
public:
    ScriptedUi() { previous_ = setUiService(this); }
    ~ScriptedUi() override { setUiService(previous_); }

    int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
        asked.push_back(caption + "|" + text + "|" + std::to_string(buttons) + "|" + std::to_string(icon));
        owners.push_back(DialogOwner());
        return answer;
    }
    int ExecModal(QDialog& dialog) override {
        owners.push_back(dialog.parentWidget());
        return modal ? modal(dialog) : 0;
    }

    int answer = idCancel;
    std::vector<std::string> asked;
    std::vector<QWidget*> owners;
    std::function<int(QDialog&)> modal;

private:
    UiService* previous_;
};

// A host's sink: logs "name:Event"; can record an error or throw in a chosen event.
struct RecordingSink : IQVDesignXEvents {
    std::string name;
    std::vector<std::string>* log;
    std::string failIn;  // records an error in this event
    std::string throwIn; // throws in this event
    std::function<void(IDQVObject*)> onSelect;
    std::function<void(IDQVObject*, IDQVFields*)> onFields;

    RecordingSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Hear(const std::string& event) {
        log->push_back(name + ":" + event);
        if (event == throwIn)
            throw std::runtime_error(name + " could not " + event);
        if (event == failIn)
            NVError(name + " failed " + event, "TestHost", 1);
    }
    void OnActivate() override { Hear("Activate"); }
    void OnDestroy() override { Hear("Destroy"); }
    void OnDeactivate() override { Hear("Deactivate"); }
    void OnNewReport() override { Hear("NewReport"); }
    void OnOpenReport() override { Hear("OpenReport"); }
    void OnSaveReport() override { Hear("SaveReport"); }
    void OnSaveAsReport() override { Hear("SaveAsReport"); }
    void OnDelReport() override { Hear("DelReport"); }
    void OnPreview() override { Hear("Preview"); }
    void OnPrint() override { Hear("Print"); }
    void OnSelectObject(IDQVObject* object) override {
        Hear("SelectObject");
        if (onSelect)
            onSelect(object);
    }
    void OnGetFields(IDQVObject* object, IDQVFields* fields) override {
        Hear("GetFields");
        if (onFields)
            onFields(object, fields);
    }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(QV_DESIGNER_FIXTURES) + "/" + name);
}

// The messages recorded since the last report.
inline std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const ErrorRecord& r : ErrorChannel::records())
        out.push_back(r.message);
    return out;
}

// The control made by class id, with two sinks a and b and the end-of-operation reports logged.
class DesignControl : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        previousPresenter = ErrorChannel::setPresenter(
            [this](const std::string& operation, const std::vector<ErrorRecord>& records) {
                for (const ErrorRecord& r : records)
                    reported.push_back(operation + ": " + r.message);
            });
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
        control = Make();
        ASSERT_TRUE(control);
        cookieA = control->Advise(&a);
        cookieB = control->Advise(&b);
    }
    void TearDown() override {
        control = Ref<IQVDesignX>();
        ClassRegistry::SetRegistrationFile({});
        ErrorChannel::setPresenter(previousPresenter);
        ErrorChannel::clear();
    }
    Ref<IQVDesignX> Make() {
        std::string error;
        auto made =
            Ref<IQVDesignX>::Adopt(ClassRegistry::Create<IQVDesignX>(QVDesignClass::QVDesignXProgId, error));
        EXPECT_TRUE(made) << error;
        return made;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> TakeReported() { return std::exchange(reported, {}); }
    std::string Struct(IQVDesignX& c) {
        std::string text;
        EXPECT_TRUE(c.GetReportStruct(text).ok());
        return text;
    }
    std::string File(const std::string& name) {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    ScriptedUi ui;
    std::vector<std::string> log, reported;
    RecordingSink a{"a", &log}, b{"b", &log};
    Ref<IQVDesignX> control;
    uint32_t cookieA = 0, cookieB = 0;
    QTemporaryDir dir;
    ErrorChannel::Presenter previousPresenter;
};

} // namespace qvtest
