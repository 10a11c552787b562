#include "settings/SettingsStore.h"

#include "platform/IniFile.h"

namespace zorbi {

namespace {

const QString kPersonal = QStringLiteral("Personal");
const QString kCalling = QStringLiteral("Calling");
const QString kWindows = QStringLiteral("Windows");

constexpr qsizetype kBufferSize = 50;
constexpr qsizetype kWelcomeBufferSize = 100;

QString trueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Reads one key through a buffer of blanks, as every key is read.
class Reader {
public:
    explicit Reader(const IniFile& ini) : ini_(ini) {}

    QString text(const QString& section, const QString& key, const QString& fallback,
                 qsizetype size = kBufferSize) const
    {
        return IniFile::bufferValue(ini_.readBuffer(section, key, fallback, size));
    }
    bool boolean(const QString& section, const QString& key, bool fallback) const
    {
        return SettingsStore::booleanFromBuffer(ini_.readBuffer(section, key, trueFalse(fallback), kBufferSize));
    }
    qint16 number(const QString& section, const QString& key, qint16 fallback) const
    {
        const QString buffer = ini_.readBuffer(section, key, QString::number(fallback), kBufferSize);
        return SettingsStore::numberFromBuffer(buffer, fallback);
    }

private:
    const IniFile& ini_;
};

}  // namespace

namespace SettingsStore {

bool booleanFromBuffer(const QString& buffer)
{
    return buffer.contains(QStringLiteral("True"), Qt::CaseSensitive);
}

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
        value = value * 10 + (buffer[i].unicode() - u'0');
        // A number that cannot be held in 16 bits is unusable.
        if (value > 32768)
            return fallback;
    }
    if (negative)
        value = -value;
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
    const Settings d;
    const Reader r(ini);
    Settings s;
    s.Name = r.text(kPersonal, QStringLiteral("Name"), d.Name);
    s.EMail = r.text(kPersonal, QStringLiteral("EMail"), d.EMail);
    s.Location = r.text(kPersonal, QStringLiteral("Location"), d.Location);
    s.Comment = r.text(kPersonal, QStringLiteral("Comment"), d.Comment);
    s.ShowOnList = r.boolean(kPersonal, QStringLiteral("ShowOnList"), d.ShowOnList);
    s.DirAddress = r.text(kPersonal, QStringLiteral("DirAddress"), d.DirAddress);
    s.DirPort = r.number(kPersonal, QStringLiteral("DirPort"), d.DirPort);

    s.AutoAccept = r.boolean(kCalling, QStringLiteral("AutoAccept"), d.AutoAccept);
    s.SendWelcome = r.boolean(kCalling, QStringLiteral("SendWelcome"), d.SendWelcome);
    s.WelcomeMsg = r.text(kCalling, QStringLiteral("WelcomeMsg"), d.WelcomeMsg, kWelcomeBufferSize);
    s.AutoDecTime = r.number(kCalling, QStringLiteral("AutoDecTime"), d.AutoDecTime);

    s.SaveWinPos = r.boolean(kWindows, QStringLiteral("SaveWinPos"), d.SaveWinPos);
    s.WinPosLeft = r.number(kWindows, QStringLiteral("WinPosLeft"), d.WinPosLeft);
    s.WinPosTop = r.number(kWindows, QStringLiteral("WinPosTop"), d.WinPosTop);
    s.MoveAllWin = r.boolean(kWindows, QStringLiteral("MoveAllWin"), d.MoveAllWin);
    s.RememberWin = r.boolean(kWindows, QStringLiteral("RememberWin"), d.RememberWin);
    s.SelfViewOn = r.boolean(kWindows, QStringLiteral("SelfViewOn"), d.SelfViewOn);
    s.ChatToolOn = r.boolean(kWindows, QStringLiteral("ChatToolOn"), d.ChatToolOn);
    s.DataRatesOn = r.boolean(kWindows, QStringLiteral("DataRatesOn"), d.DataRatesOn);
    return s;
}

void write(IniFile& ini, const Settings& s, const OpenWindows& open)
{
    ini.write(kPersonal, QStringLiteral("Name"), s.Name);
    ini.write(kPersonal, QStringLiteral("EMail"), s.EMail);
    ini.write(kPersonal, QStringLiteral("Location"), s.Location);
    ini.write(kPersonal, QStringLiteral("Comment"), s.Comment);
    ini.write(kPersonal, QStringLiteral("ShowOnList"), trueFalse(s.ShowOnList));
    ini.write(kPersonal, QStringLiteral("DirAddress"), s.DirAddress);
    ini.write(kPersonal, QStringLiteral("DirPort"), QString::number(s.DirPort));

    ini.write(kCalling, QStringLiteral("AutoAccept"), trueFalse(s.AutoAccept));
    ini.write(kCalling, QStringLiteral("SendWelcome"), trueFalse(s.SendWelcome));
    ini.write(kCalling, QStringLiteral("WelcomeMsg"), s.WelcomeMsg);
    ini.write(kCalling, QStringLiteral("AutoDecTime"), numberWithLeadingBlank(s.AutoDecTime));

    ini.write(kWindows, QStringLiteral("SaveWinPos"), trueFalse(s.SaveWinPos));
    ini.write(kWindows, QStringLiteral("WinPosLeft"), numberWithLeadingBlank(s.WinPosLeft));
    ini.write(kWindows, QStringLiteral("WinPosTop"), numberWithLeadingBlank(s.WinPosTop));
    ini.write(kWindows, QStringLiteral("MoveAllWin"), trueFalse(s.MoveAllWin));
    ini.write(kWindows, QStringLiteral("RememberWin"), trueFalse(s.RememberWin));
    ini.write(kWindows, QStringLiteral("SelfViewOn"), trueFalse(open.selfView));
    ini.write(kWindows, QStringLiteral("ChatToolOn"), trueFalse(open.chatTool));
    ini.write(kWindows, QStringLiteral("DataRatesOn"), trueFalse(open.dataRates));
}

Settings load(const QString& path)
{
    IniFile ini;
    ini.load(path);  // a missing or unreadable file leaves every default
    return read(ini);
}

bool save(const QString& path, const Settings& settings, const OpenWindows& open)
{
    IniFile ini;
    ini.load(path);  // keep every other line of an existing file
    write(ini, settings, open);
    return ini.save(path);
}

}  // namespace SettingsStore

}  // namespace zorbi
