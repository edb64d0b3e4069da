// Report exchange files through the control, the refusal of everything that reads or replaces
// the design while a report text loads, and the two control libraries in one process.
#include "designer/control/tests/DesignControlSupport.h"

#include "print/QVPrintX.h"

#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qvtest {
namespace {

// The four values an import must reproduce; the defaulted == compares all four, and the report ID
// is left out since an import resets it.
struct Identity {
    std::string name, caption, description, text;
    bool operator==(const Identity&) const = default;
};

// Getter statuses are ignored; a getter that fails leaves its field empty, which then shows as a
// mismatch.
Identity Read(IQVDesignX& c) {
    Identity id;
    c.GetReportName(id.name);
    c.GetReportCaption(id.caption);
    c.GetReportDescription(id.description);
    c.GetReportStruct(id.text);
    return id;
}

// A folder nobody may write into: a read-only one, or /proc where even root cannot create files.
std::string ReadOnlyFolder(const std::string& candidate) {
    std::filesystem::create_directories(candidate);
    ::chmod(candidate.c_str(), 0555);
    // access() decides: the candidate is returned only when it really cannot be written, otherwise
    // /proc.
    return ::access(candidate.c_str(), W_OK) == 0 ? std::string("/proc") : candidate;
}

TEST_F(DesignControl, ExportThenImportIntoAFreshControlGivesTheSameFourValues) {
    ASSERT_TRUE(control->SetReportStruct(Fixture("full_design.txt")).ok());
    ASSERT_TRUE(control->SetReportName("Sales").ok());
    ASSERT_TRUE(control->SetReportCaption("销售 'monthly'").ok());
    ASSERT_TRUE(control->SetReportDescription("It's here").ok());
    ASSERT_TRUE(control->SetReportID(12).ok());
    const std::string file = File("sales.qvx");
    // The exported file carries the text, name, caption and description read back below.
    ASSERT_TRUE(control->QVExportToFile(file).ok());

    Ref<IQVDesignX> fresh = Make();
    ASSERT_TRUE(fresh->QVImportFromFile(file).ok());
    // Name, caption, description and text all match the exporting control.
    EXPECT_EQ(Read(*fresh), Read(*control));
    int id = 0;
    fresh->GetReportID(id);
    EXPECT_EQ(id, -1); // an imported report is a new one
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Take().empty()); // no event
}

TEST_F(DesignControl, AnImportThatCannotReadOrParseItsFileFailsAndChangesNothing) {
    ASSERT_TRUE(control->SetReportStruct(Fixture("small_design.txt")).ok());
    ASSERT_TRUE(control->SetReportName("Keep").ok());
    ASSERT_TRUE(control->QVSave().ok()); // ModifyFlag false
    const Identity before = Read(*control);

    std::string good = File("good.qvx");
    ASSERT_TRUE(control->QVExportToFile(good).ok());
    const std::string exported = ReadFile(good);
    struct Case {
        const char* name;
        std::string content; // none: the file does not exist
        const char* reason;
    };
    // A missing file, half of a good export, and plain words; each must fail with a message
    // holding the listed reason.
    const Case cases[] = {
        {"missing.qvx", {}, "报表文件不存在"},
        {"cut.qvx", exported.substr(0, exported.size() / 2), "字段流"},
        {"plain.qvx", "just some words\r\n", "不是报表文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name);
        // Empty content means nothing is written, so the file stays missing.
        if (!c.content.empty())
            std::ofstream(path, std::ios::binary) << c.content;
        const Status status = control->QVImportFromFile(path);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
        // A failed import leaves the four values and the cleared ModifyFlag as they were.
        EXPECT_EQ(Read(*control), before);
        bool modified = true;
        control->GetModifyFlag(modified);
        EXPECT_FALSE(modified);
        // Recorded errors are cleared so each case starts with none.
        ErrorChannel::clear();
    }
    // A folder, a named pipe nobody writes to and a device in place of the file, too: refused at
    // once, naming the file.
    const std::string fifo = File("x.qvx");
    // A FIFO with no writer would block a read open, and /dev/zero never ends, so these cases hang
    // unless the path is refused before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {dir.path().toStdString(), fifo, std::string("/dev/zero")}) {
        const Status status = control->QVImportFromFile(path);
        EXPECT_FALSE(status.ok());
        // The message names the path in double quotes after the refusal reason.
        EXPECT_NE(status.message().find("不是普通文件: \"" + path + "\""), std::string::npos)
            << status.message();
        EXPECT_EQ(Read(*control), before);
        ErrorChannel::clear();
    }
}

TEST_F(DesignControl, AnExportThatWritesNothingFailsWithTheReason) {
    const Identity before = Read(*control);
    const std::string folder = ReadOnlyFolder(File("locked"));
    // A path in the read-only folder, one under folders that do not exist, and the temporary
    // folder itself.
    for (const std::string& path :
         {folder + "/r.qvx", File("no/such/folder/r.qvx"), dir.path().toStdString()}) {
        SCOPED_TRACE(path);
        const Status status = control->QVExportToFile(path);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(status.message().empty());
        // No regular file may be left behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
        ErrorChannel::clear();
    }
    // A failed export leaves the design as it was.
    EXPECT_EQ(Read(*control), before);
    ::chmod(File("locked").c_str(), 0755);
}

// Text with 20 bands: the seven kinds and 13 group headers, each band holding a label.
std::string TwentyBands() {
    // One band of the given kind, ten high, holding one label whose name is the band's name
    // prefixed with L.
    auto band = [](const std::string& kind, const std::string& name) {
        return "<" + kind + "=<BandPropertys=<Name='" + name +
               "'/><Height='10'/>/><Controls=<TKTLabel=<Name='L" + name +
               "'/><Left='1'/><Top='1'/><Width='30'/><Caption='" + name + "'/>/>/>/>";
    };
    std::string bands;
    for (const char* kind : {"TQVPageHeader", "TQVReportHeader", "TQVDetailHeader", "TQVDetail",
                             "TQVDetailFooter", "TQVReportFooter", "TQVPageFooter"})
        bands += band(kind, std::string(kind + 3) + "1");
    // Thirteen groups, each on field [f1] to [f13] and wrapping one GroupHeader band.
    for (int g = 1; g <= 13; ++g)
        bands += "<TQVGroup=<Field='[f" + std::to_string(g) + "]'/>" +
                 band("GroupHeader", "GroupHeader" + std::to_string(g)) + "/>";
    return "<ReportControl=" + bands + "/>";
}

TEST_F(DesignControl, WhileATextLoadsSavesAndReadsAreRefusedAndRaiseNothing) {
    const std::string text = TwentyBands();
    std::vector<std::string> during;
    QObject context;
    // context owns the posted call, so it cannot run once the test's scope is gone.
    QTimer::singleShot(0, &context, [&] {
        // Posted: runs between two bands of the load below.
        std::string readBack;
        // Each message is collected; readBack is pushed last to show the refused read left it
        // empty.
        during.push_back(control->QVSave().message());
        during.push_back(control->QVNew().message());
        during.push_back(control->GetReportStruct(readBack).message());
        during.push_back(control->QVExportToFile(File("half.qvx")).message());
        during.push_back(control->QVImportFromFile(File("half.qvx")).message());
        during.push_back(control->SetReportStruct("<ReportControl=/>").message());
        during.push_back(readBack);
        NVManageError("载入时的操作"); // the posted action ends its own operation
    });
    ASSERT_TRUE(control->SetReportStruct(text).ok()) << Messages().front();
    const std::string refused = "报表正在载入，不能同时修改";
    // All six are refused with the same message, and the read returned no text.
    EXPECT_EQ(during, (std::vector<std::string>{refused, refused, refused, refused, refused, refused, ""}));
    EXPECT_TRUE(Take().empty()); // no event was raised
    // The refused export left no file.
    EXPECT_FALSE(std::filesystem::exists(File("half.qvx")));
    const std::string posted = "载入时的操作: " + refused;
    // Save and New report under their own operation names; the other four are reported by the
    // posted action's NVManageError, one line each.
    EXPECT_EQ(TakeReported(), (std::vector<std::string>{"保存报表: " + refused, "新建报表: " + refused,
                                                        posted, posted, posted, posted}));

    // After the load everything works again, on the whole design.
    const std::string full = Struct(*control);
    // The last plain band, the last group header and one from between must all be in the text.
    for (const char* name : {"PageFooter1", "GroupHeader13", "DetailFooter1"})
        EXPECT_NE(full.find(name), std::string::npos) << name;
    // Saving works again and raises its event on both sinks.
    EXPECT_TRUE(control->QVSave().ok());
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:SaveReport", "b:SaveReport"}));
}

// A report designed in the designer control, handed as text to the print control of the same
// process, previews and prints what was designed.
TEST_F(DesignControl, TheDesignedTextPrintsThroughThePrintControlInTheSameProcess) {
    // Paper size and margins, a report header with a title label, an empty detail band and a
    // footer label.
    const std::string design =
        "<ReportProperty=<PapeSet=<PapeSize_cx='100000'/><PapeSize_cy='100000'/><PapeGap_Left='10000'/>"
        "<PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>/>/>"
        "<ReportControl=<TQVReportHeader=<BandPropertys=<Name='ReportHeader1'/><Height='15'/>/><Controls="
        "<TKTLabel=<Name='Title'/><Left='2'/><Top='2'/><Width='70'/><Height='8'/><Caption='季度销售报表'/>/>/"
        ">/>"
        "<TQVDetail=<BandPropertys=<Name='Detail1'/><Height='10'/>/>/>"
        "<TQVReportFooter=<BandPropertys=<Name='ReportFooter1'/><Height='10'/>/><Controls="
        "<TKTLabel=<Name='Foot'/><Left='2'/><Top='1'/><Width='70'/><Height='8'/><Caption='Designed by "
        "QVDesign'/>/>"
        "/>/>/>";
    ASSERT_TRUE(control->SetReportStruct(design).ok()) << Messages().front();
    ASSERT_TRUE(control->SetReportCaption("季度").ok());
    // The text read back, caption not included since it travels apart from it.
    const std::string text = Struct(*control);

    std::string error;
    auto printer =
        Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>(QVPrintClass::QVPrintXProgId, error));
    ASSERT_TRUE(printer) << error;
    ASSERT_TRUE(printer->SetReportStruct(text).ok());
    ASSERT_TRUE(printer->QVPreview().ok()) << Messages().front();
    const std::string pdf = File("designed.pdf");
    // Messages().front() prints the first recorded error only if printing to the file fails.
    ASSERT_TRUE(printer->QVPrintToFile(pdf).ok()) << Messages().front();

    if (const char* folder = std::getenv("QV_CONTROL_PNG_DIR")) // kept to look at
        std::filesystem::copy_file(pdf, std::string(folder) + "/designed.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    std::string out;
    // pdftotext -layout writes the PDF's text to stdout; if popen or the tool fails, out stays
    // empty and the checks below fail with it printed.
    if (FILE* p = popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    // Both labels, the title and the footer, must appear in the printed text.
    EXPECT_NE(out.find("季度销售报表"), std::string::npos) << out;
    EXPECT_NE(out.find("Designed by QVDesign"), std::string::npos) << out;
    // The designer goes on working beside it.
    EXPECT_TRUE(control->QVPreview().ok());
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:Preview", "b:Preview"}));
}

} // namespace
} // namespace qvtest
