/*
 * Exercises the designer control made through the class registry, with the fixture's sinks a and b
 * connected in that order. Each test drives the control through its interface and checks three
 * records the fixture keeps: the sinks' event log read by Take, the errors the presenter got at
 * the end of an operation read by TakeReported, and what the scripted UI service was asked and
 * over which window. Tests that put the control's widget into a host window take it back before
 * the host goes out of scope, so the fixture's teardown still finds the control's own widget.
 */
#include "designer/control/tests/DesignControlSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace qvtest {
namespace {

TEST_F(DesignControl, RegistersItsFourClassesWithDescriptions) {
    std::vector<std::string> seen;
    // Entries are kept only when their ProgId starts with the prefix; rfind from position 0 tests
    // for a prefix, so an id holding the prefix further in is skipped. The expected list is in
    // file order, each id joined to its description.
    for (const ClassRegistry::Entry& e : ClassRegistry::ReadEntries(QV_CLASSES_FILE))
        if (e.ProgId.rfind("QVDesign.", 0) == 0)
            seen.push_back(e.ProgId + "=" + e.Description);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"QVDesign.QVDesignX=QVDesignX Control", "QVDesign.DQVObject=业务对象",
                                        "QVDesign.DQVFields=字段集合", "QVDesign.DQVField=字段对象"}));
    // Each made through the registry for its own interface, and for no other.
    std::string error;
    // Adopt takes over the reference Create hands out, so a true Ref means the class gave the
    // requested interface.
    EXPECT_TRUE(Ref<IDQVFields>::Adopt(ClassRegistry::Create<IDQVFields>("QVDesign.DQVFields", error)));
    EXPECT_TRUE(Ref<IDQVField>::Adopt(ClassRegistry::Create<IDQVField>("QVDesign.DQVField", error)));
    EXPECT_TRUE(Ref<IDQVObject>::Adopt(ClassRegistry::Create<IDQVObject>("QVDesign.DQVObject", error)));
    // The fields collection asked for the single-field interface must give nothing, so Create
    // checks the interface as well as the ProgId.
    EXPECT_FALSE(ClassRegistry::Create<IDQVField>("QVDesign.DQVFields", error));
}

TEST_F(DesignControl, ReportStructOfAFreshAndOfAFullDesignReadsBackAsWritten) {
    const std::string fresh = Struct(*control);
    // A freshly made control already holds a detail band but no page header.
    EXPECT_NE(fresh.find("<TQVDetail="), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("<TQVPageHeader="), std::string::npos);
    bool flag = false;
    ASSERT_TRUE(control->GetModifyFlag(flag).ok());
    // A new control starts modified; the prompt table below saves first when a row needs an
    // unmodified one.
    EXPECT_TRUE(flag);
    ASSERT_TRUE(control->GetPromptSave(flag).ok());
    EXPECT_FALSE(flag);
    // Writing the text back and reading it again must give the same string, so reading and writing
    // round-trip exactly.
    ASSERT_TRUE(control->SetReportStruct(fresh).ok());
    EXPECT_EQ(Struct(*control), fresh);

    const std::string full = Fixture("full_design.txt");
    // Messages().front() is only evaluated when the assertion fails, printing the first recorded
    // error.
    ASSERT_TRUE(control->SetReportStruct(full).ok()) << Messages().front();
    EXPECT_EQ(Struct(*control), full);
    // A second control given the first one's text says the same.
    Ref<IQVDesignX> other = Make();
    // A second control loaded with the first one's text must read back the fixture file unchanged.
    ASSERT_TRUE(other->SetReportStruct(Struct(*control)).ok());
    EXPECT_EQ(Struct(*other), full);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DesignControl, ReportPropertiesReadBack) {
    // The four report properties are set and read back one by one; each setter and getter must
    // return an ok Status.
    ASSERT_TRUE(control->SetReportID(42).ok());
    ASSERT_TRUE(control->SetReportName("Sales").ok());
    ASSERT_TRUE(control->SetReportCaption("销售日报").ok());
    ASSERT_TRUE(control->SetReportDescription("It's monthly").ok());
    int id = 0;
    std::string name, caption, description;
    ASSERT_TRUE(control->GetReportID(id).ok());
    ASSERT_TRUE(control->GetReportName(name).ok());
    ASSERT_TRUE(control->GetReportCaption(caption).ok());
    ASSERT_TRUE(control->GetReportDescription(description).ok());
    EXPECT_EQ(id, 42);
    EXPECT_EQ(name, "Sales");
    EXPECT_EQ(caption, "销售日报");
    EXPECT_EQ(description, "It's monthly");
    // They travel beside the report text, never inside it.
    EXPECT_EQ(Struct(*control).find("Sales"), std::string::npos);
}

TEST_F(DesignControl, EachCommandRaisesItsEventOnEverySinkInConnectionOrder) {
    struct Case {
        // Pointer to a no-argument command of IQVDesignX returning Status, called on the control
        // through .* below.
        Status (IQVDesignX::*command)();
        const char* event;
    };
    const Case cases[] = {
        {&IQVDesignX::QVSave, "SaveReport"},  {&IQVDesignX::QVNew, "NewReport"},
        {&IQVDesignX::QVOpen, "OpenReport"},  {&IQVDesignX::QVSaveAs, "SaveAsReport"},
        {&IQVDesignX::QVDelete, "DelReport"}, {&IQVDesignX::QVPreview, "Preview"},
        {&IQVDesignX::QVPrint, "Print"},
    };
    for (const Case& c : cases) {
        // Each command must succeed and raise its event on a first and then b, the order Advise
        // was called in SetUp.
        EXPECT_TRUE(((*control).*(c.command))().ok()) << c.event;
        EXPECT_EQ(Take(),
                  (std::vector<std::string>{std::string("a:") + c.event, std::string("b:") + c.event}));
    }
    // The control starts with PromptSave false, so New and Open raise their events without asking
    // the UI anything.
    EXPECT_TRUE(ui.asked.empty());
    // No sink failed, so the presenter had nothing to report.
    EXPECT_TRUE(TakeReported().empty());
    // A disconnected sink hears nothing more.
    EXPECT_TRUE(control->Unadvise(cookieA));
    EXPECT_FALSE(control->Unadvise(cookieA));
    ASSERT_TRUE(control->QVPreview().ok());
    // Only b, still connected, hears the Preview.
    EXPECT_EQ(Take(), (std::vector<std::string>{"b:Preview"}));
}

TEST_F(DesignControl, AFailingOrThrowingSinkFailsTheCommandUnderItsNameAndTheOthersStillHear) {
    // failIn makes sink a record an error through NVError in that event instead of throwing.
    a.failIn = "DelReport";
    const Status deleted = control->QVDelete();
    EXPECT_FALSE(deleted.ok());
    // The command fails with the recorded error's text, and b still hears the event after a.
    EXPECT_EQ(deleted.message(), "a failed DelReport");
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:DelReport", "b:DelReport"}));
    // The presenter gets the error once, prefixed with the delete command's operation name, so
    // each command ends its own operation.
    EXPECT_EQ(TakeReported(), (std::vector<std::string>{"删除报表: a failed DelReport"}));

    // throwIn makes a throw std::runtime_error; the command's Status carries the exception's
    // what() text, and b is still called.
    a.throwIn = "Print";
    const Status printed = control->QVPrint();
    EXPECT_FALSE(printed.ok());
    EXPECT_EQ(printed.message(), "a could not Print");
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:Print", "b:Print"}));
    EXPECT_EQ(TakeReported(), (std::vector<std::string>{"打印报表: a could not Print"}));

    // An error recorded before the command and not yet reported does not fail it.
    NVError("stale", "TestHost", 2);
    // An error recorded outside any command is reported at the end of this Preview under its name,
    // yet the Preview itself succeeds.
    EXPECT_TRUE(control->QVPreview().ok());
    EXPECT_EQ(TakeReported(), (std::vector<std::string>{"预览报表: stale"}));
    // Reporting cleared the records, so a second Preview reports nothing.
    EXPECT_TRUE(control->QVPreview().ok());
    EXPECT_TRUE(TakeReported().empty());
}

// New and Open offer to save a modified report when PromptSave is set.
TEST_F(DesignControl, NewAndOpenPromptTable) {
    struct Case {
        // Each row: whether the report is modified, PromptSave, the scripted answer, whether b
        // fails the save, whether Open rather than New runs, the expected events and reports,
        // whether the UI was asked, and whether the command succeeds.
        bool modified, prompt;
        int answer;
        bool saveFails;
        bool open;
        std::vector<std::string> events;
        std::vector<std::string> reported;
        bool asked, ok;
    };
    const int yes = UiService::idYes, no = UiService::idNo, cancel = UiService::idCancel;
    // The rows show the rule: the question is asked only when both modified and prompt are set;
    // Cancel ends with success and no event, No goes straight on, Yes saves first, and a failing
    // save ends the command with failure before its own event.
    const std::vector<Case> cases = {
        {true, false, yes, false, false, {"a:NewReport", "b:NewReport"}, {}, false, true},
        {false, true, yes, false, false, {"a:NewReport", "b:NewReport"}, {}, false, true},
        {true, true, cancel, false, false, {}, {}, true, true},
        {true, true, cancel, false, true, {}, {}, true, true},
        {true, true, no, false, false, {"a:NewReport", "b:NewReport"}, {}, true, true},
        {true, true, no, false, true, {"a:OpenReport", "b:OpenReport"}, {}, true, true},
        {true,
         true,
         yes,
         false,
         false,
         {"a:SaveReport", "b:SaveReport", "a:NewReport", "b:NewReport"},
         {},
         true,
         true},
        {true,
         true,
         yes,
         false,
         true,
         {"a:SaveReport", "b:SaveReport", "a:OpenReport", "b:OpenReport"},
         {},
         true,
         true},
        {true,
         true,
         yes,
         true,
         false,
         {"a:SaveReport", "b:SaveReport"},
         {"保存报表: b failed SaveReport"},
         true,
         false},
        {true,
         true,
         yes,
         true,
         true,
         {"a:SaveReport", "b:SaveReport"},
         {"保存报表: b failed SaveReport"},
         true,
         false},
    };
    int row = 0;
    for (const Case& c : cases) {
        // row++ labels each failure with the index of the row that produced it.
        SCOPED_TRACE(row++);
        // A fresh control per row keeps a cleared flag or a PromptSave setting from one row out of
        // the next; a and b outlive the controls and are connected again.
        control = Make();
        control->Advise(&a);
        control->Advise(&b);
        if (!c.modified) {
            ASSERT_TRUE(control->QVSave().ok()); // a successful save clears the flag
        }
        // Take drops what came before the command: any Destroy from releasing the previous control
        // and the SaveReport events of the save above.
        Take();
        ASSERT_TRUE(control->SetPromptSave(c.prompt).ok());
        ui.answer = c.answer;
        ui.asked.clear();
        ui.owners.clear();
        // Reset on every row, since b outlives each control.
        b.failIn = c.saveFails ? "SaveReport" : "";
        const Status status = c.open ? control->QVOpen() : control->QVNew();
        EXPECT_EQ(status.ok(), c.ok) << status.message();
        EXPECT_EQ(Take(), c.events);
        EXPECT_EQ(TakeReported(), c.reported);
        if (c.asked) {
            // The exact caption, text, buttons and icon passed to MessageBox, joined by the
            // scripted UI.
            ASSERT_EQ(ui.asked, (std::vector<std::string>{"保存报表|是否保存当前报表?|3|32"}));
            // The owner the UI service gave when asked must be the top-level window of the
            // control's widget.
            EXPECT_EQ(ui.owners.front(), control->Widget()->window()); // over the host's window
        } else {
            EXPECT_TRUE(ui.asked.empty());
        }
    }
}

// A failing new or open, after an accepted save, reports under its own name.
TEST_F(DesignControl, FailingNewAndOpenReportUnderTheirNames) {
    // With PromptSave false no question is asked, so each failure comes from a's own event.
    a.failIn = "NewReport";
    EXPECT_FALSE(control->QVNew().ok());
    a.failIn = "OpenReport";
    EXPECT_FALSE(control->QVOpen().ok());
    EXPECT_EQ(TakeReported(),
              (std::vector<std::string>{"新建报表: a failed NewReport", "打开报表: a failed OpenReport"}));
}

// A site that records each member it is asked about and each it is told changed, and refuses only
// the member named in veto; OnRequestEdit's return value is the permission.
class VetoingSite : public IQVDesignXSite {
public:
    bool OnRequestEdit(const std::string& member) override {
        asked.push_back(member);
        return member != veto;
    }
    void OnChanged(const std::string& member) override { changed.push_back(member); }
    std::string veto;
    std::vector<std::string> asked, changed;
};

TEST_F(DesignControl, ASiteVetoKeepsTheCaptionAndAnswersNotChanged) {
    VetoingSite site;
    site.veto = "Caption";
    control->SetSite(&site);
    // A vetoed set is not an error: the Status is ok but marked unchanged, and OnChanged is not
    // called.
    const Status vetoed = control->SetCaption("Other");
    EXPECT_TRUE(vetoed.ok());
    EXPECT_TRUE(vetoed.unchanged());
    std::string caption;
    ASSERT_TRUE(control->GetCaption(caption).ok());
    // The caption keeps its starting value.
    EXPECT_EQ(caption, "QVDesignX");
    EXPECT_TRUE(site.changed.empty());

    // Allowed changes are asked for and told.
    const Status colour = control->SetColor(0x00FF0000);
    EXPECT_TRUE(colour.ok());
    EXPECT_FALSE(colour.unchanged());
    ASSERT_TRUE(control->SetEnabled(false).ok());
    ASSERT_TRUE(control->SetFont("黑体;255;-16;1;").ok());
    // Text that does not parse as a font fails, and site.asked below holds Font only once, so the
    // text is checked before the site is asked.
    EXPECT_FALSE(control->SetFont("no font text").ok());
    int value = 0;
    bool enabled = true;
    std::string font;
    control->GetColor(value);
    control->GetEnabled(enabled);
    control->GetFont(font);
    EXPECT_EQ(value, 0x00FF0000);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(font, "黑体;255;-16;1;");
    // Every set asks the site first, vetoed or not; only the allowed ones are told afterwards.
    EXPECT_EQ(site.asked, (std::vector<std::string>{"Caption", "Color", "Enabled", "Font"}));
    EXPECT_EQ(site.changed, (std::vector<std::string>{"Color", "Enabled", "Font"}));

    // Without a site every change is made.
    control->SetSite(nullptr);
    // With the site removed nothing is asked, so the caption changes.
    ASSERT_TRUE(control->SetCaption("Other").ok());
    control->GetCaption(caption);
    EXPECT_EQ(caption, "Other");
}

TEST_F(DesignControl, TheAboutBoxShowsOverTheHostWindow) {
    QMainWindow host;
    host.setCentralWidget(control->Widget());
    std::vector<std::string> texts;
    bool boldName = false;
    QString title;
    // ExecModal calls this with the about dialog; it collects the title, the texts of labels
    // without a picture and the default button's text in brackets, and returns 1 as the dialog's
    // result.
    ui.modal = [&](QDialog& dialog) {
        // QV_CONTROL_PNG_DIR keeps pictures of the box and the control to look at.
        if (const char* folder = std::getenv("QV_CONTROL_PNG_DIR")) {
            // Only when the variable is set are the dialog and the enlarged host saved as
            // pictures.
            dialog.grab().save(QString(folder) + "/about.png");
            host.resize(900, 600);
            host.grab().save(QString(folder) + "/control.png");
        }
        title = dialog.windowTitle();
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // Labels showing a picture are skipped, leaving the text labels in findChildren order.
            if (label->pixmap().isNull())
                texts.push_back(label->text().toStdString());
            if (label->text() == "QVDesignX")
                boldName = label->font().bold();
        }
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isDefault())
                texts.push_back("[" + button->text().toStdString() + "]");
        return 1;
    };
    ASSERT_TRUE(control->AboutBox().ok());
    EXPECT_EQ(title, "About");
    EXPECT_EQ(texts, (std::vector<std::string>{"QVDesignX", "Description", "[OK]"}));
    EXPECT_TRUE(boldName);
    ASSERT_EQ(ui.owners.size(), 1u);
    // The dialog's parent is the host main window, not the control's widget.
    EXPECT_EQ(ui.owners.front(), &host);
    // QMainWindow deletes its central widget when it is destroyed; taking it back first keeps the
    // control alive for teardown.
    host.takeCentralWidget(); // the control keeps its window
}

TEST_F(DesignControl, ClosingTheWindowRaisesDestroyAndLeavesAControlThatFailsSafely) {
    // Deleting the widget directly, as closing its window would, raises Destroy on both sinks.
    delete control->Widget();
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:Destroy", "b:Destroy"}));
    std::string text;
    // Afterwards reads and commands return a failed Status instead of crashing, and no event
    // reaches the sinks.
    EXPECT_FALSE(control->GetReportStruct(text).ok());
    EXPECT_FALSE(control->QVSave().ok());
    EXPECT_TRUE(Take().empty());
}

// The field list of the tool bar asks the host for the fields and shows what it delivered.
TEST_F(DesignControl, TheFieldListButtonAsksTheHostForTheFields) {
    Ref<IDQVObject> keptObject;
    Ref<IDQVField> keptField;
    // The host's GetFields handler fills the collection; Field(2) gives the third appended, paid,
    // so the index is zero-based, and its last Append argument 3 is what GetDefaultCtrType returns
    // later.
    a.onFields = [&](IDQVObject* object, IDQVFields* fields) {
        fields->Append("region", 2, 1);
        fields->Append("amount", 3, 1);
        fields->Append("paid", 4, 3);
        IDQVField* last = nullptr;
        fields->Field(2, last);
        keptField = Ref<IDQVField>::Adopt(last);
        keptObject = object;
    };
    // The tool bar action is found by object name.
    QAction* button = control->Widget()->findChild<QAction*>("btnFieldList");
    ASSERT_TRUE(button);
    button->trigger();
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:GetFields", "b:GetFields"}));
    std::vector<std::string> shown;
    // The field selection window is a top-level widget; its list is found by object name and read
    // in row order.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "FrmFieldSelect" && window->isVisible())
            if (auto* list = window->findChild<QListWidget*>("LstField"))
                for (int i = 0; i < list->count(); ++i)
                    shown.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"region", "amount", "paid"}));
    EXPECT_TRUE(TakeReported().empty());

    // What the host kept stays safe to call once the control, its library's objects and the
    // report are gone: the object reaches nothing, the field is the host's own.
    control = Ref<IQVDesignX>();
    // Take drops the Destroy events raised by the release.
    Take();
    std::string name = "untouched";
    int type = 0;
    EXPECT_TRUE(keptObject->GetName(name).ok());
    EXPECT_TRUE(keptField->GetDefaultCtrType(type).ok());
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(type, 3);
    // GetName succeeded yet left name untouched and recorded exactly this one message, while the
    // field still answered from its own data.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"业务对象为空，不能进行当前操作"}));
}

// The data source's button in the property window asks the host to choose the data object.
TEST_F(DesignControl, TheDataSourceButtonAsksTheHostForTheObject) {
    // The data source starts named orders with type 1.
    ASSERT_TRUE(
        control->SetReportStruct("<ReportProperty=<ObjectSource=<Name='orders'/><Type='1'/>/>/>").ok());
    // The host's SelectObject handler renames the object after its current name and sets type 2;
    // both must reach the report text.
    a.onSelect = [](IDQVObject* object) {
        std::string before;
        object->GetName(before);
        object->SetName("customers (was " + before + ")");
        object->SetType(2);
    };
    QMainWindow host;
    host.setCentralWidget(control->Widget());
    // The host is shown so the property window opens and receives keys and clicks.
    host.show();
    QAction* button = control->Widget()->findChild<QAction*>("btnProperty");
    ASSERT_TRUE(button);
    button->trigger();
    QWidget* editor = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "FrmPropertys" && window->isVisible())
            editor = window->findChild<QWidget*>("QVEditorList");
    ASSERT_TRUE(editor);
    QLineEdit* line = editor->findChild<QLineEdit*>();
    ASSERT_TRUE(line);
    // Down the rows to the data source, which shows "[orders]".
    for (int row = 0; row < 40 && line->text() != "[orders]"; ++row)
        QTest::keyClick(line, Qt::Key_Down);
    ASSERT_EQ(line->text().toStdString(), "[orders]");
    // A click four pixels from the editor's right edge, half way down, hits the row's button,
    // which raises SelectObject.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(editor->width() - 4, editor->height() / 2));
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:SelectObject", "b:SelectObject"}));
    // The text now holds the name and type the handler set.
    EXPECT_NE(Struct(*control).find("<ObjectSource=<Name='customers (was orders)'/><Type='2'/>/>"),
              std::string::npos)
        << Struct(*control);
    EXPECT_TRUE(TakeReported().empty());
    host.takeCentralWidget();
}

TEST_F(DesignControl, CreateIsRaisedOnceWhenTheLoopRunsAfterMaking) {
    // Heard by a sink connected after the control was made, before the loop ran.
    struct CreateSink : RecordingSink {
        using RecordingSink::RecordingSink;
        // Only this sink overrides OnCreate; a and b log nothing for Create.
        void OnCreate() override { Hear("Create"); }
    };
    CreateSink late{"late", &log};
    const uint32_t cookie = control->Advise(&late);
    // Connecting raises nothing at once: Create waits for the event loop.
    EXPECT_TRUE(Take().empty());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Three rounds of the loop deliver Create exactly once, to late.
    EXPECT_EQ(Take(), std::vector<std::string>{"late:Create"});
    QCoreApplication::processEvents();
    // A further round raises nothing more.
    EXPECT_TRUE(Take().empty());
    control->Unadvise(cookie);

    // Released before the loop runs: no Create after its Destroy.
    CreateSink brief{"brief", &log};
    Ref<IQVDesignX> other = Make();
    other->Advise(&brief);
    // Released before the loop runs, so the waiting Create must not reach brief after its Destroy.
    other = Ref<IQVDesignX>();
    QCoreApplication::processEvents();
    EXPECT_EQ(Take(), std::vector<std::string>{"brief:Destroy"});
}

TEST_F(DesignControl, ActivatingTheHostWindowRaisesActivateAndDeactivate) {
    QMainWindow host;
    host.setCentralWidget(control->Widget());
    host.show();
    QWidget other;
    other.show();
    // Activating host raises Activate, then activating other raises Deactivate, each on a before
    // b.
    QApplication::setActiveWindow(&host);
    QApplication::setActiveWindow(&other);
    const auto events = Take();
    EXPECT_EQ(events, (std::vector<std::string>{"a:Activate", "b:Activate", "a:Deactivate", "b:Deactivate"}));
    host.takeCentralWidget();
}

} // namespace
} // namespace qvtest
