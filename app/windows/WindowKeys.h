// Keys the dialog-like windows answer as a dialog would, though they are
// plain windows: Escape presses their Close, Enter their OK.
#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

namespace zorbi {

// Escape anywhere in `window` clicks `button`.
void escapeClicks(QWidget& window, QAbstractButton& button);

// Return, or Enter on the keypad, anywhere in `window` clicks `button`;
// with `when` given, only while it holds.
void enterClicks(QWidget& window, QAbstractButton& button, std::function<bool()> when = {});

}  // namespace zorbi
