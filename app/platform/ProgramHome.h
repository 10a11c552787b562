// Where the program keeps its settings and activity log.
#pragma once

#include <QString>

namespace zorbi {

// The folder holding zorb.ini and zorb.log: the --home folder when given, else
// $XDG_CONFIG_HOME/zorbi (~/.config/zorbi when that is unset).
class ProgramHome {
public:
    explicit ProgramHome(const QString& homeOption = {});

    const QString& dir() const { return dir_; }
    QString iniPath() const;
    QString logPath() const;

    // Creates the folder when missing; false (with `error` set) if it cannot.
    bool ensureExists(QString* error = nullptr) const;

    static QString defaultDir();

private:
    QString dir_;
};

}  // namespace zorbi
