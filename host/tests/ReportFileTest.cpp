// Report files through the report manager: the exact file written, fields left out at their
// defaults, values that need escaping or are Chinese, legacy files, and files that cannot be
// written, read or parsed.
#include "host/QVReportManager.h"

#include "driver/tests/DriverTestKit.h"
#include "platform/DateTime.h"
#include "platform/LegacyText.h"
#include "platform/RunBudget.h"
#include "utility/NVMsgFields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace drivertest;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        // The fixed clock supplies the time printed in kHeader, so every exported file is
        // byte-predictable; TearDown hands back an empty function so later tests see the real
        // clock.
        SetClock([] { return EncodeDateTime(DateParts{2026, 12, 14, 9, 5, 7, 0}); });
    }
    void TearDown() override { SetClock({}); }

    // Each item gets ID 7 as though it were already stored, so the import test can show that an
    // import does not carry the ID over.
    _QVReportItem* Add(const std::string& name, const std::string& caption, const std::string& description,
                       const std::string& text) {
        auto* item = new _QVReportItem(manager_.Seams());
        item->Data->ID = 7;
        item->Data->Name = name;
        item->Data->Caption = caption;
        item->Data->Description = description;
        item->Data->ReportStruct = text;
        manager_.Add(item);
        return item;
    }

    TempDir dir_;
    TQVReportManager manager_;
};

// The banner every export writes ahead of the fields, with 58 stars, the product and version lines
// and the fixed clock's time, each line ending in CR LF.
const std::string kStars(58, '*');
const std::string kHeader = "//" + kStars +
                            "\r\n//\r\n//\r\n//     Quilvane 报表\r\n//\r\n//         版本1.0\r\n//\r\n" +
                            "//         2026-12-14 09:05:07\r\n//\r\n//" + kStars + "\r\n";

// A field equal to its default (name Quilvane1, caption 新报表1, empty description or text) is left
// out, so the third case writes the banner alone; the report text is re-indented four spaces per
// level.
TEST_F(ReportFileTest, WritesTheHeaderAndOnlyFieldsThatDifferFromTheirDefaults) {
    struct Case {
        std::string name, caption, description, text;
        std::string body;
    } cases[] = {
        {"Sales", "销售", "月报",
         "<ReportProperty=<PageHeaderType='1'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='6'/>/>/>/"
         ">",
         "<Name='Sales'/>\r\n<Caption='销售'/>\r\n<Description='月报'/>\r\n<ReportStruct=\r\n"
         "    <ReportProperty=\r\n        <PageHeaderType='1'/>\r\n    />\r\n"
         "    <ReportControl=\r\n        <TQVDetail=\r\n            <BandPropertys=\r\n"
         "                <Height='6'/>\r\n            />\r\n        />\r\n    />\r\n/>\r\n"},
        {"Quilvane1", "新报表1", "", "<ReportProperty=<PageHeaderType='1'/>/>",
         "<ReportStruct=\r\n    <ReportProperty=\r\n        <PageHeaderType='1'/>\r\n    />\r\n/>\r\n"},
        {"Quilvane1", "新报表1", "", "", ""},
        // The comparison is exact: another case is not the default.
        {"quilvane1", "新报表1 ", "", "", "<Name='quilvane1'/>\r\n<Caption='新报表1 '/>\r\n"},
    };
    // All cases export to the same path, so each comparison also shows that an export replaces the
    // previous file rather than appending to it.
    for (const Case& c : cases) {
        _QVReportItem* item = Add(c.name, c.caption, c.description, c.text);
        const std::string file = dir_.File("out.qvx");
        ASSERT_TRUE(manager_.ExportReportFile(item, file)) << c.name;
        EXPECT_EQ(ReadFile(file), kHeader + c.body) << c.name;
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportFileTest, ImportGivesANewUnsavedReportWithTheSameValues) {
    const std::string text =
        "<ReportProperty=<PageHeaderType='1'/>/><ReportControl=<TQVDetail=<Controls=<TKTLabel="
        "<Name='L'/><Caption=" +
        QuoteFieldValue("它's \"引号\" <尖括号/>") + "/>/>/>/>/>";
    // The expected text is the one TNVMsgFields re-emits, not the hand-written one, so the check
    // does not depend on how the export indents and the import compacts it; the quotes, angle
    // brackets and Chinese in the caption must survive both steps.
    const std::string canonical = TNVMsgFields(text).GetMsgFieldsStr();
    struct Case {
        std::string name, caption, description, text;
    } cases[] = {
        {"O'Brien's", "报表 'A'", "It's 中文说明'", canonical},
        {"Quilvane1", "新报表1", "", canonical},
        {"Quilvane1", "新报表1", "说明", ""},
    };
    for (const Case& c : cases) {
        _QVReportItem* item = Add(c.name, c.caption, c.description, c.text);
        const std::string file = dir_.File("r.qvx");
        ASSERT_TRUE(manager_.ExportReportFile(item, file));
        const int before = manager_.Count();
        ASSERT_TRUE(manager_.ImportReportFile(file));
        ASSERT_EQ(manager_.Count(), before + 1);
        const _QVReportXch& imported = *manager_.Last()->Data;
        // Although the source item had ID 7, the import is a new report that has not been saved,
        // so it carries -1.
        EXPECT_EQ(imported.ID, -1);
        EXPECT_EQ(imported.Name, c.name);
        EXPECT_EQ(imported.Caption, c.caption);
        EXPECT_EQ(imported.Description, c.description);
        EXPECT_EQ(imported.ReportStruct, c.text);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

// Old files are GB18030, may carry their own comment lines and join quotes with #39, so '销售
// '#39'月报'#39'' reads back as 销售 '月报'; the indented report text comes back compact.
TEST_F(ReportFileTest, ReadsFilesWrittenInTheLegacyCodePage) {
    const std::string file = dir_.File("old.qvx");
    WriteFile(
        file,
        LegacyText::ToGb18030(
            "//     旧版本\r\n<Name='旧报表'/>\r\n<Caption='销售 '#39'月报'#39''/>\r\n"
            "<ReportStruct=\r\n    <ReportProperty=\r\n        <PageHeaderType='2'/>\r\n    />\r\n/>\r\n"));
    ASSERT_TRUE(manager_.ImportReportFile(file));
    const _QVReportXch& imported = *manager_.Last()->Data;
    EXPECT_EQ(imported.Name, "旧报表");
    EXPECT_EQ(imported.Caption, "销售 '月报'");
    EXPECT_EQ(imported.Description, "");
    EXPECT_EQ(imported.ReportStruct, "<ReportProperty=<PageHeaderType='2'/>/>");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportFileTest, FilesThatCannotBeReadOrParsedAddNothing) {
    WriteFile(dir_.File("cut.qvx"), "<Name='Half'/>\r\n<Caption='没有结束");
    WriteFile(dir_.File("inner.qvx"),
              "<Name='Inner'/>\r\n<ReportStruct=\r\n    <ReportProperty=<PageHeaderType='1'/>\r\n/>\r\n");
    // No field at all: not a report file.
    WriteFile(dir_.File("none.qvx"), "//" + kStars + "\r\n// 只有注释\r\n");
    // A named pipe nobody writes to, a device, and files past the load's budget (sparse: none of
    // their bytes is written): each refused at its check, before a byte is read.
    ASSERT_EQ(::mkfifo(dir_.File("x.qvx").c_str(), 0644), 0);
    // Truncating an empty file up to a size makes it that long without writing a byte: 1536 << 20
    // is 1,610,612,736 bytes and 30 << 30 is 32,212,254,720, so neither costs disk space.
    auto sparse = [&](const char* name, off_t bytes) {
        const std::string path = dir_.File(name);
        WriteFile(path, "");
        EXPECT_EQ(::truncate(path.c_str(), bytes), 0);
        return path;
    };
    const std::string cases[] = {dir_.File("missing.qvx"),
                                 dir_.Path(),
                                 dir_.File("cut.qvx"),
                                 dir_.File("inner.qvx"),
                                 dir_.File("none.qvx"),
                                 dir_.File("x.qvx"),
                                 "/dev/zero",
                                 sparse("big.qvx", off_t(1536) << 20),
                                 sparse("huge.qvx", off_t(30) << 30)};
    // Reading /dev/zero, the pipe or the sparse files into memory would show up here, since the
    // loop must stay under 64 MiB of growth.
    const int64_t residentBefore = RunBudget::ResidentBytes();
    for (const std::string& file : cases) {
        EXPECT_FALSE(manager_.ImportReportFile(file)) << file;
        EXPECT_EQ(manager_.Count(), 0) << file;
        const std::vector<std::string> messages = TakeMessages();
        ASSERT_FALSE(messages.empty()) << file;
        // For the pipe, the device and big.qvx the first message must quote the path, which shows
        // the refusal came from the check on the path itself; the other cases only need some
        // message and no added report.
        const bool refusedAtItsCheck = file == "/dev/zero" || file.find("x.qvx") != std::string::npos ||
                                       file.find("big") != std::string::npos;
        if (refusedAtItsCheck) {
            EXPECT_NE(messages[0].find("\"" + file + "\""), std::string::npos) << messages[0];
        }
    }
    EXPECT_LT(RunBudget::ResidentBytes() - residentBefore, int64_t(64) << 20);
}

TEST_F(ReportFileTest, AnExportThatIsNotWrittenFails) {
    _QVReportItem* item = Add("Sales", "销售", "", "<ReportProperty=<PageHeaderType='1'/>/>");
    // A folder that does not exist makes the export fail and say so.
    EXPECT_FALSE(manager_.ExportReportFile(item, dir_.File("no/such/folder/r.qvx")));
    EXPECT_FALSE(TakeMessages().empty());
    // A report text that does not parse would be written cut short: nothing is written.
    item->Data->ReportStruct = "<ReportProperty=<PageHeaderType='1'/>/><ReportControl=<TQVDetail=";
    // The report text is cut off inside TQVDetail, so the export would be truncated; it fails
    // instead and creates no file.
    EXPECT_FALSE(manager_.ExportReportFile(item, dir_.File("cut.qvx")));
    EXPECT_FALSE(TakeMessages().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("cut.qvx")));
    // A failed write leaves the file that was there.
    item->Data->ReportStruct.clear();
    ASSERT_TRUE(manager_.ExportReportFile(item, dir_.File("keep.qvx")));
    const std::string before = ReadFile(dir_.File("keep.qvx"));
    item->Data->ReportStruct = "<ReportControl=";
    // The failed export over keep.qvx must leave its earlier bytes exactly as read.
    EXPECT_FALSE(manager_.ExportReportFile(item, dir_.File("keep.qvx")));
    EXPECT_EQ(ReadFile(dir_.File("keep.qvx")), before);
    TakeMessages();
}

} // namespace
