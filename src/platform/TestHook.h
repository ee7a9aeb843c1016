#pragma once

// Where a test holds or fails a step of work, as a share that stops
// answering or a full disk would: set from any thread, called on the
// thread doing the work. Unset, a call does nothing and answers R().

#include <functional>
#include <mutex>
#include <utility>

template <typename Signature>
class TestHook;

template <typename R, typename... Args>
class TestHook<R(Args...)> {
public:
    void set(std::function<R(Args...)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    // Called outside the lock: a test's hook may block for as long as the
    // test holds the step, and the test must be able to set it meanwhile.
    R operator()(Args... args) const {
        std::function<R(Args...)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = hook_;
        }
        if (!hook) return R();
        return hook(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex mutex_;
    std::function<R(Args...)> hook_;
};
