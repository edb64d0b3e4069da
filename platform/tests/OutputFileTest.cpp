// Files written for a user go aside and are renamed over their target only when committed; the
// temporaries of a write whose process was killed are removed by the next write of that target,
// and no other file is.
#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder holding the target a.pdf, written earlier; removed with all it holds at the end.
struct Folder {
    Folder() {
        char name[] = "/tmp/qv-outputfile-XXXXXX";
        if (!::mkdtemp(name))
            return;
        dir = name;
        target = dir / "a.pdf";
        std::ofstream(target) << "earlier";
    }
    ~Folder() {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    fs::path dir, target;
};

TEST(OutputFile, AWriteNotCommittedLeavesTheTargetAndNoTemporary) {
    const Folder folder;
    ASSERT_FALSE(folder.dir.empty());
    const fs::path &dir = folder.dir, &target = folder.target;
    std::string error;
    {
        OutputFile out;
        ASSERT_TRUE(out.Begin(target.string(), error)) << error;
        ASSERT_EQ(::write(out.Descriptor(), "half", 4), 4);
    }
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.pdf"});

    OutputFile out;
    ASSERT_TRUE(out.Begin(target.string(), error)) << error;
    ASSERT_EQ(::write(out.Descriptor(), "whole", 5), 5);
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(ReadFile(target), "whole");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.pdf"});

    EXPECT_FALSE(OutputFile().Begin((dir / "no" / "b.pdf").string(), error));
    EXPECT_NE(error.find("b.pdf"), std::string::npos) << error;
}

TEST(OutputFile, TheNextWriteRemovesWhatAKilledWriteLeft) {
    const Folder folder;
    ASSERT_FALSE(folder.dir.empty());
    const fs::path &dir = folder.dir, &target = folder.target;

    // A write killed half way: its temporary stays, named after its process.
    const pid_t writer = ::fork();
    if (writer == 0) {
        OutputFile out;
        std::string error;
        if (out.Begin(target.string(), error) && ::write(out.Descriptor(), "half", 4) == 4)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string dead = std::to_string(writer);
    const std::vector<std::string> left = Names(dir);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].rfind("a.pdf.~" + dead + ".", 0), 0u) << left[1];

    // Kept: a temporary still locked (a writer on another machine of a shared folder), one of a
    // process that lives, another target's, and names of another form.
    const std::vector<std::string> kept = {"a.pdf.~" + dead + ".999999",
                                           "a.pdf.~" + std::to_string(::getppid()) + ".2",
                                           "b.pdf.~" + dead + ".1", "a.pdf.~" + dead, "a.pdf.~x.1"};
    for (const std::string& k : kept)
        std::ofstream(dir / k) << "other";
    const int locked = ::open((dir / kept[0]).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Begin(target.string(), error)) << error;
    ASSERT_TRUE(out.Commit(error)) << error;
    std::vector<std::string> expected = kept;
    expected.push_back("a.pdf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected);
    ::close(locked);
}

} // namespace
