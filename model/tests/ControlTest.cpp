// The control models in the designer's build: defaults and property lists, the stored record,
// bounds and grips, the frame rule, text layout, pictures and the line's direction.
#include "model/KTCheckBox.h"
#include "model/KTDBImage.h"
#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "platform/ErrorChannel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "platform/tests/GuiTestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using Factory = std::function<std::unique_ptr<TKTControl>(TKTReport*)>;

// Returns a factory that builds a T with no parent, bound to the given report, as a
// unique_ptr<TKTControl>, so that one table of cases can hold every control kind under a single
// type.
template <class T> Factory Make() {
    return [](TKTReport* report) { return std::unique_ptr<TKTControl>(new T(nullptr, report)); };
}

// Collects the property keys in the order the Properties list holds them. The defaults test
// compares whole vectors, so both the order and the count of the keys matter.
std::vector<std::string> Keys(TKTObject& object) {
    std::vector<std::string> keys;
    for (int i = 0; i < object.Properties->Count(); ++i)
        keys.push_back(object.Properties->Get(i)->Key);
    return keys;
}

// Saves the object into a fresh TNVMsgFields and returns its text. Tests compare this text byte
// for byte and search it for field names such as "<WordWrap='true'/>".
std::string Record(TKTObject& object) {
    TNVMsgFields fields;
    object.Save(&fields);
    return fields.GetMsgFieldsStr();
}

// Each pixel's red channel is its x and its green channel is its y, with blue fixed at 128. A
// pixel read back from a loaded or copied picture therefore shows where it came from.
QImage Gradient(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.setPixel(x, y, qRgb(x, y, 128));
    return im;
}

// Encodes the image as BMP into an in-memory buffer and returns the bytes. The tests use them both
// as file contents and as the expected result of the hex round trip.
std::vector<uint8_t> BmpBytes(const QImage& im) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    im.save(&buffer, "BMP");
    return std::vector<uint8_t>(data.begin(), data.end());
}

// A temporary folder for picture files, removed at the end of the test.
struct TempDir {
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing one folder.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv_controls_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    // Removes the folder and every file written into it, even when an expectation in the test
    // failed.
    ~TempDir() { std::filesystem::remove_all(path); }
    // Writes the bytes and returns the full path. The ofstream is a temporary that closes at the
    // end of its statement, so the file is complete before the path is used.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (path / name).string();
    }
};

class Controls : public ::testing::Test {
protected:
    // Clears the process-wide ErrorChannel so that each test sees only the records it caused.
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
    // The lines of the errors recorded from one source.
    std::vector<int> ErrorLines(const std::string& source) {
        std::vector<int> lines;
        for (const ErrorRecord& r : ErrorChannel::records())
            if (r.source == source)
                lines.push_back(r.line);
        return lines;
    }
    // Every control in a test is constructed against this report, which lists them in its
    // Controls.
    TKTReport report;
};

} // namespace

// Checks, for each kind, the class name and ancestry, the default bounds in millimetres, the
// colour, the exact property order, and that a fresh control saves nothing.
TEST_F(Controls, FreshKindsHaveTheirDefaultsAndPropertyOrder) {
    const std::vector<std::string> base = {"Name", "Left", "Top", "Width", "Height", "Color"};
    const std::vector<std::string> frame = {"FrameColor", "FrameStyle", "SpecialEffect", "FrameWidth"};
    // Concatenates the groups in the order given, so each expected key list reads as base, then
    // kind-specific keys, then frame keys, then the rest.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> text =
        join({base, {"Transparent", "Font", "WordWrap", "AutoSize", "Alignment", "Layout"}, frame, {"Text"}});
    const std::vector<std::string> check =
        join({base, {"Transparent", "Font"}, frame, {"Alignment", "Caption", "Checked"}});
    const std::vector<std::string> image =
        join({base, {"Transparent", "Stretch", "AutoSize", "Center"}, frame});
    struct Case {
        const char* name;
        Factory make;
        TRect bounds;
        TColor color;
        std::vector<std::string> keys;
    };
    // Labels, edits, check boxes and images default to white. Lines and rectangles default to
    // colour 0. Images and rectangles start at 25 by 25 mm.
    const Case cases[] = {
        {"TKTLabel", Make<TKTLabel>(), {0, 0, 20, 5}, 0xFFFFFF, join({text, {"Caption"}})},
        {"TKTEdit",
         Make<TKTEdit>(),
         {0, 0, 20, 5},
         0xFFFFFF,
         join({text, {"PasswordChar", "CharCase", "Field"}})},
        {"TKTCustomCheckBox", Make<TKTCustomCheckBox>(), {0, 0, 25, 5}, 0xFFFFFF, check},
        {"TKTCheckBox", Make<TKTCheckBox>(), {0, 0, 25, 5}, 0xFFFFFF, join({check, {"Field"}})},
        {"TKTImage", Make<TKTImage>(), {0, 0, 25, 25}, 0xFFFFFF, join({image, {"PictureType", "FromFile"}})},
        {"TKTDBImage", Make<TKTDBImage>(), {0, 0, 25, 25}, 0xFFFFFF, join({image, {"Field"}})},
        {"TKTLine", Make<TKTLine>(), {0, 0, 25, 5}, 0, join({base, {"Bias", "LineStyle", "LineWidth"}})},
        {"TKTRectangle", Make<TKTRectangle>(), {0, 0, 25, 25}, 0, join({base, {"BackGround"}, frame})},
    };
    for (const Case& c : cases) {
        auto control = c.make(&report);
        EXPECT_EQ(control->ClassName(), c.name);
        EXPECT_TRUE(control->IsClass(c.name) && control->IsClass("TKTControl") &&
                    control->IsClass("TQVObject"));
        // IsClass matches class names case-sensitively: the lower-case ancestor name is refused.
        EXPECT_FALSE(control->IsClass("tktcontrol"));
        EXPECT_EQ(control->GetBoundsRect(), c.bounds) << c.name;
        EXPECT_EQ(control->GetColor(), c.color) << c.name;
        EXPECT_EQ(Keys(*control), c.keys) << c.name;
        // A record holds only properties that differ from their defaults, so a control with all
        // defaults saves an empty string.
        EXPECT_EQ(Record(*control), "") << c.name << ": a fresh control saves an empty record";
        // A control joins its report's list on construction. The previous case's control was
        // destroyed at the end of its iteration, so the current one is always at index 0.
        EXPECT_EQ(report.Controls->IndexOf(control.get()), 0) << c.name;
    }
    EXPECT_EQ(report.Controls->Count(), 0); // each model left the list as it went
    EXPECT_TRUE(ErrorChannel::records().empty());

    // TKTCheckBox is a TKTCustomCheckBox and starts with a frame that is one unit wide and has
    // colour 0.
    TKTCheckBox box(nullptr, &report);
    EXPECT_TRUE(box.IsClass("TKTCustomCheckBox"));
    EXPECT_EQ(box.GetFrameWidth(), 1);
    EXPECT_EQ(box.GetFrameColor(), 0);
    TKTLabel label(nullptr, &report);
    EXPECT_EQ(label.GetText(), "标签");
}

TEST_F(Controls, FlagsOfTheStoredAndCopiedProperties) {
    struct Case {
        Factory make;
        const char* key;
        int flags;
    };
    // The same key carries different flags per kind. For example, an edit's Text is usable in
    // expressions, and a bound check box's Checked lacks pfDefault, which a plain check box keeps.
    const Case cases[] = {
        {Make<TKTLabel>(), "Name", pfStored | pfInExpressions | pfNoFormatCopy},
        {Make<TKTLabel>(), "Left", pfDefault | pfNoFormatCopy},
        {Make<TKTLabel>(), "Color", pfDefault},
        {Make<TKTLabel>(), "Text", pfMultiEdit | pfNoFormatCopy},
        {Make<TKTLabel>(), "Caption", pfDefault | pfNoFormatCopy},
        {Make<TKTEdit>(), "Text", pfInExpressions | pfMultiEdit | pfNoFormatCopy},
        {Make<TKTEdit>(), "Field", pfStored | pfMultiEdit | pfNoFormatCopy},
        {Make<TKTCustomCheckBox>(), "Checked", pfDefault | pfNoFormatCopy},
        {Make<TKTCheckBox>(), "Checked", pfInExpressions | pfMultiEdit | pfNoFormatCopy},
        {Make<TKTCheckBox>(), "Field", pfStored | pfMultiEdit | pfNoFormatCopy},
        {Make<TKTImage>(), "FromFile", pfDefault | pfNoFormatCopy},
        {Make<TKTDBImage>(), "AutoSize", pfMultiEdit},
        {Make<TKTDBImage>(), "Field", pfStored | pfMultiEdit | pfNoFormatCopy},
        {Make<TKTRectangle>(), "FrameWidth", pfDefault},
    };
    for (const Case& c : cases) {
        auto control = c.make(&report);
        TQVProperty* p = control->Properties->Find(c.key);
        // Find returns null for an unknown key. ASSERT stops this case before p is dereferenced.
        ASSERT_NE(p, nullptr) << control->ClassName() << "." << c.key;
        EXPECT_EQ(p->Flags, c.flags) << control->ClassName() << "." << c.key;
    }
}

// For every kind, a record written with all stored properties changed must load into a fresh
// control and save back to the identical text.
TEST_F(Controls, SaveLoadSaveIsByteIdenticalForEveryKind) {
    const QImage picture = Gradient(7, 5);
    const Factory kinds[] = {Make<TKTLabel>(),    Make<TKTEdit>(),     Make<TKTCustomCheckBox>(),
                             Make<TKTCheckBox>(), Make<TKTImage>(),    Make<TKTDBImage>(),
                             Make<TKTLine>(),     Make<TKTRectangle>()};
    for (const Factory& make : kinds) {
        auto first = make(&report);
        // Every stored property away from its default; texts carry quotes and Chinese.
        for (int i = 0; i < first->Properties->Count(); ++i) {
            TQVProperty* p = first->Properties->Get(i);
            // FromFile is skipped because setting it reads the named file. An appended suffix
            // would name a missing file, and the change would be refused with an error.
            if (!p->HasFlag(pfStored) || p->Key == "FromFile")
                continue;
            // Integers get +3, booleans are flipped, and every other type gets text with quotes
            // and Chinese appended. Every stored property then differs from its default and has to
            // be written.
            switch (p->GetType()) {
            case ptInteger:
                p->SetAsInteger(p->GetAsInteger() + 3);
                break;
            case ptBoolean:
                p->SetAsBoolean(!p->GetAsBoolean());
                break;
            default:
                p->SetAsText(p->GetAsText() + "'值'");
                break;
            }
        }
        // An image also gets picture type 1 and a picture, so that its embedded picture takes part
        // in the round trip.
        if (auto* image = dynamic_cast<TKTImage*>(first.get())) {
            image->SetPictureType(1);
            image->Picture.SetImage(picture);
        }
        const std::string saved = Record(*first);
        EXPECT_FALSE(saved.empty()) << first->ClassName();

        auto second = make(&report);
        TNVMsgFields fields(saved);
        EXPECT_TRUE(second->Load(&fields)) << first->ClassName();
        EXPECT_EQ(Record(*second), saved) << first->ClassName();
        if (auto* image = dynamic_cast<TKTImage*>(second.get())) {
            // The loaded picture is converted to the Gradient's RGB32 format before it is compared
            // pixel by pixel.
            EXPECT_EQ(image->Picture.Image().convertToFormat(QImage::Format_RGB32), picture);
        }
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
}

// Only properties flagged as stored reach the record. A bound check box drops Checked, a DB image
// drops AutoSize, and an edit drops its Text entirely.
TEST_F(Controls, RecordsLeaveOutWhatIsNotStored) {
    TKTCheckBox bound(nullptr, &report);
    bound.SetChecked(true);
    EXPECT_EQ(Record(bound).find("Checked"), std::string::npos);
    TKTCustomCheckBox plain(nullptr, &report);
    plain.SetChecked(true);
    EXPECT_NE(Record(plain).find("Checked"), std::string::npos);

    TKTDBImage dbImage(nullptr, &report);
    dbImage.SetAutoSize(true);
    EXPECT_EQ(Record(dbImage).find("AutoSize"), std::string::npos);

    TKTLabel label(nullptr, &report);
    label.SetText("收入");
    const std::string record = Record(label);
    // A label saves its text under the key Caption, never under Text.
    EXPECT_NE(record.find("Caption"), std::string::npos);
    EXPECT_EQ(record.find("Text"), std::string::npos);

    TKTEdit edit(nullptr, &report);
    edit.SetText("hidden");
    EXPECT_EQ(Record(edit), "");
}

// SetBoundsRect takes two corners in millimetres. While the control is being created they are put
// in order; otherwise they are taken as they are.
TEST_F(Controls, BoundsUnderCreationAndVeto) {
    struct Case {
        bool creating;
        TRect r;
        TRect expected; // Left, Top, Width, Height
    };
    // First case: the corners (30,20) and (10,5) give left 10 and top 5, with width 30-10=20 and
    // height 20-5=15. In the second case the width is 0, so the control keeps its default 25 by 25
    // at the first corner.
    const Case cases[] = {
        {true, {30, 20, 10, 5}, {10, 5, 20, 15}},
        {true, {12, 7, 12, 30}, {12, 7, 25, 25}}, // a click keeps the size
        {false, {30, 20, 10, 5}, {30, 20, -20, -15}},
    };
    for (const Case& c : cases) {
        TKTRectangle control(nullptr, &report);
        if (c.creating)
            control.State.Include(osCreating);
        control.SetBoundsRect(c.r);
        EXPECT_EQ(TRect(control.GetLeft(), control.GetTop(), control.GetWidth(), control.GetHeight()),
                  c.expected);
    }

    // Refuses only changes to Left. The other bounds still apply, and width is computed from the
    // unchanged left 0, so a right edge of 10 gives a width of 10.
    struct Vetoing : TKTRectangle {
        using TKTRectangle::TKTRectangle;
        bool PropertyChanging(const std::string& key, const Variant& value) override {
            return key != "Left" && TKTRectangle::PropertyChanging(key, value);
        }
    } vetoing(nullptr, &report);
    vetoing.SetBoundsRect(TRect(30, 20, 10, 5));
    EXPECT_EQ(vetoing.GetLeft(), 0);
    EXPECT_EQ(vetoing.GetWidth(), 10); // right minus the old left
}

TEST_F(Controls, ExtremeBoundsFromReportTextSaturate) {
    // Any int may stand in report text; the sums and the painting arithmetic must not overflow
    // (the sanitizer build checks the painting).
    const Factory kinds[] = {Make<TKTLabel>(), Make<TKTCheckBox>(), Make<TKTImage>(), Make<TKTLine>(),
                             Make<TKTRectangle>()};
    // The first record makes Left plus Width exceed the int range and sets frame and line widths
    // at the maximum. The second puts Left and Width at the minimum and Top and Height at the
    // maximum.
    const char* const records[] = {
        "<Left='2000000000'/><Width='2000000000'/><FrameWidth='2147483647'/><LineWidth='2147483647'/>"
        "<Caption='中文'/><Layout='1'/>",
        "<Left='-2147483648'/><Top='2147483647'/><Width='-2147483648'/><Height='2147483647'/>"
        "<SpecialEffect='4'/><Caption='x'/><Alignment='2'/><LineStyle='1'/>",
    };
    for (const char* record : records)
        for (const Factory& make : kinds) {
            auto control = make(&report);
            TNVMsgFields fields(record);
            control->Load(&fields);
            // The image is left uninitialised because no pixel is checked. Only the arithmetic of
            // painting, grips and resizing is exercised.
            QImage im(40, 40, QImage::Format_RGB32);
            QPainter painter(&im);
            Canvas canvas(&painter);
            control->Paint(&canvas);
            control->DrawGrips(&canvas, false);
            control->ResizeByGrip(9, TPoint(INT32_MAX, INT32_MAX));
            if (auto* text = dynamic_cast<TKTCustomText*>(control.get())) {
                EXPECT_GT(text->GetTextExtent().X, 0);
            }
        }
    TKTLabel far(nullptr, &report);
    far.SetLeft(INT32_MAX);
    // A right edge of INT32_MAX plus the default width of 20 saturates at INT32_MAX rather than
    // wrapping around.
    EXPECT_EQ(far.GetBoundsRect(), TRect(INT32_MAX, 0, INT32_MAX, 5));
    far.SetLeft(-2000000000);
    far.SetWidth(-2000000000);
    // -2000000000 plus -2000000000 is below the int range and saturates at INT32_MIN.
    EXPECT_EQ(far.GetRight(), INT32_MIN);
}

// GripAt takes drawing units at 4 per millimetre. Bounds of 10..35 by 10..15 mm become 40..140 by
// 40..60 units.
TEST_F(Controls, GripsWorkInUnitsAndResizeInMillimetres) {
    TKTLabel control(nullptr, &report);
    control.SetBoundsRect(TRect(10, 10, 35, 15));
    // (40,40) is the top-left corner and (140,60) the bottom-right. A point inside, such as
    // (90,50), gives 1, and a point outside gives 0.
    EXPECT_EQ(control.GripAt(40, 40), 3);
    EXPECT_EQ(control.GripAt(140, 60), 9);
    EXPECT_EQ(control.GripAt(90, 50), 1);
    EXPECT_EQ(control.GripAt(200, 50), 0);
    // Deltas are in millimetres. Grip 7 moved by (5,0) shifts only the right edge, from 35 to 40.
    control.ResizeByGrip(7, TPoint(5, 0));
    EXPECT_EQ(control.GetBoundsRect(), TRect(10, 10, 40, 15));
    // Grip 1 moves the whole rectangle by (-2,3), keeping its size.
    control.ResizeByGrip(1, TPoint(-2, 3));
    EXPECT_EQ(control.GetBoundsRect(), TRect(8, 13, 38, 18));
}

// While a special effect is set, the frame width reads 2. Writes made during the effect, through
// either the setter or the property, are not kept: once the effect is cleared, the width set
// before it (3) returns.
TEST_F(Controls, FrameWidthReadsTwoUnderAnEffect) {
    const Factory framed[] = {Make<TKTLabel>(), Make<TKTCheckBox>(), Make<TKTImage>(), Make<TKTRectangle>()};
    for (const Factory& make : framed) {
        auto control = make(&report);
        auto* f = dynamic_cast<TKTFramedControl*>(control.get());
        ASSERT_NE(f, nullptr);
        f->SetFrameWidth(3);
        f->SetSpecialEffect(2);
        EXPECT_EQ(f->GetFrameWidth(), 2);
        f->SetFrameWidth(5);
        control->Properties->Find("FrameWidth")->SetAsInteger(6);
        EXPECT_EQ(f->GetFrameWidth(), 2);
        f->SetSpecialEffect(0);
        EXPECT_EQ(f->GetFrameWidth(), 3) << control->ClassName();
    }
}

// A format copy carries style properties such as picture type and stretch. It leaves out name,
// bounds, the linked file name and the picture, as their flags mark them with pfNoFormatCopy.
TEST_F(Controls, FormatCopyKeepsNameBoundsAndPicture) {
    TKTImage source(nullptr, &report), target(nullptr, &report);
    source.SetName("Image1");
    source.SetBoundsRect(TRect(1, 2, 30, 40));
    source.SetPictureType(1);
    source.SetStretch(true);
    source.Picture.SetImage(Gradient(4, 4));
    // With osLoading set, SetFromFile stores the path without reading it, so a path to no file can
    // be set here without error.
    source.State.Include(osLoading); // sets the file name without reading it
    source.SetFromFile("/nowhere.bmp");
    source.State.Exclude(osLoading);

    EXPECT_TRUE(source.AssignFormatTo(&target));
    EXPECT_EQ(target.GetName(), "");
    EXPECT_EQ(target.GetBoundsRect(), TRect(0, 0, 25, 25));
    EXPECT_EQ(target.GetPictureType(), 1);
    EXPECT_TRUE(target.GetStretch());
    EXPECT_EQ(target.GetFromFile(), "");
    EXPECT_TRUE(target.Picture.Empty());

    TKTDBImage dbImage(nullptr, &report);
    // AssignTo copies everything, including the name and the picture.
    EXPECT_TRUE(source.AssignTo(&dbImage)); // a full copy carries the picture
    EXPECT_EQ(dbImage.Picture.Width(), 4);
    EXPECT_EQ(dbImage.GetName(), "Image1");
}

// An edit's text in the designer shows its binding: "=(" + field + ")" when a field is set, and
// the placeholder when the field is empty.
TEST_F(Controls, EditShowsItsBindingInTheDesigner) {
    TKTEdit edit(nullptr, &report);
    EXPECT_EQ(edit.GetText(), "[没有绑定]");
    edit.SetField("[Amount]");
    EXPECT_EQ(edit.GetText(), "=([Amount])");
    edit.SetField("");
    EXPECT_EQ(edit.GetText(), "[没有绑定]");

    // Turning on AutoSize also turns on WordWrap, and the wrap is then saved in the record.
    edit.SetAutoSize(true);
    EXPECT_TRUE(edit.GetWordWrap());
    EXPECT_NE(Record(edit).find("<WordWrap='true'/>"), std::string::npos);
}

// A width of 11 mm is 44 units; less a one-unit frame on each side leaves 42, and less 4 spare
// leaves 38. That is room for three 12-unit characters per line.
TEST_F(Controls, TextWrapsPerLineAndNeverSplitsACharacter) {
    struct Case {
        int widthMm;
        bool wrap;
        const char* text;
        std::vector<std::string> lines;
    };
    // The default font is 12 units a Chinese character; a line keeps 4 units spare.
    const Case cases[] = {
        {11, true, "中文报表设计打印", {"中文报", "表设计", "打印"}},
        {1, true, "中文", {"中", "文"}}, // a character wider than the control stands alone
        {40, true, "ab\r\n中文\n\nx", {"ab", "中文", "", "x"}}, // line breaks end lines first
        {10, false, "中文报表设计打印", {"中文报表设计打印"}},
        {10, false, "a\nb", {"a", "b"}},
        {10, true, "", {}},
    };
    // Width is set in millimetres. Lines are rebuilt explicitly before they are read.
    for (const Case& c : cases) {
        TKTLabel label(nullptr, &report);
        label.SetWidth(c.widthMm);
        label.SetWordWrap(c.wrap);
        label.SetText(c.text);
        label.RebuildLines();
        EXPECT_EQ(label.GetLines(), c.lines) << c.text;
    }

    TKTLabel label(nullptr, &report);
    label.SetText("");
    // An empty text still measures 1 by 1 mm.
    EXPECT_EQ(label.GetTextExtent(), TPoint(1, 1));
    label.SetText("中");
    const int h = Canvas::Measuring().TextHeight("ABC");
    // Millimetres are rounded up: the 12-unit width plus 4 spare is 16, and (16+3)/4 gives 4 mm.
    // The height is converted the same way from the font's line height.
    EXPECT_EQ(label.GetTextExtent(), TPoint((12 + 4 + 3) / 4, (h + 4 + 3) / 4));
}

// With AutoSize on, the size follows the text extent and any width set later snaps back to it.
TEST_F(Controls, LabelAutoSizeFollowsItsTextOutsideLoading) {
    TKTLabel label(nullptr, &report);
    label.SetText("中文中文");
    label.SetAutoSize(true);
    const TPoint size = label.GetTextExtent();
    EXPECT_EQ(TPoint(label.GetWidth(), label.GetHeight()), size);
    label.SetWidth(100); // snaps back
    EXPECT_EQ(label.GetWidth(), size.X);

    TKTLabel loaded(nullptr, &report);
    // During Load, AutoSize does not resize the control. The stored width of 100 stays, and the
    // text fits on one line.
    TNVMsgFields fields("<AutoSize='true'/><Width='100'/><Caption='中文中文'/>");
    loaded.Load(&fields);
    EXPECT_EQ(loaded.GetWidth(), 100);
    EXPECT_EQ(loaded.GetLines(), TStrings{"中文中文"});
}

// One model laid out for text after text (as the print engine lays out each field's value in
// its control's model) writes its lines over the last ones: the lines are those a fresh model
// gets for the same text, as the lines grow, shrink and vanish.
TEST_F(Controls, ALayoutOverTheLastGivesTheLinesOfAFreshOne) {
    // The same model is laid out over and over with SetLayoutText. Its lines must match those of a
    // freshly built label and those of SplitTextLines after each text, including empty results.
    TKTLabel reused(nullptr, &report);
    reused.SetWidth(10);
    for (const char* text : {"中文报表设计打印一二三", "a\r\nb\nc\rd", "x", "", "\n\n", "长一些的一行\r\n短",
                             "a\n", "\r\n\r\nz", "中文报表设计打印一二三四五六"}) {
        reused.SetLayoutText(text);
        TKTLabel fresh(nullptr, &report);
        fresh.SetWidth(10);
        fresh.SetText(text);
        fresh.RebuildLines();
        EXPECT_EQ(reused.GetLines(), fresh.GetLines()) << text;
        EXPECT_EQ(reused.GetLines(), SplitTextLines(text)) << text;
    }
}

// A font text with an unreadable field must not throw. The lines are still laid out, and the
// problem is recorded under the source "Canvas".
TEST_F(Controls, BadFontTextKeepsPaintingAndRecordsAnError) {
    TKTLabel label(nullptr, &report);
    label.SetFont("宋体;not-a-colour;-12;0;");
    label.SetWordWrap(true);
    label.SetText("中文中文");
    EXPECT_NO_THROW(label.RebuildLines());
    EXPECT_FALSE(label.GetLines().empty());
    EXPECT_FALSE(ErrorLines("Canvas").empty());
}

TEST_F(Controls, LinkedPicturesAreReadOnlyFromRegularFiles) {
    TempDir dir;
    const std::string good = dir.Write("logo.bmp", BmpBytes(Gradient(101, 40)));
    const std::string bad = dir.Write("notes.bmp", {'h', 'i'});
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {{"", true},
                          {good, true},
                          {dir.path.string() + "/missing.bmp", false},
                          {dir.path.string(), false},
                          {bad, false}};
    for (const Case& c : cases) {
        ErrorChannel::clear();
        TKTImage image(nullptr, &report);
        TNVMsgFields fields;
        fields.AppendField("FromFile", c.path);
        EXPECT_EQ(image.Load(&fields), c.ok) << c.path;
        EXPECT_EQ(image.GetFromFile(), c.path);
        EXPECT_EQ(image.Picture.Empty(), c.path != good) << c.path;
        EXPECT_EQ(ErrorLines("KTImage"), c.ok ? std::vector<int>{} : std::vector<int>{45}) << c.path;
    }

    // In the designer the file is read when FromFile changes; a bad one refuses the change.
    ErrorChannel::clear();
    TKTImage image(nullptr, &report);
    image.SetFromFile(good);
    EXPECT_EQ(image.Picture.Width(), 101);
    image.SetFromFile(dir.path.string() + "/missing.bmp");
    EXPECT_EQ(image.GetFromFile(), good);
    EXPECT_EQ(image.Picture.Width(), 101);
    EXPECT_EQ(ErrorLines("KTImage"), std::vector<int>{78});

    image.SetAutoSize(true); // (101 + 2) / 4 by (40 + 2) / 4
    EXPECT_EQ(TPoint(image.GetWidth(), image.GetHeight()), TPoint(25, 10));
    // Clearing the path empties the picture, and with AutoSize on the size drops to 0 by 0.
    image.SetFromFile("");
    EXPECT_TRUE(image.Picture.Empty());
    EXPECT_EQ(TPoint(image.GetWidth(), image.GetHeight()), TPoint(0, 0));
}

// An embedded picture (type 1) is saved as ImageDetail in hex text, two digits per byte. No field
// is written when there is no picture.
TEST_F(Controls, EmbeddedPicturesTravelAsHexText) {
    TKTImage image(nullptr, &report);
    image.SetPictureType(1);
    EXPECT_EQ(Record(image).find("ImageDetail"), std::string::npos); // no picture, no field
    const std::vector<uint8_t> bytes = BmpBytes(Gradient(3, 2));
    std::string error;
    ASSERT_TRUE(image.Picture.LoadFromBytes(bytes, error));
    TNVMsgFields fields;
    ASSERT_TRUE(image.Save(&fields));
    const std::string hex = fields.FieldAsStringEx("ImageDetail", "");
    // The hex begins with the two signature bytes of a BMP file, so the saved bytes are the file
    // as loaded.
    EXPECT_EQ(hex.substr(0, 4), "424d");
    EXPECT_EQ(hex.size(), bytes.size() * 2);

    TKTImage copy(nullptr, &report);
    ASSERT_TRUE(copy.Load(&fields));
    std::vector<uint8_t> back;
    ASSERT_TRUE(copy.Picture.SaveToBytes(back, error));
    EXPECT_EQ(back, bytes);

    // Hex text with invalid digits makes Load return false and records an error from KTImage.
    TNVMsgFields broken("<PictureType='1'/><ImageDetail='424dzz'/>");
    EXPECT_FALSE(copy.Load(&broken));
    EXPECT_FALSE(ErrorLines("KTImage").empty());
}

// While the line is being created, the drag direction sets its bias and overrides the 3 set
// before. Corners going up to the right give 1, corners going down to the right give 0, and a drag
// with no width gives 0.
TEST_F(Controls, LineTakesTheDiagonalItWasDrawnAlong) {
    struct Case {
        TPoint press, release;
        int bias;
    };
    const Case cases[] = {
        {{0, 10}, {20, 0}, 1},                       // bottom-left to top-right
        {{20, 0}, {0, 10}, 1},                       // top-right to bottom-left
        {{20, 10}, {0, 0}, 0},                       // bottom-right to top-left
        {{0, 0}, {20, 10}, 0}, {{5, 5}, {5, 30}, 0}, // no width
    };
    for (const Case& c : cases) {
        TKTLine line(nullptr, &report);
        line.SetBias(3);
        line.State.Include(osCreating);
        line.SetBoundsRect(TRect(c.press.X, c.press.Y, c.release.X, c.release.Y));
        line.State.Exclude(osCreating);
        EXPECT_EQ(line.GetBias(), c.bias) << c.press.X << "," << c.press.Y;
    }
    TKTLine line(nullptr, &report);
    // Loading is not creation, so a negative width in a record leaves the stored bias of 1
    // unchanged.
    TNVMsgFields fields("<Bias='1'/><Left='20'/><Width='-20'/>");
    line.Load(&fields);
    EXPECT_EQ(line.GetBias(), 1);
}

// An integer property whose text is tens of thousands of "(" loads as any text that is no number
// does; the number check refuses the nesting instead of overflowing the stack.
TEST_F(Controls, AnIntegerPropertyOfDeepParenthesesLoadsAsNoNumber) {
    // Both a plain word and deeply nested parentheses load Left as 0 rather than keeping 5. Top
    // still loads as 7, so one bad field does not stop the rest of the record.
    for (const std::string& left : {std::string("abc"), std::string(50000, '(') + "1"}) {
        TKTLabel label(nullptr, &report);
        label.SetLeft(5);
        TNVMsgFields fields("<Left='" + left + "'/><Top='7'/>");
        label.Load(&fields);
        EXPECT_EQ(label.GetLeft(), 0);
        EXPECT_EQ(label.GetTop(), 7);
    }
}
