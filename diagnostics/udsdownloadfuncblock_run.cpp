// The download run: segments, TransferData blocks and progress.
#include "udsdownloadfuncblock.h"

#include "diagnosticpagetext.h"
#include "funcblockpagetext.h"
#include "udsreply.h"
#include "udsroutineservices.h"
#include "udsrun.h"
#include "udsstepend.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// transferSegment's result when the run was stopped from outside.
const int TransferStopped = -100;

bool isNegative(const QByteArray &response, int minimumSize)
{
    return response.size() >= minimumSize && quint8(response.at(0)) == 0x7F;
}

quint64 bigEndianValue(const QByteArray &bytes)
{
    quint64 value = 0;
    for (const char byte : bytes)
        value = value << 8 | quint8(byte);
    return value;
}

} // namespace

qint64 UdsDownloadFuncBlock::maxBlockLength(const QByteArray &response)
{
    if (response.size() < 3)
        return -1;
    quint32 value = 0;
    for (int i = 2; i < response.size(); ++i)
        value = value << 8 | quint8(response.at(i));
    return value == 0 ? -1 : qint64(value);
}

int UdsDownloadFuncBlock::sendCmd(QByteArray &response)
{
    setState(Running);
    setProgress(true, 0);
    m_reportedBytes = 0;
    m_pendingBytes = 0;
    if (m_firmwareFilePath.isEmpty())
        return refuseRun(QStringLiteral("Download not started: no firmware image chosen"));
    // The image is read again: the file may have been rebuilt since its
    // path was set, and the ECU must get the file as it is now.
    if (readFirmwareImage(m_firmwareFilePath) != 0)
        return refuseRun(QStringLiteral("Download not started: %1").arg(m_errorString));
    // Everything that can be checked without the ECU is checked before the
    // first request: a download must not start on a half-read image.
    for (int i = 0; i < m_segments.size(); ++i) {
        const DownloadSegment &segment = m_segments.at(i);
        if (segment.data.isEmpty())
            return refuseRun(QStringLiteral("Download not started: %1 holds no data to program").arg(m_firmwareFilePath));
        const QString misfit = misfitText(i, segment);
        if (!misfit.isEmpty())
            return refuseRun(misfit);
        if (bigEndianValue(segment.memorySize) != quint64(segment.data.size())) {
            return refuseRun(QStringLiteral("Download not started: piece %1 of %2 bytes does not "
                                            "fit the size field of format 0x%3")
                                 .arg(i)
                                 .arg(segment.data.size())
                                 .arg(QString::number(segment.addressAndLengthFormatIdentifier, 16).toUpper()));
        }
    }
    for (const DownloadSegment &segment : qAsConst(m_segments)) {
        const bool stoppedBefore = UdsRun::currentStopped();
        int status = requestDownload(segment, response);
        if (status != 0) {
            // A Stop that cut the wait short came after the request went
            // out: the ECU may have begun its transfer.
            if (status == UDSReply::RequestStopped && !stoppedBefore) {
                QByteArray exitResponse;
                requestTransferExit(exitResponse);
            }
            return endRunAt(*this, status);
        }
        const qint64 blockLength = maxBlockLength(response);
        if (blockLength < 3) {
            // The answer itself reads as a success in the trace.
            logNotice(blockLength < 0 ? QStringLiteral("Download stopped: the answer to RequestDownload gives no block length")
                                      : QStringLiteral("Download stopped: the answer to RequestDownload gives the block "
                                                       "length %1, which leaves TransferData no room for data")
                                            .arg(blockLength));
            setState(Failed);
            return 9;
        }
        status = transferSegment(segment, quint32(blockLength));
        // The ECU leaves its transfer mode even after a failed block.
        const int exitStatus = requestTransferExit(response);
        if (status == TransferStopped)
            return -1; // the state is the one set from outside
        if (status == 0)
            status = exitStatus;
        if (status != 0)
            return endRunAt(*this, status);
    }
    setState(Successed);
    return 0;
}

QString UdsDownloadFuncBlock::misfitText(int index, const DownloadSegment &segment)
{
    const quint8 format = segment.addressAndLengthFormatIdentifier;
    const FuncBlockPageText::DownloadFieldFit address =
        FuncBlockPageText::fitDownloadField(segment.memoryAddress, FuncBlockPageText::addressLengthOf(format));
    const FuncBlockPageText::DownloadFieldFit size =
        FuncBlockPageText::fitDownloadField(segment.memorySize, FuncBlockPageText::sizeLengthOf(format));
    if (address.fits && size.fits)
        return QString();
    const QString why = !address.fits ? FuncBlockPageText::downloadFieldMisfitText(address.bytes, format, true)
                                      : FuncBlockPageText::downloadFieldMisfitText(size.bytes, format, false);
    return QStringLiteral("Download not started: segment %1 at %2: %3")
        .arg(index)
        .arg(DiagnosticPageText::packedPrefixedHex(segment.memoryAddress), why);
}

int UdsDownloadFuncBlock::requestDownload(const DownloadSegment &segment, QByteArray &response)
{
    m_requestDownloadService->setDataFormatIdentifier(segment.dataFormatIdentifier);
    m_requestDownloadService->setAddressAndLengthFormatIdentifier(segment.addressAndLengthFormatIdentifier);
    // Checked to fit before the run: only zeros in front are dropped here.
    const quint8 format = segment.addressAndLengthFormatIdentifier;
    m_requestDownloadService->setMemoryAddress(
        FuncBlockPageText::fitDownloadField(segment.memoryAddress, FuncBlockPageText::addressLengthOf(format)).bytes);
    m_requestDownloadService->setMemorySize(
        FuncBlockPageText::fitDownloadField(segment.memorySize, FuncBlockPageText::sizeLengthOf(format)).bytes);
    int status = m_requestDownloadService->sendCmd(response);
    if (status == 0 && isNegative(response, 3))
        status = 6;
    return status;
}

int UdsDownloadFuncBlock::transferSegment(const DownloadSegment &segment, quint32 blockLength)
{
    const QByteArray &data = segment.data;
    if (data.isEmpty() || state() != Running)
        return 0;
    const qint64 chunk = qint64(blockLength) - 2;
    quint8 counter = 1;
    qint64 offset = 0;
    while (offset < data.size()) {
        const int n = int(qMin<qint64>(chunk, data.size() - offset));
        const QByteArray bytes = data.mid(int(offset), n);
        offset += n;
        addTransferredBytes(n);
        m_transferDataService->setBlockSequenceCounter(counter);
        m_transferDataService->setTransferRequestParameterRecord(bytes);
        QByteArray own;
        int status = m_transferDataService->sendCmd(own);
        if (status == 0 && isNegative(own, 3))
            status = 6;
        if (status != 0)
            return status;
        ++counter;
        if (counter == 255 || counter == 0)
            QCoreApplication::processEvents();
        if (state() != Running && offset < data.size())
            return TransferStopped;
    }
    return 0;
}

int UdsDownloadFuncBlock::requestTransferExit(QByteArray &response)
{
    // Sent even when the run was stopped: an ECU left in its transfer
    // refuses the next download until it is reset.
    const UdsRun::Scope unstoppable(nullptr);
    int status = m_transferExitService->sendCmd(response);
    if (status == 0 && isNegative(response, 3))
        status = 6;
    return status;
}

int UdsDownloadFuncBlock::refuseRun(const QString &reason)
{
    m_errorString = reason;
    qWarning().noquote() << reason;
    logNotice(reason);
    setState(Failed);
    return -1;
}

void UdsDownloadFuncBlock::addTransferredBytes(qint64 n)
{
    if (m_totalBytes <= 0)
        return;
    m_pendingBytes += n;
    // Steps of at least one percent; the last bytes always show 100.
    if (m_pendingBytes * 100 < m_totalBytes && m_reportedBytes + m_pendingBytes < m_totalBytes)
        return;
    m_reportedBytes += m_pendingBytes;
    m_pendingBytes = 0;
    const int percent = int((m_reportedBytes * 200 + m_totalBytes) / (m_totalBytes * 2));
    setProgress(true, percent);
    emit sigCurrTransferDataProgress(percent);
}
