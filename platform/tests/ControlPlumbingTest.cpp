/*
 * Tests the plumbing between components: sink lists that fire events in connection order with one
 * shared cancel flag, reference counting with a detach once an event ends, exceptions turned into
 * failed Statuses, and a class registry that reads a registration file and creates objects through
 * a library's factory. Each registry test points the registry at a file in a directory of its own
 * and resets it afterwards, so no test sees another's registrations.
 */
#include "platform/ClassRegistry.h"
#include "platform/EventSinks.h"
#include "platform/RefCounted.h"
#include "platform/Status.h"
#include "platform/tests/fixtures/RegistryFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

// Logs each Progress call as name:n, with a trailing ! when the flag arrived already set, and sets
// the flag itself when stop is true; the log is shared, so the order of calls across sinks shows.
struct Sink {
    std::string name;
    std::vector<std::string>* log;
    bool stop = false;
    void Progress(int n, bool& cancel) {
        log->push_back(name + ":" + std::to_string(n) + (cancel ? "!" : ""));
        if (stop)
            cancel = true;
    }
};

TEST(EventSinks, EverySinkInConnectionOrderSharesOneCancelFlag) {
    std::vector<std::string> log;
    Sink a{"a", &log}, b{"b", &log, true}, c{"c", &log};
    TEventSinkList<Sink> sinks;
    // Each connection gets its own cookie; advising a null sink connects nothing and answers 0.
    const uint32_t ca = sinks.Advise(&a), cb = sinks.Advise(&b), cc = sinks.Advise(&c);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(sinks.Advise(nullptr), 0u);
    // The event reports it should not go on because b set the shared flag.
    const bool goOn = sinks.FireCancelable([](Sink& s, bool& cancel) { s.Progress(1, cancel); });
    EXPECT_FALSE(goOn);
    // c still hears the event, and sees the flag b set.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "c:1!"}));

    log.clear();
    // A cookie disconnects only once; afterwards the event reaches a and c alone, and since nobody
    // cancels, FireCancelable returns true.
    EXPECT_TRUE(sinks.Unadvise(cb));
    EXPECT_FALSE(sinks.Unadvise(cb));
    EXPECT_TRUE(sinks.FireCancelable([](Sink& s, bool& cancel) { s.Progress(2, cancel); }));
    EXPECT_EQ(log, (std::vector<std::string>{"a:2", "c:2"}));
    EXPECT_TRUE(sinks.Unadvise(ca) && sinks.Unadvise(cc));
    // With every sink gone nothing is called, so the FAIL inside the lambda never runs, and an
    // event nobody cancels still counts as going on.
    EXPECT_TRUE(sinks.FireCancelable([](Sink&, bool&) { FAIL(); }));
}

// b is disconnected from inside a's callback; being later in connection order, it is skipped
// within that same Fire.
TEST(EventSinks, ASinkDisconnectedDuringAnEventIsNotCalledAfterwards) {
    TEventSinkList<Sink> sinks;
    std::vector<std::string> log;
    Sink a{"a", &log}, b{"b", &log};
    sinks.Advise(&a);
    const uint32_t cb = sinks.Advise(&b);
    sinks.Fire([&](Sink& s) {
        log.push_back(s.name);
        sinks.Unadvise(cb);
    });
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

// Sets *freed_ when destroyed and clears attached when DetachAfterEvent runs, so a test can watch
// both its lifetime and the detach.
class Counted : public TRefCounted<IQVUnknown>, public TEventArgument {
public:
    explicit Counted(bool* freed) : freed_(freed) {}
    ~Counted() override { *freed_ = true; }
    void DetachAfterEvent() override { attached = false; }
    bool attached = true;

private:
    bool* freed_;
};

// TDetachAtExit detaches the object when its scope closes without dropping a reference: r and kept
// still hold it (count 2), and only clearing kept, the last reference, destroys it.
TEST(RefCounted, LivesWhileReferencedAndDetachesAfterItsEvent) {
    bool freed = false;
    Ref<Counted> kept;
    {
        Ref<Counted> r(new Counted(&freed));
        {
            TDetachAtExit detach(r.get());
            kept = r; // the host keeps a reference past the event
            EXPECT_TRUE(r->attached);
        }
        EXPECT_FALSE(r->attached);
        EXPECT_EQ(r->RefCount(), 2);
    }
    EXPECT_FALSE(freed);
    kept = Ref<Counted>();
    EXPECT_TRUE(freed);
}

// A returned Status passes through unchanged and a lambda returning nothing counts as success; a
// thrown exception becomes a failed Status whose message is the exception's text and whose source
// is the name given.
TEST(Status, ExceptionsBecomeFailedStatuses) {
    EXPECT_TRUE(GuardStatus("X", [] {}).ok());
    const Status thrown =
        GuardStatus("QVPrint.QVPrintX", []() -> Status { throw std::runtime_error("坏了"); });
    EXPECT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.message(), "坏了");
    EXPECT_EQ(thrown.source(), "QVPrint.QVPrintX");
    EXPECT_EQ(GuardStatus("X", [] { return Status::Fail("no"); }).message(), "no");
}

class ClassRegistryTest : public ::testing::Test {
protected:
    // The directory is named from the run's random seed and the test's name, so repeated or
    // parallel runs do not share a registration file.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qvreg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "quilvane-classes.ini").string();
        ClassRegistry::SetRegistrationFile(file);
    }
    void TearDown() override {
        // The registry lets go of the file before its directory is removed.
        ClassRegistry::SetRegistrationFile({});
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string file;
    static constexpr const char* kClass = "{0B0E6E1F-2C7B-4E0D-8F1E-7C4C1D7A9E10}";
};

// The class id and the prog id both lead to the same entry; Create hands back an owned pointer,
// which Adopt takes without adding a count.
TEST_F(ClassRegistryTest, CreatesByClassIdOrProgIdThroughTheLibraryFactory) {
    std::string error;
    ASSERT_TRUE(ClassRegistry::Register(file, {kClass, "Fixture.Greeter", QV_REGISTRY_FIXTURE}, error))
        << error;
    // Registering an entry whose library does not exist still succeeds: the library is not loaded
    // until creation.
    ASSERT_TRUE(ClassRegistry::Register(file, {"{OTHER}", "Fixture.Other", "nowhere.so"}, error));
    ASSERT_EQ(ClassRegistry::ReadEntries(file).size(), 2u);

    for (const char* name : {kClass, "Fixture.Greeter"}) {
        Ref<IGreeter> g = Ref<IGreeter>::Adopt(ClassRegistry::Create<IGreeter>(name, error));
        ASSERT_TRUE(g) << error;
        EXPECT_EQ(g->Answer(), 42);
    }
    // Re-registering a class replaces its entry.
    ASSERT_TRUE(ClassRegistry::Register(file, {kClass, "Fixture.Renamed", QV_REGISTRY_FIXTURE}, error));
    // Re-registering keeps the entry count at 2, and the old prog id is then unknown.
    EXPECT_EQ(ClassRegistry::ReadEntries(file).size(), 2u);
    EXPECT_FALSE(ClassRegistry::Create<IGreeter>("Fixture.Greeter", error));
    EXPECT_NE(error.find("not registered"), std::string::npos);
}

// Each step of creation fails with its own reason: an unknown name, a library that cannot be
// loaded (named by its path resolved against the registration file's directory), a factory that
// makes nothing for an unknown interface id, and a class that has been unregistered.
TEST_F(ClassRegistryTest, FailuresSayWhy) {
    std::string error;
    EXPECT_FALSE(ClassRegistry::CreateInstance("Nobody.Here", "{I}", error));
    EXPECT_NE(error.find("not registered"), std::string::npos);

    ASSERT_TRUE(ClassRegistry::Register(file, {"{MISSING}", "Fixture.Missing", "libmissing.so"}, error));
    EXPECT_FALSE(ClassRegistry::CreateInstance("Fixture.Missing", "{I}", error));
    EXPECT_NE(error.find("cannot load " + (dir / "libmissing.so").string()), std::string::npos) << error;

    ASSERT_TRUE(ClassRegistry::Register(file, {kClass, "Fixture.Greeter", QV_REGISTRY_FIXTURE}, error));
    EXPECT_FALSE(ClassRegistry::CreateInstance("Fixture.Greeter", "{NOT-AN-INTERFACE}", error));
    EXPECT_NE(error.find("made no object"), std::string::npos);

    ASSERT_TRUE(ClassRegistry::Unregister(file, kClass, error));
    EXPECT_FALSE(ClassRegistry::CreateInstance(kClass, IGreeter::InterfaceId, error));
}

// The registration file is read as a settings file: a named pipe nobody writes and a device that
// never ends are refused at once, with the reason, and nothing is written over them.
TEST_F(ClassRegistryTest, ARegistrationFileThatIsNoRegularFileIsRefusedAtOnce) {
    // Opening a fifo for reading blocks until a writer appears, and /dev/zero never ends; the
    // two-second bound checks that both are refused without being read.
    const std::string fifo = (dir / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        ClassRegistry::SetRegistrationFile(path);
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_TRUE(ClassRegistry::ReadEntries(path, error).empty());
        EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;
        EXPECT_FALSE(ClassRegistry::CreateInstance(kClass, IGreeter::InterfaceId, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    std::string error;
    // Registering into the fifo fails as well, and the fifo is still a fifo afterwards, so nothing
    // was written over it.
    EXPECT_FALSE(ClassRegistry::Register(fifo, {kClass, "Fixture.Greeter", QV_REGISTRY_FIXTURE}, error));
    EXPECT_NE(error.find("命名管道"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // A file that is not there holds no entry, and is made by the first registration.
    const std::string missing = (dir / "none.ini").string();
    // Unlike the two special files, a missing file reads as no entries and no error.
    EXPECT_TRUE(ClassRegistry::ReadEntries(missing, error).empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(ClassRegistry::Register(missing, {kClass, "Fixture.Greeter", QV_REGISTRY_FIXTURE}, error))
        << error;
}

} // namespace
