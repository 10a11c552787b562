// Arbitrary bytes from a directory server: cut at "<ET>" as they arrive,
// decoded without losing a byte, and read as every kind of message. Lists
// stay within their caps, every user gets one of the nine pictures, and
// reading fields in one pass gives what reading each field from the start
// gives.
#include "directory/DirectoryFields.h"
#include "directory/DirectoryMessages.h"
#include "platform/LineSplitter.h"
#include "platform/WireText.h"

#include <cstdint>
#include <cstdlib>

using namespace zorbi;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readEverything(const QString& message)
{
    const zorbi::UserList list = zorbi::parseUserList(message, {1, 2});
    check(list.users.size() <= zorbi::kMaxUsers);
    for (const zorbi::DirectoryUser& user : list.users)
        check(user.icon() >= 1 && user.icon() <= 9);
    check(zorbi::parseDirectoryList(message).size() <= zorbi::kMaxDirectories);
    zorbi::parseLookupResult(message).found();
    zorbi::directoryTag(message);
    zorbi::directoryMessageText(message);

    zorbi::FieldReader reader(message);
    for (int n = 1; n <= 24; ++n) {
        QString sequential = QStringLiteral("kept");
        QString fresh = QStringLiteral("kept");
        check(reader.read(n, sequential) == zorbi::readField(message, n, fresh));
        check(sequential == fresh);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LineSplitter splitter;
    splitter.setEol("<ET>");
    splitter.setMaxLineLength(4096);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Two arrivals, so that a terminator may be split between them.
    const qsizetype half = bytes.size() / 2;
    for (const QByteArrayView arrival : {bytes.first(half), bytes.sliced(half)}) {
        splitter.feed(arrival, [](const QByteArray& piece, bool ended) {
            check(piece.size() <= 4096);
            if (!ended)
                return true;
            // Read as UTF-8 the text writes back the same bytes; read byte
            // for byte it keeps one character for each.
            const QString text = wireTextFromBytes(piece);
            check(wireBytesFromText(text) == piece || text.size() == piece.size());
            readEverything(text);
            return true;
        });
    }
    return 0;
}
