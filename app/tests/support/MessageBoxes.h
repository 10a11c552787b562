// Message boxes a program under test leaves open (a missing engine library,
// a failed listen) are closed between test functions.
#pragma once

#include <QApplication>
#include <QMessageBox>

namespace zorbi {

inline void closeMessageBoxes()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            w->close();
}

}  // namespace zorbi
