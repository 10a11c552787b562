// The live capture windows, addressed by the handles the program holds.
#pragma once

#include "capture_window.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zorbi::engine {

// Runs `f` on the window behind `handle` while it is live, under the lock
// that keeps it so; nothing when `handle` is no live window. A handle is only
// compared, never followed, until it is found among the live windows.
std::optional<int32_t> withCaptureWindow(void* handle, const std::function<int32_t(CaptureWindow&)>& f);

// Closes every capture window: their preview threads and drivers stop.
void destroyCaptureWindows();

}  // namespace zorbi::engine
