// The process-wide error channel. Every module records failures here; the module that
// started a user operation reports them when the operation ends.
#pragma once

#include "platform/Export.h"

#include <functional>
#include <string>
#include <vector>

// One recorded failure.
struct QV_EXPORT ErrorRecord {
    std::string message; // user-facing text (UTF-8)
    std::string source;  // the calling unit, e.g. "QVRecordSet"
    int line = 0;
    bool isAssert = false; // recorded by NVManageAssert
};

// The four operations every module calls. They never throw.
QV_EXPORT void NVError(const char* message, const char* source, int line);
QV_EXPORT void NVManageAssert(const char* condition, const char* source, int line);
QV_EXPORT void NVManageError(const char* operation);
QV_EXPORT int NVGetErrorCount();

inline void NVError(const std::string& message, const char* source, int line) {
    NVError(message.c_str(), source, line);
}

namespace ErrorChannel {

// Shows the errors of one finished operation. Standard error unless the program sets its own.
using Presenter = std::function<void(const std::string& operation, const std::vector<ErrorRecord>& records)>;

// Sets the presenter; an empty one restores the default. Returns the previous presenter.
QV_EXPORT Presenter setPresenter(Presenter presenter);

// What has been recorded since the last NVManageError (failed checks included), oldest first.
QV_EXPORT std::vector<ErrorRecord> records();

// Forgets every record without reporting; for tests.
QV_EXPORT void clear();

// Shows records under an operation's name through the presenter, as NVManageError does,
// without touching what is recorded.
QV_EXPORT void present(const std::string& operation, const std::vector<ErrorRecord>& records);

// Keeps what one step records apart from the operation around it, so that the step can report
// its own errors where they happen: while it lives, the channel holds only the step's records
// (NVGetErrorCount counts them alone); take() hands them over and forgets them; at its end the
// operation's records come back, ahead of any the step left. Scopes nest.
class QV_EXPORT Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    std::vector<ErrorRecord> take();

private:
    std::vector<ErrorRecord> held_;
    int heldCount_ = 0;
};

// Names the object a step works on: while it lives, each message recorded starts with the text
// that describe(object) gives, made only when a message is recorded. The innermost one counts.
class QV_EXPORT Subject {
public:
    using Describe = std::string (*)(const void* object);
    Subject(Describe describe, const void* object) noexcept;
    ~Subject();
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    std::string prefix() const;

private:
    Describe describe_;
    const void* object_;
    const Subject* outer_;
};

} // namespace ErrorChannel
