// The chat transcript's rules and the bytes a chat line travels as.
#pragma once

#include <QByteArray>
#include <QString>

namespace zorbi {

// Before a line is added: a transcript longer than 12000 characters keeps
// only its last 8000.
QString trimmedTranscript(const QString& transcript);

// A typed line as the transcript shows it: "> " line CR LF.
QString typedTranscriptLine(const QString& line);
// A received or linked line: line CR LF, no mark.
QString plainTranscriptLine(const QString& line);

// Chat lines travel as UTF-8; bytes that are not valid UTF-8 (a peer writing
// an 8-bit code page) are read one character per byte.
QByteArray chatBytesFromText(const QString& text);
QString chatTextFromBytes(const QByteArray& bytes);

}  // namespace zorbi
