// Every edit that makes or grows the design goes through the document's one account: generated
// sequences of the edit commands a user has (paste, copy by dragging with Ctrl, field drops, the
// property window on each kind of control, the format copy, undo, redo, page setup, the sorting
// and grouping window, band pairs) on a design with pictures under a small budget, and again under
// a small report size limit. After each step either the edit was refused with the limit's message
// and changed nothing, or the design saves and loads again under the same limits, and the
// document's count and saved length are what that load counts and reads.
#include "SurfaceFixture.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "designer/QVControl.h"
#include "designer/QVReportView.h"
#include "designer/RedoUndoManager.h"
#include "designer/forms/FrmFieldSelect.h"
#include "designer/forms/FrmGroupEditor.h"
#include "model/KTImage.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/RunBudget.h"
#include "utility/NVMsgFields.h"

namespace {

const std::string kBudgetMessage =
    "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止";

struct Settings {
    std::string path = testing::TempDir() + "quilvane-edit-account-" + std::to_string(::getpid()) + ".ini";
    explicit Settings(const std::string& lines) {
        std::ofstream(path, std::ios::trunc) << "[Setting]\n" << lines << "\n";
        setenv("QUILVANE_CONFIG", path.c_str(), 1);
    }
    ~Settings() {
        unsetenv("QUILVANE_CONFIG");
        std::remove(path.c_str());
    }
};

std::string WritePicture(const std::string& path, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
}

// What the windows showed since the step began (the sorting and grouping window shows its refusals
// at once), and what waits to be shown.
std::vector<ErrorRecord> gShown;

std::vector<ErrorRecord> Recorded() {
    std::vector<ErrorRecord> all = gShown;
    const std::vector<ErrorRecord> pending = ErrorChannel::records();
    all.insert(all.end(), pending.begin(), pending.end());
    return all;
}

bool BudgetRefused() {
    for (const ErrorRecord& r : Recorded())
        if (r.message == kBudgetMessage)
            return true;
    return false;
}

// The report size limit's refusal of an edit, or of a load.
bool SizeRefused(const char* outcome = "没有修改") {
    for (const ErrorRecord& r : Recorded())
        if (r.message.rfind("报表太大（", 0) == 0 && r.message.find(outcome) != std::string::npos)
            return true;
    return false;
}

// A stand-in for the report size limit while it lives.
struct TextLimit {
    explicit TextLimit(int64_t bytes) { QVReportTextLimitForTests = bytes; }
    ~TextLimit() { QVReportTextLimitForTests = 0; }
};

// Page setup answered with a printer name of the length asked.
struct LongPrinterName : TQVPageSetupProvider {
    size_t length = 0;
    bool Execute(TQVReport*, _KTPapeSet& settings) override {
        settings.PrinterName.assign(length, 'p');
        return true;
    }
};

// What the designer's load of the text counts: its fields, a control's fixed size for each of its
// controls and the pictures they read (under the default budget, so that the count is whole).
int64_t LoadCount(const std::string& text) {
    TKTReport model;
    RunBudget settings;
    TQVLoadAccount account(model, settings);
    TNVMsgFields fields;
    EXPECT_TRUE(account.Build(fields, &text, "EditAccountTest", __LINE__));
    TNVMsgFields* bands = QVChildList(&fields, QVReportKey::ReportControl);
    EXPECT_TRUE(account.Stage(QVControlElements(bands),
                              QVCountControlElements(bands) * TQVReport::ControlBytes, "EditAccountTest",
                              __LINE__));
    return account.Budget().KeptBytes();
}

class EditAccount : public Surface {
protected:
    struct State {
        std::string text;
        int undo, redo;
        bool modified;
        int64_t bytes;
    };
    State Now() {
        return {report->GetReportStruct(), report->GetRedoUndo()->UndoCount(),
                report->GetRedoUndo()->RedoCount(), report->ModifyFlag, report->DocumentBytes()};
    }

    void SelectSome(std::mt19937& random, int at_most) {
        report->SetCurrentBand(detail);
        report->ClearSelection();
        const int count = report->Controls().Count();
        if (count == 0)
            return;
        const int wanted = 1 + int(random() % unsigned(at_most));
        for (int i = 0; i < wanted; ++i)
            report->SelectControl(report->Controls().Get(int(random() % unsigned(count))), true);
    }
};

TEST_F(EditAccount, EveryEditIsRefusedWholeOrLeavesADesignThatLoadsAgain) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_edit_account_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 120 KB and 30 KB: a few copies embedded fill the budget.
    const std::string large = WritePicture((dir / "large.bmp").string(), 100, 400, QColor(10, 90, 160));
    const std::string small = WritePicture((dir / "small.bmp").string(), 100, 100, QColor(200, 40, 40));
    for (auto [name, type] : {std::pair{"amount", 1}, {"paid", 3}, {"photo", 4}}) {
        auto* field = new _QVFieldXch;
        field->Name = name;
        field->DefaultCtrType = type;
        report->GetModel()->Fields->Add(field);
    }
    TFrmFieldSelect list;
    list.SetReport(report);
    list.SelectAllFields();
    const std::unique_ptr<QMimeData> dropped(list.DragData());
    TFrmGroupEditor groups;
    LongPrinterName setup;
    TQVPageSetupProvider* const previousSetup = SetPageSetupProvider(&setup);
    ErrorChannel::Presenter previousPresenter =
        ErrorChannel::setPresenter([](const std::string&, const std::vector<ErrorRecord>& records) {
            gShown.insert(gShown.end(), records.begin(), records.end());
        });

    struct Edit {
        const char* key;
        std::vector<std::string> values;
    };
    const std::string longText(3000, 'x');
    const std::vector<Edit> edits = {
        {"PictureType", {"嵌入", "链接"}},
        {"FromFile", {large, small, ""}},
        {"Caption", {"", "Ab", longText, std::string(40, 'y')}},
        {"Field", {"amount", std::string(300, 'f')}},
        {"Font", {"宋体;0;-12;0;", "黑体;255;-40;1;" + std::string(100, 'z')}},
        {"Left", {"0", "37", "120"}},
        {"Width", {"10", "80"}},
        {"AutoSize", {"True", "False"}},
        {"Name", {"Renamed", std::string(200, 'n')}},
    };
    const std::vector<std::string> groupFields = {"\"x\"", "\"" + std::string(30000, 'g') + "\""};
    const TKTBandKind pairs[][2] = {
        {bkPageHeader, bkPageFooter}, {bkReportHeader, bkReportFooter}, {bkDetailHeader, bkDetailFooter}};

    // The report memory budget, then the report size limit, each the one that stops the edits.
    struct Limits {
        const char* settings;
        int64_t textBytes;
        bool (*refused)();
    };
    const Limits limits[] = {{"MaxReportMemoryMB=1", 0, [] { return BudgetRefused(); }},
                             {"MaxReportMemoryMB=16", 400 << 10, [] { return SizeRefused(); }}};
    for (const Limits& limit : limits) {
        const Settings ini(limit.settings);
        TextLimit textLimit(limit.textBytes);
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(limit.settings) + " seed " + std::to_string(seed));
            std::mt19937 random(seed);
            report->SetReportStruct("<ReportControl=<TQVDetail=<BandPropertys=<Height='60'/>/>/>/>");
            detail = report->GetDetail();
            // One control of each kind, an image that embeds the large picture among them.
            for (const int code : {1, 3, 4, 17, 18, 18, 20, 21})
                report->AddControl(detail, code, TRect(0, 0, 0, 0));
            report->SetCurrentBand(detail);
            report->SelectControl(report->Controls().Get(4));
            ASSERT_TRUE(report->SetProperty("FromFile", large));
            ASSERT_TRUE(report->SetProperty("PictureType", "嵌入"));
            report->SelectControl(report->Controls().Get(5));
            ASSERT_TRUE(report->SetProperty("FromFile", small));
            groups.SetReport(report);
            int refused = 0, made = 0;
            State before = Now();
            for (int step = 0; step < 100; ++step) {
                const int op = int(random() % 12);
                SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
                ErrorChannel::clear();
                gShown.clear();
                switch (op) {
                case 0: { // the new-control tool: one of each kind in turn
                    static const int codes[] = {1, 3, 4, 17, 18, 20, 21};
                    report->AddControl(detail, codes[random() % 7], TRect(int(random() % 100), 2, 0, 0));
                    break;
                }
                case 1: { // copy and paste
                    SelectSome(random, 4);
                    const std::string copied = report->CopyText();
                    report->SetCurrentBand(detail);
                    std::string next;
                    if (!copied.empty())
                        report->PasteText(copied, next);
                    break;
                }
                case 2: // copy by dragging with Ctrl held
                    SelectSome(random, 4);
                    SelectTool()->MoveSelection(TPoint(4 * int(1 + random() % 20), 4 * int(random() % 5)),
                                                true);
                    break;
                case 3: // fields dropped from the field list
                    SelectTool()->DragDrop(detail, dropped.get(), 4 * int(random() % 100), 8);
                    break;
                case 4:
                case 5: { // the property window on a selection
                    SelectSome(random, 6);
                    const Edit& edit = edits[random() % edits.size()];
                    report->SetProperty(edit.key, edit.values[random() % edit.values.size()]);
                    break;
                }
                case 6: // the format copy
                    SelectSome(random, 5);
                    report->SameProperty();
                    break;
                case 7:
                    report->Undo();
                    break;
                case 8:
                    if (random() % 3 == 0) {
                        SelectSome(random, 3);
                        report->DeleteSelection();
                    } else {
                        report->Redo();
                    }
                    break;
                case 9: { // the sorting and grouping window
                    groups.SetReport(report);
                    const int count = report->Groups().Count();
                    const unsigned what = random() % 4;
                    if (what == 0 || count == 0) {
                        groups.btnAddGroupClick();
                        break;
                    }
                    groups.SelectGroup(report->Groups().Get(int(random() % unsigned(count))));
                    if (what == 1) {
                        groups.edtlstGroupField->SetEditText(groupFields[random() % groupFields.size()]);
                        groups.edtlstGroupFieldListCloseUp();
                    } else if (what == 2) {
                        const bool header = random() % 2 == 0;
                        (header ? groups.ckbShowGroupHeader : groups.ckbShowGroupFooter)->setChecked(true);
                        groups.ckbShowBandClick(header);
                    } else {
                        groups.edtGroupInterval->setText("2147483647");
                        groups.edtGroupIntervalChange();
                    }
                    break;
                }
                case 10: { // a pair of bands from the context menu
                    const TKTBandKind* pair = pairs[random() % 3];
                    report->AddBands({pair[0], pair[1]});
                    break;
                }
                case 11: // page setup
                    setup.length = std::vector<size_t>{0, 20, 200000}[random() % 3];
                    report->PageSetup();
                    break;
                }
                const bool refusal = limit.refused();
                const State after = Now();
                if (refusal) {
                    ++refused;
                    EXPECT_EQ(after.text, before.text);
                    EXPECT_EQ(after.undo, before.undo);
                    EXPECT_EQ(after.redo, before.redo);
                    EXPECT_EQ(after.modified, before.modified);
                    EXPECT_EQ(after.bytes, before.bytes);
                    continue;
                }
                ASSERT_FALSE(BudgetRefused() || SizeRefused());
                ++made;
                before = after;
                // The document's count is the load's, by the same rule, to the byte; its saved
                // length is the text's.
                ASSERT_EQ(after.bytes, LoadCount(after.text));
                ASSERT_EQ(report->DocumentSize().TextBytes, int64_t(after.text.size()));
                ErrorChannel::clear();
                auto again = std::make_unique<TQVReport>();
                ASSERT_TRUE(again->SetReportStruct(after.text));
                ASSERT_FALSE(BudgetRefused() || SizeRefused("没有载入"));
            }
            std::printf("%s seed %u: %d refused, %d made, %lld bytes, %zu of text\n", limit.settings, seed,
                        refused, made, static_cast<long long>(report->DocumentBytes()),
                        report->GetReportStruct().size());
            // The sequences reach the limit and go on within it.
            EXPECT_GT(refused, 0);
            EXPECT_GT(made, 30);
        }
    }
    SetPageSetupProvider(previousSetup);
    ErrorChannel::setPresenter(std::move(previousPresenter));
    std::filesystem::remove_all(dir);
}

} // namespace
