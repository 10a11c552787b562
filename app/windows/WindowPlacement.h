// Placing windows on the screen the way the program's windows expect, frame
// included, and following the frame a window manager adds after the first show.
#pragma once

#include <QObject>
#include <QSize>

#include <functional>

class QWidget;

namespace zorbi {

// What the window manager's frame adds to `window`'s size: zero until the
// window has been framed (or when nothing frames it).
QSize frameDecoration(const QWidget& window);

// Centres `window` (its outer frame) on its screen's available area, and
// again when a window manager first frames it.
void centreOnScreen(QWidget* window);

// Calls `changed` each time the frame around `window` changes its size. A
// window manager frames a window only after it was first shown, so what
// depends on the outer size (a layout, a place given by the frame) is done
// again then; `firstFrame` says this is that first framing. The watch is a
// child of `window` and lives as long as it.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, std::function<void(bool firstFrame)> changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<void(bool)> changed_;
    QSize known_;
    bool framed_ = false;
};

}  // namespace zorbi
