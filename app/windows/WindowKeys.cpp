/*
 * Ties keys to button clicks through window-wide shortcuts. The shortcuts belong to the window but
 * hold the button by reference, so the button must live as long as they do.
 */
#include "windows/WindowKeys.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace zorbi {

namespace {

// A window shortcut: it answers whichever of the window's controls has focus.
void onKey(QWidget& window, QKeySequence key, std::function<void()> action)
{
    auto* shortcut = new QShortcut(key, &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(action));
}

}  // namespace

void escapeClicks(QWidget& window, QAbstractButton& button)
{
    onKey(window, QKeySequence(Qt::Key_Escape), [&button] { button.click(); });
}

void enterClicks(QWidget& window, QAbstractButton& button, std::function<bool()> when)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        onKey(window, QKeySequence(key), [&button, when] {
            // The condition is asked at each key press, not when the shortcut is made.
            if (!when || when())
                button.click();
        });
}

}  // namespace zorbi
