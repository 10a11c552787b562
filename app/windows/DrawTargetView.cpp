#include "windows/DrawTargetView.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace zorbi {

namespace {
// Pictures arrive at most every 50 ms; looking twice as often keeps latency low.
constexpr int kPollMs = 25;
}  // namespace

DrawTargetView::DrawTargetView(int maxWidth, int maxHeight, QWidget* parent)
    : QWidget(parent),
      target_(maxWidth, maxHeight)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &DrawTargetView::refreshIfChanged);
}

void DrawTargetView::refreshIfChanged()
{
    const uint32_t now = target_.changes();
    if (now == seenChanges_)
        return;
    seenChanges_ = now;
    target_.snapshotInto(frame_);
    update();
}

void DrawTargetView::clear()
{
    target_.clear();
    refreshIfChanged();
}

void DrawTargetView::followTicks(const QTimer& ticks)
{
    ownTimer_ = false;
    poll_.stop();
    connect(&ticks, &QTimer::timeout, this, [this] {
        if (isVisible())
            refreshIfChanged();
    });
}

void DrawTargetView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The picture is opaque: copied as it is, without blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect dirty = event->rect();
    if (!frame_.isNull())
        painter.drawImage(dirty.topLeft(), frame_, dirty);
    // Black only where the picture does not cover the view; a view the
    // picture fills, the usual case, needs no region arithmetic.
    if (frame_.rect().contains(dirty))
        return;
    QRegion uncovered(dirty);
    uncovered -= frame_.rect();
    for (const QRect& part : uncovered)
        painter.fillRect(part, Qt::black);
}

void DrawTargetView::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuRequested(event->globalPos());
}

void DrawTargetView::showEvent(QShowEvent*)
{
    refreshIfChanged();
    if (ownTimer_)
        poll_.start();
}

void DrawTargetView::hideEvent(QHideEvent*)
{
    poll_.stop();
}

}  // namespace zorbi
