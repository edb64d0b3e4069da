// Reference counting for objects handed across control interfaces: the automation objects
// a control passes to its host in an event, and the controls themselves. An object lives
// while a reference is held; Ref<T> holds one.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

class IQVUnknown {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0; // frees the object when the count reaches 0

protected:
    virtual ~IQVUnknown() = default;
};

// The counting for one class; Base is an interface deriving from IQVUnknown. New objects
// start with a count of 0; the first Ref takes them.
template <class Base> class TRefCounted : public Base {
public:
    int AddRef() override { return ++count_; }
    int Release() override {
        const int left = --count_;
        if (left == 0)
            delete this;
        return left;
    }
    int RefCount() const noexcept { return count_; }

protected:
    ~TRefCounted() override = default;

private:
    std::atomic<int> count_{0};
};

// A held reference, released when the holder goes.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(T* p) : p_(p) { // NOLINT: implicit, like a raw pointer
        if (p_)
            p_->AddRef();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_)
            p_->Release();
    }
    // Takes over a reference already counted for the caller (a factory's or getter's result).
    static Ref Adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Hands the reference to the caller, who then releases it.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// An object passed to a host during one event: its window onto the control's data closes
// when the event returns, so a reference the host kept answers with its "empty" error
// instead of reaching memory that is gone.
class TEventArgument {
public:
    virtual ~TEventArgument() = default;
    virtual void DetachAfterEvent() = 0;
};

// Detaches the objects of one event when the event's scope ends.
class TDetachAtExit {
public:
    template <class... Args>
    explicit TDetachAtExit(Args*... args) : items_{static_cast<TEventArgument*>(args)...} {}
    ~TDetachAtExit() {
        for (TEventArgument* a : items_)
            if (a)
                a->DetachAfterEvent();
    }
    TDetachAtExit(const TDetachAtExit&) = delete;
    TDetachAtExit& operator=(const TDetachAtExit&) = delete;

private:
    std::vector<TEventArgument*> items_;
};
