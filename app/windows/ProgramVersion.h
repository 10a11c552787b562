// The version the windows show.
#pragma once

#include <QString>

namespace zorbi {

inline QString versionCaption()
{
    return QStringLiteral("Version " ZORBI_VERSION_TEXT);
}

}  // namespace zorbi
