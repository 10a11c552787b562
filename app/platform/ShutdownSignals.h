// Termination signals delivered as a Qt signal on the event-loop thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace zorbi {

// Turns SIGTERM and SIGINT into shutdownRequested() on the event-loop thread,
// so the program can shut down in order instead of dying. The handlers only
// write the signal number into a pipe (async-signal-safe); a socket notifier
// reads it. One instance at a time; the destructor restores the old handlers.
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

    // false when the pipe or the handlers could not be set up.
    bool isActive() const { return notifier_ != nullptr; }

signals:
    void shutdownRequested(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zorbi
