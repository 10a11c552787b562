// Pieces shared by the call windows: the caller panels and their placing.
#pragma once

#include <QString>

class QGridLayout;
class QLabel;
class QWidget;

namespace zorbi {

// A caption ("Name:") and a sunken panel named `objectName` beside it, in row
// `row` of `grid`; returns the panel.
QLabel* addCallerPanel(QGridLayout* grid, int row, const QString& caption, const QString& objectName);

// Puts the window's outer frame in the top right corner of its screen.
void placeTopRight(QWidget* window);

}  // namespace zorbi
