// The streams the wave devices run on, as the echo canceller needs them: the
// speaker's stream lays what it plays on the far-end timeline at the instant
// it will sound, and the microphone's stream cleans each frame against what
// sounded at the instants it was heard.
#pragma once

#include <memory>

#include "sound_backend.h"
#include "sound_timeline.h"

namespace zorbi::audio {

// What the speaker sounded over the last two seconds, library-wide.
SoundTimeline& farEndReference();

std::unique_ptr<SoundStream> withSpeakerReference(std::unique_ptr<SoundStream> speaker);
std::unique_ptr<SoundStream> withMicrophoneProcessing(std::unique_ptr<SoundStream> microphone);

}  // namespace zorbi::audio
