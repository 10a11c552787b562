/*
 * Turns an engine's status or open result into text that names the device and, where the user can
 * act, the remedy. Success gives an empty string. MediaLoop::noteSoundOpen compares these texts to
 * notice a change, so the same problem must keep the same wording.
 */
#include "media/DeviceProblems.h"

#include <zrbaud20.h>
#include <zrbeng21.h>

namespace zorbi {

QString cameraProblem(int32_t status, const QString& device)
{
    // The subject of most sentences below, whose endings therefore start with a space:
    // "/dev/video0" gives "The camera /dev/video0 is busy: ...".
    const QString camera =
        device.isEmpty() ? QStringLiteral("The camera") : QStringLiteral("The camera %1").arg(device);
    switch (status) {
    case ZORB_CAPTURE_RUNNING:
        return {};
    case ZORB_CAPTURE_GONE:
        return camera + " is gone (unplugged?). Capture goes on by itself when it is plugged in again.";
    case ZORB_CAPTURE_DENIED:
        return camera
               + " cannot be opened: permission denied. Add yourself to the \"video\" group "
                 "(sudo usermod -aG video $USER), then log in again.";
    case ZORB_CAPTURE_BUSY:
        return camera
               + " is busy: another program is using it. Close that program, then press Close in the "
                 "Options window to try again.";
    case ZORB_CAPTURE_FORMAT:
        return camera + " refused every picture format Zorbi can take (24-bit colour through libv4l2).";
    case ZORB_CAPTURE_NO_DEVICE:
        // With no path there is no particular camera to name, so this case has its own wording.
        if (device.isEmpty())
            return "No camera found. Capture starts by itself when one is plugged in.";
        return "There is no camera " + device + ". Capture starts by itself when it is plugged in.";
    // Also takes any status not listed above.
    default:
        return "No video capture driver.";
    }
}

QString soundProblem(SoundRole role, int32_t result, const QString& device)
{
    // Both values go in through one arg call, so a "%1" inside a device name stays as it is.
    const QString what =
        QStringLiteral("The %1 (%2)")
            .arg(role == SoundRole::Microphone ? QStringLiteral("microphone") : QStringLiteral("speaker"), device);
    switch (result) {
    case ZORB_AUDIO_OK:
        return {};
    case ZORB_AUDIO_NO_DEVICE:
        return what + " cannot be opened: no such device. Choose another in the Options window.";
    case ZORB_AUDIO_ALLOCATED:
        return what + " is busy: another program is using it.";
    case ZORB_AUDIO_DENIED:
        return what
               + " cannot be opened: permission denied. Add yourself to the \"audio\" group "
                 "(sudo usermod -aG audio $USER), then log in again.";
    case ZORB_AUDIO_BAD_FORMAT:
        return what + " refused 8-bit mono sound at 8000 samples a second.";
    // The number keeps two different unlisted errors apart, so the second is reported as well.
    default:
        return what + QStringLiteral(" cannot be opened (error %1).").arg(result);
    }
}

}  // namespace zorbi
