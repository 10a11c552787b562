// Arbitrary bytes as zorb.ini: reading must stay within the value limits,
// leave the content byte for byte, and the written-back record must read back
// with the same numbers and flags.
#include "platform/IniFile.h"
#include "settings/SettingsStore.h"

#include <cstdint>
#include <cstdlib>

using namespace zorbi;

namespace {

// The record without its texts, which writing may change (line breaks become
// blanks, blanks around a value go); every number and flag must survive.
Settings numbersAndFlags(Settings s)
{
    for (QString* text : {&s.Name, &s.EMail, &s.Location, &s.Comment, &s.DirAddress, &s.WelcomeMsg})
        text->clear();
    return s;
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
    if (numbersAndFlags(again) != numbersAndFlags(settings))
        std::abort();
    return 0;
}
