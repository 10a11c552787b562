// Arbitrary control messages into both sides' dispatch and the call logic
// behind it, with no connection up: whatever the fields hold, nothing
// crashes, nothing is sent, and no call comes up.
#include "support/CallPrograms.h"

#include "platform/WireText.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zorbi;

namespace {

// The application keeps its argc and argv for its whole life.
int applicationArgc = 1;
char applicationName[] = "app_control_dispatch_fuzz";
char* applicationArgv[] = {applicationName, nullptr};
// Both live until the process ends and are never destroyed: by the time exit
// handlers run, Qt's own globals that a window's destructor needs are gone.
QApplication* application = nullptr;
calltest::CallLogic* program = nullptr;

}  // namespace

// The call windows measure text through fontconfig, whose caches live as long
// as the process; the same system libraries as scripts/lsan.supp.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libasound\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = std::make_unique<QApplication>(applicationArgc, applicationArgv).release();
    program = std::make_unique<calltest::CallLogic>().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calltest::CallLogic& p = *program;
    p.settings.AutoAccept = size > 0 && (data[0] & 1);
    p.settings.AutoDecTime = qint16(size > 1 ? int8_t(data[1]) : 20);
    // Messages are separated by newlines; the first byte of each picks the
    // side (even: the listener with connection id = byte / 2 % 4, odd: the
    // client).
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& piece : input.split('\n')) {
        if (piece.isEmpty())
            continue;
        const uint8_t selector = uint8_t(piece[0]);
        const QString message = zorbi::wireTextFromBytes(piece.mid(1));
        if (selector % 2 == 0)
            p.link.dispatchListenerMessage(selector / 2 % 4, message);
        else
            p.link.dispatchClientMessage(message);
        p.calls.incomingSecond();
        p.calls.statusSecond();
    }
    if (p.values.mediaState != zorbi::MediaState::kDown || p.tcp.ippClient.isConnecting()
        || p.tcp.ippClient.isConnected())
        std::abort();
    p.calls.declineIncoming();
    // Answers queue the opening of a data connection; let them run (there is
    // no host to connect to).
    QCoreApplication::processEvents();
    if (p.log.entries().size() > 50000)
        p.log.clear();
    if (p.sounds.played.size() > 50000)
        p.sounds.played.clear();
    return 0;
}
