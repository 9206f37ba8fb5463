#pragma once
// A mutex that stays broken for the rest of the process once a fault escapes while it is
// held: what it guards may be half-written, so every later holder gets an error instead.
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "result.h"

namespace marivane {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class PoisonableMutex {
public:
    // Runs `body` (which returns a Result) under the lock. Fails with `error_prefix` followed by
    // kPoisonedLockText when an earlier body threw; when `body` throws, the mutex is poisoned and
    // the exception goes on to the caller.
    template <class Body>
    std::invoke_result_t<Body&> run_locked(Body&& body, std::string_view error_prefix = {}) {
        std::lock_guard guard(mutex_);
        if (poisoned_) return Error{std::string(error_prefix) + kPoisonedLockText};
        try {
            return body();
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // Lockable, for holders that only wait for the mutex (and tests that check it was released).
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

    bool poisoned() const {
        std::lock_guard guard(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
};

}  // namespace marivane
