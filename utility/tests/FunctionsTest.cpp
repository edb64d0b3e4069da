/*
 * Checks free helper functions and the C interface. The helpers cover search and replace in legacy
 * units, number and date checks, hex conversion, counting files, the host name, and icons loaded
 * through a replaceable UI service. The C interface reads and appends fields in a caller-owned
 * buffer that TParamBody describes. The fixture clears the error channel around each test. The C
 * interface tests expect a failure to come back as -1 or 0 with one record in the channel, never
 * as an exception, and the caller's buffer to be left as it was.
 */
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"
#include "platform/tests/AllocationFaults.h"
#include "utility/CustomImageList.h"
#include "utility/IFunctions.h"
#include "utility/NVFunctions.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Functions : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
};

TEST_F(Functions, Search) {
    const std::string abab = "abab";
    // Positions start at 1 and 0 means not found. "b" searched from 3 in "abab" is found at 4,
    // while a start of 0, a start past the end or an empty needle gives 0.
    EXPECT_EQ(NVFind(abab, "b", 3), 4);
    EXPECT_EQ(NVFind(abab, "b", 5), 0);
    EXPECT_EQ(NVFind(abab, "b", 0), 0);
    EXPECT_EQ(NVFind(abab, "", 1), 0);
    // NVReverseFind gives the last match, so "ab" in "abcab" is at 4.
    EXPECT_EQ(NVReverseFind("abcab", "ab"), 4);
    EXPECT_EQ(NVReverseFind("ab", "ab"), 1);
    EXPECT_EQ(NVReverseFind("", "ab"), 0);
    // Matches inside single quotes are skipped, so the quoted x is passed over and the one at 5 is
    // found.
    EXPECT_EQ(NVFindEx("'x' x", "x", '\'', 1), 5);
    EXPECT_EQ(NVFindEx("'x'", "x", '\'', 1), 0);
    // The quoted match near the end is skipped, so the first, unquoted one at 1 is returned.
    EXPECT_EQ(NVReverseFindEx("x 'x'", "x", 0), 1);
    EXPECT_EQ(NVReverseFindEx("ab'ab'", "ab", 0), 1);
    // Positions count legacy units: a Chinese character is two.
    EXPECT_EQ(NVFind("中文ab", "ab", 1), 5);
    // 中 covers 1-2 and 文 3-4, so a search starting at 2 misses the first 中 and finds the one at 7.
    EXPECT_EQ(NVFind("中文ab中", "中", 2), 7);
    EXPECT_EQ(NVReverseFind("中a中", "中"), 4);

    std::string text = "aaa";
    // Inserted text is not searched again: each a becomes aa once, and the loop ends.
    NVReplace(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    text = "x-y-z";
    NVReplace(text, "-", "");
    EXPECT_EQ(text, "xyz");
    // An empty pattern leaves the text unchanged.
    NVReplace(text, "", "q");
    EXPECT_EQ(text, "xyz");
}

TEST_F(Functions, NumbersAndDates) {
    // Only digits are kept, the minus sign included in what is dropped, so "a1-2b3" gives 123. A
    // number too big for int gives 0, and leading zeros do not matter.
    EXPECT_EQ(NVStrToInt("a1-2b3"), 123);
    EXPECT_EQ(NVStrToInt("none"), 0);
    EXPECT_EQ(NVStrToInt("99999999999"), 0);
    EXPECT_EQ(NVStrToInt("0000000000012"), 12);
    EXPECT_TRUE(NVIsDateTime("2024-02-29 13:05:00"));
    // 2023 is not a leap year, so February 29 does not exist.
    EXPECT_FALSE(NVIsDateTime("2023-02-29"));
    EXPECT_FALSE(NVIsDateTime("soon"));
    EXPECT_TRUE(NVIsInt("-5"));
    EXPECT_TRUE(NVIsDouble("1.5"));
    EXPECT_TRUE(NVIsIdentifier("name"));
}

TEST_F(Functions, DirectConvert) {
    // The four pad bytes put id at byte offset 4, the offset passed to NVDirectConvert.
    struct Rec {
        char pad[4];
        int id;
    } a{{}, 7}, b{{}, -3};
    std::vector<void*> list{&a, &b};
    EXPECT_EQ(NVDirectConvert(&list, 4, ", ", "int"), "7, -3");
    // The type name must match "int" exactly, and any other spelling gives an empty result.
    EXPECT_EQ(NVDirectConvert(&list, 4, ",", "Int"), "");
    std::vector<void*> empty;
    EXPECT_EQ(NVDirectConvert(&empty, 0, ",", "int"), "");
}

TEST_F(Functions, GetFileName) {
    TStrings out{"earlier"};
    // The folder is trimmed, and each quoted name is trimmed and joined to it. The new names go
    // after what the list already held.
    EXPECT_EQ(NVGetFileName(" /home/u/ \"a.txt\" \" b.txt \"", &out), 3);
    EXPECT_EQ(out, (TStrings{"earlier", "/home/u/a.txt", "/home/u/b.txt"}));
    TStrings open;
    // With an unclosed quote the call returns 0, yet the folder with the closed name and the bare
    // folder have already been added.
    EXPECT_EQ(NVGetFileName("/d/\"a\" \"b", &open), 0);
    EXPECT_EQ(open, (TStrings{"/d/a", "/d/"}));
}

TEST_F(Functions, HexConversion) {
    const unsigned char bytes[] = {0, 255, 16};
    char hex[7];
    // The 'z' filler shows that the six digits are followed by a zero byte.
    std::memset(hex, 'z', sizeof hex);
    NVConvertToChar(bytes, hex, 3);
    EXPECT_STREQ(hex, "00ff10");

    unsigned char back[5];
    // The 0xAA filler shows what is written: three bytes and a zero, nothing past them.
    std::memset(back, 0xAA, sizeof back);
    EXPECT_TRUE(NVConvertToByte(back, hex, 6));
    EXPECT_EQ(std::memcmp(back, "\x00\xff\x10\x00", 4), 0);
    EXPECT_EQ(back[4], 0xAA); // nothing past the zero

    // "0AfF1" gives 0a ff, the lone last digit adds nothing, and the zero follows.
    EXPECT_TRUE(NVConvertToByte(back, "0AfF1", 5)); // upper case reads; a lone last digit is dropped
    EXPECT_EQ(std::memcmp(back, "\x0a\xff\x00", 3), 0);
    // Only 3 characters are read, so only the 01 pair converts, followed by the zero.
    EXPECT_TRUE(NVConvertToByte(back, "0102", 3)); // count bounds the read
    EXPECT_EQ(std::memcmp(back, "\x01\x00", 2), 0);

    // A non-hex digit fails with one record and leaves the earlier bytes in place.
    EXPECT_FALSE(NVConvertToByte(back, "01g2", 4));
    EXPECT_EQ(std::memcmp(back, "\x01\x00", 2), 0);
    ASSERT_EQ(ErrorChannel::records().size(), 1u);
}

TEST_F(Functions, FileCountAndSize) {
    const fs::path dir = fs::temp_directory_path() / ("nvfiles." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "empty");
    std::ofstream(dir / "a") << "12345";
    std::ofstream(dir / "b") << "123";
    // The count includes the path itself: the folder, empty, a and b make 4, and one file counts
    // as 1. The size sums 5 + 3 bytes.
    EXPECT_EQ(NVGetFileCount(dir.string()), 4);
    EXPECT_EQ(NVGetFileCount(dir.string() + "/"), 4);
    EXPECT_EQ(NVGetFileSize(dir.string()), 8);
    EXPECT_EQ(NVGetFileSize((dir / "a").string()), 5);
    EXPECT_EQ(NVGetFileCount((dir / "a").string()), 1);
    // A link is one entry and is not followed, so a loop cannot trap the walk.
    fs::create_directory_symlink(dir, dir / "empty" / "loop");
    EXPECT_EQ(NVGetFileCount(dir.string()), 5);
    EXPECT_EQ(NVGetFileSize(dir.string()), 8);
    // A missing path counts 0 entries and 0 bytes.
    EXPECT_EQ(NVGetFileCount((dir / "missing").string()), 0);
    EXPECT_EQ(NVGetFileSize((dir / "missing").string()), 0);
    fs::remove_all(dir);
}

TEST_F(Functions, ComputerName) {
    std::string name = "unchanged";
    ASSERT_TRUE(NVGetComputerName(name));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(name, host);
}

// Answers every message box at once and keeps its text.
class RecordingUi : public UiService {
public:
    // Returning idOK at once lets code that asks the user run without anyone answering.
    int MessageBox(const std::string& text, const std::string&, int, int) override {
        messages.push_back(text);
        return idOK;
    }
    TStrings messages;
};

TEST_F(Functions, FileTypeIcons) {
    RecordingUi ui;
    // setUiService returns the service it replaces, and that one is put back once the icons are
    // loaded.
    UiService* previous = setUiService(&ui);
    TCustomImageList images;
    TStrings names{".txt", ".png"};
    {
        // Without a GUI application no picture can be made: each entry is reported.
        NVLoadAllIcon(&names, &images, 1);
        // A third argument of 1 gives images 32 wide and 0 gives 16, as the two calls show.
        EXPECT_EQ(images.Width, 32);
        EXPECT_EQ(images.Count(), 0);
        EXPECT_EQ(ui.messages, (TStrings(2, "无法得到图标，\n请检查所传参数!")));
        EXPECT_TRUE(ErrorChannel::records().empty());
    }
    ui.messages.clear();
    int argc = 1;
    char arg0[] = "test_utility";
    char* argv[] = {arg0, nullptr};
    // The argument array must outlive the application and end with a null pointer.
    QGuiApplication app(argc, argv);
    NVLoadAllIcon(&names, &images, 0);
    setUiService(previous);
    EXPECT_EQ(images.Width, 16);
    // Each name yields either an image or a message, so the two always add up to 2.
    EXPECT_EQ(images.Count() + static_cast<int>(ui.messages.size()), 2);
    if (fs::exists("/usr/share/icons/Adwaita/index.theme")) {
        EXPECT_EQ(images.Count(), 2); // found in the installed theme without a desktop session
    }
    for (const auto& image : images.Images)
        EXPECT_EQ(image.size(), QSize(16, 16));
    // No file is created to find an icon.
    for (const fs::path& folder : {fs::temp_directory_path(), fs::current_path()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind("LoadAllIcon", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// The C interface

TEST_F(Functions, BodyAppendAndRead) {
    char buffer[64] = "";
    // The body holds the buffer and its capacity, and the text in the buffer must stay
    // zero-terminated.
    TParamBody body{buffer, sizeof buffer};
    EXPECT_EQ(GetFieldCount(&body), 0);
    // Appends return 1 on success and 0 on failure, and a quote in the value is written as #39.
    EXPECT_EQ(AppendFieldStr(&body, "s", "It's"), 1);
    EXPECT_EQ(AppendFieldInt(&body, "i", -12), 1);
    EXPECT_EQ(AppendFieldDouble(&body, "d", 0.25), 1);
    EXPECT_STREQ(buffer, "<s='It'#39's'/><i='-12'/><d='0.25'/>");
    EXPECT_EQ(GetFieldCount(&body), 3);

    char out[64];
    int i = 0;
    double d = 0;
    EXPECT_EQ(FieldAsStr(&body, "s", out), 1);
    EXPECT_STREQ(out, "It's");
    EXPECT_EQ(FieldAsInt(&body, "i", &i), 1);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(FieldAsDouble(&body, "d", &d), 1);
    EXPECT_EQ(d, 0.25);

    // A null body gives -1 for the count and 0 elsewhere, and so does a null output pointer. None
    // of these records an error.
    EXPECT_EQ(GetFieldCount(nullptr), -1);
    EXPECT_EQ(AppendFieldStr(nullptr, "a", "b"), 0);
    EXPECT_EQ(FieldAsStr(nullptr, "a", out), 0);
    EXPECT_EQ(FieldAsInt(&body, "i", nullptr), 0);
    EXPECT_TRUE(ErrorChannel::records().empty());
}

// Every allocation a C function makes is made to fail in turn: the call records the failure and
// gives its failure value, the buffer keeps its text, and nothing escapes to the caller.
TEST_F(Functions, ExceptionsStopAtTheCInterface) {
    // The value is longer than a short-string buffer, so copying it has to allocate.
    const char* const kText = "<name='a long enough value'/><count='12'/><rate='0.5'/>";
    char buffer[256];
    TParamBody body{buffer, sizeof buffer};
    char out[256];
    int i = 0;
    double d = 0;
    struct Case {
        const char* name;
        int failure;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"GetFieldCount", -1, [&] { return GetFieldCount(&body); }},
        {"AppendFieldStr", 0, [&] { return AppendFieldStr(&body, "extra", "another long value"); }},
        {"AppendFieldInt", 0, [&] { return AppendFieldInt(&body, "extra", 7); }},
        {"AppendFieldDouble", 0, [&] { return AppendFieldDouble(&body, "extra", 1.5); }},
        {"FieldAsStr", 0, [&] { return FieldAsStr(&body, "name", out); }},
        {"FieldAsInt", 0, [&] { return FieldAsInt(&body, "count", &i); }},
        {"FieldAsDouble", 0, [&] { return FieldAsDouble(&body, "rate", &d); }},
    };
    for (const Case& c : cases) {
        int failures = 0;
        // passing is how many allocations succeed before one fails. The loop raises it until a
        // call runs with no fault, and that call must succeed.
        for (long passing = 0;; ++passing) {
            // The buffer is reset each round, so a partly done append cannot carry into the next
            // run.
            std::strcpy(buffer, kText);
            ErrorChannel::clear();
            int result = 0;
            bool fired = false;
            {
                AllocationFaults::Scope fault(passing);
                result = c.call();
                fired = AllocationFaults::Scope::Fired();
            }
            if (!fired) {
                EXPECT_NE(result, c.failure) << c.name;
                break;
            }
            ++failures;
            EXPECT_EQ(result, c.failure) << c.name << " with allocation " << passing << " failing";
            const auto records = ErrorChannel::records();
            ASSERT_EQ(records.size(), 1u) << c.name;
            EXPECT_EQ(records[0].source, "IFunctions");
            EXPECT_STREQ(buffer, kText) << c.name;
        }
        // A call that never allocates would let this test prove nothing, so it must fail at least
        // once.
        EXPECT_GT(failures, 0) << c.name << " allocates nothing";
    }
}

TEST_F(Functions, BodyOverflowKeepsTheBuffer) {
    // "<a='1'/>" is 8 bytes: it fits in 9 with its zero, not in 8.
    char buffer[16];
    // The '#' filler shows whether anything is written past the 8-byte capacity.
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = '\0';
    TParamBody body{buffer, 8};
    EXPECT_EQ(AppendFieldStr(&body, "a", "1"), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[8], '#');
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "参数体溢出");
    EXPECT_EQ(records[0].source, "IFunctions");
    // Each typed append records its own location, so the records show which one failed.
    EXPECT_EQ(records[0].line, 34);

    body.Capacity = 9;
    EXPECT_EQ(AppendFieldInt(&body, "a", 1), 1);
    EXPECT_STREQ(buffer, "<a='1'/>");
    // At capacity 9 the first field fills the buffer exactly, and later appends fail with the text
    // unchanged.
    EXPECT_EQ(AppendFieldInt(&body, "b", 2), 0);
    EXPECT_EQ(ErrorChannel::records().back().line, 54);
    EXPECT_EQ(AppendFieldDouble(&body, "b", 2), 0);
    EXPECT_EQ(ErrorChannel::records().back().line, 74);
    EXPECT_STREQ(buffer, "<a='1'/>");
}

TEST_F(Functions, BodyReadsStayInsideTheCapacity) {
    // No zero within the capacity: only the capacity is read.
    char buffer[20];
    // The buffer holds no zero byte, so reading stops at the capacity of 8 and only "<a='1'/>" is
    // seen.
    std::memcpy(buffer, "<a='1'/><b='2'/>XXXX", 20);
    TParamBody body{buffer, 8};
    EXPECT_EQ(GetFieldCount(&body), 1);
    int b = -1;
    // A name beyond the capacity is not seen, yet the call still returns 1 and sets b to 0.
    EXPECT_EQ(FieldAsInt(&body, "b", &b), 1);
    EXPECT_EQ(b, 0);
}

} // namespace
