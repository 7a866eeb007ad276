#pragma once

#include <QProgressDialog>

class QTimer;

// A modal "Please Wait ..." bar without cancel or close button that fills
// in 100 steps over totalMs and then closes itself. Run with exec().
class TProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    explicit TProgressDialog(int totalMs, QWidget *parent = nullptr);

private slots:
    void onTick();

private:
    QTimer *m_timer;
    int m_count = 0;
};
