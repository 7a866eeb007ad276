#pragma once

#include <QProgressDialog>
#include <QStringList>

class QTimer;
class TerminationSignals;

// What the program's end waits for: the trace logs whose windows went while
// their files were still being written (TraceLogFinisher). A dialog names
// each file and how many frames it still has to write; "Leave the Rest
// Out" leaves those frames out, counted and told, and the files are still
// closed whole. It shows only when the files take longer than a moment.
class LogFinishDialog : public QProgressDialog
{
    Q_OBJECT

public:
    explicit LogFinishDialog(QWidget *parent = nullptr);

    // Refreshes the list of files and what remains.
    void refresh();

    // How long the files may take before the dialog shows.
    static constexpr int ShowAfterMs = 300;
    static constexpr int RefreshMs = 100;

private:
    void leaveRestOut();

    quint64 m_mostBehind = 0;
    bool m_leavingOut = false;
};

namespace LogFinishWait {

// Returns once every trace log is finished, the dialog shown meanwhile when
// it takes a while. A signal (termination, may be null) that comes during
// the wait, or a second one at any time of the end, leaves the rest out.
// What the user is to know of the files (frames left out) goes to the
// program's log and to standard error, and, unless a signal ended the
// program, into a box at the end; it is also returned.
QStringList finishBeforeExit(TerminationSignals *termination);

} // namespace LogFinishWait
