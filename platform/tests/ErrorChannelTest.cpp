/*
 * Tests the error channel: NVError and NVManageAssert record errors and failed checks, and
 * NVManageError hands the records to the presenter under an operation name and then empties the
 * channel. A Scope keeps a step's records apart, and a Subject prefixes messages with a
 * description of an object. The fixture clears the records and installs a presenter that captures
 * what it receives; the previous presenter is restored afterwards.
 */
#include "platform/ErrorChannel.h"

#include <gtest/gtest.h>

namespace {

// What the capturing presenter last received, and how many times it was called.
struct Captured {
    std::string operation;
    std::vector<ErrorRecord> records;
    int calls = 0;
};

class ErrorChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        previous =
            ErrorChannel::setPresenter([this](const std::string& op, const std::vector<ErrorRecord>& r) {
                captured.operation = op;
                captured.records = r;
                ++captured.calls;
            });
    }
    void TearDown() override {
        ErrorChannel::setPresenter(previous);
        ErrorChannel::clear();
    }
    Captured captured;
    ErrorChannel::Presenter previous;
};

// Records keep their order; one error and one failed check make two records but a count of 1.
// Ending the operation presents both and empties the channel.
TEST_F(ErrorChannelTest, RecordsKeepMessageSourceAndLineUntilTheOperationEnds) {
    NVError("字段超出边界", "QVRecordSet", 117);
    NVManageAssert("Result != 2", "NVMsgFields", 42);
    EXPECT_EQ(NVGetErrorCount(), 1); // failed checks are kept but not counted
    auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "字段超出边界");
    EXPECT_EQ(records[0].source, "QVRecordSet");
    EXPECT_EQ(records[0].line, 117);
    EXPECT_FALSE(records[0].isAssert);
    EXPECT_TRUE(records[1].isAssert);

    NVManageError("配置驱动程序");
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(captured.operation, "配置驱动程序");
    EXPECT_EQ(captured.records.size(), 2u);
    EXPECT_EQ(NVGetErrorCount(), 0);
    EXPECT_TRUE(ErrorChannel::records().empty());
}

// An operation that recorded nothing calls no presenter at all.
TEST_F(ErrorChannelTest, NothingIsShownWhenNothingWasRecorded) {
    NVManageError("选择报表驱动程序");
    EXPECT_EQ(captured.calls, 0);
}

// Null texts still make a counted record, and a presenter that throws is contained by
// NVManageError, which clears the records regardless.
TEST_F(ErrorChannelTest, NullTextsAndAThrowingPresenterAreHarmless) {
    NVError(nullptr, nullptr, 0);
    EXPECT_EQ(NVGetErrorCount(), 1);
    ErrorChannel::setPresenter(
        [](const std::string&, const std::vector<ErrorRecord>&) { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(NVManageError(nullptr));
    EXPECT_EQ(NVGetErrorCount(), 0);
}

// A step inside an operation reports its own errors; the operation's stay for its own end.
TEST_F(ErrorChannelTest, AScopeKeepsAStepsErrorsApartFromTheOperations) {
    // A Scope hides the records made before it (count 0 inside it). An inner scope's leftovers
    // join the enclosing scope when it ends, take() removes the step's own records, and whatever
    // the step records after that joins the operation's when the step ends.
    NVError("操作的错误", "A", 1);
    std::vector<ErrorRecord> taken;
    {
        ErrorChannel::Scope step;
        EXPECT_EQ(NVGetErrorCount(), 0);
        NVError("步骤的错误", "B", 2);
        {
            ErrorChannel::Scope inner;
            NVError("留下的错误", "C", 3);
        } // left by the inner step: back with the step's
        EXPECT_EQ(NVGetErrorCount(), 2);
        taken = step.take();
        EXPECT_EQ(NVGetErrorCount(), 0);
        NVManageAssert("x != 0", "D", 4); // left by the step: follows the operation's
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, "步骤的错误");
    EXPECT_EQ(taken[1].message, "留下的错误");
    EXPECT_EQ(NVGetErrorCount(), 1);
    ASSERT_EQ(ErrorChannel::records().size(), 2u);
    EXPECT_EQ(ErrorChannel::records()[0].message, "操作的错误");
    EXPECT_TRUE(ErrorChannel::records()[1].isAssert);

    // present shows a list it is handed without touching the channel's own records.
    ErrorChannel::present("预览", taken);
    EXPECT_EQ(captured.operation, "预览");
    EXPECT_EQ(captured.records.size(), 2u);
    EXPECT_EQ(NVGetErrorCount(), 1); // presenting leaves the records alone
}

// While a Subject lives, each NVError is prefixed with the describer's text for its object, the
// innermost Subject winning; failed checks and records made after the Subject ends get no prefix.
// The describer runs only when an error is recorded under it: once for CheckBox1 and once for
// Outer, so twice.
TEST_F(ErrorChannelTest, ASubjectPrefixesTheMessagesRecordedWhileItLives) {
    static int described = 0;
    auto name = [](const void* object) {
        ++described;
        return std::string("控件") + static_cast<const char*>(object) + "：";
    };
    {
        ErrorChannel::Subject outer(name, "Outer");
        {
            ErrorChannel::Subject inner(name, "CheckBox1");
            NVError("\"\"不是有效的布尔值", "QVFunctions", 491);
            NVManageAssert("value != 0", "X", 1); // a failed check names no object
        }
        NVError("其他", "X", 2);
    }
    NVError("无主", "X", 3);
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "控件CheckBox1：\"\"不是有效的布尔值");
    EXPECT_EQ(records[1].message, "value != 0");
    EXPECT_EQ(records[2].message, "控件Outer：其他");
    EXPECT_EQ(records[3].message, "无主");
    EXPECT_EQ(described, 2); // only for what was recorded
}

} // namespace
