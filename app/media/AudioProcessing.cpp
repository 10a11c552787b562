/*
 * Packs the two processing switches into one bit mask and hands it to the engine in a single call;
 * with both off the mask is 0.
 */
#include "media/AudioProcessing.h"

#include "platform/LibraryBinding.h"
#include "settings/SettingsStore.h"

namespace zorbi {

int audioProcessingFlags(const Settings& settings)
{
    return (settings.EchoCancel ? ZORB_AUDIO_ECHO_CANCEL : 0)
           | (settings.NoiseSuppress ? ZORB_AUDIO_NOISE_SUPPRESS : 0);
}

void applyAudioProcessing(EngineLibrary& audio, const Settings& settings)
{
    ZORB_CALL(audio, ZORBSetAudioProcessing, int32_t(audioProcessingFlags(settings)));
}

}  // namespace zorbi
