#include "platform/ErrorChannel.h"
#include "platform/RunBudget.h"
#include "utility/NVFieldString.h"
#include "utility/NVMsgFields.h"
#include "utility/NVReportFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

class MsgFields : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
};

TEST_F(MsgFields, EmptyListAndDuplicates) {
    TNVMsgFields list;
    EXPECT_EQ(list.GetMsgFieldsStr(), "");
    EXPECT_EQ(list.GetFieldCount(), 0);

    list.AppendField("a", 1);
    list.AppendField("a", 2);
    list.AppendField("b", "x");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='1'/><a='2'/><b='x'/>");
    EXPECT_EQ(list.GetFieldCount(), 3);
    EXPECT_EQ(list.GetTheFieldCount("a"), 2);
    EXPECT_EQ(list.FieldAsString("a"), "1");
    EXPECT_EQ(list.IndexOfField("a", "2"), 1);
    EXPECT_EQ(list.IndexOfFieldName("B"), -1); // case-sensitive
    EXPECT_TRUE(list.ExistField("b", "x"));
    EXPECT_FALSE(list.ExistField("b", "X"));
}

TEST_F(MsgFields, TypedAppendsWriteTheirTextForms) {
    TNVMsgFields list;
    TStrings lines{"l1", "l2"};
    list.AppendField("s", std::string("It's"));
    list.AppendField("i", -7);
    list.AppendField("u", 4294967295UL);
    list.AppendField("t", true);
    list.AppendField("f", false);
    list.AppendField("d", 2.5);
    list.AppendField("w", L"宽字");
    list.AppendField("l", &lines);
    EXPECT_EQ(list.GetMsgFieldsStr(), "<s='It'#39's'/><i='-7'/><u='4294967295'/><t='true'/><f='false'/>"
                                      "<d='2.5'/><w='宽字'/><l='l1'\r\n'l2'\r\n''/>");
    TStrings back;
    list.FieldAsStrings("l", &back);
    EXPECT_EQ(back, lines);
    wchar_t wide[8];
    list.FieldAsWchar("w", wide, 8);
    EXPECT_STREQ(wide, L"宽字");
    list.FieldAsWchar("w", wide, 2); // cut to the buffer, zero included
    EXPECT_STREQ(wide, L"宽");
}

TEST_F(MsgFields, DateTimeRoundTrip) {
    TNVMsgFields list;
    const TDateTime when(45000.5); // 2023-03-15 12:00:00
    list.AppendField("when", when);
    EXPECT_EQ(list.GetMsgFieldsStr(), "<when='2023-03-15 12:00:00'/>");
    EXPECT_DOUBLE_EQ(list.FieldAsDateTime("when").Val, when.Val);
    EXPECT_DOUBLE_EQ(list.FieldAsDateTimeEx("missing", TDateTime(3)).Val, 3.0);
    // A value no calendar date stands for is refused, not written.
    EXPECT_FALSE(list.AppendField("far", TDateTime(1e12)));
    EXPECT_FALSE(list.ExistField("far"));
    EXPECT_EQ(ErrorChannel::records().size(), 1u);
}

struct ReaderCase {
    const char* value;
    int asInt;
    unsigned long asDWord;
    double asDouble;
    bool asBool;
};

TEST_F(MsgFields, TypedReadersNeverRaise) {
    const ReaderCase cases[] = {
        {"42", 42, 42, 42, false},
        {"-1", -1, 4294967295UL, -1, false},
        {"4294967295", 0, 4294967295UL, 4294967295.0, false}, // beyond int
        // Accepted by the check: the integer conversion takes leading blanks only, the floating
        // one blanks on both sides, and neither a blank after the sign.
        {"12 ", 0, 12, 12, false},
        {" 12", 12, 12, 12, false},
        {"+ 42", 0, 0, 0, false},
        {"2.5E-3", 0, 0, 0.0025, false},
        {"abc", 0, 0, 0, false},
        {"", 0, 0, 0, false},
        {"true", 0, 0, 0, true},
        {"True", 0, 0, 0, false},
        {"99999999999999999999", 0, 0, 1e20, false},
        {"1e999", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TNVMsgFields list;
        list.AppendField("v", std::string(c.value));
        EXPECT_EQ(list.FieldAsInt("v"), c.asInt);
        EXPECT_EQ(list.FieldAsDWORD("v"), c.asDWord);
        EXPECT_DOUBLE_EQ(list.FieldAsDouble("v"), c.asDouble);
        EXPECT_EQ(list.FieldAsBool("v"), c.asBool);
        EXPECT_EQ(list.FieldAsDateTime("v").Val, 0.0);
    }
}

TEST_F(MsgFields, ReadersWithDefault) {
    TNVMsgFields list("<k=<x='1'/>/><n='5'/>");
    // A name held only by a field with a child list counts as present.
    EXPECT_EQ(list.FieldAsStringEx("k", "dflt"), "");
    EXPECT_EQ(list.FieldAsString("k"), "");
    EXPECT_TRUE(list.ExistField("k"));
    EXPECT_EQ(list.FieldAsIntEx("n", 9), 5);
    EXPECT_EQ(list.FieldAsIntEx("m", 9), 9);
    // A present field that does not convert reads as 0, like the plain reader; only a missing
    // one gives the default.
    TNVMsgFields odd("<blank='12 '/><big='99999999999'/><sign='- 1'/><day='2023-02-30'/>");
    EXPECT_EQ(odd.FieldAsIntEx("blank", 9), 0);
    EXPECT_EQ(odd.FieldAsIntEx("big", 9), 0);
    EXPECT_DOUBLE_EQ(odd.FieldAsDoubleEx("sign", 1.5), 0.0);
    EXPECT_EQ(odd.FieldAsDWORDEx("sign", 7UL), 0UL);
    EXPECT_DOUBLE_EQ(odd.FieldAsDateTimeEx("day", TDateTime(2)).Val, 0.0);
    EXPECT_EQ(list.FieldAsDWORDEx("m", 7UL), 7UL);
    EXPECT_TRUE(list.FieldAsBoolEx("m", true));
    EXPECT_DOUBLE_EQ(list.FieldAsDoubleEx("m", 1.5), 1.5);
    TStrings def{"d"}, lines{"old"};
    list.FieldAsStringsEx("m", &lines, &def);
    EXPECT_EQ(lines, def);
    wchar_t wide[4];
    list.FieldAsWcharEx("m", wide, 4, L"dflt");
    EXPECT_STREQ(wide, L"dfl");
}

TEST_F(MsgFields, AppendFieldExSkipsDefaults) {
    TNVMsgFields list;
    TStrings a{"x"}, b{"x"}, c{"y"};
    EXPECT_TRUE(list.AppendFieldEx("i", 3, 3));
    EXPECT_TRUE(list.AppendFieldEx("s", "v", "v"));
    EXPECT_TRUE(list.AppendFieldEx("l", &a, &b));
    EXPECT_TRUE(list.AppendFieldEx("w", L"q", L"q"));
    EXPECT_TRUE(list.AppendFieldEx("e", TNVMsgFields()));
    EXPECT_TRUE(list.AppendFieldEx("b", false, false));
    EXPECT_EQ(list.GetMsgFieldsStr(), "");
    list.AppendFieldEx("i", 4, 3);
    list.AppendFieldEx("l", &c, &b);
    list.AppendFieldEx("e", TNVMsgFields("<x='1'/>"));
    EXPECT_EQ(list.GetMsgFieldsStr(), "<i='4'/><l='y'\r\n''/><e=<x='1'/>/>");
}

TEST_F(MsgFields, PointersAcrossOperations) {
    TNVMsgFields list("<a='1'/><b='2'/>");
    TNVMsgField* a = list.FindByFieldName("a");
    ASSERT_NE(a, nullptr);
    list.AddField(new TNVMsgField("c", "3"));
    list.GetMsgFieldsStr();
    EXPECT_EQ(list.FindByFieldName("a"), a); // still the same object
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='1'/><b='2'/><c='3'/>");
    list.AppendField("d", "4");
    EXPECT_FALSE(list.HasList()); // the append dropped the field objects
    EXPECT_NE(list.FindByFieldName("a"), nullptr);

    TNVMsgField* b = list.FindByFieldName("b");
    list.DeleteField(b); // removed, not deleted: it is ours now
    EXPECT_EQ(b->GetOwner(), nullptr);
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='1'/><c='3'/><d='4'/>");
    delete b;

    TNVMsgFields unparsed("<a='1'/>");
    TNVMsgField stranger("a", "1");
    unparsed.DeleteField(&stranger);
    EXPECT_FALSE(unparsed.HasList());
    EXPECT_EQ(unparsed.GetFieldCount(), 1);

    list.DeleteField("nothing");
    list.DeleteField("a");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<c='3'/><d='4'/>");
}

// A text taken out of a list is what the list held, in its text form or built, a child list's too;
// the list is left empty, and a list assigned what was taken holds it.
TEST_F(MsgFields, TakenTextsLeaveTheirListEmpty) {
    const std::string text = "<a='1'/><b=<c='2'/>/>";
    TNVMsgFields asText(text), built(text);
    built.GetFieldCount();
    ASSERT_TRUE(built.HasList());
    for (TNVMsgFields* list : {&asText, &built}) {
        EXPECT_EQ(list->TakeMsgFieldsStr(), text);
        EXPECT_EQ(list->GetFieldCount(), 0);
    }
    TNVMsgFields outer(text), target("<old='x'/>");
    target.AssignTaken(*outer.FindByFieldName("b")->GetChildFields());
    EXPECT_EQ(target.GetMsgFieldsStr(), "<c='2'/>");
    EXPECT_EQ(outer.GetMsgFieldsStr(), "<a='1'/><b=/>");
}

TEST_F(MsgFields, SetField) {
    TNVMsgFields list("<a=<x='1'/>/><b='2'/>");
    EXPECT_TRUE(list.SetField("zz", 1));
    EXPECT_EQ(list.GetFieldCount(), 2);
    list.SetField("a", true); // replaces the child list
    list.SetField("b", 2.25);
    EXPECT_FALSE(list.FindByFieldName("a")->GetHasChildField());
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='true'/><b='2.25'/>");
}

// Changes made on field objects or inside child lists reach every cached text above them.
TEST_F(MsgFields, DirectChangesReachCachedTexts) {
    TNVMsgFields list("<top=<mid=<leaf='1'/>/>/><b='2'/>");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<top=<mid=<leaf='1'/>/>/><b='2'/>");

    list.FindByFieldName("b")->SetFieldValue("3");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<top=<mid=<leaf='1'/>/>/><b='3'/>");

    TNVMsgFields* mid =
        list.FindByFieldName("top")->GetChildFields()->FindByFieldName("mid")->GetChildFields();
    mid->FindByFieldName("leaf")->SetFieldName("LEAF");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<top=<mid=<LEAF='1'/>/>/><b='3'/>");

    mid->AppendField("n", 5);
    TNVMsgFields copy(list);
    list.AppendField("c", "4");
    EXPECT_EQ(copy.GetMsgFieldsStr(), "<top=<mid=<LEAF='1'/><n='5'/>/>/><b='3'/>");
    EXPECT_EQ(list.GetMsgFieldsStr(), "<top=<mid=<LEAF='1'/><n='5'/>/>/><b='3'/><c='4'/>");

    TNVMsgFields fresh("<top=<x='1'/>/>");
    fresh.GetMsgFieldsStr();
    *fresh.FindByFieldName("top") = TNVMsgField("top", "flat");
    EXPECT_EQ(fresh.GetMsgFieldsStr(), "<top='flat'/>");
}

TEST_F(MsgFields, FieldObjectsAndCopies) {
    TNVMsgFields child("<x='1'/>");
    TNVMsgField withList("k", child);
    ASSERT_TRUE(withList.GetHasChildField());
    EXPECT_EQ(withList.GetChildFields()->GetParent(), &withList);
    EXPECT_EQ(withList.GetMsgFieldStr(), "<k=<x='1'/>/>");

    TNVMsgFields copyOfChild(*withList.GetChildFields());
    EXPECT_EQ(copyOfChild.GetParent(), nullptr);
    copyOfChild.AppendField("y", 2);
    EXPECT_EQ(withList.GetMsgFieldStr(), "<k=<x='1'/>/>"); // no shared objects

    // Assigned from a field inside its own child list, which the assignment deletes.
    TNVMsgFields nest("<k=<x='a value longer than any short-string buffer'/>/>");
    TNVMsgField* k = nest.FindByFieldName("k");
    *k = *k->GetChildFields()->FindByFieldName("x");
    EXPECT_EQ(nest.GetMsgFieldsStr(), "<x='a value longer than any short-string buffer'/>");

    TNVMsgField simple("s", "v");
    TNVMsgField assigned(withList);
    EXPECT_EQ(assigned.GetMsgFieldStr(), "<k=<x='1'/>/>");
    assigned = simple;
    EXPECT_FALSE(assigned.GetHasChildField());
    EXPECT_EQ(assigned.GetMsgFieldStr(), "<s='v'/>");
    EXPECT_TRUE(assigned.GetIsValidate());
    EXPECT_FALSE(TNVMsgField().GetIsValidate());
    EXPECT_TRUE(TNVMsgField("", "v").GetIsNull());

    TNVMsgFields list;
    list.AppendField(withList);
    list.AppendField("e", TNVMsgFields());
    EXPECT_EQ(list.GetMsgFieldsStr(), "<k=<x='1'/>/><e=/>");
    // An empty child list reads back as a simple field with an empty value.
    EXPECT_FALSE(list.FindByFieldName("e")->GetHasChildField());
    EXPECT_EQ(list.FindByFieldName("e")->GetFieldValue(), "");
}

TEST_F(MsgFields, FailedChecksGoToTheErrorChannel) {
    TNVMsgFields list("<k=<x='1'/>/>");
    EXPECT_EQ(list.GetFields(-1), nullptr);
    EXPECT_EQ(list.GetFields(1), nullptr);
    EXPECT_EQ(list.FindByFieldName("k")->GetFieldValue(), "");
    EXPECT_FALSE(list.ExistField("k", "x"));
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "Index >= 0 && Index < FFieldList->Count");
    EXPECT_EQ(records[0].line, 248);
    EXPECT_EQ(records[2].message, "!HasChildField");
    EXPECT_EQ(records[2].source, "NVMsgField");
    EXPECT_EQ(records[2].line, 93);
}

TEST_F(MsgFields, CacheFlags) {
    TNVMsgFields list("  <a='1'/>  ");
    EXPECT_TRUE(list.HasText());
    EXPECT_FALSE(list.HasList());
    EXPECT_EQ(list.GetMsgFieldsStr(), "<a='1'/>"); // kept trimmed
    list.GetFieldCount();
    EXPECT_FALSE(list.HasText());
    EXPECT_TRUE(list.HasList());
    list.GetMsgFieldsStr();
    EXPECT_TRUE(list.HasText() && list.HasList());
    list.ClearFieldList();
    EXPECT_TRUE(list.HasText());
    EXPECT_FALSE(list.HasList());
    EXPECT_EQ(list.FindByFieldName("a")->GetFieldValue(), "1");
}

// Field objects come from a pool per thread; one freed on another thread goes back to its own
// pool and both threads keep working.
TEST_F(MsgFields, FieldsMayBeFreedOnAnotherThread) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<f=<a='" + std::to_string(i) + "'/>/>";
    std::unique_ptr<TNVMsgFields> made;
    std::thread maker([&] {
        made = std::make_unique<TNVMsgFields>(text);
        made->GetFieldCount();
        for (int round = 0; round < 3; ++round) {
            TNVMsgFields local(text);
            EXPECT_EQ(local.GetFieldCount(), 5000);
        }
    });
    maker.join();
    EXPECT_EQ(made->GetFields(4999)->GetChildFields()->FieldAsInt("a"), 4999);
    made.reset(); // freed here, made there
    std::thread again([&] {
        TNVMsgFields local(text);
        EXPECT_EQ(local.GetFieldCount(), 5000);
        EXPECT_EQ(local.GetMsgFieldsStr(), text);
    });
    again.join();
    TNVMsgFields here(text);
    EXPECT_EQ(here.GetMsgFieldsStr(), text);
    EXPECT_EQ(here.GetFields(2500)->GetChildFields()->FieldAsString("a"), "2500");
}

TEST_F(MsgFields, LegacyInputIsDecoded) {
    // "<a='中文'/>" in GB18030.
    const std::string legacy = "<a='\xD6\xD0\xCE\xC4'/>";
    TNVMsgFields list(legacy);
    EXPECT_EQ(list.FieldAsString("a"), "中文");
}

} // namespace

// Building a text's fields within a budget counts each field and child list before it is kept:
// a text of small fields costs its field objects, not its length, and a long value its bytes; a
// list built before counts the same as its text; a text past the budget leaves the list empty.
TEST(MsgFieldsBudget, EachFieldIsCountedBeforeItIsKept) {
    auto counted = [](TNVMsgFields& list, int64_t mb, bool& within) {
        RunBudget budget;
        budget.SetLimits(mb, 0);
        budget.Start();
        within = list.AnalyzeWithin(budget);
        return budget.KeptBytes();
    };
    std::string small;
    for (int i = 0; i < 1000; ++i)
        small += "<U=1/>";
    const std::string value(100000, 'h');
    const std::string nested = "<A=<B='" + value + "'/><C=2/>/>";
    bool within = false;
    {
        TNVMsgFields list(small);
        EXPECT_EQ(counted(list, 1, within), 1000 * TNVFieldString::FieldBytes());
        EXPECT_TRUE(within);
        EXPECT_EQ(list.GetFieldCount(), 1000);
    }
    {
        TNVMsgFields list(nested);
        const int64_t bytes = counted(list, 1, within);
        EXPECT_TRUE(within);
        EXPECT_GE(bytes, 3 * TNVFieldString::FieldBytes() + TNVFieldString::ChildListBytes() +
                             int64_t(value.size()));
        EXPECT_LT(bytes, 3 * TNVFieldString::FieldBytes() + TNVFieldString::ChildListBytes() +
                             int64_t(value.size()) * 2);
        TNVMsgFields built(nested);
        built.GetFieldCount();
        EXPECT_EQ(counted(built, 1, within), bytes);
        EXPECT_TRUE(within);
        EXPECT_EQ(built.FindByFieldName("A")->GetChildFields()->FieldAsString("B"), value);
    }
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "<U=1/>";
    for (const std::string& text : {many, "<A=<B='" + std::string(2 << 20, 'h') + "'/>/>"}) {
        TNVMsgFields list(text);
        EXPECT_LE(counted(list, 1, within), 1 << 20);
        EXPECT_FALSE(within);
        EXPECT_EQ(list.GetFieldCount(), 0);
        EXPECT_EQ(list.GetMsgFieldsStr(), "");
    }
}

namespace {

// An exchange file's fields are counted as the file is parsed, in the report memory budget of
// Option.ini: a file of more small fields than it allows is refused with the budget's message and
// the reader keeps what it had; the same file within a larger budget loads.
TEST(ReportFileBudget, FieldsOfAFileCountInTheMemoryBudget) {
    const std::string dir = testing::TempDir() + "quilvane-reportfile-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string fields;
    for (int i = 0; i < 20000; ++i)
        fields += "<U=1/>\r\n";
    std::ofstream(dir + "/r.qvx", std::ios::binary)
        << "<Name='Other'/>\r\n<ReportStruct=<ReportControl=<TQVDetail=<BandPropertys=" << fields
        << "/>/>/>/>\r\n";
    for (const int mb : {1, 4}) {
        SCOPED_TRACE(mb);
        std::ofstream(dir + "/Option.ini", std::ios::trunc) << "[Setting]\nMaxReportMemoryMB=" << mb << "\n";
        setenv("QUILVANE_CONFIG", (dir + "/Option.ini").c_str(), 1);
        ErrorChannel::clear();
        TNVReportFile file;
        EXPECT_EQ(file.LoadFromFile(dir + "/r.qvx"), mb > 1);
        unsetenv("QUILVANE_CONFIG");
        EXPECT_EQ(file.Name, mb > 1 ? "Other" : TNVReportFile::DefaultName);
        const std::vector<ErrorRecord> records = ErrorChannel::records();
        if (mb > 1)
            EXPECT_TRUE(records.empty());
        else
            EXPECT_TRUE(records.size() == 1 &&
                        records[0].message ==
                            "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止");
    }
    std::filesystem::remove_all(dir);
    ErrorChannel::clear();
}

// A file past the report size limit is refused before a byte of it is read, whatever the memory
// budget (the file is sparse: reading it would take its whole size in memory).
TEST(ReportFileBudget, AFileOverTheSizeLimitIsRefusedBeforeItIsRead) {
    const std::string dir = testing::TempDir() + "quilvane-reportlimit-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/Option.ini") << "[Setting]\nMaxReportMemoryMB=4096\n";
    setenv("QUILVANE_CONFIG", (dir + "/Option.ini").c_str(), 1);
    const std::string file = dir + "/big.qvx";
    std::ofstream(file, std::ios::binary) << "<Name='a'/>";
    std::filesystem::resize_file(file, uintmax_t(QVLimits::MaxReportTextBytes) + 1);
    ErrorChannel::clear();
    TNVReportFile report;
    EXPECT_FALSE(report.LoadFromFile(file));
    unsetenv("QUILVANE_CONFIG");
    const std::vector<ErrorRecord> records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("上限为" + std::to_string(QVLimits::MaxReportTextBytes >> 20) +
                                      " MB），没有读取"),
              std::string::npos)
        << records[0].message;
    EXPECT_EQ(report.Name, TNVReportFile::DefaultName);
    std::filesystem::remove_all(dir);
    ErrorChannel::clear();
}

} // namespace
