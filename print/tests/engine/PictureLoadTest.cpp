// Pictures read while a report text loads, and pictures made from data values in a run: each is
// charged to the account of what reads it before its data is checked, and a value that repeats is
// read once a run.
#include "print/tests/engine/PrintFixture.h"

#include <QImage>

#include <set>

#include "platform/Canvas.h"
#include "platform/RunBudget.h"

using namespace qvtest;

namespace {

// An uncompressed BMP of w x h pixels at `bits` a pixel, with a table of `colors` grey entries and
// `dataBytes` bytes of pixel data, each `fill` (every line present when that is enough of them).
std::vector<uint8_t> Bmp(int w, int h, int bits, int colors, size_t dataBytes, uint8_t fill = 0) {
    std::vector<uint8_t> b = {'B', 'M'};
    auto put = [&b](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t offset = 54 + 4 * uint32_t(colors);
    for (uint32_t v : {offset + uint32_t(dataBytes), 0u, offset, 40u, uint32_t(w), uint32_t(h)})
        put(v, 4);
    put(1, 2);
    put(uint32_t(bits), 2);
    for (uint32_t v : {0u, uint32_t(dataBytes), 2835u, 2835u, uint32_t(colors), 0u})
        put(v, 4);
    for (int i = 0; i < colors; ++i)
        put(0x010101u * uint32_t(i * 100), 4);
    b.insert(b.end(), dataBytes, fill);
    return b;
}

// `count` embedded pictures of that hex text in the report header.
std::string Pictures(int count, const std::string& hex) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += Control("TKTImage", "<Name='P" + std::to_string(i) +
                                            "'/><Width='10'/><Height='10'/>"
                                            "<Stretch='true'/><PictureType='1'/><ImageDetail='" +
                                            hex + "'/>");
    return Report(Band("TQVReportHeader", Height(20), controls), Paper(100, 100, 10));
}

// A data-bound picture of the field "pic" in a detail row 12 mm high.
std::string DataPicture() {
    return Report(Band("TQVDetail", Height(12),
                       Control("TKTDBImage", "<Name='P'/><Width='10'/><Height='10'/><Stretch='true'/>"
                                             "<Field='[pic]'/>")),
                  Paper(100, 400, 10));
}

Table PictureRows(const std::vector<std::vector<uint8_t>>& values) {
    Table table{{"pic"}, {ftBlob}, {}};
    for (const std::vector<uint8_t>& value : values)
        table.rows.push_back({Variant::fromBytes(value)});
    return table;
}

// The pictures of the data-bound controls on the report's pages, in page order.
std::vector<const Bitmap*> DataPicturesShown(TQVReport& report) {
    std::vector<const Bitmap*> shown;
    for (int p = 0; p < report.GetPageCount(); ++p) {
        TQVPaper* paper = report.PaperList[p];
        for (int i = 0; i < paper->PrintControls.Count(); ++i)
            if (auto* image = QVPrintAs<TKTPrintDBImage>(paper->PrintControls[i]))
                shown.push_back(&image->Picture);
    }
    return shown;
}

// An 8-bit picture of 128 x 128 pixels with a table of three colours: every pixel is checked.
constexpr int kSide = 128;
constexpr int64_t kCheckSteps = 1 + int64_t(kSide) * kSide / RunBudget::PicturePixelsPerStep;

} // namespace

// A load's pictures are charged to its account before their data is checked, and each brings its
// check to the account: forty load within an allowance of four and a half checks. What bounds
// them is the memory budget: a load whose pictures would pass it is refused with its message once,
// and the report keeps what it held. A picture whose lines are missing is refused before Qt's
// reader sees it, charging nothing beyond its header, however large it claims to be.
TEST(PrintLoadAccount, PicturesAreChargedToTheLoadBeforeTheyAreChecked) {
    const std::string hex = Hex(Bmp(kSide, kSide, 8, 3, size_t(kSide) * kSide));
    Engine e("");
    e.report.Model->Budget.SetLimits(0, 0, 4 * kCheckSteps + kCheckSteps / 2);
    ErrorChannel::clear();
    EXPECT_TRUE(e.report.LoadStructText(Pictures(40, hex)));
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(e.report.Model->Controls->Count(), 40);

    e.report.Model->Budget.SetLimits(1, 0, 0);
    EXPECT_FALSE(e.report.LoadStructText(Pictures(80, hex))); // 80 x 16 KB kept
    EXPECT_EQ(Errors(), e.report.Model->Budget.MemoryMessage() + "\n");
    EXPECT_EQ(e.report.Model->Controls->Count(), 40);

    // Declared 8,192 x 4,096 at 8 bits, 16 bytes of data: refused, each on its own, within an
    // allowance that a whole decoding's check would pass many times over.
    ErrorChannel::clear();
    e.report.Model->Budget.SetLimits(0, 0, 100);
    EXPECT_TRUE(e.report.LoadStructText(Pictures(3, Hex(Bmp(8192, 4096, 8, 2, 16)))));
    EXPECT_EQ(Errors(), "不是有效的位图数据\n不是有效的位图数据\n不是有效的位图数据\n");
    EXPECT_EQ(e.report.Model->Controls->Count(), 3);
}

// A data-bound picture is loaded once for each distinct value in a run: rows of a value share its
// picture, which holds the bytes a picture loaded from that row alone would hold (a header before
// "BM" skipped), and its check is paid once. Values changed between runs are read afresh. A
// picture keeps no copy of a row's bytes: it holds the record set's own (but for a header cut off).
TEST(PrintDataPictures, EachDistinctValueIsLoadedOnceARun) {
    std::vector<std::vector<uint8_t>> distinct;
    for (uint8_t fill : {0, 1, 2})
        distinct.push_back(Bmp(kSide, kSide, 8, 3, size_t(kSide) * kSide, fill));
    std::vector<uint8_t> headed = {0x15, 0x1C};
    headed.insert(headed.end(), distinct[1].begin(), distinct[1].end());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::vector<uint8_t>> values, expected;
        for (int i = 0; i < 30; ++i) {
            const size_t which = size_t(i * (round + 1) + round) % 3;
            values.push_back(which == 1 && i % 2 ? headed : distinct[which]);
            expected.push_back(distinct[which]);
        }
        Engine e(DataPicture(), PictureRows(values));
        ASSERT_TRUE(e.report.Format());
        const int64_t kept = e.report.Model->Budget.KeptBytes();
        for (int p = 0; p < e.report.GetPageCount(); ++p)
            EXPECT_FALSE(QVRenderPage(e.report, p).isNull());
        EXPECT_EQ(Errors(), "");
        // The run keeps the bytes of the one value it copied (a header cut off), if it met it first.
        EXPECT_LT(e.report.Model->Budget.KeptBytes() - kept, int64_t(distinct[0].size() * 3 / 2));
        const std::vector<const Bitmap*> shown = DataPicturesShown(e.report);
        ASSERT_EQ(shown.size(), expected.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            ASSERT_NE(shown[i]->FileBytes(), nullptr) << i;
            EXPECT_EQ(*shown[i]->FileBytes(), expected[i]) << i;
            Bitmap plain;
            std::string error;
            ASSERT_TRUE(plain.LoadFromBytes(expected[i], error)) << error;
            EXPECT_EQ(shown[i]->Image(), plain.Image()) << i;
        }
        std::set<const std::vector<uint8_t>*> cells;
        TQVRecordSet& rows = *e.report.RecordSet();
        const TQVRecordSet_KeepCurrentRow keep(&rows);
        for (rows.First(); !rows.Eof(); rows.Next())
            cells.insert(&rows.CellValue(0).bytes());
        for (size_t i = 0; i < shown.size(); ++i)
            if (expected[i] != distinct[1]) { // never met with a header
                EXPECT_EQ(cells.count(shown[i]->FileBytes()), 1u) << i;
            }
        EXPECT_EQ(e.report.DataPictures.Count(), 3u);
        // Three checks paid in all, not thirty: what the rest of the run spends (the pictures'
        // frames stroked among it) is a small part of the checks.
        EXPECT_LT(e.report.Model->Budget.Steps(), 6 * kCheckSteps);
    }
}

// A run's data pictures bring their checks to the account that loads them: ten distinct values
// on a page load where the allowance beyond formatting holds three checks. Only drawing them again
// spends it (see RunBudget::BringPicture).
TEST(PrintDataPictures, EachDistinctPictureBringsItsCheck) {
    std::vector<std::vector<uint8_t>> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(Bmp(kSide, kSide, 8, 3, size_t(kSide) * kSide, uint8_t(i % 3)));
    for (int i = 0; i < 10; ++i)
        values[size_t(i)][54] = uint8_t(i); // a table of a shade of its own: ten distinct values
    Engine e("", PictureRows(values));
    RunBudget& budget = e.report.Model->Budget;
    budget.SetLimits(0, 1);
    ASSERT_TRUE(e.report.LoadStructText(DataPicture()));
    ASSERT_TRUE(e.report.Format());
    ASSERT_EQ(e.report.DataPictures.Count(), 0u);
    // Room for three and a half checks left (the rows' bytes gave the run far more, spent here): each
    // distinct picture brings the steps of its check, so all ten load.
    ASSERT_TRUE(budget.Spend(budget.Allowance() - budget.Steps() - (3 * kCheckSteps + kCheckSteps / 2 - 10)));
    QVRenderPage(e.report, 0);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(e.report.DataPictures.Count(), 10u);
}

// The processor-time backstop stands behind a load's counts: a load whose thread spends processor
// time no count sees (the hook spends 30 ms at each of its checkpoints, a picture each) is refused
// with the time message once, and keeps nothing, though the work it counted is far inside its
// allowance.
TEST(PrintLoadAccount, TheProcessorTimeBackstopStopsALoadsUncountedWork) {
    Engine e("");
    e.report.Model->Budget.SetProcessorLimit(100000000); // 100 ms
    RunBudget expected;
    expected.SetProcessorLimit(100000000);
    expected.StartLoad();
    RunBudget::BeforeBackstopForTests = [] { SpendProcessorTime(30); };
    const bool loaded = e.report.LoadStructText(Pictures(20, Hex(Bmp(4, 4, 24, 0, 48))));
    RunBudget::BeforeBackstopForTests = nullptr;
    EXPECT_FALSE(loaded);
    // The allowance it names holds what the pictures checked before it brought.
    const std::string time = expected.TimeMessage(), said = Errors();
    EXPECT_EQ(said.substr(0, time.find("50000000")), time.substr(0, time.find("50000000"))) << said;
    EXPECT_EQ(e.report.Model->Controls->Count(), 0);
    e.report.Model->Budget.SetProcessorLimit(0);
    ErrorChannel::clear();
    EXPECT_TRUE(e.report.LoadStructText(Pictures(20, Hex(Bmp(4, 4, 24, 0, 48)))));
    EXPECT_EQ(Errors(), "");
}
