/*
 * Settles which folder holds the program's settings, log and lock, and makes sure it can be used.
 * The folder is fixed at construction, and the path methods only append file names to it without
 * touching the disk. ensureExists() does the disk work and should succeed before those files are
 * opened; failureText() turns its error code into a message that names the obstacle.
 */
#include "platform/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

namespace zorbi {

namespace {

// The nearest part of `dir`, itself included, that exists.
QString nearestExisting(const QString& dir)
{
    QString path = dir;
    // If /a is a plain file, /a/b/c and /a/b do not exist and the result is /a. The root and the
    // empty path end the climb.
    while (!QFileInfo::exists(path) && path != QDir::rootPath() && !path.isEmpty())
        path = QFileInfo(path).path();
    return path;
}

}  // namespace

ProgramHome::ProgramHome(const QString& homeOption)
    : dir_(homeOption.isEmpty() ? defaultDir() : QDir::cleanPath(QDir(homeOption).absolutePath()))
{
}

QString ProgramHome::defaultDir()
{
    // An XDG base folder must be absolute; a relative one is ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/zorbi"));
}

QString ProgramHome::iniPath() const
{
    return dir_ + QStringLiteral("/zorb.ini");
}

QString ProgramHome::logPath() const
{
    return dir_ + QStringLiteral("/zorb.log");
}

QString ProgramHome::lockPath() const
{
    return dir_ + QStringLiteral("/zorb.lock");
}

bool ProgramHome::ensureExists(QString* error) const
{
    const std::filesystem::path path(QFile::encodeName(dir_).toStdString());
    std::error_code code;
    std::filesystem::create_directories(path, code);
    // The last test keeps a failure of is_directory() itself under its own code; only a clean "no"
    // becomes not_a_directory.
    if (!code && !std::filesystem::is_directory(path, code) && !code)
        code = std::make_error_code(std::errc::not_a_directory);
    // The settings, the log and the lock are all written here.
    if (!code && ::access(path.c_str(), W_OK | X_OK) != 0)
        code = std::error_code(errno, std::generic_category());
    if (!code)
        return true;
    if (error)
        *error = failureText(dir_, code);
    return false;
}

HomeLock ProgramHome::lock() const
{
    return HomeLock(lockPath());
}

QString ProgramHome::failureText(const QString& dir, std::error_code code)
{
    // Both codes mean that something other than a folder is in the way, either at the path itself
    // or at one of its parents.
    if (code == std::errc::not_a_directory || code == std::errc::file_exists) {
        const QString blocker = nearestExisting(dir);
        return blocker == dir ? QStringLiteral("%1 is not a folder").arg(dir)
                              : QStringLiteral("cannot create the folder %1: %2 is not a folder").arg(dir, blocker);
    }
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return QFileInfo::exists(dir) ? QStringLiteral("permission denied for the folder %1").arg(dir)
                                      : QStringLiteral("cannot create the folder %1: permission denied").arg(dir);
    // Both values go into one arg() call, so a "%2" inside the folder's name is not taken for a
    // placeholder.
    return QStringLiteral("cannot create the folder %1: %2").arg(dir, QString::fromStdString(code.message()));
}

}  // namespace zorbi
