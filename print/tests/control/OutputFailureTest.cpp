// Output that cannot be written whole: a PDF export, a print to a PDF file and an exchange export
// onto a full disk (a tmpfs of its own, mounted in a private mount namespace) and past the
// process's file-size limit. Each runs in a child process (this test program again), which checks
// that the write failed with a message, that the earlier file of that name is unchanged byte for
// byte and that no temporary file is left; the parent checks that the child lived to say so (no
// SIGXFSZ ended it).
#include "print/tests/control/ControlTestSupport.h"

#include "platform/ClassRegistry.h"
#include "print/QVPrintX.h"
#include "utility/NVMsgFields.h"

#include <QPrinter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModeVar = "QV_OUTPUT_FAILURE_MODE";
constexpr const char* kDirVar = "QV_OUTPUT_FAILURE_DIR";
const std::string kEarlier = "%PDF-1.4 the earlier file, which must stay as it is\n";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string PageReport() {
    std::string rows;
    for (int i = 0; i < 12; ++i)
        rows += Label("l" + std::to_string(i), 0, 8 * i, 80, 6,
                      "第" + std::to_string(i) + "行 line " + std::to_string(i));
    return Report(Band("TQVReportHeader", Height(100), rows), Paper(100, 120, 10));
}

// Leaves about `free` bytes on the file system of dir.
void Fill(const fs::path& dir, uint64_t free) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.c_str(), &st), 0);
    const uint64_t avail = uint64_t(st.f_bavail) * st.f_frsize;
    ASSERT_GT(avail, free);
    std::ofstream filler(dir / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (uint64_t n = 0; n + free < avail; n += block.size())
        filler.write(block.data(), std::streamsize(block.size()));
}

// The child's side: every output onto dir fails, says so and leaves what was there.
TEST(OutputFailureChild, EveryOutputFailsAndKeepsTheEarlierFile) {
    const char* mode = std::getenv(kModeVar);
    if (!mode)
        GTEST_SKIP() << "run by OutputFailure.* in a child process";
    const fs::path dir = std::getenv(kDirVar);
    const std::vector<std::string> targets = {"export.pdf", "printed.pdf", "report.qvx"};
    for (const std::string& name : targets)
        std::ofstream(dir / name, std::ios::binary) << kEarlier;

    // The control made by class id, as a host makes it: from then on a write past the file-size
    // limit fails instead of ending the process.
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    std::string error;
    auto control =
        Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>(QVPrintClass::QVPrintXProgId, error));
    ASSERT_TRUE(control) << error;
    ASSERT_TRUE(control->SetReportStruct(PageReport()).ok());
    ASSERT_TRUE(control->QVPreview().ok()) << Errors(); // the pages before any write

    if (std::string(mode) == "full") {
        Fill(dir, 4096);
    } else {
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    RecordingUi ui;
    ui.dialog = [&](QPrinter* printer, int& kind, int&, int&) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString((dir / "printed.pdf").string()));
        kind = 0;
        return true;
    };
    TNVMsgFields big;
    for (int i = 0; i < 2000; ++i)
        big.AppendField("f" + std::to_string(i), std::string(100, 'x'));

    const std::pair<std::string, std::function<std::string()>> outputs[] = {
        {"export.pdf", [&] { return control->QVPrintToFile((dir / "export.pdf").string(), 0, 0).message(); }},
        {"printed.pdf", [&] { return control->QVPrint(true).message(); }},
        {"report.qvx",
         [&] {
             ErrorChannel::clear();
             big.SaveToFile((dir / "report.qvx").string(), nullptr);
             return Errors();
         }},
    };
    for (const auto& [name, write] : outputs) {
        const std::string message = write();
        EXPECT_NE(message.find(name), std::string::npos) << name << ": " << message;
        EXPECT_EQ(ReadFile(dir / name), kEarlier) << name;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = targets;
    if (std::string(mode) == "full")
        expected.push_back("filler");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected); // no temporary file
    control = nullptr;
    ClassRegistry::SetRegistrationFile({});
}

// Runs the child test with the mode; its exit status and what it printed.
std::pair<int, std::string> RunChild(const std::string& mode, const std::string& dir, bool privateTmpfs) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string test = "'" + self + "' --gtest_filter=OutputFailureChild.* 2>&1";
    std::string command = std::string(kModeVar) + "=" + mode + " " + kDirVar + "='" + dir + "' ";
    command += privateTmpfs ? "unshare -Urm sh -c \"mount -t tmpfs -o size=2m none '" + dir + "' && exec " +
                                  test + "\""
                            : test;
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {-1, "popen failed"};
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    return {::pclose(p), out};
}

TEST(OutputFailure, OntoAFullDisk) {
    QTemporaryDir dir;
    // Mounting needs a user namespace of our own; where the system allows none, the file-size
    // limit below stands for the full disk (the same failed write).
    if (std::system("unshare -Urm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -Urm)";
    const auto [status, out] = RunChild("full", dir.path().toStdString(), true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(OutputFailure, PastTheFileSizeLimit) {
    QTemporaryDir dir;
    const auto [status, out] = RunChild("limit", dir.path().toStdString(), false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
} // namespace qvtest
