// A widget showing a drawing target: it repaints whenever the target's change
// counter moves. The engine never calls the program, so the view looks: on
// its own 25 ms timer, or at the ticks of a timer that already runs (which
// costs the program no extra wake-ups).
#pragma once

#include "windows/DrawTarget.h"

#include <QTimer>
#include <QWidget>

namespace zorbi {

class DrawTargetView : public QWidget {
    Q_OBJECT
public:
    DrawTargetView(int maxWidth, int maxHeight, QWidget* parent = nullptr);

    DrawTarget& target() { return target_; }

    // Repaints when the engine has drawn since the last look.
    void refreshIfChanged();
    // Empties the target and shows it black at once.
    void clear();

    // Looks at every timeout of `ticks` while shown, instead of on its own timer.
    void followTicks(const QTimer& ticks);

signals:
    void contextMenuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Takes what the engine drew since the last look; false when nothing.
    bool takeChange();
    // Copies the picture straight into the device painting goes to, where
    // that is a plain image; false when the painter must draw instead.
    bool copyIntoBackingStore(const QRegion& region);

    DrawTarget target_;
    QImage frame_;
    uint32_t seenChanges_ = 0;
    QTimer poll_;
    bool ownTimer_ = true;
};

}  // namespace zorbi
