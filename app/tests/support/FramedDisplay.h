// An X display of the test's own with a window manager on it: an Xvfb child
// on a display number it picks itself, and openbox drawing the frames. Tests
// that check where windows land, frame included, run their windows there.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zorbi {

class FramedDisplay {
public:
    FramedDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty())
            return;
        const QByteArray number = startServer(xvfb);
        if (number.isEmpty())
            return;
        display_ = ":" + number;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLatin1(display_));
        windowManager_.setProcessEnvironment(environment);
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start(openbox, {"--sm-disable"});
        if (!windowManager_.waitForStarted(5000))
            display_.clear();
    }
    ~FramedDisplay()
    {
        for (QProcess* process : {&windowManager_, &server_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    FramedDisplay(const FramedDisplay&) = delete;
    FramedDisplay& operator=(const FramedDisplay&) = delete;

    bool isUp() const { return !display_.isEmpty(); }
    // For DISPLAY: ":" and the number the server took.
    const QByteArray& display() const { return display_; }

private:
    // Xvfb takes the first free display number and writes it to the pipe it
    // is given, once it accepts clients.
    QByteArray startServer(const QString& xvfb)
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return {};
        ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(xvfb, {"-displayfd", QString::number(pipe[1]), "-screen", "0", "1280x1024x24", "-dpi", "96",
                             "-nolisten", "tcp"});
        ::close(pipe[1]);
        QByteArray number;
        if (server_.waitForStarted(5000)) {
            pollfd ready{pipe[0], POLLIN, 0};
            char c = 0;
            while (::poll(&ready, 1, 10000) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n')
                number += c;
        }
        ::close(pipe[0]);
        return number;
    }

    QProcess server_;
    QProcess windowManager_;
    QByteArray display_;
};

}  // namespace zorbi
