// The microphone processing the settings ask of the audio engine: echo
// cancellation and noise suppression, told to the engine at start-up and
// whenever the options change.
#pragma once

namespace zorbi {

class EngineLibrary;
struct Settings;

// The engine's processing flags for the settings' EchoCancel and NoiseSuppress.
int audioProcessingFlags(const Settings& settings);
// Tells the engine; an engine without the function runs without processing.
void applyAudioProcessing(EngineLibrary& audio, const Settings& settings);

}  // namespace zorbi
