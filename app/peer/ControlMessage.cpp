/*
 * Splits control messages into fields and prepares text and times to travel as fields.
 */
#include "peer/ControlMessage.h"

namespace zorbi {

QString ControlMessage::field(int n) const
{
    return n >= 1 && n <= fields.size() ? fields[n - 1] : QString();
}

ControlMessage parseControlMessage(const QString& text)
{
    // Empty parts are kept, so "RQC;Ann;Oslo;" gives four strings, the last empty.
    return {text.left(3), text.split(kFieldSeparator)};
}

QString asOneField(const QString& text)
{
    QString field = text;
    return field.replace(kFieldSeparator, u',');
}

QString timeOfDayField(const QTime& time)
{
    return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

}  // namespace zorbi
