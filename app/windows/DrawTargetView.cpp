#include "windows/DrawTargetView.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cstring>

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

bool DrawTargetView::takeChange()
{
    const uint32_t now = target_.changes();
    if (now == seenChanges_)
        return false;
    seenChanges_ = now;
    target_.snapshotInto(frame_);
    return true;
}

void DrawTargetView::refreshIfChanged()
{
    if (takeChange())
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
    // Painted within the tick: a posted update would wake the event loop
    // once more for every picture.
    connect(&ticks, &QTimer::timeout, this, [this] {
        if (isVisible() && takeChange())
            repaint();
    });
}

bool DrawTargetView::copyIntoBackingStore(const QRegion& region)
{
    // Only with the picture covering what is asked for; a part left black
    // takes the painter.
    if (frame_.isNull() || sharedPainter() || !frame_.rect().contains(region.boundingRect()))
        return false;
    // Painting is redirected into the window's backing store, or into the
    // picture of a grab, with the view's place in it as the offset. Only a
    // plain image of the picture's pixel layout, unscaled, takes a copy.
    QPoint offset;
    QPaintDevice* device = redirected(&offset);
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // The picture's pixels are opaque, so they are the same bytes in either form.
    const QImage::Format format = image->format();
    if (image->devicePixelRatio() != 1.0
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied))
        return false;
    for (const QRect& part : region) {
        const QRect into = part.translated(-offset) & image->rect();
        const QRect from = into.translated(offset);
        const auto rowBytes = size_t(into.width()) * 4;
        for (int row = 0; row < into.height(); ++row)
            std::memcpy(image->scanLine(into.y() + row) + size_t(into.x()) * 4,
                        frame_.constScanLine(from.y() + row) + size_t(from.x()) * 4, rowBytes);
    }
    return true;
}

void DrawTargetView::paintEvent(QPaintEvent* event)
{
    // Starting a painter costs more than copying a small picture.
    if (copyIntoBackingStore(event->region()))
        return;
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
