// Window geometry is designed in twips (1/1440 inch); widgets work in pixels.
// The conversion uses the screen's logical DPI, so a layout keeps its physical
// proportions on any screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace zorbi {

struct TwipsPerPixel {
    double x = 15.0;
    double y = 15.0;
};

// Twips per pixel of `screen` (the primary screen when null; 15 at 96 DPI).
TwipsPerPixel twipsPerPixel(const QScreen* screen = nullptr);

int twipsToPixelsX(int twips, const QScreen* screen = nullptr);
int twipsToPixelsY(int twips, const QScreen* screen = nullptr);
int pixelsToTwipsX(int pixels, const QScreen* screen = nullptr);
int pixelsToTwipsY(int pixels, const QScreen* screen = nullptr);

QSize twipsToPixels(QSize twips, const QScreen* screen = nullptr);
QPoint twipsToPixels(QPoint twips, const QScreen* screen = nullptr);
QRect twipsToPixels(const QRect& twips, const QScreen* screen = nullptr);
QSize pixelsToTwips(QSize pixels, const QScreen* screen = nullptr);
QPoint pixelsToTwips(QPoint pixels, const QScreen* screen = nullptr);

}  // namespace zorbi
