// The result of a member of a control or automation interface. No exception crosses such a
// member: a failure becomes a failed status carrying the message (and the source that set it).
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

class Status {
public:
    Status() = default; // success
    static Status Ok() { return Status(); }
    static Status Fail(std::string message, std::string source = {}) {
        Status s;
        s.failed_ = true;
        s.message_ = std::move(message);
        s.source_ = std::move(source);
        return s;
    }
    // Success that changed nothing: a container vetoed the change of a property.
    static Status Unchanged() {
        Status s;
        s.unchanged_ = true;
        return s;
    }

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return !failed_; }
    bool unchanged() const noexcept { return unchanged_; }
    const std::string& message() const noexcept { return message_; }
    // Where the failure came from (an interface's ProgID, an object's name).
    const std::string& source() const noexcept { return source_; }

private:
    bool failed_ = false;
    bool unchanged_ = false;
    std::string message_;
    std::string source_;
};

// Runs body (returning void or Status) and turns any exception into a failed status.
template <class Body> Status GuardStatus(const char* source, Body&& body) noexcept {
    try {
        if constexpr (std::is_same_v<decltype(body()), void>) {
            body();
            return Status::Ok();
        } else {
            return body();
        }
    } catch (const std::exception& e) {
        return Status::Fail(e.what(), source);
    } catch (...) {
        return Status::Fail("unknown exception", source);
    }
}
