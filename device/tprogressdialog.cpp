/*
 * Shows a modal progress bar without a cancel button, driven by elapsed time alone, that accepts
 * itself on the tick after 100.
 */
#include "tprogressdialog.h"

#include <QTimer>

TProgressDialog::TProgressDialog(int totalMs, QWidget *parent)
    : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_timer(new QTimer(this))
{
    setWindowTitle(tr("Please Wait ..."));
    setModal(true);
    setMinimumWidth(300);
    setRange(0, 100);
    setValue(0);
    setCancelButton(nullptr);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    connect(m_timer, &QTimer::timeout, this, &TProgressDialog::onTick);
    // 5000 ms gives a tick each 50 ms; below 100 ms the division yields 0, which qMax raises to 1.
    m_timer->start(qMax(1, totalMs / 100));
}

void TProgressDialog::onTick()
{
    ++m_count;
    if (m_count > 100) {
        m_timer->stop();
        accept();
        return;
    }
    setValue(m_count);
}
