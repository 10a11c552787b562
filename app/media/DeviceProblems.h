// What a user reads when a camera or a sound device cannot be had: what is
// wrong and what to do about it, for the status text, the activity log and
// standard error alike.
#pragma once

#include <QString>

#include <cstdint>

namespace zorbi {

// Why the camera at `device` (a path; empty when none was involved) is not
// capturing, from a ZORB_CAPTURE_* status; empty for a running camera.
QString cameraProblem(int32_t status, const QString& device);

enum class SoundRole { Microphone, Speaker };

// Why the sound device `device` (an ALSA name) did not open for `role`,
// from the open's result; empty for success.
QString soundProblem(SoundRole role, int32_t result, const QString& device);

}  // namespace zorbi
