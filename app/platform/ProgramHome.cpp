#include "platform/ProgramHome.h"

#include <QDir>
#include <QFileInfo>

namespace zorbi {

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

bool ProgramHome::ensureExists(QString* error) const
{
    if (QFileInfo(dir_).isDir() || QDir().mkpath(dir_))
        return true;
    if (error)
        *error = QStringLiteral("cannot create the folder %1").arg(dir_);
    return false;
}

}  // namespace zorbi
