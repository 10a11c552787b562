/*
 * Moves the settings record between memory and the INI file through one table, kKeys, so that
 * reading and writing walk the same keys in the same order. Each kind of key holds its section,
 * name and record member and converts between text and value; std::visit picks the right kind.
 * load and save put the file handling around read and write: both load the INI first, and save
 * goes on only if the file was read or does not exist yet. No state is kept between calls.
 */
#include "settings/SettingsStore.h"

#include "platform/IniFile.h"

#include <array>
#include <variant>

namespace zorbi {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr qsizetype kBufferSize = 50;
constexpr qsizetype kWelcomeBufferSize = 100;
constexpr qsizetype kDeviceBufferSize = 256;  // device paths and ALSA names run longer than 49

// The same spelling is written to the file and handed to readBuffer as the default, so
// booleanFromBuffer recognises both.
QString trueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// One key of zorb.ini: its place in the file and, in the kinds below, the
// record member it fills and how it is read and written. Every key is read
// through a buffer of blanks; its default is the member's initialiser.
struct Key {
    // The table holds Latin-1 views because it is built at compile time, which a QString does not
    // allow; the QString is made on each use.
    QString section() const { return QString(sectionName); }
    QString name() const { return QString(keyName); }
    QLatin1StringView sectionName;
    QLatin1StringView keyName;
};

struct TextKey : Key {
    // A pointer to member lets one table entry address the same field in the defaults, in the
    // record being filled and in the record being written.
    QString Settings::*member;
    qsizetype bufferSize = kBufferSize;

    void read(const IniFile& ini, const Settings& defaults, Settings& s) const
    {
        s.*member = IniFile::bufferValue(ini.readBuffer(section(), name(), defaults.*member, bufferSize));
    }
    QString written(const Settings& s, const OpenWindows&) const { return s.*member; }
};

struct FlagKey : Key {
    bool Settings::*member;
    // A remembered window's flag is written from whether it is open, not from the record.
    bool OpenWindows::*open = nullptr;

    void read(const IniFile& ini, const Settings& defaults, Settings& s) const
    {
        s.*member = SettingsStore::booleanFromBuffer(
            ini.readBuffer(section(), name(), trueFalse(defaults.*member), kBufferSize));
    }
    QString written(const Settings& s, const OpenWindows& windows) const
    {
        // A null `open` marks an ordinary option such as AutoAccept. ChatToolOn has one, so a
        // visible chat window writes True even where s.ChatToolOn is false.
        return trueFalse(open ? windows.*open : s.*member);
    }
};

struct NumberKey : Key {
    qint16 Settings::*member;
    bool leadingBlank = true;  // " 20"; the directory port alone is written bare

    void read(const IniFile& ini, const Settings& defaults, Settings& s) const
    {
        // Used twice: as text for a key that is absent, and as the result for a number that does
        // not fit.
        const qint16 fallback = defaults.*member;
        const QString buffer = ini.readBuffer(section(), name(), QString::number(fallback), kBufferSize);
        s.*member = SettingsStore::numberFromBuffer(buffer, fallback);
    }
    QString written(const Settings& s, const OpenWindows&) const
    {
        // AutoDecTime 20 is written as " 20" and DirPort 2010 as "2010". numberFromBuffer skips
        // blanks, so both forms read back alike.
        return leadingBlank ? SettingsStore::numberWithLeadingBlank(s.*member) : QString::number(s.*member);
    }
};

using SettingsKey = std::variant<TextKey, FlagKey, NumberKey>;

constexpr auto kPersonal = "Personal"_L1;
constexpr auto kCalling = "Calling"_L1;
constexpr auto kWindows = "Windows"_L1;
constexpr auto kDevices = "Devices"_L1;

// The keys of zorb.ini in file order: the order they are read and written in.
constexpr std::array<SettingsKey, 26> kKeys = {{
    TextKey{{kPersonal, "Name"_L1}, &Settings::Name},
    TextKey{{kPersonal, "EMail"_L1}, &Settings::EMail},
    TextKey{{kPersonal, "Location"_L1}, &Settings::Location},
    TextKey{{kPersonal, "Comment"_L1}, &Settings::Comment},
    FlagKey{{kPersonal, "ShowOnList"_L1}, &Settings::ShowOnList},
    TextKey{{kPersonal, "DirAddress"_L1}, &Settings::DirAddress},
    NumberKey{{kPersonal, "DirPort"_L1}, &Settings::DirPort, false},

    FlagKey{{kCalling, "AutoAccept"_L1}, &Settings::AutoAccept},
    FlagKey{{kCalling, "SendWelcome"_L1}, &Settings::SendWelcome},
    TextKey{{kCalling, "WelcomeMsg"_L1}, &Settings::WelcomeMsg, kWelcomeBufferSize},
    NumberKey{{kCalling, "AutoDecTime"_L1}, &Settings::AutoDecTime},

    FlagKey{{kWindows, "SaveWinPos"_L1}, &Settings::SaveWinPos},
    NumberKey{{kWindows, "WinPosLeft"_L1}, &Settings::WinPosLeft},
    NumberKey{{kWindows, "WinPosTop"_L1}, &Settings::WinPosTop},
    FlagKey{{kWindows, "MoveAllWin"_L1}, &Settings::MoveAllWin},
    FlagKey{{kWindows, "RememberWin"_L1}, &Settings::RememberWin},
    FlagKey{{kWindows, "SelfViewOn"_L1}, &Settings::SelfViewOn, &OpenWindows::selfView},
    FlagKey{{kWindows, "ChatToolOn"_L1}, &Settings::ChatToolOn, &OpenWindows::chatTool},
    FlagKey{{kWindows, "DataRatesOn"_L1}, &Settings::DataRatesOn, &OpenWindows::dataRates},

    TextKey{{kDevices, "Camera"_L1}, &Settings::Camera, kDeviceBufferSize},
    TextKey{{kDevices, "Microphone"_L1}, &Settings::Microphone, kDeviceBufferSize},
    TextKey{{kDevices, "Speaker"_L1}, &Settings::Speaker, kDeviceBufferSize},
    TextKey{{kDevices, "Ringer"_L1}, &Settings::Ringer, kDeviceBufferSize},
    FlagKey{{kDevices, "EchoCancel"_L1}, &Settings::EchoCancel},
    FlagKey{{kDevices, "NoiseSuppress"_L1}, &Settings::NoiseSuppress},
    FlagKey{{kDevices, "KeepInTray"_L1}, &Settings::KeepInTray},
}};

}  // namespace

namespace SettingsStore {

// Searches instead of comparing, so blanks around the word do no harm. "true", "1" and an empty
// buffer all give false, even for a key whose default is true.
bool booleanFromBuffer(const QString& buffer)
{
    return buffer.contains(QStringLiteral("True"), Qt::CaseSensitive);
}

// Scans in three steps: blanks and tabs, one optional sign, then digits up to the first other
// character. " 20 s" gives 20 and "-5" gives -5; "abc" gives 0, not the fallback, because the
// digit loop never starts.
qint16 numberFromBuffer(const QString& buffer, qint16 fallback)
{
    qsizetype i = 0;
    while (i < buffer.size() && (buffer[i] == u' ' || buffer[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < buffer.size() && (buffer[i] == u'-' || buffer[i] == u'+')) {
        negative = buffer[i] == u'-';
        ++i;
    }
    int value = 0;
    for (; i < buffer.size() && buffer[i] >= u'0' && buffer[i] <= u'9'; ++i) {
        // The check below follows each digit, so value is at most 32768 here and the result at
        // most 327689: int cannot overflow however long the number is. 32768 itself passes because
        // it is valid once negated.
        value = value * 10 + (buffer[i].unicode() - u'0');
        // A number that cannot be held in 16 bits is unusable.
        if (value > 32768)
            return fallback;
    }
    if (negative)
        value = -value;
    // Catches the one case left over: "32768" gives the fallback, while "-32768" is kept.
    if (value > 32767)
        return fallback;
    return static_cast<qint16>(value);
}

QString numberWithLeadingBlank(int value)
{
    return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

Settings read(const IniFile& ini)
{
    // Kept apart from the record being filled, so that each key falls back to its initialiser: a
    // DirPort of 99999 comes back as 2010.
    const Settings defaults;
    Settings s;
    for (const SettingsKey& key : kKeys)
        std::visit([&](const auto& k) { k.read(ini, defaults, s); }, key);
    return s;
}

// Changes only the INI in memory; save() puts it on disk.
void write(IniFile& ini, const Settings& s, const OpenWindows& open)
{
    for (const SettingsKey& key : kKeys)
        std::visit([&](const auto& k) { ini.write(k.section(), k.name(), k.written(s, open)); }, key);
}

Settings load(const QString& path, QString* problem)
{
    IniFile ini;
    const IniLoad outcome = ini.load(path);  // anything not read leaves every default
    if (problem)
        *problem = loadProblem(path, outcome);
    return read(ini);
}

bool save(const QString& path, const Settings& settings, const OpenWindows& open)
{
    IniFile ini;
    // Every other line of an existing file is kept; a file that could not be
    // read is not replaced by the few lines we know.
    const IniLoad outcome = ini.load(path);
    // Missing is let through so that a first save can create the file. The other outcomes return
    // before anything is written.
    if (outcome != IniLoad::Read && outcome != IniLoad::Missing)
        return false;
    write(ini, settings, open);
    return ini.save(path);
}

QString loadProblem(const QString& path, IniLoad outcome)
{
    QString why;
    // There is no default branch, so a compiler that checks switches can point here when IniLoad
    // gains a value.
    switch (outcome) {
    case IniLoad::Read:
    case IniLoad::Missing:
        return {};
    case IniLoad::NotAFile:
        why = QStringLiteral("is not a plain file");
        break;
    case IniLoad::TooLarge:
        why = QStringLiteral("is larger than %1 MB").arg(IniFile::kMaxFileSize / (1024 * 1024));
        break;
    case IniLoad::Unreadable:
        why = QStringLiteral("cannot be read");
        break;
    }
    // Both places are filled by one arg call. With two chained calls, a path that itself contains
    // "%2" would have the reason put inside it.
    return QStringLiteral(
               "The settings file %1 %2. Zorbi starts with its default settings and leaves the "
               "file as it is.")
        .arg(path, why);
}

}  // namespace SettingsStore

}  // namespace zorbi
