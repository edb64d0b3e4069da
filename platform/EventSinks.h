// The sinks connected to one event interface of a control. A host connects a sink and gets a
// cookie back, which disconnects it again. Events reach every connected sink in connection
// order; a cancelable event hands all of them one shared flag, so any sink can stop the run.
// The list does not own its sinks: a host keeps a sink alive while it is connected.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

template <class Sink> class TEventSinkList {
public:
    // 0 is never a cookie; a null sink is refused with 0.
    uint32_t Advise(Sink* sink) {
        if (!sink)
            return 0;
        const uint32_t cookie = ++lastCookie_;
        sinks_.push_back({cookie, sink});
        return cookie;
    }
    bool Unadvise(uint32_t cookie) {
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->first == cookie) {
                sinks_.erase(it);
                return true;
            }
        return false;
    }
    int Count() const noexcept { return static_cast<int>(sinks_.size()); }

    // Calls f(sink) on each sink. A sink that disconnects itself or another during the event
    // is not called afterwards.
    template <class F> void Fire(F&& f) {
        const auto snapshot = sinks_;
        for (const auto& [cookie, sink] : snapshot)
            if (Connected(cookie))
                f(*sink);
    }
    // Calls f(sink, cancel) on each sink with one flag that starts false; true to go on.
    template <class F> bool FireCancelable(F&& f) {
        bool cancel = false;
        Fire([&](Sink& sink) { f(sink, cancel); });
        return !cancel;
    }

private:
    bool Connected(uint32_t cookie) const {
        for (const auto& s : sinks_)
            if (s.first == cookie)
                return true;
        return false;
    }
    std::vector<std::pair<uint32_t, Sink*>> sinks_;
    uint32_t lastCookie_ = 0;
};
