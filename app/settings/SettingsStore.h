// The settings record the program keeps in zorb.ini, and reading and writing it.
#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QtGlobal>

namespace zorbi {

// The program's settings record, one field per key of zorb.ini, named after
// the keys and in file order. The member initialisers are the defaults.
struct Settings {
    // [Personal]
    QString Name;
    QString EMail;
    QString Location;
    QString Comment;
    bool ShowOnList = true;
    QString DirAddress = QStringLiteral(ZORBI_DEFAULT_DIRECTORY);
    qint16 DirPort = 2010;
    // [Calling]
    bool AutoAccept = false;
    bool SendWelcome = false;
    QString WelcomeMsg = QStringLiteral("Thank you for calling me on Zorbi.");
    qint16 AutoDecTime = 20;  // seconds
    // [Windows]
    bool SaveWinPos = false;
    qint16 WinPosLeft = 0;  // twips
    qint16 WinPosTop = 0;   // twips
    bool MoveAllWin = true;
    bool RememberWin = true;
    bool SelfViewOn = true;
    bool ChatToolOn = false;
    bool DataRatesOn = false;
    // [Devices]: the chosen devices (empty is the system default) and the
    // sound and window options that came after the first nineteen keys.
    QString Camera;      // a capture device path, /dev/videoN or /dev/v4l/by-id/...
    QString Microphone;  // ALSA device names
    QString Speaker;
    QString Ringer;
    bool EchoCancel = true;
    bool NoiseSuppress = false;
    bool KeepInTray = false;  // keep running in the tray when the main window is closed

    bool operator==(const Settings&) const = default;
};

// Which of the remembered windows are visible when the settings are saved:
// SelfViewOn, ChatToolOn and DataRatesOn are written from these, not from the
// record.
struct OpenWindows {
    bool selfView = false;
    bool chatTool = false;
    bool dataRates = false;
};

namespace SettingsStore {
// Fills a record from the file; a missing or unreadable file gives defaults.
// A file that is there but is not read (too large, not a plain file, not
// readable) is described in `problem`, for the user; otherwise it is cleared.
Settings load(const QString& path, QString* problem = nullptr);
// Writes every key, keeping the file's other lines; false when the file could
// not be written. A file that is there but cannot be read is left untouched
// (false), so that what the user keeps in it is not lost.
bool save(const QString& path, const Settings& settings, const OpenWindows& open);

// The user's text for a file that is there but was not read, empty when it
// was read or is missing.
QString loadProblem(const QString& path, IniLoad outcome);

// The same on an INI already in memory (tests, fuzzing).
Settings read(const IniFile& ini);
void write(IniFile& ini, const Settings& settings, const OpenWindows& open);

// The read rules for one buffer (see IniFile::readBuffer).
bool booleanFromBuffer(const QString& buffer);  // contains "True", case-sensitive
// Leading decimal number after blanks, 0 when there is none; `fallback` when
// it does not fit 16 bits.
qint16 numberFromBuffer(const QString& buffer, qint16 fallback);
// " 20", "-5": a blank in front of non-negative numbers.
QString numberWithLeadingBlank(int value);
}  // namespace SettingsStore

}  // namespace zorbi
