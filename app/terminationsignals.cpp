/*
 * Turns TERM, INT and HUP into Qt signals by way of a pipe, since a signal handler may do very
 * little itself. The handler writes the signal's number as one byte, the notifier wakes the event
 * loop, and readPipe() emits sigEndRequested() for the first signal and sigEndHurried() for the
 * second. The handler also keeps its own count, so that repeated signals end the process even when
 * the event loop no longer runs. Pipe, count and earlier handlers are global, so only one object
 * may exist at a time.
 */
#include "terminationsignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTermination, "corvane.termination")

namespace {

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Kept for the life of the process: a signal may come while the object that
// reads the pipe is being destroyed.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_count{0};
// Filled and restored by position in kHandledSignals, so the constructor and the destructor must
// walk that array in the same order.
struct sigaction g_previous[sizeof kHandledSignals / sizeof kHandledSignals[0]];

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void onTerminationSignal(int signalNumber)
{
    // The handler may interrupt code that is about to read errno, and write() can change it.
    const int savedErrno = errno;
    // fetch_add() returns the count before this signal, hence the + 1: the first signal compares 1
    // with the limit.
    if (g_count.fetch_add(1) + 1 >= TerminationSignals::SignalsBeforeImmediateEnd) {
        // The signal is blocked while this runs: it ends the process as
        // soon as the handler returns.
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    } else {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a signal the GUI has not read yet.
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // The pipe is made once and used again by a later object. Both ends need O_NONBLOCK: the
    // handler must not hang on a full pipe, and readPipe() must leave its loop when the pipe is
    // empty.
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcTermination).noquote()
            << QStringLiteral("TERM, INT and HUP end the program at once: no pipe (%1)")
                   .arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    g_count = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: the count and the immediate end stay exact.
    for (int signalNumber : kHandledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    int i = 0;
    for (int signalNumber : kHandledSignals)
        sigaction(signalNumber, &action, &g_previous[i++]);
}

TerminationSignals::~TerminationSignals()
{
    // Without a notifier the constructor returned before installing handlers, so there are none to
    // put back.
    if (!m_notifier)
        return;
    int i = 0;
    for (int signalNumber : kHandledSignals)
        sigaction(signalNumber, &g_previous[i++], nullptr);
}

QString TerminationSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("TERM");
    case SIGINT:
        return QStringLiteral("INT");
    case SIGHUP:
        return QStringLiteral("HUP");
    default:
        return QString::number(signalNumber);
    }
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t got;
    // Reads until the pipe is empty. After an interrupted read got is negative, so the inner loop
    // does nothing and the read is tried again.
    while ((got = read(g_pipe[0], bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i) {
            const int signalNumber = bytes[i];
            ++m_count;
            if (m_received) {
                qCInfo(lcTermination).noquote()
                    << QStringLiteral("%1 while ending: what is still to be written is left out and the "
                                      "files are closed; one more signal ends the program at once")
                           .arg(signalName(signalNumber));
                if (m_count == 2)
                    emit sigEndHurried(signalNumber);
                continue;
            }
            // Set before the emit: if a slot runs an event loop of its own, a further signal read
            // there already counts as one that came while ending.
            m_received = signalNumber;
            qCInfo(lcTermination).noquote()
                << QStringLiteral("%1 received: the program ends as on Exit, without saving the project")
                       .arg(signalName(signalNumber));
            emit sigEndRequested(signalNumber);
        }
    }
}
