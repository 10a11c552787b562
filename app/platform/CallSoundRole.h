// Marks the program's sound streams as a call for the desktop's sound server,
// through the environment its ALSA plugin and its clients read.
#pragma once

namespace zorbi {

// Sets PIPEWIRE_PROPS (media.role Communication) and PULSE_PROP (media.role
// phone) where the user has not set them. Run before the audio engine opens a
// device and before any thread starts, since it changes the environment.
void markSoundAsCall();

}  // namespace zorbi
