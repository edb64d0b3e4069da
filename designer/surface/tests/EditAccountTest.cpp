// Every edit that makes or grows controls goes through the document's one account: generated
// sequences of the edit commands a user has (paste, copy by dragging with Ctrl, field drops, the
// property window on each kind of control, the format copy, undo, redo) on a design with
// pictures under a small budget. After each step either the edit was refused with the budget's
// message and changed nothing, or the design saves and loads again under the same budget, and
// the document's count is what that load counts.
#include "SurfaceFixture.h"

#include <QImage>
#include <QMimeData>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "designer/QVControl.h"
#include "designer/RedoUndoManager.h"
#include "designer/forms/FrmFieldSelect.h"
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

bool BudgetRefused() {
    for (const ErrorRecord& r : ErrorChannel::records())
        if (r.message == kBudgetMessage)
            return true;
    return false;
}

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
    Settings ini("MaxReportMemoryMB=1");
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

    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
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
        int refused = 0, made = 0;
        State before = Now();
        for (int step = 0; step < 100; ++step) {
            const int op = int(random() % 9);
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            ErrorChannel::clear();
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
                SelectTool()->MoveSelection(TPoint(4 * int(1 + random() % 20), 4 * int(random() % 5)), true);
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
            }
            const bool refusal = BudgetRefused();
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
            ++made;
            before = after;
            // The document's count is the load's, by the same rule, to the byte.
            ASSERT_EQ(after.bytes, LoadCount(after.text));
            ErrorChannel::clear();
            auto again = std::make_unique<TQVReport>();
            ASSERT_TRUE(again->SetReportStruct(after.text));
            ASSERT_FALSE(BudgetRefused());
        }
        std::printf("seed %u: %d refused, %d made, %lld bytes\n", seed, refused, made,
                    static_cast<long long>(report->DocumentBytes()));
        // The sequences reach the budget and go on within it.
        EXPECT_GT(refused, 0);
        EXPECT_GT(made, 30);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
