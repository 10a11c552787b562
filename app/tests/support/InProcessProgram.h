// The program in-process for tests: a temporary home holding the given
// zorb.ini, and no engine libraries.
#pragma once

#include "platform/LibraryBinding.h"
#include "platform/ProgramHome.h"
#include "program/ProgramLifecycle.h"

#include <QFile>
#include <QTemporaryDir>

namespace zorbi {

struct InProcessProgram {
    explicit InProcessProgram(const QByteArray& ini) : iniWritten(writeIni(home, ini)) {}

    // The five seconds of the splash, once started.
    void runSplash()
    {
        for (int tick = 0; tick < 5; ++tick)
            program.secondTick();
    }

    QTemporaryDir home;
    QTemporaryDir noLibraries;
    bool iniWritten;
    LibraryBinding libraries{{noLibraries.path()}};
    ProgramLifecycle program{ProgramHome(home.path()), libraries};

private:
    static bool writeIni(const QTemporaryDir& home, const QByteArray& ini)
    {
        QFile file(home.filePath("zorb.ini"));
        return file.open(QIODevice::WriteOnly) && file.write(ini) == ini.size();
    }
};

}  // namespace zorbi
