#include "platform/ErrorChannel.h"

#include <gtest/gtest.h>

namespace {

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

TEST_F(ErrorChannelTest, NothingIsShownWhenNothingWasRecorded) {
    NVManageError("选择报表驱动程序");
    EXPECT_EQ(captured.calls, 0);
}

TEST_F(ErrorChannelTest, NullTextsAndAThrowingPresenterAreHarmless) {
    NVError(nullptr, nullptr, 0);
    EXPECT_EQ(NVGetErrorCount(), 1);
    ErrorChannel::setPresenter(
        [](const std::string&, const std::vector<ErrorRecord>&) { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(NVManageError(nullptr));
    EXPECT_EQ(NVGetErrorCount(), 0);
}

} // namespace
