// frmMessage ("Zorbi Information") and frmErrorMsg ("Zorbi Error"): a text
// and an OK button, shown without blocking.
#pragma once

#include <QWidget>

class QLabel;

namespace zorbi {

class MessageWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Information, Error };

    explicit MessageWindow(Kind kind, QWidget* parent = nullptr);

    // Puts the text in pnlMessage and shows the window (centred).
    void showText(const QString& text);
    QString text() const;

signals:
    // OK was pressed; the window has closed.
    void acknowledged();

private:
    QLabel* pnlMessage_ = nullptr;
};

}  // namespace zorbi
