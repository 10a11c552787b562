/*
 * Builds the two caller rows as a layout that a call window adds to its own, and moves a window to
 * the top right of its screen. The placing uses the window's current width, so the window has to
 * be sized first.
 */
#include "windows/CallWindowParts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace zorbi {

namespace {

// A caption and a sunken panel named `objectName` beside it, in row `row`;
// returns the panel.
QLabel* addRow(QGridLayout& grid, int row, const QString& caption, const QString& objectName)
{
    auto* label = new QLabel(caption);
    auto* panel = new QLabel;
    panel->setObjectName(objectName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Names and places are shown as typed, even where they look like HTML.
    panel->setTextFormat(Qt::PlainText);
    panel->setMinimumWidth(180);
    grid.addWidget(label, row, 0);
    grid.addWidget(panel, row, 1);
    return panel;
}

}  // namespace

// The base layout is built before the members, so addRow() can already fill it here.
CallerPanel::CallerPanel()
    : name_(addRow(*this, 0, "Name:", "pnlUserName")),
      location_(addRow(*this, 1, "From:", "pnlUserLocation"))
{
}

void CallerPanel::setCaller(const QString& name, const QString& location)
{
    name_->setText(name);
    location_->setText(location);
}

QString CallerPanel::name() const
{
    return name_->text();
}

QString CallerPanel::location() const
{
    return location_->text();
}

void placeTopRight(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // On a screen that starts at x 1920 and is 1280 wide, a frame 300 wide goes to 1920 + 1280 -
    // 300 = 2900.
    window->move(area.x() + area.width() - window->frameGeometry().width(), area.y());
}

}  // namespace zorbi
