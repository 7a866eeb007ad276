#pragma once

#include "blfobjects.h"
#include "logwriter.h"

// What the BLF writers share: preparing each new file (application 0,
// version 1.0.0, compression level 6, the start of its time 0), writing
// objects, following the file size that binlog reports for rotation, and
// closing the binlog handle.
class BlfLogWriterBase : public LogWriter
{
    Q_OBJECT

public:
    // Whether the current file was prepared and its last object written.
    bool isReady() const { return m_ready; }

protected:
    BlfLogWriterBase(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent);

    void prepareFile() override;
    void restampFile() override;
    void closeFile() override;
    void flushFile() override;
    // Writes the record's objects (each only when the one before
    // succeeded); refreshes the statistics and rotates when the file
    // outgrew the limit.
    void writeHeld(const char *bytes, int size, quint64 counted) override;
    // The time stamp the file gives the record; once per record, before
    // its objects are made.
    quint64 objectTimeNs(const FrameData &record);
    // Holds the objects filled for one record, written together; none
    // only refreshes the statistics.
    void holdObjects(quint64 timeNs, std::initializer_list<const quint8 *> objects);
    // A CAN record as a CAN or CAN FD message, built in the buffer of its kind.
    void holdCanRecord(const FrameData &record, quint64 timeNs, quint8 *can, quint8 *canFd);
    // A FlexRay record as its two messages, PDU first.
    void holdFlexRayRecord(const FrameData &record, quint64 timeNs, quint8 *first,
                           quint8 *second);

private:
    // Tells binlog the start of the file's time 0; false when it failed.
    bool setStartTime();

    QByteArray m_made; // the objects of the record being made
    // binlog reads an object through its header: a held object is written
    // from here, aligned as the header wants.
    alignas(8) quint8 m_object[BlfObjects::FlexRaySize];
};

// CAN and CAN FD messages of one CAN channel.
class CANBlfLogWritter : public BlfLogWriterBase
{
    Q_OBJECT

public:
    CANBlfLogWritter(const QString &path, quint64 sizeLimit, uint maxCount,
                     QObject *parent = nullptr);
    ~CANBlfLogWritter() override;
    void write(FrameData *record) override;

private:
    quint8 m_can[BlfObjects::CanSize];
    quint8 m_canFd[BlfObjects::CanFdSize];
};

// LIN messages of one LIN channel.
class LINBlfLogerWriter : public BlfLogWriterBase
{
    Q_OBJECT

public:
    LINBlfLogerWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                      QObject *parent = nullptr);
    ~LINBlfLogerWriter() override;
    void write(FrameData *record) override;

private:
    quint8 m_lin[BlfObjects::LinSize];
    quint8 m_linSendError[BlfObjects::LinSendErrorSize];
};

// FlexRay receive messages, two per frame.
class FlexrayBlfLogWriter : public BlfLogWriterBase
{
    Q_OBJECT

public:
    FlexrayBlfLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *owner,
                        QObject *parent = nullptr);
    ~FlexrayBlfLogWriter() override;
    void write(FrameData *record) override;

private:
    QObject *m_owner;
    quint8 m_flexRay[BlfObjects::FlexRaySize];
    quint8 m_flexRaySecond[BlfObjects::FlexRaySize];
};

// The mixed-bus interface: CAN, CAN FD and FlexRay; LIN frames are not
// written.
class BlfLogWritter : public BlfLogWriterBase
{
    Q_OBJECT

public:
    BlfLogWritter(const QString &path, quint64 sizeLimit, uint maxCount,
                  QObject *parent = nullptr);
    ~BlfLogWritter() override;
    void write(FrameData *record) override;

private:
    quint8 m_can[BlfObjects::CanSize];
    quint8 m_canFd[BlfObjects::CanFdSize];
    quint8 m_flexRay[BlfObjects::FlexRaySize];
    quint8 m_flexRaySecond[BlfObjects::FlexRaySize];
};
