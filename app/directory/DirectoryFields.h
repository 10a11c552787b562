// Reading the ";"-separated fields of directory messages the way the
// directory protocol defines it, and the numbers they carry.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zorbi {

// Reads fields of one text in increasing order, in a single pass, so that a
// message of a megabyte costs one scan however many fields are read.
//
// Field n is found by dropping everything up to and including the first ";"
// n - 1 times; a text with fewer ";" stops dropping at its last field. The
// field is what remains up to the next ";", or all of it. When nothing
// remains, the destination keeps its previous value.
class FieldReader {
public:
    explicit FieldReader(QStringView text);

    // Field n (from 1) into `destination`; false (and `destination` left as it
    // was) when the remainder is empty. Reading forward is one pass;
    // going back starts again from the beginning.
    bool read(int n, QString& destination);
    // The field as a leading number (see leadingNumber) into `destination`,
    // which keeps its value when the remainder is empty. A field that holds no
    // number, or one outside [minimum, maximum], reads as 0.
    bool readNumber(int n, qint64 minimum, qint64 maximum, qint64& destination);

    int separators() const { return separators_; }

private:
    QStringView text_;
    int separators_ = 0;
    int piece_ = 1;           // 1-based piece the cursor is on
    qsizetype position_ = 0;  // where that piece starts
};

// The number of ";" in a message.
int countSeparators(QStringView text);

// One field of a message, with the previous-value rule.
bool readField(QStringView message, int n, QString& destination);

// The decimal number a text starts with, after blanks, with an optional sign;
// nothing when no digit follows or the value does not fit 64 bits.
std::optional<qint64> leadingNumber(QStringView text);

// leadingNumber limited to [minimum, maximum]; anything else reads as 0.
qint64 numberOrZero(QStringView text, qint64 minimum, qint64 maximum);

}  // namespace zorbi
