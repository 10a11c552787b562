#include "LineSplitter.h"

#include <algorithm>

void LineSplitter::setEol(QByteArray eol)
{
    eol_ = std::move(eol);
}

void LineSplitter::setMaxLineLength(qsizetype limit)
{
    maxLine_ = std::max<qsizetype>(limit, 1);
}

namespace {

// Length of the longest tail of `data` that is a proper beginning of `eol`:
// those bytes may be the first part of a terminator still arriving.
qsizetype partialEolTail(const QByteArray& data, const QByteArray& eol)
{
    const qsizetype longest = std::min(data.size(), eol.size() - 1);
    for (qsizetype n = longest; n > 0; --n) {
        if (QByteArrayView(data).last(n) == QByteArrayView(eol).first(n))
            return n;
    }
    return 0;
}

}  // namespace

void LineSplitter::feed(QByteArrayView data, const PieceHandler& handler)
{
    if (data.isEmpty())
        return;
    if (eol_.isEmpty()) {
        pending_.clear();
        handler(data.toByteArray(), false);
        return;
    }

    pending_.append(data);
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = pending_.indexOf(eol_, start);
        if (at < 0)
            break;
        const QByteArray piece = pending_.mid(start, at - start);
        start = at + eol_.size();
        if (!handler(piece, true))
            return;  // the owner may be gone: touch nothing
    }
    pending_.remove(0, start);

    // A piece that never ends is handed on in parts so it cannot grow without
    // bound; a possible terminator beginning stays behind.
    if (pending_.size() > maxLine_) {
        const qsizetype keep = partialEolTail(pending_, eol_);
        const QByteArray piece = pending_.first(pending_.size() - keep);
        pending_.remove(0, piece.size());
        handler(piece, false);
    }
}
