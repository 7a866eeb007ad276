#pragma once

#include "serviceobject.h"

#include <QSharedPointer>

#include <atomic>

class PacedTimer;

// The tester present that keeps a non-default session alive while jobs run.
// Its timer only marks it due; the response step of whichever job runs next
// sends it through that job's client, so it never overlaps another request.
class UdsTesterPresentCyclic : public UdsServiceObject
{
    Q_OBJECT

public:
    explicit UdsTesterPresentCyclic(UDSClient *client, QObject *parent = nullptr);

    // Clears the due mark and restarts the timer in the timer's own thread.
    bool restartTimer();
    // The period runs from the end of a tester present's exchange: the
    // next one never goes out sooner than that after the last one.
    void exchangeEnded();
    void startTimer();
    // Keeps a due mark: the first response after a later launch sends one.
    void stopTimer();
    bool isDue() const { return m_due.load(); }
    // Back to the settings of a new instance (off, 4000 ms, 3E 00): the
    // object outlives every project, and a project without its own
    // settings must not run or save those of the one opened before.
    void restoreDefaults();

    int interval() const { return m_interval; }
    void setInterval(const int &interval);
    quint8 subFunction() const { return m_subFunction; }
    void setSubFunction(const quint8 &subFunction);
    quint8 paddingValue() const { return m_paddingValue; }
    void setPaddingValue(const quint8 &value);

    void buildRequest() override;
    void parseRawData(const QByteArray &request) override;
    int sendCmd(QByteArray &response) override;

public slots:
    void testerPresentTimeout();

private:
    static constexpr int DefaultIntervalMs = 4000;

    int m_interval = DefaultIntervalMs;
    quint8 m_paddingValue = 0;
    // Never fires before the period: a session's timeout counts from the
    // last tester present, and an early one breaks the period the user set.
    PacedTimer *m_timer;
    // Set in the GUI thread by the timer, read and cleared by the job's thread.
    std::atomic<bool> m_due{false};
    quint8 m_subFunction = 0;
};

// The one process-wide instance, made before main in the main thread.
extern const QSharedPointer<UdsTesterPresentCyclic> testerPresentCyclicInstance;
