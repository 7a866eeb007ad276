/*
 * Runs a whole security access as one block: request the seed, take the key from the user's
 * library or the one entered by hand, send the key. Two UdsSecurityAccess services do the
 * exchanges and also store access type, data record, key and suppress flag; the block itself adds
 * the manual flag and the library path. Setters of saved values rebuild m_requestData, which here
 * is the saved form of the settings and not what sendCmd sends; parseRawData reads it back.
 * Computing a key needs loadKeyLibrary to have succeeded first.
 */
#include "udssecurityaccessfuncblock.h"

#include "udsanswers.h"
#include "udsreply.h"
#include "udsrun.h"
#include "udssavedtext.h"
#include "udssessionservices.h"
#include "udsstepend.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Where the length byte of the key library path lies in a saved form
// (0xFC, suppress, access type, manual, record, key, path, each counted),
// or -1 when the form ends before it.
int keyLibraryPathAt(const QByteArray &request)
{
    const int recordAt = 4;
    if (request.size() <= recordAt)
        return -1;
    // Each field is a length byte and its bytes, so the next starts at its own index plus 1 plus
    // the length: a 2-byte record puts the key at 4 + 1 + 2 = 7, a 4-byte key then puts the path
    // at 12.
    const int keyAt = recordAt + 1 + quint8(request.at(recordAt));
    if (keyAt >= request.size())
        return -1;
    const int pathAt = keyAt + 1 + quint8(request.at(keyAt));
    return pathAt < request.size() ? pathAt : -1;
}

} // namespace

UdsSecurityAccessFuncBlock::UdsSecurityAccessFuncBlock(UDSClient *client, QObject *parent)
    : UdsServiceObject(client, QStringLiteral("@FC - "), QStringLiteral("Security Access Function Block"),
                       0xFC, parent)
    , m_requestSeedService(new UdsSecurityAccess(client, this))
    , m_sendKeyService(new UdsSecurityAccess(client, this))
{
    relayRecordsOf(m_requestSeedService);
    relayRecordsOf(m_sendKeyService);
    setAccessType(1);
    buildRequest();
}

UdsSecurityAccessFuncBlock::~UdsSecurityAccessFuncBlock()
{
    // QLibrary does not unload when it is destroyed; without this the library would stay in the
    // process.
    unloadKeyLibrary();
}

quint8 UdsSecurityAccessFuncBlock::accessType() const
{
    return m_requestSeedService->accessType();
}

void UdsSecurityAccessFuncBlock::setAccessType(quint8 type)
{
    m_requestSeedService->setAccessType(type);
    // The key goes with the access type one above its seed request: seed 0x11, key 0x12.
    m_sendKeyService->setAccessType(quint8(type + 1));
    buildRequest();
}

QByteArray UdsSecurityAccessFuncBlock::securityAccessDataRecord() const
{
    return m_requestSeedService->securityAccessDataRecord();
}

bool UdsSecurityAccessFuncBlock::fieldFits(const QByteArray &bytes, const char *what)
{
    if (bytes.size() <= MaxFieldSize)
        return true;
    m_errorString = QStringLiteral("The %1 has %2 bytes; at most %3 can be saved")
                        .arg(QLatin1String(what))
                        .arg(bytes.size())
                        .arg(MaxFieldSize);
    qWarning().noquote() << m_errorString;
    return false;
}

bool UdsSecurityAccessFuncBlock::setSecurityAccessDataRecord(const QByteArray &record)
{
    if (!fieldFits(record, "data record"))
        return false;
    m_requestSeedService->setSecurityAccessDataRecord(record);
    buildRequest();
    return true;
}

QByteArray UdsSecurityAccessFuncBlock::securityKey() const
{
    return m_sendKeyService->securityKey();
}

bool UdsSecurityAccessFuncBlock::setSecurityKey(const QByteArray &key)
{
    if (!fieldFits(key, "key"))
        return false;
    m_sendKeyService->setSecurityKey(key);
    buildRequest();
    return true;
}

void UdsSecurityAccessFuncBlock::setManualKey(bool manual)
{
    m_manualKey = manual;
    buildRequest();
}

void UdsSecurityAccessFuncBlock::setKeyLibraryPath(const QString &path)
{
    // No length check, unlike record and key: a path too long to save can still be loaded from,
    // and buildRequest writes it as empty. fitsSavedForm lets a caller find out beforehand.
    m_keyLibraryPath = path;
    buildRequest();
}

bool UdsSecurityAccessFuncBlock::fitsSavedForm(const QString &path)
{
    return UdsSavedText::encode(path).size() <= MaxFieldSize;
}

QString UdsSecurityAccessFuncBlock::unsavedPathText(const QString &path)
{
    return QStringLiteral("The key library path %1 has %2 bytes; the project can keep at most %3.")
        .arg(path)
        .arg(UdsSavedText::encode(path).size())
        .arg(MaxFieldSize);
}

void UdsSecurityAccessFuncBlock::unloadKeyLibrary()
{
    // The pointer leads into the library's code; once cleared, it makes computeKey stop instead of
    // calling unloaded code.
    m_keyFunction = nullptr;
    if (m_keyLibrary.isLoaded())
        m_keyLibrary.unload();
}

int UdsSecurityAccessFuncBlock::loadKeyLibrary(const QString &path)
{
    // The old library goes and the new path is stored before any check, so after a failed load no
    // key comes from the previous library and computeKey's notice names the new path.
    unloadKeyLibrary();
    setKeyLibraryPath(path);
    // Exactly the file the user chose: no search through the system's
    // library folders, no name variants.
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile()) {
        m_errorString = QStringLiteral("Key library %1 is no file given by its full path").arg(path);
        qWarning().noquote() << m_errorString;
        return -1;
    }
    m_keyLibrary.setFileName(file.absoluteFilePath());
    if (!m_keyLibrary.load()) {
        m_errorString = m_keyLibrary.errorString();
        qWarning().noquote() << "Key library not loaded:" << m_errorString;
        return -1;
    }
    m_keyFunction = reinterpret_cast<GenerateKeyEx>(m_keyLibrary.resolve("GenerateKeyEx"));
    // The library stays loaded here with no function set; the next load or the destructor unloads
    // it. -2 tells this case from a file that could not be loaded, which gives -1.
    if (!m_keyFunction) {
        m_errorString = QStringLiteral("%1 has no function GenerateKeyEx").arg(path);
        qWarning().noquote() << m_errorString;
        return -2;
    }
    m_errorString.clear();
    return 0;
}

void UdsSecurityAccessFuncBlock::setRequestId(quint32 id)
{
    UdsServiceObject::setRequestId(id);
    // Both services send requests of their own, so the block's id has to reach them too.
    m_requestSeedService->setRequestId(id);
    m_sendKeyService->setRequestId(id);
}

void UdsSecurityAccessFuncBlock::setResponseId(quint32 id)
{
    UdsServiceObject::setResponseId(id);
    m_requestSeedService->setResponseId(id);
    m_sendKeyService->setResponseId(id);
}

void UdsSecurityAccessFuncBlock::setSuppressPosRes(bool suppress)
{
    // Only the key request may go without a positive response; the one to the seed request carries
    // the seed.
    m_sendKeyService->setSuppressPosRes(suppress);
    buildRequest();
}

bool UdsSecurityAccessFuncBlock::suppressPosRes() const
{
    return m_sendKeyService->suppressPosRes();
}

void UdsSecurityAccessFuncBlock::buildRequest()
{
    // The setters refuse fields longer than a length byte counts; a computed
    // key that long is sent but not saved.
    auto field = [](const QByteArray &bytes) {
        if (bytes.size() > MaxFieldSize)
            return QByteArray(1, '\0');
        return QByteArray(1, char(bytes.size())) + bytes;
    };
    QByteArray bytes;
    // Type 1 with a computed key, nothing suppressed and all three fields empty gives FC 00 01 00
    // 00 00 00, the shortest form parseRawData accepts.
    bytes.append(char(m_sid))
        .append(char(suppressPosRes() ? 1 : 0))
        .append(char(accessType()))
        .append(char(m_manualKey ? 1 : 0));
    bytes += field(securityAccessDataRecord());
    bytes += field(securityKey());
    bytes += field(UdsSavedText::encode(m_keyLibraryPath));
    m_requestData = bytes;
}

QByteArray UdsSecurityAccessFuncBlock::computeKey(const QByteArray &seed)
{
    if (!m_keyFunction) {
        const QString reason = m_keyLibraryPath.isEmpty()
            ? QStringLiteral("Security access stopped: no key library chosen, the key cannot be computed")
            : QStringLiteral("Security access stopped: no key library loaded from \"%1\", the key cannot be computed")
                  .arg(m_keyLibraryPath);
        qWarning().noquote() << reason;
        logNotice(reason);
        return QByteArray();
    }
    // The library may write as many bytes as the seed has and no more.
    QByteArray key(seed.size(), '\0');
    unsigned int keySize = 0;
    // The level given is that of the seed request, not the one above it that the key is sent with.
    const int result = m_keyFunction(reinterpret_cast<const unsigned char *>(seed.constData()),
                                     unsigned(seed.size()), accessType(), nullptr,
                                     reinterpret_cast<unsigned char *>(key.data()),
                                     unsigned(key.size()), &keySize);
    if (result != 0) {
        const QString reason = QStringLiteral("Security access stopped: GenerateKeyEx of \"%1\" failed with %2")
                                   .arg(m_keyLibraryPath)
                                   .arg(result);
        qWarning().noquote() << reason;
        logNotice(reason);
        return QByteArray();
    }
    // For an 8-byte seed, a reported size of 4 cuts the key to 4 bytes; 0 or anything above 8
    // leaves all 8.
    if (keySize >= 1 && keySize <= unsigned(key.size()))
        key.truncate(int(keySize));
    return key;
}

int UdsSecurityAccessFuncBlock::sendCmd(QByteArray &response)
{
    setState(Running);
    int status = m_requestSeedService->sendCmd(response);
    // A failed exchange shows in the trace by itself; one cut short by Stop
    // leaves the block stopped, whatever the answer so far.
    if (status != 0)
        return endRunAt(*this, status);
    // 67 01 is a positive answer without a seed. A negative one such as 7F 27 35 has three bytes,
    // passes here and is caught by the next check.
    if (response.size() <= 2) {
        // An answer that reads as a success does not say it lacks the seed.
        logNotice(QStringLiteral("Security access stopped: the answer to the seed request holds no seed"));
        setState(Failed);
        return 9;
    }
    if (quint8(response.at(0)) == 0x7F) {
        setState(Failed);
        return 6;
    }
    // An ECU whose level is already unlocked answers a zero seed and would
    // refuse any key: the block has reached its goal.
    if (UdsAnswers::isZeroSeed(response)) {
        setState(Successed);
        return 0;
    }
    const QByteArray seed = response.mid(2);
    // Stopped while the seed came: the user's library is not asked for a
    // key that is never sent.
    if (UdsRun::currentStopped())
        return endRunAt(*this, UDSReply::RequestStopped);
    if (!m_manualKey) {
        const QByteArray key = computeKey(seed);
        if (key.isEmpty()) {
            setState(Failed);
            return KeyNotComputed;
        }
        // Set on the service itself, since this class's setter refuses a key too long to save; the
        // rebuild then brings the computed key into the saved form where it fits.
        m_sendKeyService->setSecurityKey(key);
        buildRequest();
    }
    status = m_sendKeyService->sendCmd(response);
    if (status != 0)
        return endRunAt(*this, status);
    // The plain positive answer 67 02 has two bytes, so unlike at the seed a short answer counts
    // as success.
    if (response.size() > 2 && quint8(response.at(0)) == 0x7F) {
        setState(Failed);
        return 6;
    }
    setState(Successed);
    return 0;
}

void UdsSecurityAccessFuncBlock::parseRawData(const QByteArray &request)
{
    if (request.size() < 7)
        return;
    setSuppressPosRes(request.at(1) != 0);
    setAccessType(quint8(request.at(2)));
    m_manualKey = request.at(3) != 0;
    const int size = request.size();
    int at = 4;
    const int recordLength = quint8(request.at(at));
    const int keyAt = at + 1 + recordLength;
    if (keyAt >= size) {
        // A form cut off here keeps what was read so far; m_manualKey was set without its setter,
        // so the request has to be built before leaving.
        buildRequest();
        return;
    }
    if (recordLength > 0)
        setSecurityAccessDataRecord(request.mid(at + 1, recordLength));
    at = keyAt;
    const int keyLength = quint8(request.at(at));
    const int pathAt = at + 1 + keyLength;
    if (pathAt >= size) {
        buildRequest();
        return;
    }
    if (keyLength > 0)
        setSecurityKey(request.mid(at + 1, keyLength));
    // Only the path: the library is loaded when the user asks for it.
    if (quint8(request.at(pathAt)) > 0 && pathAt + 1 < size)
        setKeyLibraryPath(keyLibraryPathOf(request));
    buildRequest();
}

QString UdsSecurityAccessFuncBlock::keyLibraryPathOf(const QByteArray &request)
{
    const int at = keyLibraryPathAt(request);
    if (at < 0)
        return QString();
    // mid() returns what is there when the count runs past the end, and the path stops at a zero
    // byte inside it.
    const QByteArray path = UdsSavedText::untilZero(request.mid(at + 1, quint8(request.at(at))));
    return UdsSavedText::decode(path);
}

QByteArray UdsSecurityAccessFuncBlock::withKeyLibraryPath(const QByteArray &request, const QString &path)
{
    const int at = keyLibraryPathAt(request);
    const QByteArray bytes = UdsSavedText::encode(path);
    if (at < 0 || bytes.size() > MaxFieldSize)
        return request;
    // The path is the last field, so everything from its length byte on is replaced; the fields
    // before it stay byte for byte.
    return request.left(at) + char(bytes.size()) + bytes;
}
