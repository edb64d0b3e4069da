// A randomised model check of the designer's edit paths: short seeded sequences of edits through
// the document, the property window (typed values and "..." dialogs), the select tool's keys,
// the alignment commands, the clipboard and the sorting and grouping window, with undo and redo
// anywhere. After every step no two objects share a name, and an undo or redo gives back the
// text of its position in the history; at the end undo all, redo all and save, load, save are
// exact.
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <unistd.h>

#include <QCheckBox>
#include <QImage>

#include "designer/RedoUndoManager.h"
#include "designer/forms/FrmGroupEditor.h"
#include "designer/forms/FrmPropertys.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "designer/surface/tests/SurfaceFixture.h"
#include "model/QVExchange.h"
#include "model/QVProperty.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"

namespace {

// Each helper draws from one seeded generator and works on the shared report, so a seed fixes
// every target, name and action of a sequence. The selection a helper leaves behind is the one the
// next action finds.
class EditModelCheck : public Surface {
protected:
    // Reseeded at the start of each sequence, so a failing seed replays the same steps.
    std::mt19937 rng;
    // Returns a value from 0 to n-1 by modulo, for example 0, 1 or 2 for Pick(3). Callers pass a
    // count of at least one, since zero would divide by zero.
    int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Lists the report's name, then each band's, then each control's, in list order. Repeats are
    // kept so that NamesUnique can find them.
    std::vector<std::string> Names() {
        std::vector<std::string> names{report->GetModel()->GetName()};
        for (int i = 0; i < report->Bands().Count(); ++i)
            names.push_back(report->Bands().Get(i)->GetModel()->GetName());
        for (int i = 0; i < report->Controls().Count(); ++i)
            names.push_back(report->Controls().Get(i)->GetModel()->GetName());
        return names;
    }
    // Names are compared after LegacyText::LowerCase, so "Edit1" and "EDIT1" count as one name.
    // Returns false at the first repeat.
    bool NamesUnique() {
        std::set<std::string> seen;
        for (const std::string& name : Names())
            if (!seen.insert(LegacyText::LowerCase(name)).second)
                return false;
        return true;
    }
    // A name to type: one in use (in another letter case at times), or a fresh one.
    std::string SomeName() {
        // One time in four this gives N0, N1 or N2, which may or may not be in use yet. Otherwise
        // it gives a name already in use, upper-cased half the time, so the window is asked to
        // reuse a name in the same or another case.
        if (Pick(4) == 0)
            return "N" + std::to_string(Pick(3));
        const auto names = Names();
        std::string name = names[static_cast<size_t>(Pick(static_cast<int>(names.size())))];
        return Pick(2) ? LegacyText::UpperCase(name) : name;
    }

    // What the property window shows: the report, a band, or some controls of one band.
    void Target() {
        // The report is shown one time in four, a band one time in four, and controls the other
        // half.
        switch (Pick(4)) {
        case 0:
            report->ClearCurrentBand();
            if (Pick(2))
                report->SelectAll(); // shown: still the report
            break;
        case 1:
            // Making a band current and then clearing the selection leaves the band itself as what
            // the window shows.
            report->Bands().Get(Pick(report->Bands().Count()))->Select(true);
            report->ClearSelection();
            break;
        default:
            SelectSome();
            break;
        }
    }
    // Makes a random band current, clears the selection, then selects one to three picks from all
    // of the report's controls. A control may be picked twice, and with no controls the selection
    // stays empty.
    void SelectSome() {
        TQVBand* band = report->Bands().Get(Pick(report->Bands().Count()));
        band->Select(true);
        report->ClearSelection();
        const int n = report->Controls().Count();
        for (int k = 0, m = 1 + Pick(3); n > 0 && k < m; ++k)
            report->SelectControl(report->Controls().Get(Pick(n)), true);
    }

    // Through the property window: the row of the key, when shown, gets the text.
    void Typed(TFrmPropertys& window, const std::string& key, const std::string& text) {
        // Reloading the window first makes its rows those of the current target. A key the target
        // lacks is passed over with no edit.
        window.SetReport(report);
        for (int r = 0; r < window.QVPropertysList->rowCount(); ++r)
            if (window.RowProperty(r)->Key == key) {
                // The value is committed the way a user's choice would be: column 1 of the key's
                // row is chosen, the editor text is set, and its list is closed.
                window.QVPropertysList->setCurrentCell(r, 1);
                window.QVEditorList->SetEditText(text);
                window.QVEditorListListCloseUp();
                return;
            }
    }
    void ByDialog(TFrmPropertys& window, const std::string& key) {
        window.SetReport(report);
        for (int r = 0; r < window.QVPropertysList->rowCount(); ++r)
            if (window.RowProperty(r)->Key == key) {
                window.QVPropertysList->setCurrentCell(r, 1);
                // The custom button opens the key's dialog, whose answer comes from the ScriptedUi
                // hook the caller set.
                window.QVEditorListCustomClick();
                return;
            }
    }
};

TEST_F(EditModelCheck, SeededSequencesKeepNamesAndHistoryExact) {
    // Answers the dialogs: picture supplies the file name, and input supplies the number some
    // alignment commands ask for.
    ScriptedUi ui;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_edit_check_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Removes the folder on every way out of the test, including an ASSERT that returns early.
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove{dir};
    std::vector<std::string> pictures;
    for (int i = 0; i < 2; ++i) {
        // Two pictures of different sizes are written, 4x3 red and 5x5 blue, and a third path is
        // never written. FromFile can therefore name a readable file or one that cannot be read.
        QImage image(4 + i, 3 + 2 * i, QImage::Format_RGB32);
        image.fill(i ? Qt::blue : Qt::red);
        pictures.push_back((dir / ("p" + std::to_string(i) + ".bmp")).string());
        ASSERT_TRUE(image.save(QString::fromStdString(pictures.back()), "BMP"));
    }
    pictures.push_back((dir / "missing.bmp").string());
    // Adds a single field named f, which the edit control's "[f]" names.
    auto* field = new _QVFieldXch;
    field->Name = "f";
    field->DataType = 2;
    report->GetModel()->Fields->Add(field);

    // The start: a label, an edit, an embedded picture and a line over three bands.
    report->AddControl(header, 17, TRect(2, 2, 30, 7), "Label1");
    report->AddControl(detail, 1, TRect(2, 2, 30, 7), "Edit1", "[f]");
    TQVControl* image = report->AddControl(detail, 18, TRect(40, 2, 60, 12), "Image1");
    // Selecting the image in the detail band makes both SetProperty calls apply to it. It is given
    // its file before it is made embedded.
    detail->Select(true);
    report->SelectControl(image);
    report->SetProperty("FromFile", pictures[0]);
    report->SetProperty("PictureType", "嵌入");
    report->AddControl(report->GetPageFooter(), 20, TRect(0, 1, 50, 1), "Line1");
    // Embedded with no file name, as a report text from elsewhere holds it.
    std::string start = report->GetReportStruct();
    // Deletes the first appearance of the picture's path from the text. The reload and the
    // ImageDetail check then confirm that the start still carries the picture.
    start.replace(start.find(pictures[0]), pictures[0].size(), "");
    ASSERT_TRUE(report->SetReportStruct(start));
    // Each seed begins from the text the report itself writes after that load.
    start = report->GetReportStruct();
    ASSERT_NE(start.find("ImageDetail"), std::string::npos);

    TFrmPropertys properties;
    properties.show();
    TFrmGroupEditor groups;
    // These are the keys tried for each kind of target. A key that the shown object lacks is
    // skipped by Typed and ByDialog.
    const char* controlKeys[] = {"Name", "Color", "Left", "Width", "Height", "AutoSize", "FromFile", "Text"};
    const char* bandKeys[] = {"Name", "Height", "BackColor"};
    const char* reportKeys[] = {"Name", "Caption"};
    const Qt::Key arrows[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};

    // 240 seeds of 14 steps each, all from the same start text.
    for (unsigned seed = 1; seed <= 240; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        ASSERT_TRUE(report->SetReportStruct(start));
        // The load makes new bands, so the fixture's detail, header and client pointers are taken
        // again.
        detail = report->GetDetail();
        header = report->GetPageHeader();
        client = Client(detail);
        // The text at each position of the history; unknown before an edit that is not
        // recorded (a band or report property), which the history does not undo.
        std::vector<std::optional<std::string>> texts{start};
        // Index in texts of the report's current place in the history: a successful undo moves it
        // down one, a redo up one.
        size_t at = 0;
        std::string log; // the actions taken, for a failure's message
        for (int step = 0; step < 14; ++step) {
            // Taken before the action so that afterwards the step can tell whether it was
            // recorded, cleared the history, or changed the text without a record.
            const int undoBefore = report->GetRedoUndo()->UndoCount();
            const int redoBefore = report->GetRedoUndo()->RedoCount();
            const std::string before = report->GetReportStruct();
            // Actions 9 and 10 both undo, so undo is drawn twice as often as redo.
            const int action = Pick(13);
            log += " " + std::to_string(action);
            switch (action) {
            case 0: {
                static const int codes[] = {1, 3, 17, 18, 20, 21};
                TQVBand* band = report->Bands().Get(Pick(report->Bands().Count()));
                report->AddControl(band, codes[Pick(6)], TRect(Pick(60), Pick(20), 10 + Pick(60), Pick(30)));
                break;
            }
            case 1:
                SelectSome();
                report->DeleteSelection();
                break;
            case 2: {
                Target();
                // When the report is not current, an empty selection means a band is shown, as
                // Target leaves it.
                const bool ofReport = report->IsReportCurrent();
                const bool ofBand = !ofReport && report->Selection().Count() == 0;
                std::string key = ofReport ? reportKeys[Pick(2)]
                                  : ofBand ? bandKeys[Pick(3)]
                                           : controlKeys[Pick(8)];
                std::string text;
                if (key == "Name")
                    text = SomeName();
                else if (key == "Height" && ofBand)
                    text = std::to_string(Pick(50) - 5);
                else if (key == "FromFile")
                    text = pictures[static_cast<size_t>(Pick(3))];
                else if (key == "AutoSize")
                    text = Pick(2) ? "是" : "否";
                else if (key == "Color" || key == "BackColor")
                    text = Pick(2) ? "clRed" : "clBlue";
                else
                    text = std::to_string(Pick(40) - 2);
                // Half of the FromFile edits go through the file dialog, whose hook answers with
                // the same path the typed edit would give.
                if (key == "FromFile" && Pick(2)) {
                    ui.picture = [&](std::string& file) {
                        file = text;
                        return true;
                    };
                    ByDialog(properties, key);
                } else {
                    Typed(properties, key, text);
                }
                break;
            }
            case 3: {
                SelectSome();
                // The key press goes to the client of the first selected control's band, or the
                // detail band's client when nothing is selected. An arrow key is pressed with
                // either Ctrl or Shift.
                TQVBandClient* own =
                    Client(report->Selection().Count() > 0 ? report->Selection().Get(0)->GetBand()
                                                           : report->GetDetail());
                ASSERT_NE(own, nullptr);
                QTest::keyClick(own, arrows[Pick(4)], Pick(2) ? Qt::ControlModifier : Qt::ShiftModifier);
                break;
            }
            case 4: {
                SelectSome();
                // Commands that ask for a number get one from 0 to 5.
                ui.input = [&](std::string& value) {
                    value = std::to_string(Pick(6));
                    return true;
                };
                // A switch, not a table of member pointers: gcc's sanitizer build miscompiles
                // the call through such a table.
                switch (Pick(11)) {
                case 0:
                    report->AlignLeft();
                    break;
                case 1:
                    report->AlignRight();
                    break;
                case 2:
                    report->AlignTop();
                    break;
                case 3:
                    report->AlignBottom();
                    break;
                case 4:
                    report->AlignCenterH();
                    break;
                case 5:
                    report->AlignCenterV();
                    break;
                case 6:
                    report->SameWidth();
                    break;
                case 7:
                    report->SameHeight();
                    break;
                case 8:
                    report->SameSize();
                    break;
                case 9:
                    report->SameGrapH();
                    break;
                default:
                    report->SameGrapV();
                    break;
                }
                break;
            }
            case 5: {
                SelectSome();
                const std::string copied = report->CopyText();
                std::string next;
                report->PasteText(copied, next);
                break;
            }
            case 6:
                // Moves the selection by -2 to 2 on each axis.
                report->MoveSelection(TPoint(Pick(5) - 2, Pick(5) - 2));
                break;
            case 7:
                // Band heights run from -3 to 36 here.
                report->SetBandHeight(report->Bands().Get(Pick(report->Bands().Count())), Pick(40) - 3);
                break;
            case 8:
                groups.SetReport(report);
                // Half the time, when groups exist, the first group is deleted. Otherwise a group
                // is added and its header is shown.
                if (report->Groups().Count() > 0 && Pick(2)) {
                    groups.SelectGroup(report->Groups().Get(0));
                    groups.btnDelGroupClick();
                } else {
                    groups.btnAddGroupClick();
                    groups.ckbShowGroupHeader->setChecked(true);
                    groups.ckbShowBandClick(true);
                }
                break;
            case 9:
            case 10:
                // A successful undo needs a step below the current place. When that step's text is
                // known, the report must match it exactly.
                if (report->Undo()) {
                    ASSERT_GT(at, 0u);
                    --at;
                    if (texts[at]) {
                        ASSERT_EQ(report->GetReportStruct(), *texts[at]) << "undo after" << log;
                    }
                }
                break;
            case 11:
                if (report->Redo()) {
                    ++at;
                    ASSERT_LT(at, texts.size());
                    if (texts[at]) {
                        ASSERT_EQ(report->GetReportStruct(), *texts[at]) << "redo after" << log;
                    }
                }
                break;
            default:
                SelectSome();
                if (Pick(2))
                    report->BringSelectionToFront();
                else
                    report->SendSelectionToBack();
                break;
            }
            // Checked after every action, undo and redo included.
            ASSERT_TRUE(NamesUnique()) << log;
            // Undo and redo only move at, so texts stays as it is.
            if (action == 9 || action == 10 || action == 11)
                continue;
            const int undoAfter = report->GetRedoUndo()->UndoCount();
            const int redoAfter = report->GetRedoUndo()->RedoCount();
            const std::string now = report->GetReportStruct();
            log += "(" + std::to_string(undoAfter) + "/" + std::to_string(redoAfter) + ")";
            // Both counts dropping to zero from a non-empty history means the action cleared it,
            // so the new text becomes the only known place.
            if (undoAfter == 0 && redoAfter == 0 && (undoBefore > 0 || redoBefore > 0)) {
                texts = {now}; // the history was cleared
                at = 0;
            } else if (undoAfter > undoBefore) {
                ASSERT_EQ(redoAfter, 0);
                texts.resize(at + 1);
                for (int k = undoBefore + 1; k < undoAfter; ++k)
                    texts.push_back(std::nullopt); // inside one action: not compared
                texts.push_back(now);
                at = texts.size() - 1;
            } else if (now != before) {
                ASSERT_EQ(undoAfter, undoBefore) << log;
                for (auto& text : texts)
                    text.reset();
                texts[at] = now;
            }
        }
        // Undoing everything must reach the first known text, and redoing everything the last,
        // wherever those are known.
        while (report->CanUndo())
            report->Undo();
        if (texts.front()) {
            EXPECT_EQ(report->GetReportStruct(), *texts.front()) << "undo all after" << log;
        }
        while (report->CanRedo())
            report->Redo();
        if (texts.back()) {
            EXPECT_EQ(report->GetReportStruct(), *texts.back()) << "redo all after" << log;
        }
        // Save, load and save again must give identical text, and names must stay unique after the
        // load.
        const std::string end = report->GetReportStruct();
        ASSERT_TRUE(report->SetReportStruct(end));
        EXPECT_EQ(report->GetReportStruct(), end);
        ASSERT_TRUE(NamesUnique());
        // Clears recorded errors so that the next seed starts with none.
        ErrorChannel::clear();
    }
}

} // namespace
