/*
 * Checks the text form of field lists: how quoted, joined, escaped and nested values parse, which
 * error each malformed text records, that written values read back unchanged, and how files load
 * and save. Every test runs in a fixture that clears the error channel and makes a folder named
 * after the process id. TearDown gives the owner full rights on that folder again before removing
 * it. Dump flattens a parsed list into one comparable string, and ReadFile returns a file's bytes
 * as written. Tests read ErrorChannel::records() after the call under test to see exactly which
 * failures were reported.
 */
#include "platform/ErrorChannel.h"
#include "utility/NVFileStream.h"
#include "utility/NVMsgFields.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fields as name=value, child lists in braces, separated by "|".
std::string Dump(TNVMsgFields& list) {
    std::string out;
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        TNVMsgField* f = list.GetFields(i);
        // The "|" goes only before the second and later fields, and child lists recurse into
        // braces, so "<k=<x='1'/> <y=<z=''/>/> />" gives "k={x=1|y={z=}}".
        out += (i ? "|" : "") + f->GetFieldName() + "=";
        out += f->GetHasChildField() ? "{" + Dump(*f->GetChildFields()) + "}" : f->GetFieldValue();
    }
    return out;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps CR LF bytes as they are on disk, and the expected file texts depend on
    // that.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FieldText : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        // The process id in the name keeps test processes that run at the same time in separate
        // folders.
        dir = fs::temp_directory_path() / ("nvfieldtext." + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        ErrorChannel::clear();
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(FieldText, ReadForm) {
    // Blanks and line breaks around the name, the '=' and quoted segments are skipped, and
    // adjacent segments join. Unquoted values run to "/>", and text outside fields is skipped. In
    // "<b='1'#39'2'/>", #39 puts a quote between the segments, giving 1'2. Inside "//<comment" the
    // '<' still opens a field, so that field's name runs up to '='.
    const std::pair<const char*, const char*> cases[] = {
        {"<a='x'/>", "a=x"},
        {"< a  = \r\n 'x' '' 'y' /><b='1'#39'2'/>", "a=xy|b=1'2"},
        {"<a='It'#39's'/>", "a=It's"},
        {"<a=abc  /><b=a/b/><c=x//>", "a=abc  |b=a/b|c=x/"},
        {"<a=#39'x'/><b=#x/><c=#3x/><d=#39y/>", "a='x|b=#x|c=#3x|d='y"},
        {"<a=/><b='1'/>", "a=|b=1"},
        {"<k=<x='1'/> <y=<z=''/>/> />", "k={x=1|y={z=}}"},
        {"// header * comment\r\n/* more */\r\n<a='1'/> junk <b='2'/>", "a=1|b=2"},
        {"//<comment\r\n<a='1'/>", "comment\r\n<a=1"},
        {"<a\t='x'/>", "a=x"},
        {"<a='中文'/><名='值'/>", "a=中文|名=值"},
        // Line breaks between quoted segments come back as CR LF.
        {"<a='l1'\r\n'l2'\n''\r\n'l4'/>", "a=l1\r\nl2\r\n\r\nl4"},
        {"<a='x'#39\r\n'y'/>", "a=x'\r\ny"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        TNVMsgFields list(text);
        EXPECT_EQ(Dump(list), expected);
    }
    // None of these texts is malformed, so parsing them must report nothing.
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST_F(FieldText, ValuesSurviveWriteAndRead) {
    // These values test the quoting: an empty value, embedded quotes, line breaks, a literal
    // "#39", markup inside the value, and multibyte text.
    const std::string values[] = {"",    "It's", "''",       "a\r\nb", "a\r\n\r\n",
                                  "#39", "x/>y", "<a='1'/>", "中文'值"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        TNVMsgFields list;
        list.AppendField("v", value);
        // Writing the list and parsing the text again must return the exact value, so the written
        // form loses nothing.
        TNVMsgFields back(list.GetMsgFieldsStr());
        EXPECT_EQ(back.FieldAsString("v"), value);
    }
    // A lone LF or CR is written as a line break and reads back as CR LF.
    TNVMsgFields list;
    list.AppendField("v", std::string("a\nb\rc"));
    // Each lone LF or CR ends a quoted segment, so "a\nb\rc" is written as three segments and
    // reads back with CR LF breaks.
    EXPECT_EQ(list.GetMsgFieldsStr(), "<v='a'\r\n'b'\r\n'c'/>");
    EXPECT_EQ(TNVMsgFields(list.GetMsgFieldsStr()).FieldAsString("v"), "a\r\nb\r\nc");
    // The explicit length keeps the zero byte inside the string, and quoting stops at that byte.
    EXPECT_EQ(QuoteFieldValue(std::string("a\0b", 3)), "'a'"); // up to the first zero byte
}

// One malformed input with the recorded location, the text that follows the quoted input in the
// message, and what Dump shows of the fields kept.
struct ErrorCase {
    const char* text;
    int line;
    const char* messageTail;
    const char* fieldsKept;
};

TEST_F(FieldText, ParseErrors) {
    // Positions start at 1 and count legacy units. In "<a='1'x/>" the x is at 7, while in
    // "<名='值'x/>" it is at 9 because each character counts two. Fields finished before the fault
    // are kept, as the a=1|b=2 case shows.
    const ErrorCase cases[] = {
        {"<a='1'/><", 114, "非法结束了", "a=1"},
        {"<a=", 147, "非法结束了", ""},
        {"<a='1'/><b='2'/><c='x", 222, "非法结束了", "a=1|b=2"},
        {"<a='1'", 231, "非法结束了", ""},
        {"<a='1'x/>", 239, "在位置7出现非法字符x", ""},
        {"<a='1'中/>", 239, "在位置7出现非法字符中", ""},
        {"<名='值'x/>", 239, "在位置9出现非法字符x", ""}, // legacy units: two per character
        {"<a='1'/x", 249, "在位置8缺少'>'", ""},
        {"<a='1'#x", 257, "在位置8出现非法字符'#'", ""},
        {"<a='1'#3x", 267, "在位置9出现非法字符'#3'", ""},
        {"<a=<b='1'/>", 282, "非法结束了", ""},
        {"<a=<b='1'/>\t<c='2'/>/>", 285, "在位置12缺少'/'", ""},
        {"<a=<b='1'/>/x", 288, "在位置13缺少'>'", ""},
        {"<a", 126, "非法结束了", ""},
        {"<a=xyz", 186, "非法结束了", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clearing the channel for each case makes exactly one record per input the thing being
        // checked.
        ErrorChannel::clear();
        TNVMsgFields list(c.text);
        EXPECT_EQ(Dump(list), c.fieldsKept);
        const auto records = ErrorChannel::records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].source, "NVFieldString");
        EXPECT_EQ(records[0].line, c.line);
        EXPECT_EQ(records[0].message, "字段流" + std::string(c.text) + c.messageTail);
    }
}

TEST_F(FieldText, ErrorMessageQuotesAtMost200Characters) {
    // There are 300 three-byte characters, far more than the message quotes.
    std::string text = "<a='";
    for (int i = 0; i < 300; ++i)
        text += "中";
    TNVMsgFields list(text);
    // Parsing is lazy, and asking for the count runs it.
    list.GetFieldCount();
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    // 200 characters are quoted: the 4 of "<a='" and 196 of the others, which is 196 * 3 bytes,
    // followed by "...".
    EXPECT_EQ(records[0].message, "字段流<a='" + text.substr(4, 196 * 3) + "...非法结束了");
}

TEST_F(FieldText, DeepNestingIsRefused) {
    std::string text;
    // 100000 unclosed "<a=" openings are refused with one record, not parsed to that depth, and
    // the list stays empty.
    for (int i = 0; i < 100000; ++i)
        text += "<a=";
    TNVMsgFields list(text);
    EXPECT_EQ(list.GetFieldCount(), 0);
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("嵌套过深"), std::string::npos);
}

// In the file, the header lines come first and every line ends in CR LF. Child fields are indented
// four spaces, and each continuation segment lines up under the first quote. That is 4 + 7 = 11
// spaces, from the width of "    <Lines=".
TEST_F(FieldText, FileFormIsIndentedAndLoadsBack) {
    TNVMsgFields list;
    TNVMsgFields inner;
    inner.AppendField("Lines", std::string("a\r\nb\r\nc"));
    inner.AppendField("q", "it's");
    list.AppendField("Name", "报表");
    list.AppendField("Struct", inner);
    TStrings header{"// Quilvane report", "/*****/"};
    const fs::path file = dir / "r.qvx";
    ASSERT_TRUE(list.SaveToFile(file.string(), &header));
    EXPECT_EQ(ReadFile(file), "// Quilvane report\r\n"
                              "/*****/\r\n"
                              "<Name='报表'/>\r\n"
                              "<Struct=\r\n"
                              "    <Lines='a'\r\n"
                              "           'b'\r\n"
                              "           'c'/>\r\n"
                              "    <q='it'#39's'/>\r\n"
                              "/>\r\n");
    TNVMsgFields back;
    ASSERT_TRUE(back.LoadFromFile(file.string()));
    // Loading keeps the raw text, header comments included, and parses only when Dump asks for
    // fields.
    EXPECT_EQ(back.GetMsgFieldsStr().find("//"), 0u); // nothing parsed yet
    EXPECT_EQ(Dump(back), "Name=报表|Struct={Lines=a\r\nb\r\nc|q=it's}");
    // Writing, parsing and writing again gives the same text.
    EXPECT_EQ(TNVMsgFields(list.GetMsgFieldsStr()).GetMsgFieldsStr(), list.GetMsgFieldsStr());
}

TEST_F(FieldText, LoadFromFileLineEndsAndFailures) {
    const fs::path file = dir / "lf.txt";
    // The file holds an LF inside an unquoted value and a CR between quoted segments, then a zero
    // byte. The field after the zero does not load.
    std::ofstream(file, std::ios::binary) << "<a=x\ny/><b='1'\r'2'/>" << std::string(1, '\0') << "<c='3'/>";
    // The earlier content shows that a successful load replaces what the list held.
    TNVMsgFields list("<old='1'/>");
    ASSERT_TRUE(list.LoadFromFile(file.string()));
    EXPECT_EQ(Dump(list), "a=x\r\ny|b=1\r\n2");

    // A missing file returns false, leaves the list as it was and records one error.
    EXPECT_FALSE(list.LoadFromFile((dir / "missing").string()));
    EXPECT_EQ(Dump(list), "a=x\r\ny|b=1\r\n2"); // previous content kept
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].line, 759);
}

// Line ends are made CR LF as the file is read, a piece at a time: a CR at the end of one piece and
// the LF that starts the next are one line end; a text that line ends make longer than the limit
// is refused, as is a file past it.
TEST_F(FieldText, LineEndsAreConvertedWhileTheFileIsRead) {
    const fs::path file = dir / "pieces.txt";
    const size_t piece = size_t(1) << 20;
    // The 4-byte prefix plus piece - 4 x's fill exactly one 1 MiB piece, so the line ends start
    // the next one. "\r\n" stays one break and "\n\r" becomes two.
    std::string content = "<a='" + std::string(piece - 4, 'x');
    content += "\r\ny\n\rz'/>";
    std::ofstream(file, std::ios::binary) << content;
    TNVMsgFields list;
    ASSERT_TRUE(list.LoadFromFile(file.string()));
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='" + std::string(piece - 4, 'x') + "\r\ny\r\n\r\nz'/>");

    // On disk this is 10 + 8 = 18 bytes, and after conversion 10 * 2 + 8 = 28. A limit of 20
    // passes the file but fails the conversion, 30 accepts it, and 17 refuses the file itself.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(10, '\n') << "<b='1'/>";
    ErrorChannel::clear();
    EXPECT_FALSE(list.LoadFromFile(file.string(), 20));
    EXPECT_TRUE(list.LoadFromFile(file.string(), 30));
    EXPECT_FALSE(list.LoadFromFile(file.string(), 17));
    const auto records = ErrorChannel::records();
    // The load with a limit of 30 succeeds and records nothing, so there are two records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].message.find("换行转换后超过了20字节的上限"), std::string::npos)
        << records[0].message;
    EXPECT_NE(records[1].message.find("报表文件太大"), std::string::npos) << records[1].message;
    ErrorChannel::clear();
}

TEST_F(FieldText, FailedSaveKeepsTheOldFile) {
    const fs::path file = dir / "keep.qvx";
    std::ofstream(file) << "old";
    ::chmod(file.c_str(), 0640);
    TNVMsgFields list("<a='1'/>");
    // A successful save replaces the content and keeps mode 0640.
    ASSERT_TRUE(list.SaveToFile(file.string(), nullptr));
    EXPECT_EQ(ReadFile(file), "<a='1'/>\r\n");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its permissions

    // The disk fills part way through the write (a file size limit stands in for it).
    TNVMsgFields big;
    // 2000 fields of over 100 bytes each make well over 200000 bytes, past the 100000-byte limit
    // set below.
    for (int i = 0; i < 2000; ++i)
        big.AppendField("f" + std::to_string(i), std::string(100, 'x'));
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it
    // makes the write fail instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored at once, so the rest of the run is not bounded.
    const bool saved = big.SaveToFile(file.string(), nullptr);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    // The text goes to a temporary file and only then replaces the target, so the failed write
    // leaves the old content.
    EXPECT_EQ(ReadFile(file), "<a='1'/>\r\n");
    auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "NVMsgField");
    // Told of the file named, not of the temporary it was written in.
    EXPECT_NE(records[0].message.find("\"" + file.string() + "\": File too large"), std::string::npos)
        << records[0].message;

    // A folder that does not exist: nothing is written.
    ErrorChannel::clear();
    // A missing folder means nothing can be created, and one record is made.
    EXPECT_FALSE(list.SaveToFile((dir / "no" / "such.qvx").string(), nullptr));
    records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].line, 740);

    // A file we may not write is not replaced (root may write anything).
    if (::geteuid() != 0) {
        ErrorChannel::clear();
        ::chmod(file.c_str(), 0440);
        EXPECT_FALSE(TNVMsgFields("<b='2'/>").SaveToFile(file.string(), nullptr));
        EXPECT_EQ(ReadFile(file), "<a='1'/>\r\n");
        EXPECT_EQ(ErrorChannel::records().size(), 1u);
    }
    // Any temporary left by the failed saves would appear in this listing.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "keep.qvx"); // no temporary file left behind
}

TEST_F(FieldText, FileStreamLinesAndAlignment) {
    const fs::path file = dir / "s.txt";
    {
        TNVFileStream s(file.string(), TNVFileStream::fmCreate);
        // WriteAligned(text, width, mode) returns the bytes written. Mode 0 pads on the right, 1
        // on the left, and 2 on both sides with the extra space on the right. A shorter width cuts
        // the text, and -1 writes it whole.
        EXPECT_EQ(s.WriteAligned("abcd", 7, 2), 7);
        EXPECT_EQ(s.WriteAligned("abcd", 6, 1), 6);
        EXPECT_EQ(s.WriteAligned("abcd", 6, 0), 6);
        EXPECT_EQ(s.WriteAligned("abcdef", 3, 0), 3);
        EXPECT_EQ(s.WriteAligned("abcd", -1, 0), 4);
        // WriteFixed cuts or pads the text with blanks to exactly the given width.
        EXPECT_EQ(s.WriteFixed("abcdef", 2), 2);
        EXPECT_EQ(s.WriteFixed("ab", 4), 4);
        // WriteLine adds CR LF, so the count is the length plus 2.
        EXPECT_EQ(s.WriteLine(""), 2);
        EXPECT_EQ(s.WriteLine(std::string(120, 'L')), 122);
        EXPECT_EQ(s.WriteLine("tail"), 6);
        s.Close();
    }
    EXPECT_EQ(ReadFile(file),
              " abcd    abcdabcd  abcabcdabab  \r\n" + std::string(120, 'L') + "\r\ntail\r\n");
    TNVFileStream s(file.string(), TNVFileStream::fmOpenRead);
    std::string line;
    // ReadLine returns the length without CR LF. The first line is 7 + 6 + 6 + 3 + 4 + 2 + 4 = 32,
    // and 0 marks the end.
    EXPECT_EQ(s.ReadLine(line), 32);
    EXPECT_EQ(s.ReadLine(line), 120);
    EXPECT_EQ(line, std::string(120, 'L'));
    EXPECT_EQ(s.ReadLine(line), 4);
    EXPECT_EQ(line, "tail");
    EXPECT_EQ(s.ReadLine(line), 0);
    // Opening a missing file for reading throws instead of returning a stream that cannot be used.
    EXPECT_THROW(TNVFileStream((dir / "none").string(), TNVFileStream::fmOpenRead), EFileStreamError);
}

} // namespace
