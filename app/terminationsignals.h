#pragma once

#include <QObject>

class QSocketNotifier;

// TERM, INT and HUP (a shutdown, Ctrl-C in the terminal, a logout) end the
// program in order instead of at once, so that every log is finished. The
// handler only writes the signal's number into a pipe; the notifier hands it
// to the GUI thread, which ends the program as Exit does (sigEndRequested).
// A second signal while that runs hurries the end (sigEndHurried): nothing
// more is waited for that the end could leave out, such as the frames a log
// has still to write, which are left out, counted and told; the files are
// still closed whole. A third ends the process at once, for an end that
// hangs, as its default action would have.
//
// One per process, made after the QApplication and kept until after the
// main window is gone, so that a signal during the close is not fatal.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // The signal number after which the process ends at once.
    static constexpr int SignalsBeforeImmediateEnd = 3;

    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The first of the signals that came, 0 while none did.
    int received() const { return m_received; }
    // How many of them the GUI thread has taken in.
    int count() const { return m_count; }
    // What a run ended by that signal returns: 128 plus its number, as a
    // shell reports a program ended by a signal (TERM 143, INT 130, HUP 129).
    int exitCode() const { return m_received ? 128 + m_received : 0; }

    // "TERM" for SIGTERM and so on.
    static QString signalName(int signalNumber);

signals:
    // The first signal only; the program is to end without asking.
    void sigEndRequested(int signalNumber);
    // The second signal: the end under way is to leave out what it can.
    void sigEndHurried(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
    int m_count = 0;
};
