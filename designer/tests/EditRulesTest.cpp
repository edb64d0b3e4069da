// Edits that used to lose or corrupt a report: a name freed by a step of the history taken by a
// band or the report, a band height of 0 or less, an embedded picture replaced and undone, and a
// report edit recorded against the selected controls.
#include "DesignerTestUtil.h"

#include <QImage>

#include "model/KTCustomImage.h"
#include "model/KTImage.h"
#include "platform/LegacyText.h"

using namespace qvtest;

namespace {

class EditRules : public DesignerTest {};

// Every name of the report (controls, bands, the report), lower-cased; fails on a repeat.
void ExpectNamesUnique(TQVReport& report) {
    std::set<std::string> seen;
    auto take = [&](const std::string& name) {
        EXPECT_TRUE(seen.insert(LegacyText::LowerCase(name)).second) << "twice: " << name;
    };
    take(report.GetModel()->GetName());
    for (int i = 0; i < report.Bands().Count(); ++i)
        take(report.Bands().Get(i)->GetModel()->GetName());
    for (int i = 0; i < report.Controls().Count(); ++i)
        take(report.Controls().Get(i)->GetModel()->GetName());
}

std::string Reloaded(const std::string& text) {
    auto other = NewDesign();
    other->SetReportStruct(text);
    return Text(*other);
}

// A freed name is taken by the band, the report (any letter case), then the history replayed.
TEST_F(EditRules, ANameFreedByAStepCannotComeBackTwice) {
    struct Case {
        const char* what;
        bool report; // rename the report, else the detail band
        bool add;    // the name is freed by undoing an add, else by a delete
        const char* taken;
    };
    for (const Case& c : {Case{"band after delete", false, false, "Label1"},
                          Case{"band after undone add", false, true, "LABEL1"},
                          Case{"report after delete", true, false, "label1"}}) {
        SCOPED_TRACE(c.what);
        auto report = NewDesign();
        report->GetDetail()->Select(true);
        report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "Label1");
        if (c.add) {
            ASSERT_TRUE(report->Undo());
        } else {
            report->SelectAll();
            ASSERT_TRUE(report->DeleteSelection());
        }
        report->ClearSelection();
        if (c.report)
            report->ClearCurrentBand();
        ASSERT_TRUE(report->SetProperty("Name", c.taken));
        const std::string renamed = Text(*report);
        ExpectNamesUnique(*report);
        // The rename is a step of its own: it is undone first, and a redo of the add is gone.
        EXPECT_EQ(report->CanRedo(), false);
        while (report->CanUndo()) {
            report->Undo();
            ExpectNamesUnique(*report);
        }
        while (report->CanRedo()) {
            report->Redo();
            ExpectNamesUnique(*report);
        }
        EXPECT_EQ(Text(*report), renamed);
    }
}

TEST_F(EditRules, OtherBandAndReportEditsStayOutOfTheHistory) {
    auto report = NewDesign();
    report->GetDetail()->Select(true);
    ASSERT_TRUE(report->SetProperty("BackColor", "clRed"));
    report->ClearCurrentBand();
    ASSERT_TRUE(report->SetProperty("Caption", "月报"));
    EXPECT_FALSE(report->CanUndo());
}

// The report current while controls are selected (select all): the report is edited, and no
// step is recorded against the controls.
TEST_F(EditRules, AReportEditWithControlsSelectedRecordsNoStep) {
    auto report = NewDesign();
    report->GetDetail()->Select(true);
    report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "A");
    report->GetRedoUndo()->Clear();
    report->ClearCurrentBand();
    report->SelectAll();
    ASSERT_EQ(report->Selection().Count(), 1);
    ASSERT_TRUE(report->SetProperty("Caption", "月报"));
    EXPECT_EQ(report->GetModel()->GetCaption(), "月报");
    EXPECT_FALSE(report->CanUndo());
}

// One rule for every path: 0 or less becomes 1, the text holds what a load gives back, and the
// ruler's step undoes to the value the property edit stored.
TEST_F(EditRules, ABandHeightOfZeroOrLessIsOneOnEveryPath) {
    for (const char* typed : {"-3", "0", "1"}) {
        SCOPED_TRACE(typed);
        auto report = NewDesign();
        TQVBand* detail = report->GetDetail();
        detail->Select(true);
        report->SetProperty("Height", typed);
        EXPECT_EQ(detail->GetHeight(), 1);
        const std::string text = Text(*report);
        EXPECT_EQ(Reloaded(text), text);
        ASSERT_TRUE(report->SetBandHeight(detail, 30));
        ASSERT_TRUE(report->Undo());
        EXPECT_EQ(Text(*report), text);
        detail->GetModel()->Properties->Find("Height")->SetAsText("-7");
        EXPECT_EQ(detail->GetHeight(), 1);
    }
}

// The document refuses what its text could not keep: a band without a name (saved as Name=''
// it would load under a new default name) and a band higher than the engine prints. A refused
// edit leaves the band, the text and the history as they were.
TEST_F(EditRules, ABandKeepsItsNameAndABoundedHeight) {
    struct Case {
        const char* key;
        const char* typed;
        const char* message; // null: taken
    };
    const Case cases[] = {
        {"Name", "", "名称不能为空"},
        {"Name", "  ", "名称不能为空"},
        {"Height", "10001", "带区的高度不能大于10000毫米"},
        {"Height", "10000", nullptr},
        {"Name", "Body", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.typed);
        auto report = NewDesign();
        TQVBand* detail = report->GetDetail();
        detail->Select(true);
        const std::string before = Text(*report);
        ErrorChannel::clear();
        const bool taken = report->SetProperty(c.key, c.typed);
        EXPECT_EQ(taken, c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(Text(*report), before);
            EXPECT_FALSE(report->CanUndo());
        } else {
            EXPECT_EQ(Reloaded(Text(*report)), Text(*report));
        }
    }
    // The ruler's path takes the same bound.
    auto report = NewDesign();
    TQVBand* detail = report->GetDetail();
    EXPECT_FALSE(report->SetBandHeight(detail, 10001, false));
    EXPECT_EQ(Messages(), std::vector<std::string>{"带区的高度不能大于10000毫米"});
    EXPECT_TRUE(report->SetBandHeight(detail, 10000, false));
    EXPECT_EQ(detail->GetHeight(), 10000);
}

struct PictureFiles {
    TempDir dir;
    std::string Write(const std::string& name, int w, int h, QColor color) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        const std::string path = dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return path;
    }
};

// An embedded picture: its FromFile set to a missing file (refused) or to another picture,
// then undone and redone.
TEST_F(EditRules, UndoGivesBackAnEmbeddedPicture) {
    PictureFiles files;
    const std::string red = files.Write("red.bmp", 6, 4, Qt::red);
    const std::string blue = files.Write("blue.bmp", 9, 7, Qt::blue);
    for (bool autoSize : {false, true}) {
        SCOPED_TRACE(autoSize ? "auto size" : "fixed size");
        auto report = NewDesign();
        report->GetDetail()->Select(true);
        TQVControl* image = report->AddControl(report->GetDetail(), 18, TRect(1, 1, 30, 20), "Pic");
        ASSERT_TRUE(report->SetProperty("FromFile", red));
        ASSERT_TRUE(report->SetProperty("PictureType", "嵌入"));
        report->SetProperty("AutoSize", autoSize ? "是" : "否");
        // Embedded with no file name, as a report text from elsewhere holds it.
        std::string text = Text(*report);
        text.replace(text.find(red), red.size(), "");
        ASSERT_TRUE(report->SetReportStruct(text));
        image = report->Controls().Get(0);
        auto* model = static_cast<TKTImage*>(image->GetModel());
        ASSERT_EQ(model->GetFromFile(), "");
        ASSERT_EQ(model->Picture.Width(), 6);
        report->GetDetail()->Select(true);
        report->SelectControl(image);
        report->GetRedoUndo()->Clear();
        report->SetModified(false);
        const std::string embedded = Text(*report);
        ASSERT_NE(embedded.find("ImageDetail"), std::string::npos);

        // Refused: nothing changes, nothing is recorded, the document stays unmodified.
        EXPECT_FALSE(report->SetProperty("FromFile", files.dir.File("missing.bmp")));
        EXPECT_FALSE(report->CanUndo());
        EXPECT_FALSE(report->ModifyFlag);
        EXPECT_EQ(Text(*report), embedded);
        ErrorChannel::clear();

        ASSERT_TRUE(report->SetProperty("FromFile", blue));
        const std::string linked = Text(*report);
        ASSERT_EQ(model->Picture.Width(), 9);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(report->Undo());
            EXPECT_EQ(Text(*report), embedded);
            EXPECT_EQ(model->Picture.Width(), 6);
            ASSERT_TRUE(report->Redo());
            EXPECT_EQ(Text(*report), linked);
        }
        EXPECT_TRUE(Messages().empty());
    }
}

// Pictures the history keeps count in it by their bytes, a shared one once: those an edit
// replaced, and those of deleted images, beside the 4,096 bytes of each control.
TEST_F(EditRules, PicturesTheHistoryKeepsAreCounted) {
    PictureFiles files;
    const std::string big = files.Write("big.bmp", 200, 100, Qt::red);
    const std::string small = files.Write("small.bmp", 2, 2, Qt::blue);
    auto report = NewDesign();
    report->GetDetail()->Select(true);
    std::vector<TQVControl*> images;
    for (int i = 0; i < 2; ++i)
        images.push_back(
            report->AddControl(report->GetDetail(), 18, TRect(1, 1, 30, 20), "P" + std::to_string(i)));
    report->SelectAll();
    ASSERT_TRUE(report->SetProperty("FromFile", big));
    const int64_t picture = static_cast<TKTImage*>(images[1]->GetModel())->Picture.Bytes();
    EXPECT_GE(picture, 200 * 100 * 3);
    TRedoUndoManager* history = report->GetRedoUndo();
    history->Clear();
    // The two images share the picture their edit read once: the record counts it once.
    EXPECT_TRUE(static_cast<TKTImage*>(images[0]->GetModel())
                    ->Picture.SameAs(static_cast<TKTImage*>(images[1]->GetModel())->Picture));
    ASSERT_TRUE(report->SetProperty("FromFile", small));
    EXPECT_GE(history->KeptBytes(), picture);
    EXPECT_LT(history->KeptBytes(), 2 * picture);
    ASSERT_TRUE(report->Undo()); // the record keeps the small ones now
    EXPECT_LT(history->KeptBytes(), picture);
    EXPECT_EQ(static_cast<TKTImage*>(images[0]->GetModel())->Picture.Width(), 200);
    history->Clear();
    report->DeleteSelection();
    EXPECT_GE(history->KeptBytes(), 2 * TQVReport::ControlBytes + picture);
    EXPECT_LT(history->KeptBytes(), 2 * TQVReport::ControlBytes + picture + 1024);
}

// The record shares the picture it keeps with the control instead of copying it.
TEST_F(EditRules, AKeptPictureIsShared) {
    PictureFiles files;
    Bitmap a;
    std::string error;
    ASSERT_TRUE(a.LoadFromFile(files.Write("a.bmp", 3, 3, Qt::green), error));
    Bitmap copy = a;
    EXPECT_TRUE(copy.SameAs(a));
    Bitmap other;
    ASSERT_TRUE(other.LoadFromFile(files.dir.File("a.bmp"), error));
    EXPECT_FALSE(other.SameAs(a)); // the same file read twice is two pictures
    copy.Clear();
    EXPECT_FALSE(copy.SameAs(a));
    EXPECT_EQ(a.Width(), 3);
}

} // namespace
