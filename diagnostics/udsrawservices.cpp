/*
 * Handles jobs whose bytes are typed rather than built from named fields, and a pause that runs
 * like a job. Five standard services share a base that puts the service id before the typed
 * parameters, while the free request keeps its bytes untouched. The pause overrides sendCmd: it
 * logs a request, waits in short slices that a Stop can end, and logs a response. Its delay is
 * stored as decimal digits in the request bytes and read back from them.
 */
#include "udsrawservices.h"

#include "udsreply.h"
#include "udsrun.h"
#include "udsservicetable.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

const int WriteMemoryByAddress = 0x3D;
const int AccessTimingParameter = 0x83;
const int SecuredDataTransmission = 0x84;
const int ResponseOnEvent = 0x86;
const int LinkControl = 0x87;
const int DelayId = 0xFE;
const int CustomizedId = 0xFF;

// Unsigned decimal digits only; anything else, or a value beyond 32 bits,
// reads as 0.
quint32 decimalValue(const QByteArray &digits)
{
    // Ten digits are enough for 32 bits and cannot overflow the 64-bit sum. Leading zeros count
    // too, so eleven digits read as 0 whatever their value.
    if (digits.isEmpty() || digits.size() > 10)
        return 0;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + quint64(c - '0');
    }
    // 4294967295 is still accepted; 4294967296 gives 0.
    return value > 0xFFFFFFFFull ? 0 : quint32(value);
}

} // namespace

UdsCustomizedDataService::UdsCustomizedDataService(UDSClient *client, const QString &prefix, const QString &name,
                                                   int serviceId, QObject *parent)
    : UdsStandardService(client, prefix, name, serviceId, parent)
{
    // Runs for the five derived services as well, so their constructors stay empty. Without
    // parameters the request is the service id alone.
    buildRequest();
}

void UdsCustomizedDataService::buildRequest()
{
    m_requestData = QByteArray(1, char(m_sid)) + m_requestParameters;
}

void UdsCustomizedDataService::parseRawData(const QByteArray &request)
{
    // A request of the id alone leaves the parameters as they are.
    if (request.size() < 2)
        return;
    // The first byte is dropped unchecked; buildRequest puts this service's own id in its place.
    m_requestParameters = request.mid(1);
    buildRequest();
}

UdsWriteMemoryByAddress::UdsWriteMemoryByAddress(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsCustomizedDataService, WriteMemoryByAddress)
{
}

UdsAccessTimingParameter::UdsAccessTimingParameter(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsCustomizedDataService, AccessTimingParameter)
{
}

UdsSecuredDataTransmission::UdsSecuredDataTransmission(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsCustomizedDataService, SecuredDataTransmission)
{
}

UdsResponseOnEvent::UdsResponseOnEvent(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsCustomizedDataService, ResponseOnEvent)
{
}

UdsLinkControl::UdsLinkControl(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsCustomizedDataService, LinkControl)
{
}

UdsCustomizedService::UdsCustomizedService(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, CustomizedId)
{
}

void UdsCustomizedService::parseRawData(const QByteArray &request)
{
    m_requestData = request;
}

UdsDelayService::UdsDelayService(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, DelayId)
{
}

void UdsDelayService::buildRequest()
{
    // A delay of 250 gives FE 32 35 30.
    m_requestData = QByteArray(1, char(m_sid)) + QByteArray::number(quint32(m_delay));
}

int UdsDelayService::sendCmd(QByteArray &response)
{
    // Tested before logRequest, so a run already stopped logs no request for a pause that never
    // began.
    if (UdsRun::currentStopped()) {
        setState(Stopped);
        return UDSReply::RequestStopped;
    }
    logRequest();
    // A monotonic clock: the pause lasts its time across midnight and
    // changes of the wall clock.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    // Ends the event loop after each slice; without it the loop would not return when the time is
    // up.
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The rest is worked out from the clock each time, so late wake-ups do not add up. 250 ms
    // takes slices of about 100, 100 and 50; a delay of 0 skips the loop and is logged as ended at
    // once.
    for (qint64 left = m_delay - clock.elapsed(); left > 0; left = m_delay - clock.elapsed()) {
        slice.start(int(std::min<qint64>(left, WaitSliceMs)));
        // A Stop wakes the delay instead of letting it sleep its time out.
        if (!UdsRun::execUnlessStopped(loop)) {
            int stopped = UDSReply::RequestStopped;
            UdsServiceObject::logResponse(response, &stopped, nullptr, true);
            return stopped;
        }
    }
    int status = 0;
    UdsServiceObject::logResponse(response, &status, nullptr, false);
    return 0;
}

void UdsDelayService::parseRawData(const QByteArray &request)
{
    // At least one byte must follow the id; otherwise the delay stays.
    if (request.size() <= 1)
        return;
    // One wrong character makes the whole delay 0: "12a" does not read as 12.
    m_delay = int(decimalValue(request.mid(1)));
    // Writes the digits in plain form, so "0250" is kept as "250".
    buildRequest();
}
