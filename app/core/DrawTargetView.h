// A widget showing a drawing target: it repaints whenever the target's change
// counter moves. The engine never calls the program, so the view looks.
#pragma once

#include "core/DrawTarget.h"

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

signals:
    void contextMenuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DrawTarget target_;
    QImage frame_;
    uint32_t seenChanges_ = 0;
    QTimer poll_;
};

}  // namespace zorbi
