#pragma once

#include <utility>

namespace PRT {

// Runs a callable when the scope ends, also when it is left by an exception.
// Used to clear the engine's flags whatever a patcher throws.
template <typename F>
class ScopeGuard {
public:
    explicit ScopeGuard(F action) noexcept : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() noexcept
    {
        if (active_)
            action_();
    }

    // The action will not run.
    void dismiss() noexcept { active_ = false; }

private:
    F action_;
    bool active_ = true;
};

} // namespace PRT
