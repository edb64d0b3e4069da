// What the functions may build and spend: a result past the text limit stops with the limit's
// message before it is built, each call's texts are charged to the run's work, and InStr's
// linear search answers as a plain one.
#include "expr/functions/tests/FuncFixture.h"

#include "expr/functions/QVFuncString.h"
#include "platform/LegacyText.h"

#include <random>

class FunctionWork : public OneRowFixture {};

namespace {

// The plain search: the needle compared at every byte from the start's character on.
int PlainInStr(const std::string& haystack, const std::string& needle, int start) {
    if (needle.empty())
        return 0;
    const size_t from = LegacyText::ByteOffsetOfUnit(haystack, static_cast<size_t>(std::max(start, 1)));
    for (size_t at = from; at + needle.size() <= haystack.size(); ++at)
        if (haystack.compare(at, needle.size(), needle) == 0)
            return static_cast<int>(LegacyText::UnitOfByteOffset(haystack, at));
    return 0;
}

} // namespace

// A picture that writes many times its own length: the limit's message, the one every function
// gives (the pictures' bound itself is tested with the platform's formats).
TEST_F(FunctionWork, ResultsPastTheTextLimitStopWithItsMessage) {
    // 45000.5 is 2023-03-15 12:00:00: "c" writes 19 bytes; 3,532,045 of them fit in 64 MB.
    EXPECT_EQ(Value("FormatDate(String(3532045, \"c\"), 45000.5)").toString().size(), 3532045u * 19);
    EXPECT_EQ(Errors(), "");
    const EvalCase cases[] = {
        {"Len(FormatDate(String(3532046, \"c\"), 45000.5))", "error",
         "函数FormatDate的结果长度不能超过67108864字节"},
        // A quoted literal is written as it stands: here it takes the text past the limit.
        {"Len(FormatDate(String(3532045, \"c\") & \"'\" & Space(1000) & \"'\", 45000.5))", "error",
         "函数FormatDate的结果长度不能超过67108864字节"},
    };
    EXPECT_EVAL_CASES(cases);
}

// The work of a call is its texts' bytes, a step for every 8 as a join's: the arguments read
// and the result made.
TEST_F(FunctionWork, CallsChargeTheirTextsToTheRun) {
    report->Budget.Start();
    // The same call on texts of a few bytes charges its tokens alone.
    int64_t before = report->Budget.Steps();
    EXPECT_EQ(Eval("Len(FormatDate(String(1, \"y\"), 45000.5))"), "int:2");
    const int64_t tokens = report->Budget.Steps() - before;
    before = report->Budget.Steps();
    EXPECT_EQ(Eval("Len(FormatDate(String(8000, \"c\"), 45000.5))"), "int:152000");
    // String's 8,000 bytes made, FormatDate's 8,000 read and 152,000 made, Len's 152,000 read.
    EXPECT_EQ(report->Budget.Steps() - before - tokens, 1000 + 1000 + 19000 + 19000);

    // InStr over 60,000,000 bytes for a needle of a million repeats of the text's own byte:
    // linear, so it finishes, and every byte is charged.
    const int64_t start = report->Budget.Steps();
    EXPECT_EQ(Eval("InStr(1, String(60000000, \"a\"), String(1000000, \"a\") & \"b\", 1)"), "int:0");
    EXPECT_EQ(Errors(), "");
    EXPECT_GE(report->Budget.Steps() - start, 2 * (60000000 + 1000001) / 8);

    // Past the allowance the call gives up, and the run stops with the budget's message.
    report->Budget.SetLimits(0, 1, 1000);
    report->Budget.Start();
    EXPECT_EQ(Eval("InStr(1, String(60000000, \"a\"), \"b\", 1)"), "error");
    EXPECT_TRUE(report->Budget.Passed());
    EXPECT_EQ(report->Budget.Message().rfind("报表的计算超过了", 0), 0u);
}

TEST_F(FunctionWork, InStrAnswersAsThePlainSearch) {
    struct Search {
        std::string haystack, needle;
        int start;
        int position;
    };
    const std::string periodic = std::string(5000, 'a') + "b" + std::string(5000, 'a');
    const Search cases[] = {
        {"abcabc", "c", 1, 3},
        {"abcabc", "c", 4, 6},
        {"abcabc", "C", 1, 0}, // bytes compared as they are
        {"abcabc", "", 1, 0},
        {"", "a", 1, 0},
        {"abcabc", "abcabcd", 1, 0},
        {"aaaaab", "aab", 1, 4},
        {"abababababc", "ababc", 2, 7},
        {"单价单价", "价", 1, 3},
        {"单价单价", "价", 4, 7},
        {"单价单价", "价单", 1, 3},
        {"a单b价c", "b价", 2, 4},
        {"ΩωΩω", "ω", 2, 3},
        {periodic, std::string(5000, 'a') + "b", 1, 1},
        {periodic, "b" + std::string(5000, 'a'), 1, 5001},
        {periodic, std::string(5000, 'a'), 2, 5002},
        {periodic, std::string(4999, 'a') + "b" + std::string(5001, 'a'), 1, 0},
    };
    for (const Search& c : cases) {
        EXPECT_EQ(QVStringRules::InStr(c.haystack, c.needle, c.start), c.position) << c.needle.substr(0, 20);
        EXPECT_EQ(PlainInStr(c.haystack, c.needle, c.start), c.position) << c.needle.substr(0, 20);
    }
    // Texts of few distinct characters, where a needle repeats pieces of the text most.
    std::mt19937 random(7);
    const std::string letters[] = {"a", "b", "单", "价"};
    for (int i = 0; i < 20000; ++i) {
        std::string haystack, needle;
        const int alphabet = 1 + static_cast<int>(random() % 4);
        for (size_t k = random() % 40; k > 0; --k)
            haystack += letters[random() % static_cast<unsigned>(alphabet)];
        for (size_t k = random() % 8; k > 0; --k)
            needle += letters[random() % static_cast<unsigned>(alphabet)];
        const int start = static_cast<int>(random() % 50) - 2;
        ASSERT_EQ(QVStringRules::InStr(haystack, needle, start), PlainInStr(haystack, needle, start))
            << haystack << " / " << needle << " from " << start;
    }
}
