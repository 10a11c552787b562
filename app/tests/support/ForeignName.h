// A user name outside Latin-1, as text and as the UTF-8 bytes it travels as,
// for the tests of text on the wire.
#pragma once

#include <QByteArray>
#include <QString>

namespace zorbi::wiretest {

inline const QByteArray kNameBytes("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe6\x9d\x8e");
inline const QString kName = QString::fromUtf8(kNameBytes);

}  // namespace zorbi::wiretest
