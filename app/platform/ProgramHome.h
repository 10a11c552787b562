// Where the program keeps its settings and activity log.
#pragma once

#include "platform/HomeLock.h"

#include <QString>

#include <system_error>

namespace zorbi {

// The folder holding zorb.ini and zorb.log: the --home folder when given, else
// $XDG_CONFIG_HOME/zorbi (~/.config/zorbi when that is unset).
class ProgramHome {
public:
    explicit ProgramHome(const QString& homeOption = {});

    const QString& dir() const { return dir_; }
    QString iniPath() const;
    QString logPath() const;
    QString lockPath() const;

    // Creates the folder when missing; false, with the reason and the path in
    // `error`, when it is not a folder, may not be written or cannot be made.
    bool ensureExists(QString* error = nullptr) const;

    // Tries once, without waiting, to become the one program using the folder.
    HomeLock lock() const;

    static QString defaultDir();
    // Why `dir` cannot serve as the home folder, from the failure `code` of
    // making it or of checking that it may be written.
    static QString failureText(const QString& dir, std::error_code code);

private:
    QString dir_;
};

}  // namespace zorbi
