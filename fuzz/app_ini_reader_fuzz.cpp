// Arbitrary bytes as zorb.ini: reading must stay within the value limits,
// leave the content byte for byte, and the written-back record must read back
// with the same numbers and flags.
#include "platform/IniFile.h"
#include "settings/SettingsStore.h"

#include <cstdint>
#include <cstdlib>

using namespace zorbi;

namespace {

bool sameNumbersAndFlags(const Settings& a, const Settings& b)
{
    return a.ShowOnList == b.ShowOnList && a.DirPort == b.DirPort && a.AutoAccept == b.AutoAccept
           && a.SendWelcome == b.SendWelcome && a.AutoDecTime == b.AutoDecTime && a.SaveWinPos == b.SaveWinPos
           && a.WinPosLeft == b.WinPosLeft && a.WinPosTop == b.WinPosTop && a.MoveAllWin == b.MoveAllWin
           && a.RememberWin == b.RememberWin && a.SelfViewOn == b.SelfViewOn && a.ChatToolOn == b.ChatToolOn
           && a.DataRatesOn == b.DataRatesOn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini = IniFile::fromBytes(content);
    if (ini.toBytes() != content)
        std::abort();

    const Settings settings = SettingsStore::read(ini);
    for (const QString* text :
         {&settings.Name, &settings.EMail, &settings.Location, &settings.Comment, &settings.DirAddress}) {
        if (text->size() > 49)
            std::abort();
    }
    if (settings.WelcomeMsg.size() > 99)
        std::abort();

    SettingsStore::write(ini, settings, {settings.SelfViewOn, settings.ChatToolOn, settings.DataRatesOn});
    const Settings again = SettingsStore::read(IniFile::fromBytes(ini.toBytes()));
    if (!sameNumbersAndFlags(settings, again))
        std::abort();
    return 0;
}
