/*
 * Asks for the folder's lock once and either passes it to the caller or reports why the program
 * cannot start. The message goes to standard error before a box opens, since the box waits for the
 * user.
 */
#include "program/HomeClaim.h"

#include "tools/ChatLink.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace zorbi {

namespace {

// Offscreen and minimal platforms have no screen a box could be seen on, and
// nobody would close it.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void refuse(const QString& text)
{
    std::fprintf(stderr, "zorbi21: %s\n", qPrintable(text));
    if (hasDisplay())
        QMessageBox::warning(nullptr, QStringLiteral("Zorbi"), text);
}

}  // namespace

std::optional<HomeLock> claimHome(const ProgramHome& home)
{
    HomeLock lock = home.lock();
    switch (lock.state()) {
    case HomeLock::State::Held:
        return lock;
    case HomeLock::State::InUse:
        // Comes before the refusal, whose box would hold up this request until it was closed.
        ChatLink::raiseRunningProgram(lock.holder());
        refuse(QStringLiteral("Zorbi is already running with the folder %1.").arg(home.dir()));
        return std::nullopt;
    case HomeLock::State::Failed:
        break;
    }
    refuse(QStringLiteral("cannot write the lock file %1").arg(home.lockPath()));
    return std::nullopt;
}

}  // namespace zorbi
