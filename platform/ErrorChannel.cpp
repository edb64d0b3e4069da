#include "platform/ErrorChannel.h"

#include <cstdio>
#include <exception>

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
};

Channel& channel() {
    static Channel instance;
    return instance;
}

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

void record(const char* message, const char* source, int line, bool isAssert) noexcept {
    try {
        Channel& c = channel();
        c.records.push_back({text(message), text(source), line, isAssert});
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
    pending.swap(c.records);
    const int count = c.errorCount;
    c.errorCount = 0;
    if (count == 0 && pending.empty())
        return;
    try {
        if (c.presenter)
            c.presenter(text(operation), pending);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error presenter failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "error presenter failed\n");
    }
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

} // namespace ErrorChannel
