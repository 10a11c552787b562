// Control messages between peers split at their ";" separators, once, and
// the fields they carry. (Directory messages have their own reader in
// directory/DirectoryFields.h.)
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

namespace zorbi {

// Fields carry no escaping: a ";" in a field would split it in two.
inline constexpr char16_t kFieldSeparator = u';';

// A message as its handlers read it.
struct ControlMessage {
    QString tag;         // the first three characters, which say what it is
    QStringList fields;  // the text between separators; the first holds the tag

    // Field n (1-based): the text after n - 1 separators up to the next ";",
    // or the rest of the message when no ";" follows. Empty past the end.
    QString field(int n) const;
    // The number of fields, counted as the number of ";" in the message
    // ("RQC;Ann;Oslo;" has 3).
    int fieldCount() const { return int(fields.size()) - 1; }
    // The message as it came.
    QString text() const { return fields.join(QChar(kFieldSeparator)); }
};

ControlMessage parseControlMessage(const QString& text);

// The text made fit to travel as one field, each ";" turned into ",". For a
// name, e-mail, location or comment stored before the options window
// refused the separator.
QString asOneField(const QString& text);

// A time of day as the messages write it: hour without a leading zero,
// minutes as two digits ("9:05", "14:30").
QString timeOfDayField(const QTime& time);

}  // namespace zorbi
