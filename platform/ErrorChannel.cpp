/*
 * Keeps one process-wide list of failures in a function-local static Channel. NVError and
 * NVManageAssert append records: errors get the innermost Subject's prefix and raise the count,
 * while failed checks are kept but not counted. NVManageError hands the whole list to the
 * presenter and empties the channel. A Scope swaps the channel's records and count out while it
 * lives and merges them back when it ends. Subjects form a stack through outer_, so they must end
 * in reverse order of construction.
 */
#include "platform/ErrorChannel.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <utility>

namespace {

void presentToStandardError(const std::string& operation, const std::vector<ErrorRecord>& records) {
    std::fprintf(stderr, "%s: %zu error(s)\n", operation.c_str(), records.size());
    for (const ErrorRecord& r : records)
        std::fprintf(stderr, "  %s%s (%s:%d)\n", r.isAssert ? "failed check: " : "", r.message.c_str(),
                     r.source.c_str(), r.line);
}

struct Channel {
    std::vector<ErrorRecord> records;
    int errorCount = 0; // failed checks are kept but do not count as errors
    ErrorChannel::Presenter presenter = presentToStandardError;
    const ErrorChannel::Subject* subject = nullptr; // the innermost
};

Channel& channel() {
    static Channel instance;
    return instance;
}

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Any exception here, including one thrown by a Subject's describe function, is caught, which
// keeps this noexcept function from terminating the program.
void record(const char* message, const char* source, int line, bool isAssert) noexcept {
    try {
        Channel& c = channel();
        std::string shown = text(message);
        if (c.subject && !isAssert)
            shown = c.subject->prefix() + shown;
        c.records.push_back({std::move(shown), text(source), line, isAssert});
        if (!isAssert)
            ++c.errorCount;
    } catch (...) {
        // Out of memory while recording: nothing sensible is left to do.
    }
}

} // namespace

void NVError(const char* message, const char* source, int line) {
    record(message, source, line, false);
}

void NVManageAssert(const char* condition, const char* source, int line) {
    record(condition, source, line, true);
}

void NVManageError(const char* operation) {
    Channel& c = channel();
    std::vector<ErrorRecord> pending;
    // The records are swapped out before presenting, so anything the presenter records lands in a
    // fresh list rather than the one it is reading.
    pending.swap(c.records);
    const int count = c.errorCount;
    c.errorCount = 0;
    // Both are checked: failed checks alone leave the count at 0 but a non-empty list, and they
    // are still presented.
    if (count == 0 && pending.empty())
        return;
    ErrorChannel::present(text(operation), pending);
}

int NVGetErrorCount() {
    return channel().errorCount;
}

namespace ErrorChannel {

Presenter setPresenter(Presenter presenter) {
    Channel& c = channel();
    Presenter previous = std::move(c.presenter);
    c.presenter = presenter ? std::move(presenter) : Presenter(presentToStandardError);
    return previous;
}

std::vector<ErrorRecord> records() {
    return channel().records;
}

void clear() {
    channel().records.clear();
    channel().errorCount = 0;
}

void present(const std::string& operation, const std::vector<ErrorRecord>& records) {
    Channel& c = channel();
    try {
        if (c.presenter)
            c.presenter(operation, records);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error presenter failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "error presenter failed\n");
    }
}

Scope::Scope() {
    Channel& c = channel();
    // The channel starts empty with a count of 0, so the step sees only its own records.
    held_.swap(c.records);
    heldCount_ = std::exchange(c.errorCount, 0);
}

Scope::~Scope() {
    Channel& c = channel();
    try {
        // The operation's records stay first. For example, held 2 errors and the step left 1
        // untaken: the channel ends with 3 records and a count of 3.
        held_.insert(held_.end(), std::make_move_iterator(c.records.begin()),
                     std::make_move_iterator(c.records.end()));
    } catch (...) {
        // Out of memory: the step's own records are dropped rather than the operation's.
    }
    c.records.swap(held_);
    c.errorCount += heldCount_;
}

std::vector<ErrorRecord> Scope::take() {
    Channel& c = channel();
    c.errorCount = 0;
    return std::exchange(c.records, {});
}

Subject::Subject(Describe describe, const void* object) noexcept
    : describe_(describe), object_(object), outer_(channel().subject) {
    channel().subject = this;
}

Subject::~Subject() {
    channel().subject = outer_;
}

std::string Subject::prefix() const {
    return describe_ ? describe_(object_) : std::string();
}

} // namespace ErrorChannel
