#include "windows/CallWindowParts.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace zorbi {

QLabel* addCallerPanel(QGridLayout* grid, int row, const QString& caption, const QString& objectName)
{
    auto* label = new QLabel(caption);
    auto* panel = new QLabel;
    panel->setObjectName(objectName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setMinimumWidth(180);
    grid->addWidget(label, row, 0);
    grid->addWidget(panel, row, 1);
    return panel;
}

void placeTopRight(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.x() + area.width() - window->frameGeometry().width(), area.y());
}

}  // namespace zorbi
