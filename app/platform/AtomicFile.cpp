/*
 * Writes the new content to a uniquely named temporary file, flushes it to disk and only then
 * renames it over the target. The first error met is kept through the remaining steps, and a
 * failed attempt removes its temporary file.
 */
#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zorbi {

namespace {

FileWriteResult failure(int error)
{
    return {false, error, QString::fromLocal8Bit(std::strerror(error))};
}

bool writeAll(int fd, QByteArrayView content)
{
    const char* data = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

FileWriteResult writeFileAtomically(const QString& path, QByteArrayView content)
{
    // mkstemp replaces the six X characters in this array, so later calls use the real name.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failure(errno);

    int error = 0;
    if (!writeAll(fd, content) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(error);
    }
    return {true, 0, {}};
}

}  // namespace zorbi
