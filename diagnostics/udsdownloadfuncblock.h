#pragma once

#include "serviceobject.h"

#include <QList>

class UdsRequestDownload;
class UdsTransferData;
class UdsReqTransferExit;

// One contiguous piece of a firmware image with its RequestDownload fields.
struct DownloadSegment
{
    quint8 dataFormatIdentifier = 0;
    quint8 addressAndLengthFormatIdentifier = 0;
    QByteArray memoryAddress;
    QByteArray memorySize;
    QByteArray data;
};

// Programs a firmware image in one run: for each contiguous piece
// RequestDownload, TransferData blocks as large as the ECU allows, and
// RequestTransferExit. The first piece that fails ends the run.
class UdsDownloadFuncBlock : public UdsServiceObject
{
    Q_OBJECT

public:
    explicit UdsDownloadFuncBlock(UDSClient *client, QObject *parent = nullptr);

    // The block's own service id, in the service lists and saved forms.
    static constexpr quint8 ServiceId = 0xFD;

    // A raw image (".bin") is read whole into memory; an ECU's flash holds a
    // few megabytes, and an image this large takes hours over CAN.
    static constexpr qint64 MaxBinaryImageBytes = 64 * 1024 * 1024;

    QString firmwareFilePath() const { return m_firmwareFilePath; }
    void setFirmwareFilePath(const QString &path);
    // 0 read; -1 the image could not be read (errorString() says why, and
    // sigUserMessage has told the user).
    int readFirmwareImage(const QString &path);

    quint8 dataFormatIdentifier() const;
    quint8 addressAndLengthFormatIdentifier() const;
    // What a run sends for the first piece (after a run, for the last one):
    // the value widened to the format's width. A value too long for the
    // format is given whole, as a run refuses it.
    QByteArray memoryAddress() const;
    QByteArray memorySize() const;
    void setDataFormatIdentifier(quint8 identifier);
    void setAddressAndLengthFormatIdentifier(quint8 identifier);
    void setMemoryAddress(const QByteArray &address);
    void setMemorySize(const QByteArray &size);

    QList<DownloadSegment> segments() const { return m_segments; }
    qint64 totalBytes() const { return m_totalBytes; }
    QString errorString() const { return m_errorString; }

    void setRequestId(quint32 id) override;
    void setResponseId(quint32 id) override;

    void buildRequest() override;
    int sendCmd(QByteArray &response) override;
    void parseRawData(const QByteArray &request) override;

    // The firmware file a saved request names (the bytes after the address
    // and size), and the request naming another one: how the project keeps
    // the path is not the block's business.
    static QString firmwarePathOf(const QByteArray &request);
    static QByteArray withFirmwarePath(const QByteArray &request, const QString &path);

    // The shortest big-endian bytes of a value (0 gives one zero byte).
    static QByteArray shortestBytes(quint64 value);
    // The TransferData block length of a RequestDownload answer; -1 when it
    // gives none (the value is read unsigned, low 32 bits).
    static qint64 maxBlockLength(const QByteArray &response);

signals:
    void sigCurrTransferDataProgress(int value);
    // Something the user must be told (title, text), e.g. a missing converter.
    void sigUserMessage(const QString &title, const QString &text);

private:
    void resetSegments();
    // Gives the RequestDownload service the values held, fitted to the
    // format; whatever the order of edits, no byte of them is lost.
    void fitRequestFields();
    int fail(const QString &message);
    int readSRecordImage(const QString &path);
    int readIntelHexImage(const QString &path);
    // Why the segment cannot be requested in its format's widths; empty
    // when it can.
    static QString misfitText(int index, const DownloadSegment &segment);
    int requestDownload(const DownloadSegment &segment, QByteArray &response);
    // Status of the transfer: 0 all sent, else that of the failing block.
    int transferSegment(const DownloadSegment &segment, quint32 blockLength);
    int requestTransferExit(QByteArray &response);
    void addTransferredBytes(qint64 n);
    // Ends a run before its first request: the reason goes to errorString()
    // and to the trace as a failed row. Returns -1.
    int refuseRun(const QString &reason);

    UdsRequestDownload *m_requestDownloadService;
    UdsTransferData *m_transferDataService;
    UdsReqTransferExit *m_transferExitService;
    QString m_firmwareFilePath;
    // The address and size as set, whatever the format's widths: a later
    // format change fits them anew.
    QByteArray m_memoryAddress;
    QByteArray m_memorySize;
    QList<DownloadSegment> m_segments;
    qint64 m_totalBytes = 0;
    qint64 m_reportedBytes = 0;
    qint64 m_pendingBytes = 0;
    QString m_errorString;
};
