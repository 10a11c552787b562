// The chat transcript's rules and the bytes a chat line travels as.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zorbi {

// Before a line is added: a transcript longer than 12000 characters keeps
// only its last 8000.
QString trimmedTranscript(const QString& transcript);

// A typed line as the transcript shows it: "> " line CR LF.
QString typedTranscriptLine(const QString& line);
// A received or linked line: line CR LF, no mark.
QString plainTranscriptLine(const QString& line);

// The bytes a chat line travels as, in the program's one wire encoding, cut
// at a character so that they fit one data message.
QByteArray chatPayload(QStringView line);

}  // namespace zorbi
