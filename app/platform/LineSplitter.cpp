#include "platform/LineSplitter.h"

#include <algorithm>

namespace zorbi {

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

void LineSplitter::clear()
{
    pending_.clear();
    ready_.clear();
    delivering_ = false;
}

void LineSplitter::feed(QByteArrayView data, const PieceHandler& handler)
{
    if (data.isEmpty())
        return;
    if (eol_.isEmpty())
        ready_.push_back({data.toByteArray(), false});
    else {
        pending_.append(data);
        cutPieces();
    }
    if (delivering_)
        return;  // an outer feed is handing pieces on and takes these in turn
    delivering_ = true;
    while (!ready_.empty()) {
        const Piece piece = std::move(ready_.front());
        ready_.pop_front();
        if (!handler(piece.bytes, piece.ended))
            return;  // the owner may be gone: touch nothing
    }
    delivering_ = false;
}

void LineSplitter::cutPieces()
{
    qsizetype start = 0;
    for (qsizetype at; (at = pending_.indexOf(eol_, start)) >= 0; start = at + eol_.size())
        ready_.push_back({pending_.mid(start, at - start), true});
    pending_.remove(0, start);

    // A piece that never ends is handed on in parts so it cannot grow without
    // bound; a possible terminator beginning stays behind.
    if (pending_.size() > maxLine_) {
        const qsizetype keep = partialEolTail(pending_, eol_);
        ready_.push_back({pending_.first(pending_.size() - keep), false});
        pending_.remove(0, pending_.size() - keep);
    }
}

}  // namespace zorbi
