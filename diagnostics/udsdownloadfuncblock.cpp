#include "udsdownloadfuncblock.h"

#include "firmwareimagereader.h"
#include "funcblockpagetext.h"
#include "udsrequestbytes.h"
#include "udsroutineservices.h"
#include "udssavedtext.h"

#include <settings/boundedread.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Where the converter may come from: the folders of PATH that are absolute,
// so that a program lying in the working folder is never run.
QString converterProgram()
{
    QStringList folders;
    const QStringList path = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : path) {
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    if (folders.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(QStringLiteral("srec_cat"), folders);
}

const int ConverterTimeoutMs = 120000;

// A CR that no LF follows: a line end of its own.
bool hasLoneCr(const QByteArray &bytes)
{
    for (int at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1)) {
        if (at + 1 == bytes.size() || bytes.at(at + 1) != '\n')
            return true;
    }
    return false;
}

// A value at the width the format gives it, as the saved form holds it: a
// value too long for it keeps its first bytes, as the RequestDownload
// service keeps them.
QByteArray atWidth(const QByteArray &value, int width)
{
    return UdsRequestBytes::fitted(FuncBlockPageText::fitDownloadField(value, width).bytes, width, true);
}

bool fits(const QByteArray &value, int width)
{
    return FuncBlockPageText::fitDownloadField(value, width).fits;
}

// A saved request: service id, data format, address and length format, the
// address and the size at that format's widths, then the firmware path.
int firmwarePathOffset(const QByteArray &request)
{
    if (request.size() < 3)
        return request.size();
    const quint8 format = quint8(request.at(2));
    return qMin(request.size(), 3 + (format & 0x0F) + (format >> 4));
}

} // namespace

UdsDownloadFuncBlock::UdsDownloadFuncBlock(UDSClient *client, QObject *parent)
    : UdsServiceObject(client, QStringLiteral("@FD - "), QStringLiteral("Download Function Block"), ServiceId, parent)
    , m_requestDownloadService(new UdsRequestDownload(client, this))
    , m_transferDataService(new UdsTransferData(client, this))
    , m_transferExitService(new UdsReqTransferExit(client, this))
{
    for (UdsServiceObject *inner : {static_cast<UdsServiceObject *>(m_requestDownloadService),
                                    static_cast<UdsServiceObject *>(m_transferDataService),
                                    static_cast<UdsServiceObject *>(m_transferExitService)})
        relayRecordsOf(inner);
    m_segments.append(DownloadSegment());
    setProgress(true, 0);
    buildRequest();
}

quint8 UdsDownloadFuncBlock::dataFormatIdentifier() const
{
    return m_requestDownloadService->dataFormatIdentifier();
}

quint8 UdsDownloadFuncBlock::addressAndLengthFormatIdentifier() const
{
    return m_requestDownloadService->addressAndLengthFormatIdentifier();
}

QByteArray UdsDownloadFuncBlock::memoryAddress() const
{
    if (!fits(m_memoryAddress, FuncBlockPageText::addressLengthOf(addressAndLengthFormatIdentifier())))
        return m_memoryAddress;
    return m_requestDownloadService->memoryAddress();
}

QByteArray UdsDownloadFuncBlock::memorySize() const
{
    if (!fits(m_memorySize, FuncBlockPageText::sizeLengthOf(addressAndLengthFormatIdentifier())))
        return m_memorySize;
    return m_requestDownloadService->memorySize();
}

void UdsDownloadFuncBlock::fitRequestFields()
{
    const quint8 format = addressAndLengthFormatIdentifier();
    m_requestDownloadService->setMemoryAddress(atWidth(m_memoryAddress, FuncBlockPageText::addressLengthOf(format)));
    m_requestDownloadService->setMemorySize(atWidth(m_memorySize, FuncBlockPageText::sizeLengthOf(format)));
}

void UdsDownloadFuncBlock::setDataFormatIdentifier(quint8 identifier)
{
    m_requestDownloadService->setDataFormatIdentifier(identifier);
    for (DownloadSegment &segment : m_segments)
        segment.dataFormatIdentifier = identifier;
    buildRequest();
}

void UdsDownloadFuncBlock::setAddressAndLengthFormatIdentifier(quint8 identifier)
{
    m_requestDownloadService->setAddressAndLengthFormatIdentifier(identifier);
    for (DownloadSegment &segment : m_segments)
        segment.addressAndLengthFormatIdentifier = identifier;
    fitRequestFields();
    buildRequest();
}

// The segment keeps the value as given: it is fitted to the format only
// when a request is built, and refused there when it does not fit.
void UdsDownloadFuncBlock::setMemoryAddress(const QByteArray &address)
{
    m_memoryAddress = address;
    m_segments.first().memoryAddress = address;
    fitRequestFields();
    buildRequest();
}

void UdsDownloadFuncBlock::setMemorySize(const QByteArray &size)
{
    m_memorySize = size;
    m_segments.first().memorySize = size;
    fitRequestFields();
    buildRequest();
}

void UdsDownloadFuncBlock::setRequestId(quint32 id)
{
    UdsServiceObject::setRequestId(id);
    m_requestDownloadService->setRequestId(id);
    m_transferDataService->setRequestId(id);
    m_transferExitService->setRequestId(id);
}

void UdsDownloadFuncBlock::setResponseId(quint32 id)
{
    UdsServiceObject::setResponseId(id);
    m_requestDownloadService->setResponseId(id);
    m_transferDataService->setResponseId(id);
    m_transferExitService->setResponseId(id);
}

void UdsDownloadFuncBlock::buildRequest()
{
    // Address and size at the widths of the format saved with them, which
    // is how parseRawData finds where the path begins.
    const quint8 format = addressAndLengthFormatIdentifier();
    QByteArray bytes;
    bytes.append(char(m_sid)).append(char(dataFormatIdentifier())).append(char(format));
    bytes += atWidth(m_memoryAddress, FuncBlockPageText::addressLengthOf(format));
    bytes += atWidth(m_memorySize, FuncBlockPageText::sizeLengthOf(format));
    bytes += UdsSavedText::encode(m_firmwareFilePath);
    m_requestData = bytes;
}

void UdsDownloadFuncBlock::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    setDataFormatIdentifier(quint8(request.at(1)));
    const quint8 format = request.size() > 2 ? quint8(request.at(2)) : 0;
    setAddressAndLengthFormatIdentifier(format);
    const int addressLength = format & 0x0F;
    const int sizeLength = format >> 4;
    setMemoryAddress(request.mid(3, addressLength));
    setMemorySize(request.mid(3 + addressLength, sizeLength));
    const QString path = firmwarePathOf(request);
    if (path.isEmpty()) {
        m_firmwareFilePath.clear();
        buildRequest();
        return;
    }
    setFirmwareFilePath(path);
}

QString UdsDownloadFuncBlock::firmwarePathOf(const QByteArray &request)
{
    return UdsSavedText::decode(UdsSavedText::untilZero(request.mid(firmwarePathOffset(request))));
}

QByteArray UdsDownloadFuncBlock::withFirmwarePath(const QByteArray &request, const QString &path)
{
    if (request.size() < 3)
        return request;
    return request.left(firmwarePathOffset(request)) + UdsSavedText::encode(path);
}

void UdsDownloadFuncBlock::setFirmwareFilePath(const QString &path)
{
    m_firmwareFilePath = path;
    readFirmwareImage(path);
    buildRequest();
}

void UdsDownloadFuncBlock::resetSegments()
{
    DownloadSegment first = m_segments.first();
    first.memoryAddress.clear();
    first.memorySize.clear();
    first.data.clear();
    m_segments = {first};
    m_totalBytes = 0;
}

int UdsDownloadFuncBlock::fail(const QString &message)
{
    m_errorString = message;
    qWarning().noquote() << message;
    resetSegments();
    return -1;
}

QByteArray UdsDownloadFuncBlock::shortestBytes(quint64 value)
{
    QByteArray bytes;
    do {
        bytes.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    return bytes;
}

int UdsDownloadFuncBlock::readFirmwareImage(const QString &path)
{
    resetSegments();
    m_errorString.clear();
    int result = 0;
    if (path.endsWith(QLatin1String("bin"), Qt::CaseInsensitive)) {
        // Checked before it is opened: the path comes with a project, and a
        // FIFO or a device there would hold the window for good.
        const FileContent image = readRegularFile(path, MaxBinaryImageBytes);
        if (!image.ok())
            return fail(QStringLiteral("Cannot read the firmware image: %1").arg(image.error));
        DownloadSegment &first = m_segments.first();
        first.data = image.bytes;
        // A raw image has no address of its own: it goes where the page says,
        // as long as the file is.
        first.memoryAddress = m_memoryAddress;
        const QByteArray size = shortestBytes(quint64(first.data.size()));
        setMemorySize(size);
    } else if (path.endsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        result = readIntelHexImage(path);
    } else if (path.endsWith(QLatin1String("s19"), Qt::CaseInsensitive)) {
        result = readSRecordImage(path);
    }
    if (result != 0)
        return result;
    m_totalBytes = 0;
    for (const DownloadSegment &segment : qAsConst(m_segments))
        m_totalBytes += segment.data.size();
    buildRequest();
    return 0;
}

int UdsDownloadFuncBlock::readSRecordImage(const QString &path)
{
    FirmwareImageReader reader;
    if (reader.load(path) != 0)
        return fail(QStringLiteral("Cannot read the firmware image %1: %2").arg(path, reader.errorString()));
    const QList<QPair<quint32, QByteArray>> blocks = reader.blocks();
    for (int n = 0; n < blocks.size(); ++n) {
        if (n > 0) {
            DownloadSegment segment;
            segment.dataFormatIdentifier = dataFormatIdentifier();
            segment.addressAndLengthFormatIdentifier = addressAndLengthFormatIdentifier();
            m_segments.append(segment);
        }
        DownloadSegment &segment = m_segments.last();
        segment.memoryAddress = shortestBytes(blocks.at(n).first);
        segment.memorySize = shortestBytes(quint64(blocks.at(n).second.size()));
        segment.data = blocks.at(n).second;
        if (n == 0) {
            // The page shows the image's first address and size.
            setMemoryAddress(segment.memoryAddress);
            setMemorySize(segment.memorySize);
        }
    }
    return 0;
}

int UdsDownloadFuncBlock::readIntelHexImage(const QString &path)
{
    // The converter reads the path itself: it is looked at first, with the
    // limit of the S-record file it becomes.
    const FileContent content = readRegularFile(path, FirmwareImageReader::MaxFileBytes);
    if (!content.ok())
        return fail(QStringLiteral("Cannot read the firmware image: %1").arg(content.error));
    const QString program = converterProgram();
    if (program.isEmpty()) {
        emit sigUserMessage(QStringLiteral("Tranlate Info"), QStringLiteral("Cannot Find srec_cat.exe tools!"));
        return fail(QStringLiteral("Cannot Find srec_cat.exe tools!"));
    }
    // The converted image goes to a folder of its own: the user's files next
    // to the image are never touched.
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("Cannot convert %1: no temporary folder (%2)").arg(path, folder.errorString()));
    const QString output = folder.filePath(QStringLiteral("image.s19"));
    // srec_cat reads LF and CR LF line ends only: a file whose lines end
    // with a CR alone goes to it as a copy with LF ends, under its own name
    // so that srec_cat's messages name it.
    QString input = path;
    if (hasLoneCr(content.bytes)) {
        input = folder.filePath(QFileInfo(path).fileName());
        QFile copy(input);
        QByteArray lines = content.bytes;
        lines.replace("\r\n", "\n").replace('\r', '\n');
        if (!copy.open(QIODevice::WriteOnly) || copy.write(lines) != lines.size() || !copy.flush())
            return fail(QStringLiteral("Cannot convert %1: %2").arg(path, copy.errorString()));
    }
    QProcess converter;
    converter.setProcessChannelMode(QProcess::MergedChannels);
    converter.start(program, {input, QStringLiteral("-intel"), QStringLiteral("-output"), output,
                              QStringLiteral("-Motorola"), QStringLiteral("-address-length=3")});
    if (!converter.waitForStarted() || !converter.waitForFinished(ConverterTimeoutMs)) {
        converter.kill();
        converter.waitForFinished();
        return fail(QStringLiteral("Cannot convert %1: srec_cat did not finish").arg(path));
    }
    const QString said = QString::fromLocal8Bit(converter.readAll()).trimmed();
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0)
        return fail(QStringLiteral("Cannot convert %1: %2").arg(path, said.isEmpty() ? QStringLiteral("srec_cat failed") : said));
    if (QFileInfo(output).size() <= 0)
        return fail(QStringLiteral("Cannot convert %1: srec_cat wrote no image").arg(path));
    const int result = readSRecordImage(output);
    if (result == 0 && m_totalBytes == 0 && m_segments.first().data.isEmpty())
        qWarning().noquote() << QStringLiteral("The firmware image %1 holds no data").arg(path);
    return result;
}
