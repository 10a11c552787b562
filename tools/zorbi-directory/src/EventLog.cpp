#include "EventLog.h"

#include <QDateTime>
#include <cstdio>
#include <utility>

namespace zorbi::directory {

EventLog::EventLog()
    : sink_([](const QByteArray& line) {
          std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
          std::fflush(stderr);
      })
{
}

EventLog::EventLog(Sink sink) : sink_(std::move(sink))
{
}

void EventLog::write(const QByteArray& text) const
{
    if (!sink_)
        return;
    sink_(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + ' ' + text + '\n');
}

}  // namespace zorbi::directory
