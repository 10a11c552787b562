// Placing windows on the screen the way the program's windows expect.
#pragma once

class QWidget;

namespace zorbi {

// Centres `window` (its outer frame) on its screen's available area.
void centreOnScreen(QWidget* window);

}  // namespace zorbi
