// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace zorbi {

struct FileWriteResult {
    bool ok = false;
    int errorNumber = 0;  // the system's error number when !ok
    QString description;  // the system's text for it
};

// Replaces the file at `path` with `content` through a temporary file in the
// same folder and a rename, so the old file stays whole if anything fails.
FileWriteResult writeFileAtomically(const QString& path, QByteArrayView content);

}  // namespace zorbi
