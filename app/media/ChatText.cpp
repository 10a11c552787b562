#include "media/ChatText.h"

#include <QStringDecoder>

namespace zorbi {

namespace {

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

QByteArray chatBytesFromText(const QString& text)
{
    return text.toUtf8();
}

QString chatTextFromBytes(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

}  // namespace zorbi
