// Client bytes made safe to quote in a log line.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zorbi::directory {

// Client bytes as they may appear in a log line: printable ASCII as is, every
// other byte (and the backslash and quote) as \xHH, so a client cannot forge or break
// log lines; cut after `limit` bytes with "...".
QByteArray printable(QByteArrayView bytes, qsizetype limit = 80);

// Quoted form of printable(), for names and other texts in log lines.
QByteArray quoted(QByteArrayView bytes, qsizetype limit = 80);

}  // namespace zorbi::directory
