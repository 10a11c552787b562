/*
 * Shapes chat lines for the transcript and the wire, returning new text and leaving its storage to
 * the caller.
 */
#include "media/ChatText.h"

#include "peer/DataMessage.h"
#include "platform/WireText.h"

namespace zorbi {

namespace {

// The gap to kKeep means one trim frees over 4000 characters, so later lines seldom cut again.
constexpr qsizetype kTrimAbove = 12000;
constexpr qsizetype kKeep = 8000;

}  // namespace

QString trimmedTranscript(const QString& transcript)
{
    return transcript.size() > kTrimAbove ? transcript.right(kKeep) : transcript;
}

QString typedTranscriptLine(const QString& line)
{
    return QStringLiteral("> ") + line + QStringLiteral("\r\n");
}

QString plainTranscriptLine(const QString& line)
{
    return line + QStringLiteral("\r\n");
}

QByteArray chatPayload(QStringView line)
{
    return wireBytesFromText(line, kMaxDataPayload);
}

}  // namespace zorbi
