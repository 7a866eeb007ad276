#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

class UdsServiceObject;

// One logged UDS exchange: a request sent or a response (or pending reply)
// received on behalf of a diagnostic job. Copied by value through queued
// signals, so it holds no ownership: `service` only names the job.
struct UdsLogFormat
{
    // A notice is no exchange: it tells why a run was refused or failed
    // where no exchange shows it (Failed), or warns of what may keep a run
    // from being answered (Warning). Its note is the reason; its id is the
    // request identifier of the job it concerns, 0 when it concerns the
    // device rather than a job.
    enum Direction { Request = 0, Response = 1, Notice = 2 };
    // A refused request was never sent: it was empty (RefusedEmpty, the
    // client's status) or longer than the transport carries.
    enum Status {
        Success = 0,
        RefusedEmpty = 4,
        Timeout = 5,
        ProtocolError = 6,
        // The wait for the reply (or a delay) was cut short by Stop.
        Stopped = 7,
        Pending = 8,
        RefusedTooLong = 10,
        // An answer of a request that had ended (stopped or timed out).
        LateAnswer = 11,
        // An answer that belongs to no request sent: not taken by any.
        Unexpected = 12,
        // The request was handed on, but the device reported it could not
        // send it; the note says why.
        NotSent = 13,
        // The run was refused or failed; the note says why.
        Failed = 14,
        // The run goes on, but the note tells what may keep it unanswered.
        Warning = 15,
    };

    UdsServiceObject *service = nullptr;
    QDateTime time;
    int direction = Request;
    bool suppressPosRes = false;
    int status = Success;
    int id = 0;
    quint8 serviceId = 0;
    QByteArray data;
    // Shown as the row's description instead of the service's name, and
    // written to the UDS log after the data.
    QString note;
};

Q_DECLARE_METATYPE(UdsLogFormat)
