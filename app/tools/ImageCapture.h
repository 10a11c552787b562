// The still picture of frmImageCap: one capture of the local camera with the
// media loop paused and frame coding off, stamped with the time of day. The
// still outlives the window, which repaints it whenever it opens again.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct ZorbDC;

namespace zorbi {

class EngineLibrary;

struct ProgramValues;

class ImageCapture {
public:
    static constexpr int32_t kStillBytes = 230400;
    static constexpr int kNewFrameWaitMs = 2000;
    static const char* const kNoNewImage;

    struct Hooks {
        // Pauses (false) and resumes (true) the media timer.
        std::function<void(bool run)> mediaTimer;
        // The message box.
        std::function<void(const QString&)> showMessage;
        // Where the still is drawn now, with the drawing handle (both may be
        // null: the window can go while the capture waits).
        std::function<ZorbDC*()> target;
        std::function<void*()> drawDib;
    };

    ImageCapture(EngineLibrary& video, const ProgramValues& values, Hooks hooks);

    // "Capture". False when no new picture came (or nothing was tried).
    bool capture();
    // Draws the still again, its mark included (0 x 0 before the first capture).
    void redraw();

    int16_t width() const { return width_; }
    int16_t height() const { return height_; }
    const std::vector<uint8_t>& still() const { return still_; }
    // The time of day as stamped, in the system's short form.
    static QString stampText();

private:
    void draw(ZorbDC* dc, void* drawDib);

    EngineLibrary& video_;
    const ProgramValues& values_;
    Hooks hooks_;
    std::vector<uint8_t> still_;
    int16_t width_ = 0;
    int16_t height_ = 0;
    bool capturing_ = false;
};

}  // namespace zorbi
