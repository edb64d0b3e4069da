// The design window pays for its paints as a run does: each paint of the window draws under an
// account charged by the canvas (fonts made, pictures decoded, text shaped) at a run's rates;
// past it the window keeps what it drew and says so once, after the paint.
#include "SurfaceFixture.h"

#include <functional>
#include <string>
#include <vector>

#include "bench/HostileReports.h"
#include "platform/ErrorChannel.h"
#include "platform/RunBudget.h"

namespace {

std::string Report(const std::string& controls, int heightMM = 60) {
    return "<ReportProperty=<PageHeaderType='0'/><PageFooterType='0'/>/"
           "><ReportControl=<TQVDetail=<BandPropertys="
           "<Height='" +
           std::to_string(heightMM) + "'/>/><Controls=" + controls + "/>/>/>";
}

// `count` auto-sized labels in the window's view, each in a pixel size of its own.
std::string LabelsInFontsOfTheirOwn(int count) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTLabel=<Name='L" + std::to_string(i) + "'/><Left='" + std::to_string(i % 150) +
                    "'/><Top='" + std::to_string(i % 50) +
                    "'/><Width='10'/><Height='5'/><Caption='Ab'/><AutoSize='true'/><Font='宋体;0;-" +
                    std::to_string(1 + i) + ";0;'/>/>";
    return Report(controls);
}

// A picture of 8 bits and 2 colours (`colour` and black), `side` pixels square, with all its
// data, as the hex text of an image control.
std::string PictureHex(int side, unsigned colour) {
    const int row = (side + 3) / 4 * 4;
    std::string data;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < row; ++x)
            data += char((x + y) & 1);
    return hostile::Bitmap8Hex(side, side, 0, {colour, 0}, data);
}

// `count` such pictures, each of a colour of its own, stretched over boxes of 5 mm side by side.
std::string Pictures(int count, int side) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 30) * 5) +
                    "'/><Top='" + std::to_string((i / 30) * 5) +
                    "'/><Width='5'/><Height='5'/><Stretch='true'/><PictureType='1'/><ImageDetail='" +
                    PictureHex(side, 0x101010u * unsigned(i + 1)) + "'/>/>";
    return Report(controls);
}

class PaintAccount : public Surface {
protected:
    void SetUp() override {
        Surface::SetUp();
        previous = ErrorChannel::setPresenter(
            [this](const std::string& operation, const std::vector<ErrorRecord>& records) {
                for (const ErrorRecord& r : records)
                    shown.push_back(operation + ": " + r.message);
            });
        ErrorChannel::clear();
    }
    void TearDown() override {
        ErrorChannel::setPresenter(previous);
        RunBudget::BeforeBackstopForTests = nullptr;
        Surface::TearDown();
    }
    // One paint of the whole window, and what it shows once it is over.
    void Paint() {
        frame->grab();
        QApplication::processEvents();
    }
    std::string Stopped(const std::string& message) const {
        return std::string(TQVReportClient::PaintOperation) + ": 报表设计窗口只画出了一部分控件：" + message;
    }

    ErrorChannel::Presenter previous;
    std::vector<std::string> shown;
};

} // namespace

// Labels each in a font of its own: every font past the first FontsKept of a paint costs
// FontSteps. Within the allowance the paint draws all and says nothing; with an allowance of 20
// fonts the window's paint stops at the 21st, shows the message once, and a later paint, which
// stops again, does not show it again. A new text says it again.
TEST_F(PaintAccount, FontsOfTheirOwnArePaidAndStopThePaintPastTheAllowance) {
    const int labels = int(RunBudget::FontsKept) + 40;
    ASSERT_TRUE(report->SetReportStruct(LabelsInFontsOfTheirOwn(labels)));
    RunBudget& budget = report->PaintBudget();
    Paint();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_FALSE(budget.Passed());
    EXPECT_GE(budget.Steps(), 40 * RunBudget::FontSteps);

    budget.SetLimits(0, 0, 20 * RunBudget::FontSteps);
    Paint();
    ASSERT_TRUE(budget.Passed());
    EXPECT_GT(budget.Steps(), budget.Allowance());
    EXPECT_LE(budget.Steps(), budget.Allowance() + RunBudget::FontSteps);
    EXPECT_EQ(shown, std::vector<std::string>{Stopped(budget.WorkMessage())});
    const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
    if (!dir.isEmpty()) // the labels drawn before the paint stopped
        frame->grab().toImage().save(QDir(dir).filePath("design-paint-stopped.png"));
    Paint();
    EXPECT_TRUE(budget.Passed());
    EXPECT_EQ(shown.size(), 1u);

    ASSERT_TRUE(report->SetReportStruct(LabelsInFontsOfTheirOwn(labels)));
    Paint();
    EXPECT_EQ(shown.size(), 2u);
}

// Pictures each of its own: each paint pays for each picture it decodes at the pictures' rate,
// whether or not the process's cache holds it, and decodes it once for the size shown: a second
// paint decodes no pixel. With an allowance of four pictures' cost the paint stops, having decoded
// no more than the allowance pays for and one picture, and says so once.
TEST_F(PaintAccount, PicturesAreDecodedOncePaidEachPaintAndStopPastTheAllowance) {
    constexpr int kSide = 64;
    ASSERT_TRUE(report->SetReportStruct(Pictures(3, kSide)));
    RunBudget& budget = report->PaintBudget();
    const uint64_t before = DecodedPicturePixels();
    Paint();
    const uint64_t decoded = DecodedPicturePixels() - before;
    const int64_t paid = budget.Steps();
    EXPECT_GT(decoded, 0u);
    EXPECT_GE(paid * RunBudget::PicturePixelsPerStep, int64_t(decoded));
    Paint();
    EXPECT_EQ(DecodedPicturePixels() - before, decoded);
    EXPECT_EQ(budget.Steps(), paid);
    EXPECT_EQ(shown, std::vector<std::string>{});

    ASSERT_TRUE(report->SetReportStruct(Pictures(60, kSide)));
    // What one picture's decoding costs (the paint pays for the frames and rulers it strokes too).
    const int64_t perPicture = 1 + int64_t(decoded) / 3 / RunBudget::PicturePixelsPerStep;
    budget.SetLimits(0, 0, 4 * perPicture);
    const uint64_t from = DecodedPicturePixels();
    Paint();
    ASSERT_TRUE(budget.Passed());
    EXPECT_LE(int64_t(DecodedPicturePixels() - from),
              (budget.Allowance() + perPicture) * RunBudget::PicturePixelsPerStep);
    EXPECT_LT(int64_t(DecodedPicturePixels() - from), 10 * int64_t(decoded) / 3);
    EXPECT_EQ(shown, std::vector<std::string>{Stopped(budget.WorkMessage())});
}

// What no count sees: a paint whose thread spends processor time past the backstop (the hook
// spends it at each reading) stops with the time message, shown once.
TEST_F(PaintAccount, TheProcessorTimeBackstopStopsAPaint) {
    ASSERT_TRUE(report->SetReportStruct(LabelsInFontsOfTheirOwn(10)));
    RunBudget& budget = report->PaintBudget();
    budget.SetProcessorLimit(50000000);
    RunBudget::BeforeBackstopForTests = [] {
        const int64_t until = RunBudget::ThreadCpuNanoseconds() + 60000000;
        while (RunBudget::ThreadCpuNanoseconds() < until) {
        }
    };
    Paint();
    RunBudget::BeforeBackstopForTests = nullptr;
    ASSERT_TRUE(budget.Passed());
    EXPECT_EQ(shown, std::vector<std::string>{Stopped(budget.TimeMessage())});
}
