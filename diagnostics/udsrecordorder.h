#pragma once

#include "udslogformat.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>

// The one road of a diagnostic window's records into its trace and UDS log.
// A record is made where its event happens: a request at its hand-over and a
// pending reply in the client's thread, an answer, a stop or a notice in the
// thread that runs the job. Each is put here the moment it is made, from any
// thread, and comes out in this object's thread in the order it was put, so
// an exchange's rows stand as the bus had them, whichever thread made them.
// Its time is kept; one that would stand before a record already passed on
// (two threads stamping at the same moment) takes that record's time, so
// the record never goes back.
class UdsRecordOrder : public QObject
{
    Q_OBJECT

public:
    explicit UdsRecordOrder(QObject *parent = nullptr);

    // From any thread. source names the job the record is of, or nothing;
    // it is compared, never dereferenced. In this object's thread, what
    // came before and the record itself are passed on at once.
    void add(const QObject *source, const UdsLogFormat &record);
    // Passes on everything put so far; this object's thread.
    void deliverPending();

signals:
    // In this object's thread, in the order the records were put.
    void sigRecord(const QObject *source, UdsLogFormat record);

private:
    QMutex m_mutex; // guards m_pending, m_lastTime and m_deliveryPosted
    QList<QPair<const QObject *, UdsLogFormat>> m_pending;
    QDateTime m_lastTime;
    bool m_deliveryPosted = false;
    // Set while records are passed on: one put by a receiver waits its turn.
    bool m_delivering = false;
};
