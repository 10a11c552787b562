/*
 * Asks the engines for their devices one index at a time until an index yields nothing, and turns
 * a choice from the settings into what opens it. A camera is chosen by path but opened by index,
 * so driverIndexFor lists the cameras anew to find its present position. The environment overrides
 * are read afresh at each call.
 */
#include "media/DeviceLists.h"

#include "platform/LibraryBinding.h"
#include "settings/SettingsStore.h"

#include <zrbaud20.h>
#include <zrbeng21.h>

#include <array>

namespace zorbi {

namespace {

constexpr int16_t kNameBytes = 256;

QList<DeviceEntry> cameras(EngineLibrary& video)
{
    QList<DeviceEntry> found;
    for (int16_t index = 1; index < ZORB_DRIVER_INDEXES; ++index) {
        std::array<char, kNameBytes> card{}, path{};
        // The first index that gives no camera ends the list, so entry i is driver index i + 1.
        // driverIndexFor relies on this: skipping a gap instead would open the wrong camera.
        if (ZORB_CALL(video, ZORBDriverDescription, index, card.data(), kNameBytes, path.data(), kNameBytes).value_or(0)
            != 1)
            break;
        const QString device = QString::fromLocal8Bit(path.data());
        found.append({device, QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(card.data()), device)});
    }
    return found;
}

QList<DeviceEntry> soundDevices(EngineLibrary& audio, int16_t direction)
{
    QList<DeviceEntry> found;
    // Sound indexes start at 0 and have no upper bound here; only a result other than 1 ends the
    // loop.
    for (int16_t index = 0;; ++index) {
        std::array<char, kNameBytes> name{}, description{};
        if (ZORB_CALL(audio, ZORBGetAudioDevice, direction, index, name.data(), kNameBytes, description.data(),
                      kNameBytes)
                .value_or(0)
            != 1)
            break;
        const QString device = QString::fromLocal8Bit(name.data());
        const QString text = QString::fromLocal8Bit(description.data());
        // A device without a description is shown by its bare name.
        found.append({device, text.isEmpty() ? device : QStringLiteral("%1 (%2)").arg(text, device)});
    }
    return found;
}

}  // namespace

DeviceLists listDevices(EngineLibrary& video, EngineLibrary& audio)
{
    return {cameras(video), soundDevices(audio, ZORB_AUDIO_INPUT), soundDevices(audio, ZORB_AUDIO_OUTPUT)};
}

bool cameraOverridden()
{
    // "v4l2" and "fake:FOLDER" only say where the cameras come from.
    const QString driver = qEnvironmentVariable("ZORBI_VIDEO_DRIVER");
    // So "fake:/tmp/cams" leaves the user's choice in force, while "none" overrides it.
    return !driver.isEmpty() && driver != u"v4l2" && !driver.startsWith(u"fake:");
}

bool soundOverridden()
{
    return !qEnvironmentVariableIsEmpty("ZORBI_ALSA_DEVICE");
}

int16_t driverIndexFor(EngineLibrary& video, const QString& camera)
{
    if (camera.isEmpty() || cameraOverridden())
        return 0;
    const QList<DeviceEntry> found = cameras(video);
    for (qsizetype i = 0; i < found.size(); ++i)
        if (found[i].name == camera)
            return int16_t(i + 1);
    return 0;
}

QString soundDeviceName(const QString& chosen)
{
    if (soundOverridden())
        return qEnvironmentVariable("ZORBI_ALSA_DEVICE");
    return chosen.isEmpty() ? QStringLiteral("default") : chosen;
}

void applySoundDevices(EngineLibrary& audio, const Settings& settings)
{
    // The choices go out as they stand, empty ones included; soundDeviceName's override is not
    // applied here.
    ZORB_CALL(audio, ZORBSetAudioDevice, int16_t(ZORB_AUDIO_INPUT), settings.Microphone.toLocal8Bit().constData());
    ZORB_CALL(audio, ZORBSetAudioDevice, int16_t(ZORB_AUDIO_OUTPUT), settings.Speaker.toLocal8Bit().constData());
}

}  // namespace zorbi
