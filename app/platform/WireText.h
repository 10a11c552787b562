// The one encoding of text on every connection the program uses: to peers,
// in chat lines and to the directory server.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zorbi {

// Text is written as UTF-8.
QByteArray wireBytesFromText(QStringView text);
// The same, cut after the last whole character that fits in `maxBytes`, so
// that no part of a multi-byte character is sent.
QByteArray wireBytesFromText(QStringView text, qsizetype maxBytes);

// Bytes that are valid UTF-8 are read as UTF-8. Anything else comes from a
// program that writes the 8-bit Windows code page (cp1252, a superset of
// Latin-1) and is read one character per byte: 0x80..0x9F as that code
// page's characters (0x80 is the euro sign), its five unassigned bytes as
// the control characters of the same value, so every byte stays visible and
// distinct.
QString wireTextFromBytes(QByteArrayView bytes);

}  // namespace zorbi
