#include "tprogressdialog.h"

#include <QTimer>

TProgressDialog::TProgressDialog(int totalMs, QWidget *parent)
    : QProgressDialog(parent)
{
    setMinimumWidth(300);
    setWindowTitle(tr("Please Wait ..."));
    setRange(0, 100);
    setModal(true);
    setCancelButton(nullptr);
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    // Automatic reset and close stay on: the value 100, the maximum, ends
    // the dialog and with it the caller's exec().
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("waitTimer"));
    m_timer->setInterval(totalMs / 100);
    connect(m_timer, &QTimer::timeout, this, &TProgressDialog::onTick);
    m_timer->start();
}

void TProgressDialog::onTick()
{
    if (m_count > 100) {
        m_timer->stop();
        close();
        return;
    }
    setValue(m_count);
    ++m_count;
}
