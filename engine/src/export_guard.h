// Keeps C++ exceptions inside the library: every exported function that can
// allocate, lock or start a thread runs its body through guarded().
#pragma once

#include <utility>

namespace zorbi::engine {

// Runs `body` and returns its result, or `onFailure` when it throws
// (std::bad_alloc, std::system_error from a thread or lock, or anything else).
template <typename Result, typename Body>
Result guarded(Result onFailure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace zorbi::engine
