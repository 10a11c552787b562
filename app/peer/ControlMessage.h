// Fields of ";"-separated control and directory messages.
#pragma once

#include <QString>
#include <QTime>

namespace zorbi {

// The number of fields, counted as the number of ";" in the message
// ("RQC;Ann;Oslo;" has 3).
int countFields(const QString& message);

// Field n (1-based): the text after n - 1 separators up to the next ";", or
// the rest of the message when no ";" follows. Empty past the end.
QString getField(const QString& message, int n);

// A time of day as the messages write it: hour without a leading zero,
// minutes as two digits ("9:05", "14:30").
QString timeOfDayField(const QTime& time);

}  // namespace zorbi
