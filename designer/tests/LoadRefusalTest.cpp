// A load refused at any of its limits, by any of the designer's paths into the document (a report
// text, an exchange file, a paste, a text the designer saved itself), leaves the document, its
// undo history, its settings and its changed mark exactly as they were.
#include "designer/tests/DesignerTestUtil.h"

#include <cstdint>
#include <functional>
#include <optional>

#include "model/KTImage.h"
#include "model/KTReport.h"
#include "platform/Limits.h"

using namespace qvtest;

namespace {

class LoadRefusal : public DesignerTest {};

// Picture files of 400 x 340 pixels at 24 bits (408,054 bytes each): two fit a budget of 1 MB,
// three do not.
std::vector<std::string> WritePictures(const TempDir& dir, int count) {
    QImage image(400, 340, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(dir.File("picture" + std::to_string(i) + ".bmp"));
        image.setPixel(0, 0, qRgb(i, i, i));
        EXPECT_TRUE(image.save(QString::fromStdString(paths.back()), "BMP"));
    }
    return paths;
}

std::string LinkedImages(const std::vector<std::string>& paths) {
    std::string controls;
    for (size_t i = 0; i < paths.size(); ++i)
        controls += "<TKTImage=<Name='Image" + std::to_string(i) +
                    "'/><Width='10'/><Height='10'/><FromFile='" + paths[i] + "'/>/>";
    return controls;
}

std::string ReportOf(const std::string& controls) {
    return "<ReportProperty=<ObjectSource=<Name='other'/><Type='1'/>/><PapeSet=<PapeGap_Left='31000'/>/>/>"
           "<ReportControl=<TQVDetail=<Controls=" +
           controls + "/>/>/>";
}

// What a refused load must leave alone.
struct DocumentState {
    std::string text, name, caption;
    int undo = 0, redo = 0;
    int64_t history = 0;
    bool modified = false;
    bool operator==(const DocumentState&) const = default;
};

DocumentState StateOf(TQVReport& report) {
    TRedoUndoManager* history = report.GetRedoUndo();
    return {Text(report),         report.GetModel()->GetName(), report.GetModel()->GetCaption(),
            history->UndoCount(), history->RedoCount(),         history->KeptBytes(),
            report.ModifyFlag};
}

// A design with a label, its own page margins and data source, an edit to undo, another undone,
// and unsaved changes.
std::unique_ptr<TQVReport> HeldDesign() {
    auto report = NewDesign();
    EXPECT_TRUE(report->SetReportStruct(
        "<ReportProperty=<ObjectSource=<Name='people'/><Type='1'/>/><PapeSet=<PapeGap_Left='12000'/>/>/>"
        "<ReportControl=<TQVDetail=<Controls=<TKTLabel=<Name='Kept'/><Caption='kept'/>/>/>/>/>"));
    report->GetDetail()->Select(true);
    report->SelectAll();
    EXPECT_TRUE(report->SetProperty("Left", "7"));
    EXPECT_TRUE(report->SetProperty("Left", "9"));
    EXPECT_TRUE(report->Undo());
    report->GetDetail()->Select(true);
    report->SetModified(true);
    return report;
}

struct Refusal {
    const char* name;
    const char* settings;                                // Option.ini's lines
    std::function<std::string(const TempDir&)> controls; // the control elements that pass the limit
    bool savable;                                        // whether a designer can hold it to save it
};

enum class Path { Load, Import, Paste, Reload };

// Runs one path with the refusing controls into the held design, the settings in force.
bool LoadBy(Path path, TQVReport& report, const std::string& controls, const TempDir& dir,
            const char* settings) {
    const std::string text = ReportOf(controls);
    switch (path) {
    case Path::Load:
        return report.SetReportStruct(text);
    case Path::Import: {
        // Written as the exchange file's writer lays it out, the report text as it stands.
        std::ofstream(dir.File("refused.qvx"), std::ios::binary)
            << "<Name='Imported'/><Caption='导入的报表'/><ReportStruct=" << text << "/>";
        return report.ImportFromFile(dir.File("refused.qvx"));
    }
    case Path::Paste: {
        std::string next = "kept";
        const bool pasted = report.PasteText("<TOLAMCONTROLSTREAM1.1=" + controls + "/>", next);
        EXPECT_TRUE(pasted || next == "kept");
        return pasted;
    }
    case Path::Reload: {
        // The text a designer saved while the limits allowed it, loaded again past them.
        std::string saved;
        {
            OptionIni roomy("");
            auto holder = NewDesign();
            EXPECT_TRUE(holder->SetReportStruct(text));
            saved = Text(*holder);
        }
        OptionIni ini(settings);
        return report.SetReportStruct(saved);
    }
    }
    return false;
}

TEST_F(LoadRefusal, EveryRefusedLoadLeavesTheDocumentAsItWas) {
    const std::vector<Refusal> refusals = {
        {"bytes", "MaxReportMemoryMB=1",
         [](const TempDir&) {
             return "<TKTLabel=<Name='Long'/><Caption='" + std::string(2 << 20, 'a') + "'/>/>";
         },
         true},
        {"controls", "",
         [](const TempDir&) {
             std::string controls;
             for (int64_t i = 0; i <= QVLimits::MaxControls; ++i)
                 controls += "<TKTLine=/>";
             return controls;
         },
         false},
        {"pictures", "MaxReportMemoryMB=1",
         [](const TempDir& dir) { return LinkedImages(WritePictures(dir, 3)); }, true},
        // No case of the load's work: each picture brings the steps of its check, so what passes
        // the fixed allowance is pictures past the memory budget's pixels, refused as "pictures";
        // the engine's test sets a smaller allowance to reach it (PrintLoadRefusal).
        {"parse", "", [](const TempDir&) { return std::string("<TKTLabel=<Name='Cut'/><Caption='x"); },
         false},
    };
    for (const Refusal& refusal : refusals) {
        TempDir dir;
        const std::string controls = refusal.controls(dir);
        for (Path path : {Path::Load, Path::Import, Path::Paste, Path::Reload}) {
            if (path == Path::Reload && !refusal.savable)
                continue;
            SCOPED_TRACE(std::string(refusal.name) + " by path " + std::to_string(int(path)));
            std::optional<OptionIni> ini;
            ini.emplace(refusal.settings);
            auto report = HeldDesign();
            const DocumentState before = StateOf(*report);
            ErrorChannel::clear();
            EXPECT_FALSE(LoadBy(path, *report, controls, dir, refusal.settings));
            EXPECT_FALSE(Messages().empty());
            EXPECT_TRUE(StateOf(*report) == before) << Text(*report);
            // The history still undoes and redoes what it held.
            EXPECT_TRUE(report->Redo());
            EXPECT_EQ(report->Controls().Get(0)->GetModel()->GetLeft(), 9);
        }
    }
}

} // namespace
