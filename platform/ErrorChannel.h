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

} // namespace ErrorChannel
