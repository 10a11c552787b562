// The idle floor of the machine: a Qt Widgets program with one shown window
// and a 10 ms timer whose slot does nothing. Every program with such a timer
// pays at least this much; bench/resource_budget.sh measures it beside an
// idle zorbi21 so the program's own idle work can be told apart from it.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(480, 360);
    window.show();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start();
    return app.exec();
}
