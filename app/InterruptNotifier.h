#pragma once

// Turns SIGINT, SIGTERM and SIGHUP into interrupted(int) on the event loop of the thread that made
// the notifier: the handler only writes the signal's number into a pipe, which a socket notifier
// reads, so the run stops through its ordinary code and not inside a handler. The same signal again
// within kRepeatIntervalMs of the one that counted is the same request, not a second one (GNU
// timeout sends SIGTERM to the program, then to its process group). One instance at a time; the
// application class owns it, on the main thread. Its destructor restores the default handling of
// the three signals; after a request, a repeat of it within the interval is still ignored while the
// program ends.

#include <QObject>
#include <QString>

class QSocketNotifier;

class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    // A signal that comes again within this interval of its counted arrival counts no more.
    static constexpr int kRepeatIntervalMs = 1000;

    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;

    // "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
    static QString signalName(int signal);
    // True once one of the signals has arrived, even before interrupted() reports it: nothing new
    // starts then. Any thread.
    static bool hasArrived();

signals:
    // Once per request, in the order they came: a signal, or the same one after kRepeatIntervalMs.
    void interrupted(int signal);

private:
    void readSignals();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr; // child of this object
};
