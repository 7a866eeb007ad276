#pragma once

#include <QProgressDialog>

class QTimer;

// A modal "Please Wait ..." bar without cancel or close button: it shows the
// values 0 to 100, one every totalMs / 100 ms, and closes itself at 100,
// about 101 intervals after the start. Run with exec().
class TProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    explicit TProgressDialog(int totalMs, QWidget *parent = nullptr);

private slots:
    void onTick();

private:
    QTimer *m_timer = nullptr;
    int m_count = 0;
};
