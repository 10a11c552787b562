// Arbitrary remote-control messages from a peer into the command handler:
// without the matching permission nothing of ours moves, the only answer is
// the query's, and zoom and pan stay within 0..255 whatever the steps say.
#include "platform/LibraryBinding.h"
#include "platform/WireText.h"
#include "tools/RemoteControl.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zorbi;

namespace {

// Each input builds a fresh handler over devices that merely count calls, then compares the
// counters and both zoom states with the permissions. The first byte sets the permissions; the
// remaining bytes are cut at newlines and handled in order by the same RemoteControl, so state
// left by one message meets the next. Device and zoom checks run after the last piece.
struct CountingDevices final : zorbi::RemoteDevices {
    int video = 0;
    int audio = 0;
    void videoOn() override { ++video; }
    void videoOff() override { ++video; }
    void openMicrophone() override { ++audio; }
    void closeMicrophone() override { ++audio; }
    void setAudioQuality(qint16) override { ++audio; }
};

bool inRange(const zorbi::ZoomPan& s)
{
    return s.zoom >= 0 && s.zoom <= 255 && s.panX >= 0 && s.panX <= 255 && s.panY >= 0 && s.panY <= 255;
}

// QCoreApplication keeps references to these, so they must outlive it and cannot be locals of the
// initializer.
int applicationArgc = 1;
char applicationName[] = "app_remote_control_fuzz";
char* applicationArgv[] = {applicationName, nullptr};
QCoreApplication* application = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    application = std::make_unique<QCoreApplication>(applicationArgc, applicationArgv).release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // No engine: the handler's own decisions are what is tried here.
    static LibraryBinding libraries(QStringList{QStringLiteral("/nonexistent")});
    CountingDevices devices;
    // Bit 0 sets the first member and bit 1 the second, so a first byte of 2 grants the second
    // alone.
    zorbi::RemotePermissions allowed{(data[0] & 1) != 0, (data[0] & 2) != 0};
    int answers = 0;
    bool strayMessage = false;
    zorbi::RemoteControl control(
        libraries.video(), devices,
        [&](const QString& m) {
            ++answers;
            // Latched, so a later proper answer cannot hide an earlier stray one.
            strayMessage = strayMessage || !m.startsWith(QStringLiteral("RMC;QRS;"));
            return qint64(m.size());
        },
        [&] { return allowed; }, [] { return QStringLiteral("Camera"); }, [] { return QStringLiteral("192.0.2.1"); });

    // A one-byte input leaves this empty, and split still yields one empty piece, so the handler
    // also meets an empty message.
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& piece : input.split('\n'))
        control.handle(parseControlMessage(wireTextFromBytes(piece)));

    if (strayMessage || (!allowed.video && devices.video != 0) || (!allowed.audio && devices.audio != 0))
        std::abort();
    if (!allowed.video && !(control.receivedSet() == zorbi::ZoomPan{}))
        std::abort();
    if (!inRange(control.receivedSet()) || !(control.localSet() == zorbi::ZoomPan{}))
        std::abort();
    (void)answers;
    return 0;
}
