// The cameras and sound devices a user can choose from, as the engines list
// them, and the choices of zorb.ini's [Devices] handed to the engines.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace zorbi {

class EngineLibrary;
struct Settings;

// A device by the name that opens it (a camera's path, an ALSA name) and
// what a user reads for it.
struct DeviceEntry {
    QString name;
    QString description;
    bool operator==(const DeviceEntry&) const = default;
};

struct DeviceLists {
    QList<DeviceEntry> cameras;      // card name and path
    QList<DeviceEntry> microphones;  // ALSA's hints for recording
    QList<DeviceEntry> speakers;     // and for playback: the speaker and the ringer
    bool operator==(const DeviceLists&) const = default;
};

// The engines' lists: the cameras at driver indexes 1 .. 9, the sound devices
// of each direction.
DeviceLists listDevices(EngineLibrary& video, EngineLibrary& audio);

// ZORBI_VIDEO_DRIVER (unless it only names where the cameras come from:
// "v4l2", "fake:FOLDER") and ZORBI_ALSA_DEVICE stand above the choices.
bool cameraOverridden();
bool soundOverridden();

// The driver index that opens `camera` (a path): 0, the system default, for
// none chosen, under the override, or when it is not plugged in now.
int16_t driverIndexFor(EngineLibrary& video, const QString& camera);

// The name a sound device chosen as `chosen` opens under.
QString soundDeviceName(const QString& chosen);

// The microphone and speaker of the record, for the next open of each.
void applySoundDevices(EngineLibrary& audio, const Settings& settings);

}  // namespace zorbi
