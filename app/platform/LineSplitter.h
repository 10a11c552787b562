// End-of-line splitting of a TCP byte stream, bounded in memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <functional>

namespace zorbi {

// Cuts arriving TCP data into pieces at an end-of-line string. A piece ends
// either at the string (which is removed, ended = true) or, when no string is
// set or the pending data grows beyond the line limit, wherever the data stops
// (ended = false). A terminator split across two arrivals is still found.
class LineSplitter {
public:
    using PieceHandler = std::function<bool(const QByteArray& piece, bool ended)>;

    void setEol(QByteArray eol);
    const QByteArray& eol() const { return eol_; }
    void setMaxLineLength(qsizetype limit);

    // Hands every piece complete after `data` to `handler`, in order. The
    // handler returns false to stop at once (the connection was closed and the
    // splitter may be gone); nothing of the splitter is touched after that.
    // A handler that lets events run may cause a nested feed: its pieces are
    // queued behind the ones still being delivered, never delivered twice.
    void feed(QByteArrayView data, const PieceHandler& handler);
    void clear();

private:
    struct Piece {
        QByteArray bytes;
        bool ended;
    };
    void cutPieces();

    QByteArray eol_;
    QByteArray pending_;
    std::deque<Piece> ready_;  // cut, not yet handed on
    bool delivering_ = false;
    qsizetype maxLine_ = 32767;
};

}  // namespace zorbi
