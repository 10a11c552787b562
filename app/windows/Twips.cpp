/*
 * Converts lengths, points and rectangles between twips and pixels, separately for each axis.
 * Every conversion goes through twipsPerPixel, which reads the screen's DPI anew on each call, so
 * nothing is cached when a screen changes.
 */
#include "windows/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace zorbi {

namespace {

constexpr double kTwipsPerInch = 1440.0;

const QScreen* screenOrPrimary(const QScreen* screen)
{
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Rounds to nearest, halves away from zero, so a round trip can drift: at 15 twips per pixel, 100
// twips become 7 pixels, and those become 105 twips.
int roundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}

}  // namespace

TwipsPerPixel twipsPerPixel(const QScreen* screen)
{
    const QScreen* s = screenOrPrimary(screen);
    // With no screen or an unusable DPI the struct's defaults of 15 apply, which also keeps the
    // callers from dividing by zero. At 120 DPI the result is 12.
    if (!s || s->logicalDotsPerInchX() <= 0 || s->logicalDotsPerInchY() <= 0)
        return {};
    return {kTwipsPerInch / s->logicalDotsPerInchX(), kTwipsPerInch / s->logicalDotsPerInchY()};
}

int twipsToPixelsX(int twips, const QScreen* screen)
{
    return roundToInt(twips / twipsPerPixel(screen).x);
}
int twipsToPixelsY(int twips, const QScreen* screen)
{
    return roundToInt(twips / twipsPerPixel(screen).y);
}
int pixelsToTwipsX(int pixels, const QScreen* screen)
{
    return roundToInt(pixels * twipsPerPixel(screen).x);
}
int pixelsToTwipsY(int pixels, const QScreen* screen)
{
    return roundToInt(pixels * twipsPerPixel(screen).y);
}

QSize twipsToPixels(QSize twips, const QScreen* screen)
{
    return {twipsToPixelsX(twips.width(), screen), twipsToPixelsY(twips.height(), screen)};
}

QPoint twipsToPixels(QPoint twips, const QScreen* screen)
{
    return {twipsToPixelsX(twips.x(), screen), twipsToPixelsY(twips.y(), screen)};
}

QRect twipsToPixels(const QRect& twips, const QScreen* screen)
{
    // Position and size are rounded apart, so equal sizes stay equal wherever they lie, though the
    // far edge may differ by a pixel from converting it directly.
    return {twipsToPixels(twips.topLeft(), screen), twipsToPixels(twips.size(), screen)};
}

QSize pixelsToTwips(QSize pixels, const QScreen* screen)
{
    return {pixelsToTwipsX(pixels.width(), screen), pixelsToTwipsY(pixels.height(), screen)};
}

QPoint pixelsToTwips(QPoint pixels, const QScreen* screen)
{
    return {pixelsToTwipsX(pixels.x(), screen), pixelsToTwipsY(pixels.y(), screen)};
}

}  // namespace zorbi
