// The program's picture sources (the hidden images imgConnectOn,
// imgLEDNum(0)…, imgRmcLED(5), the toolbar images and the logo), drawn from
// the SVG resources at whatever pixel size a control needs.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QLabel;

namespace zorbi::pictures {

// A picture by its source name ("imgMicOn", "imgLEDNum(7)", "imgZorbiLogo",
// "Toolbar1(5)"); a null pixmap for an unknown name.
QPixmap render(const QString& name, QSize pixels, qreal devicePixelRatio = 1.0);

// An icon of a toolbar picture, crisp at any size.
QIcon icon(const QString& name);

// The program icon.
QIcon programIcon();

// Gives `indicator` the picture `name` at the indicator's size and records
// the name in the "picture" property, so anyone can ask what it shows.
void show(QLabel* indicator, const QString& name);

// The name of the picture an indicator shows ("" when none).
QString shownBy(const QLabel* indicator);

}  // namespace zorbi::pictures
