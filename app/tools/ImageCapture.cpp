/*
 * Takes a still from the video engine, draws it and has the time stamped on it. capture() pauses
 * the media timer and the engine's on-frame setting, asks for a frame, waits for the frame number
 * to change, then fetches the pixels into still_. The size kept in width_ and height_ belongs to
 * that buffer, and redraw() uses both again without a new grab.
 */
#include "tools/ImageCapture.h"

#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QThread>
#include <QTime>

namespace zorbi {

const char* const ImageCapture::kNoNewImage = "Failed to get a new image";

ImageCapture::ImageCapture(EngineLibrary& video, const ProgramValues& values, Hooks hooks)
    : video_(video),
      values_(values),
      hooks_(std::move(hooks)),
      still_(kStillBytes, 0)
{
}

QString ImageCapture::stampText()
{
    // The engine's caption font has printable ASCII only.
    QString text = QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
    // Some locales put a narrow no-break space (U+202F) before "PM"; it becomes a plain space
    // here.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            c = u' ';
    return text;
}

bool ImageCapture::capture()
{
    // Events run while we wait; a second click then must not start another.
    if (!values_.capturePresent || capturing_)
        return false;
    capturing_ = true;
    hooks_.mediaTimer(false);
    QCoreApplication::processEvents();
    ZORB_CALL(video_, ZORBSetCompOnFrame, int16_t(0));

    // Read before the grab, so that any later number different from it marks a new frame.
    const int32_t before = ZORB_CALL(video_, ZORBGetFrameNum).value_or(0);
    const QDeadlineTimer deadline(kNewFrameWaitMs);
    ZORB_CALL(video_, ZORBGrabFrameNoStop, values_.captureWindow);
    bool fresh = false;
    // A failed call falls back to before and so counts as no new frame; the loop then ends at the
    // deadline.
    while (!(fresh = ZORB_CALL(video_, ZORBGetFrameNum).value_or(before) != before) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }

    if (fresh) {
        const int32_t length =
            ZORB_CALL(video_, ZORBGetFrame, still_.data(), kStillBytes, &width_, &height_).value_or(0);
        // A failed fetch may leave an old or partial size behind, so both sides are cleared
        // together.
        if (length <= 0 || width_ <= 0 || height_ <= 0)
            width_ = height_ = 0;
        // Drawing and stamping read width x height 24-bit pixels: never
        // past the still's end.
        if (width_ > 0 && int64_t(width_) * height_ * 3 > kStillBytes)
            height_ = int16_t(kStillBytes / (3 * width_));
        // Kept in a named variable because constData() points into it during the stamping call.
        const QByteArray stamp = stampText().toLatin1();
        draw(hooks_.target ? hooks_.target() : nullptr, hooks_.drawDib ? hooks_.drawDib() : nullptr);
        ZORB_CALL(video_, ZORBSetText, still_.data(), width_, height_, nullptr, int16_t(1), int16_t(1),
                  stamp.constData(), int16_t(stamp.size()));
    } else {
        hooks_.showMessage(kNoNewImage);
    }
    // Reached with or without a new frame, so the engine setting, the timer and capturing_ are
    // restored either way.
    ZORB_CALL(video_, ZORBSetCompOnFrame, int16_t(1));
    hooks_.mediaTimer(true);
    capturing_ = false;
    return fresh;
}

void ImageCapture::redraw()
{
    draw(hooks_.target ? hooks_.target() : nullptr, hooks_.drawDib ? hooks_.drawDib() : nullptr);
}

void ImageCapture::draw(ZorbDC* dc, void* drawDib)
{
    // No target means nothing to draw on; the still is kept for a later redraw().
    if (!dc)
        return;
    ZORB_CALL(video_, ZORBDrawDibBegin, drawDib, dc, width_, height_, width_, height_, int16_t(24));
    ZORB_CALL(video_, ZORBDrawDibRealize, drawDib, dc);
    ZORB_CALL(video_, ZORBDrawDibDraw, drawDib, dc, width_, height_, still_.data(), width_, height_, int16_t(24));
}

}  // namespace zorbi
