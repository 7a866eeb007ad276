#include "logfinishwait.h"

#include "terminationsignals.h"

#include <project/standarderror.h>
#include <views/tracelogfinisher.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

LogFinishDialog::LogFinishDialog(QWidget *parent) : QProgressDialog(parent)
{
    setObjectName(QStringLiteral("logFinishDialog"));
    setWindowTitle(tr("Finishing the Logs"));
    setWindowModality(Qt::ApplicationModal);
    setCancelButtonText(tr("Leave the Rest Out"));
    // Shown and closed by the wait, not by itself.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(INT_MAX);
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &LogFinishDialog::leaveRestOut);
    refresh();
}

void LogFinishDialog::refresh()
{
    const QVector<TraceLogFinisher::Progress> logs = TraceLogFinisher::instance().progress();
    QStringList lines;
    quint64 behind = 0;
    for (const TraceLogFinisher::Progress &log : logs) {
        behind += log.framesBehind;
        lines << tr("%1: %2 frames to write").arg(QDir::toNativeSeparators(log.fileName)).arg(log.framesBehind);
    }
    m_mostBehind = qMax(m_mostBehind, behind);
    const QString head = m_leavingOut ? tr("Leaving the rest out; closing the files:")
                                      : tr("The disk has not taken every frame yet:");
    setLabelText(head + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
    setMaximum(int(qMin<quint64>(m_mostBehind, INT_MAX)));
    setValue(int(qMin<quint64>(m_mostBehind - behind, INT_MAX)));
}

void LogFinishDialog::leaveRestOut()
{
    if (m_leavingOut)
        return;
    m_leavingOut = true;
    TraceLogFinisher::instance().leaveRestOut();
    // Only the closes remain: nothing more to leave out.
    if (QAbstractButton *button = findChild<QAbstractButton *>())
        button->setEnabled(false);
    refresh();
}

namespace LogFinishWait {

QStringList finishBeforeExit(TerminationSignals *termination)
{
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    QStringList told;
    QStringList missing;
    const QMetaObject::Connection connection = QObject::connect(
        &finisher, &TraceLogFinisher::sigTold, [&](const QString &text, bool framesMissing) {
            told << text;
            if (framesMissing)
                missing << text;
        });
    if (!finisher.isEmpty()) {
        // Neither the dialog closing nor one that goes meanwhile ends the
        // wait: only the files do.
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        const bool quitOnLastWindowClosed = app && app->quitOnLastWindowClosed();
        if (app)
            app->setQuitOnLastWindowClosed(false);
        {
            LogFinishDialog dialog;
            QEventLoop loop;
            QElapsedTimer waited;
            waited.start();
            bool shown = false;
            QTimer refresh;
            refresh.setInterval(LogFinishDialog::RefreshMs);
            QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
                if (finisher.isEmpty()) {
                    loop.quit();
                    return;
                }
                dialog.refresh();
                if (!shown && waited.elapsed() >= LogFinishDialog::ShowAfterMs) {
                    shown = true;
                    dialog.show();
                }
            });
            // Rejected (Escape, closed, a signal's end): the rest is left out.
            QObject::connect(&dialog, &QDialog::rejected, &dialog, [&dialog] { emit dialog.canceled(); });
            // Whoever sends a signal now, or a second one, wants the
            // program gone, not the disk waited for.
            if (termination) {
                const auto leaveOut = [&dialog] { emit dialog.canceled(); };
                QObject::connect(termination, &TerminationSignals::sigEndRequested, &dialog, leaveOut);
                QObject::connect(termination, &TerminationSignals::sigEndHurried, &dialog, leaveOut);
                if (termination->count() >= 2)
                    leaveOut();
            }
            QObject::connect(&finisher, &TraceLogFinisher::sigFinished, &loop, [&] {
                if (finisher.isEmpty())
                    loop.quit();
            });
            refresh.start();
            if (!finisher.isEmpty())
                loop.exec();
        }
        if (app)
            app->setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    }
    QObject::disconnect(connection);
    // Each was written to the program's log as it was told. Standard error
    // keeps it whoever ended the program, also once no window is left; a
    // box only for whom asked for the end in the program: after a signal
    // nobody may be there to close it, and the program must go.
    for (const QString &text : qAsConst(missing))
        StandardError::tell(text);
    const bool tellInBox = !(termination && termination->received());
    if (tellInBox && !missing.isEmpty() && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::information(nullptr, QObject::tr("Logs"), missing.join(QLatin1Char('\n')));
    return told;
}

} // namespace LogFinishWait
