#include "peer/ControlMessage.h"

namespace zorbi {

int countFields(const QString& message)
{
    return int(message.count(QLatin1Char(';')));
}

QString getField(const QString& message, int n)
{
    if (n < 1)
        return {};
    qsizetype from = 0;
    for (int skip = 1; skip < n; ++skip) {
        const qsizetype sep = message.indexOf(QLatin1Char(';'), from);
        if (sep < 0)
            return {};
        from = sep + 1;
    }
    const qsizetype end = message.indexOf(QLatin1Char(';'), from);
    return end < 0 ? message.mid(from) : message.mid(from, end - from);
}

QString timeOfDayField(const QTime& time)
{
    return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

}  // namespace zorbi
