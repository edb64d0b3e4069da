// Files read for a user: refused before a byte is read unless a regular file within the limit of
// its kind, and never waiting on a pipe or a device.
#include "platform/InputFile.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct InputFiles : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char name[] = "/tmp/qv-inputfile-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of the given size that takes no room on disk: no byte of it is written.
    std::string Sparse(const char* name, std::int64_t bytes) const {
        const std::string path = (dir / name).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(bytes)), 0);
        ::close(fd);
        return path;
    }
};

TEST_F(InputFiles, AFileWithinItsLimitIsReadWhole) {
    const std::string path = (dir / "a.bin").string();
    std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(InputFile::ReadWhole(path, 7, "报表文件", bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("abc\0def", 7));
    EXPECT_FALSE(InputFile::ReadWhole(path, 6, "报表文件", bytes, error));
    EXPECT_NE(error.find("报表文件太大: \"" + path + "\""), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
}

// A named pipe without a writer, a folder, a device, files past their limit (sparse, so that
// nothing is written): each refused at its check, naming the file, before any byte is read.
TEST_F(InputFiles, WhatIsNoRegularFileOrPastItsLimitIsRefusedBeforeItIsRead) {
    const std::string fifo = (dir / "x.qvx").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        std::int64_t limit;
        const char* reason;
        bool unopened;
    };
    const Case cases[] = {
        {fifo, 1 << 20, "（命名管道）", false},
        {dir.string(), 1 << 20, "（目录）", false},
        {"/dev/zero", 1 << 20, "（设备）", false},
        {(dir / "none.qvx").string(), 1 << 20, "报表文件不存在", true},
        {Sparse("big.qvx", 1536LL << 20), 768LL << 20, "上限为768 MB", false},
        {Sparse("huge.qvx", 30LL << 30), 768LL << 20, "（32212254720字节，上限为768 MB）", false},
        {Sparse("picture.bmp", QVLimits::MaxPictureFileBytes + 1), QVLimits::MaxPictureFileBytes,
         "上限为64 MB", false},
    };
    const std::int64_t residentBefore = RunBudget::ResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Run aside, so that an open that waits fails the test instead of hanging it.
        auto read = std::async(std::launch::async, [&] {
            InputFile file;
            std::string error;
            const bool opened = file.Open(c.path, c.limit, "报表文件", error);
            return std::make_tuple(opened, error, file.Unopened());
        });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waited";
            ::close(::open(c.path.c_str(), O_RDWR)); // a writer lets it return
        }
        const auto [opened, error, unopened] = read.get();
        EXPECT_FALSE(opened);
        EXPECT_NE(error.find("\"" + c.path + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(unopened, c.unopened);
    }
    // Nothing of the large files was read.
    EXPECT_LT(RunBudget::ResidentBytes() - residentBefore, 64LL << 20);
}

TEST_F(InputFiles, AFileThatShrinksWhileItIsReadIsRefused) {
    const std::string path = (dir / "s.bin").string();
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, 100, "报表文件", error));
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(file.ReadAll(bytes, error));
    EXPECT_NE(error.find("文件在读取时变短了"), std::string::npos) << error;
}

} // namespace
