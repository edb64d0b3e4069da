#include "print/tests/control/ControlTestSupport.h"

#include "platform/ClassRegistry.h"
#include "print/QVPrintX.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace qvtest {
namespace {

// A host as an application writes one: it records every event, hands its rows over through
// the automation objects, answers parameters and can stop at a row.
struct Host : IQVPrintXEvents {
    std::string name;
    std::vector<std::string>* log;
    Table table = ChineseRows(12);
    int cancelAtRow = -1;      // in the layout pass
    bool sawCancel = false;    // the flag another sink set
    Ref<IPQVRecordSet> keptRs; // kept past their event, as a careless host would
    Ref<IPQVObject> keptObject;
    Ref<IPQVPara> keptPara;
    Ref<IPQVField> keptField;
    bool layoutPass = false;
    int rowsCopied = 0;

    Host(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Log(const std::string& s) { log->push_back(name + ":" + s); }

    void OnGetRecordSet(IPQVObject* object, IPQVRecordSet* rs) override {
        std::string source;
        object->GetName(source);
        Log("GetRecordSet " + source);
        object->SetName("changed by host"); // a copy: the report keeps its own
        if (name == "a") {
            TableSource rows(table);
            EXPECT_TRUE(rs->FromADORecordSet(&rows).ok());
            int fieldCount = 0;
            rs->GetFieldCount(fieldCount);
            Log("fields " + std::to_string(fieldCount));
            IPQVFields* fields = nullptr;
            ASSERT_TRUE(rs->GetFields(fields).ok());
            Ref<IPQVFields> f = Ref<IPQVFields>::Adopt(fields);
            IPQVField* second = nullptr;
            f->Field(1, second);
            keptField = Ref<IPQVField>::Adopt(second);
        }
        keptRs = rs;
        keptObject = object;
    }
    void OnGetParaValue(IPQVPara* para) override {
        std::string p;
        para->GetName(p);
        Log("GetParaValue " + p);
        if (name == "a")
            para->SetValue(Variant("2002"));
        keptPara = para;
    }
    void OnBeginFormat(int max, bool&) override {
        Log("BeginFormat " + std::to_string(max));
        layoutPass = rowsCopied > 0;
    }
    void OnFormating(int pos, bool& cancel) override {
        if (!layoutPass) {
            ++rowsCopied;
            return;
        }
        if (cancel)
            sawCancel = true;
        if (pos == cancelAtRow) {
            Log("stop at " + std::to_string(pos));
            cancel = true;
        }
    }
    void OnEndFormat() override { Log("EndFormat"); }
    void OnBeginPrint(int pages, bool&) override { Log("BeginPrint " + std::to_string(pages)); }
    void OnPrinting(int page, bool&) override { Log("Printing " + std::to_string(page)); }
    void OnEndPrint() override { Log("EndPrint"); }
    void OnDestroy() override { Log("Destroy"); }
};

// The report: a title from the parameter Title, then the rows.
std::string TitledReport() {
    return "<ReportProperty=<ObjectSource=<Name='orders'/><Type='1'/>/><PapeSet=" + Paper(100, 100, 10) +
           "/>/><ReportControl=" + Band("TQVReportHeader", Height(12), Edit("t", 0, 0, 80, 10, "Title")) +
           Band("TQVDetail", Height(15), Edit("e1", 0, 0, 60, 10, "s")) + "/>";
}

class ControlHost : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
        std::string error;
        control =
            Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>(QVPrintClass::QVPrintXProgId, error));
        ASSERT_TRUE(control) << error;
        ASSERT_TRUE(control->Widget());
        cookieA = control->Advise(&a);
        cookieB = control->Advise(&b);
        ASSERT_TRUE(control->SetReportStruct(TitledReport()).ok());
    }
    void TearDown() override { ClassRegistry::SetRegistrationFile({}); }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    RecordingUi ui;
    std::vector<std::string> log;
    Host a{"a", &log}, b{"b", &log};
    Ref<IQVPrintX> control;
    uint32_t cookieA = 0, cookieB = 0;
    QTemporaryDir dir;
};

TEST_F(ControlHost, EventsReachEverySinkInOrderAndRowsArriveThroughTheObjects) {
    ASSERT_TRUE(control->QVPreview().ok());
    const std::vector<std::string> expected = {
        "a:GetRecordSet orders",
        "a:BeginFormat 12",
        "b:BeginFormat 12",
        "a:EndFormat",
        "b:EndFormat",
        "a:fields 2",
        "b:GetRecordSet changed by host", // one copy of the data source for the event
        "a:BeginFormat 12",
        "b:BeginFormat 12",
        "a:GetParaValue Title",
        "b:GetParaValue Title",
        "a:EndFormat",
        "b:EndFormat"};
    EXPECT_EQ(Take(), expected) << Errors();
    EXPECT_EQ(a.rowsCopied, 12);

    // A second preview reuses the pages.
    ASSERT_TRUE(control->QVPreview().ok());
    EXPECT_TRUE(Take().empty());

    const std::string pdf = dir.filePath("control.pdf").toStdString();
    ASSERT_TRUE(control->QVPrintToFile(pdf, 1, 2).ok()) << Errors();
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a:BeginPrint 2", "b:BeginPrint 2", "a:Printing 0", "b:Printing 0",
                                        "a:Printing 1", "b:Printing 1", "a:EndPrint", "b:EndPrint"}));
    EXPECT_EQ(PdfPages(pdf), 2);
    const std::string first = PdfPageText(pdf, 1);
    EXPECT_NE(first.find("2002"), std::string::npos) << first; // the parameter's answer
    EXPECT_NE(first.find("中文第1行"), std::string::npos);
    EXPECT_EQ(first.find("changed by host"), std::string::npos);

    // Disconnected sinks hear nothing.
    EXPECT_TRUE(control->Unadvise(cookieA));
    EXPECT_TRUE(control->Unadvise(cookieB));
    ASSERT_TRUE(control->QVPrintToFile(pdf, 0, 0).ok());
    EXPECT_TRUE(Take().empty());
    EXPECT_GE(PdfPages(pdf), 3);
}

TEST_F(ControlHost, AStopAtRowKStaysWithTheControlAndEverySinkSeesIt) {
    a.cancelAtRow = 4;
    ASSERT_TRUE(control->QVPreview().ok());
    const auto events = Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "a:stop at 4"), events.end());
    EXPECT_TRUE(b.sawCancel); // b was called after a with the flag a set
    EXPECT_EQ(events.back(), "b:EndFormat");

    // The stop stays with the control: a later preview or print fails with the reason and
    // neither formats again nor prints the cut-off pages.
    ErrorChannel::clear();
    EXPECT_FALSE(control->QVPreview().ok());
    const std::string pdf = dir.filePath("stopped.pdf").toStdString();
    EXPECT_FALSE(control->QVPrintToFile(pdf, 0, 0).ok());
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(pdf)));
    EXPECT_NE(Errors().find("已被中止"), std::string::npos);
}

TEST_F(ControlHost, ObjectsKeptAfterTheirEventAnswerEmptyInsteadOfReachingFreedData) {
    ASSERT_TRUE(control->QVPreview().ok());
    ASSERT_TRUE(a.keptRs && a.keptObject && a.keptPara && a.keptField);
    ErrorChannel::clear();
    bool eof = true;
    std::string text = "untouched";
    Variant v("untouched");
    int n = -7;
    EXPECT_TRUE(a.keptRs->GetEof(eof).ok());
    EXPECT_TRUE(a.keptRs->GetRecordCount(n).ok());
    EXPECT_TRUE(a.keptObject->GetName(text).ok());
    EXPECT_TRUE(a.keptPara->GetValue(v).ok());
    EXPECT_TRUE(a.keptField->GetName(text).ok());
    EXPECT_EQ(Errors(), "数据集对象为空，不能进行当前操作\n数据集对象为空，不能进行当前操作\n"
                        "业务对象为空，不能进行当前操作\n参数对象为空，不能进行当前操作\n"
                        "数据集对象为空，不能进行当前操作\n");
    EXPECT_TRUE(eof);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(v.toString(), "untouched");
    // The objects outlive the control too.
    control = Ref<IQVPrintX>();
    a.keptRs = Ref<IPQVRecordSet>();
    EXPECT_TRUE(a.keptField->GetName(text).ok());
}

TEST_F(ControlHost, ReportPropertiesAndFailures) {
    ASSERT_TRUE(control->SetReportID(42).ok());
    int id = 0;
    ASSERT_TRUE(control->GetReportID(id).ok());
    EXPECT_EQ(id, 42);
    ASSERT_TRUE(control->SetReportCaption("销售日报").ok());
    std::string caption;
    control->GetReportCaption(caption);
    EXPECT_EQ(caption, "销售日报");
    EXPECT_FALSE(control->SetFont("no semicolons").ok());

    // A print that does not start fails with the reason.
    const Status s = control->QVPrintToFile("/nonexistent-folder/x.pdf", 0, 0);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find("所选的打印机无法打印数据"), std::string::npos) << s.message();
    EXPECT_EQ(s.source(), "QVPrint.QVPrintX");

    // Without an argument: no dialog. On a machine without printers the print fails with why.
    ui.dialogMax = -1;
    const Status printed = control->QVPrint();
    EXPECT_EQ(ui.dialogMax, -1);
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        EXPECT_FALSE(printed.ok());
        EXPECT_EQ(printed.message(), "请安装打印机，或选择已安装的打印机。");
    }

    // A control whose window the host destroyed fails its members instead of crashing.
    delete control->Widget();
    EXPECT_EQ(control->Widget(), nullptr);
    EXPECT_FALSE(control->QVPreview().ok());
    EXPECT_FALSE(control->SetReportID(1).ok());
}

// A host reusing its control: a report with its own paper and data source, then one with default
// settings (written as empty records) takes the defaults instead of keeping the first one's.
TEST_F(ControlHost, ASecondReportWithDefaultSettingsTakesTheDefaults) {
    const std::string rows =
        "<ReportControl=" + Band("TQVDetail", Height(21), Edit("e1", 0, 0, 60, 21, "s")) + "/>";
    const std::string pdf = dir.filePath("reused.pdf").toStdString();
    ASSERT_TRUE(control
                    ->SetReportStruct("<ReportProperty=<ObjectSource=<Name='sales'/><Type='1'/>/><PapeSet=" +
                                      Paper(297, 210, 10) + "/>/>" + rows)
                    .ok());
    ASSERT_TRUE(control->QVPrintToFile(pdf, 0, 0).ok()) << Errors();
    EXPECT_EQ(Take().front(), "a:GetRecordSet sales");
    EXPECT_EQ(PdfPageSize(pdf), "842x595");
    EXPECT_EQ(PdfPages(pdf), 2); // 12 rows of 21 mm, 9 to a page of 190 mm

    ASSERT_TRUE(control->SetReportStruct("<ReportProperty=<ObjectSource=/><PapeSet=/>/>" + rows).ok());
    ASSERT_TRUE(control->QVPrintToFile(pdf, 0, 0).ok()) << Errors();
    EXPECT_EQ(Take().front(), "a:GetRecordSet ");
    EXPECT_EQ(PdfPageSize(pdf), "595x842"); // A4
    EXPECT_EQ(PdfPages(pdf), 2);            // 11 to a page of 247 mm; with 10 mm margins all 12 fit
    EXPECT_EQ(Errors(), "");
}

// Field objects: bounds, names, binary values, through a host that inspects the record set.
struct FieldProbe : IQVPrintXEvents {
    std::vector<std::string> notes;
    void OnGetRecordSet(IPQVObject*, IPQVRecordSet* rs) override {
        Table t{{"n", "Name", "pic"}, {ftInteger, ftString, ftBlob}, {}};
        t.rows.push_back({Variant(1), Variant("甲"), Variant::fromBytes({0x00, 0x42, 0x00, 0xFF, 0x00})});
        TableSource src(t);
        rs->FromADORecordSet(&src);
        IPQVFields* raw = nullptr;
        rs->GetFields(raw);
        Ref<IPQVFields> fields = Ref<IPQVFields>::Adopt(raw);
        int count = 0;
        fields->GetCount(count);
        notes.push_back("count " + std::to_string(count));
        for (int index : {3, -1}) {
            IPQVField* f = reinterpret_cast<IPQVField*>(1);
            fields->Field(index, f);
            notes.push_back("field " + std::to_string(index) + (f ? " found" : " null"));
        }
        IPQVField* f = nullptr;
        fields->FieldByName("name", f);
        notes.push_back(f ? "name found" : "name null");
        fields->FieldByName("Name", f);
        Ref<IPQVField> byName = Ref<IPQVField>::Adopt(f);
        int index = -1;
        byName->GetIndex(index);
        notes.push_back("Name at " + std::to_string(index));

        fields->Field(2, f);
        Ref<IPQVField> pic = Ref<IPQVField>::Adopt(f);
        rs->MoveFirst();
        Variant v;
        pic->GetValue(v);
        notes.push_back("bytes " + std::to_string(v.bytes().size()));
        pic->SetIndex(9); // refused: stays on field 2
        pic->GetIndex(index);
        notes.push_back("index " + std::to_string(index));
        rs->SetCurrentNo(100);
        std::string value = "x";
        Variant past;
        byName->GetValue(past);
        notes.push_back("past end [" + past.toString() + "]");
    }
};

TEST_F(ControlHost, FieldObjectsAreRangeCheckedAndCarryWholeBinaryValues) {
    control->Unadvise(cookieA);
    control->Unadvise(cookieB);
    FieldProbe probe;
    // The probe ends with this test, before the control does: it is disconnected by then.
    struct Leave {
        IQVPrintX* control;
        uint32_t cookie;
        ~Leave() { control->Unadvise(cookie); }
    } leave{control.get(), control->Advise(&probe)};
    // What the host's event met stops the run: no pages of values it may not have had.
    EXPECT_FALSE(control->QVPreview().ok());
    EXPECT_EQ(probe.notes, (std::vector<std::string>{"count 3", "field 3 null", "field -1 null", "name null",
                                                     "Name at 1", "bytes 5", "index 2", "past end []"}));
    const std::string errors = Errors();
    EXPECT_NE(errors.find("索引超出了字段边界\n索引超出了字段边界\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("字段超出边界"), std::string::npos);
    EXPECT_NE(errors.find("记录超出边界"), std::string::npos);
    EXPECT_NE(errors.find("记录集Eof和Bof有一个为真，而当前操作不允许"), std::string::npos);
}

// A host's sink that hears the form's own events.
struct FormSink : IQVPrintXEvents {
    std::vector<std::string> heard;
    void OnCreate() override { heard.push_back("Create"); }
    void OnActivate() override { heard.push_back("Activate"); }
    void OnDeactivate() override { heard.push_back("Deactivate"); }
    void OnDestroy() override { heard.push_back("Destroy"); }
};

TEST(ControlForm, CreateReachesASinkConnectedAfterMakingAndActivationAndDestroyFollow) {
    RecordingUi ui;
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    auto make = [] {
        std::string error;
        auto made =
            Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>(QVPrintClass::QVPrintXProgId, error));
        EXPECT_TRUE(made) << error;
        return made;
    };
    FormSink sink;
    Ref<IQVPrintX> control = make();
    ASSERT_TRUE(control);
    control->Advise(&sink);
    EXPECT_TRUE(sink.heard.empty()); // not from inside the making
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sink.heard, std::vector<std::string>{"Create"});

    QWidget* form = control->Widget();
    form->show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(form);
    QApplication::setActiveWindow(&other);
    control = Ref<IQVPrintX>();
    EXPECT_EQ(sink.heard, (std::vector<std::string>{"Create", "Activate", "Deactivate", "Destroy"}));

    // Released before the loop runs: no Create after its Destroy.
    FormSink brief;
    control = make();
    control->Advise(&brief);
    control = Ref<IQVPrintX>();
    QCoreApplication::processEvents();
    EXPECT_EQ(brief.heard, std::vector<std::string>{"Destroy"});
    ClassRegistry::SetRegistrationFile({});
}

} // namespace
} // namespace qvtest
