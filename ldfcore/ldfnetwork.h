#pragma once

// The LIN description file model of ldfcore and LIN signal
// coding. The public fields, their types and their order are the
// library's interface: the program reads them directly.

#include "ldfcore_global.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace ASAM {
namespace LDF {

class LdfNode;
class LdfSignal;
class LdfFrame;
class LdfSigEncodingRule;

enum LdfNodeType { Master = 0, Slave = 1 };

enum LdfSignalValueType { Scalar = 0, ByteArray = 1 };

// A node of the network. The name is the first member (read by the program).
class LDFCORE_EXPORT LdfNode
{
public:
    LdfNode(const QString &name, LdfNodeType type);

    QString name;
    LdfNodeType type;
};

class LDFCORE_EXPORT LdfMasterNode : public LdfNode
{
public:
    LdfMasterNode(const QString &name, double timeBase, double jitter);

    double timeBase; // ms
    double jitter;   // ms
};

class LDFCORE_EXPORT LdfSlaveNode : public LdfNode
{
public:
    explicit LdfSlaveNode(const QString &name);

    QString protocol; // left empty by the reader
    quint32 nad;      // left zero by the reader
};

// One range of a physical_value entry of a signal encoding type.
struct PhysicalRange
{
    quint32 min = 0; // raw bounds, inclusive
    quint32 max = 0;
    double scale = 0.0;
    double offset = 0.0;
    QString unit; // may be empty
};

class LDFCORE_EXPORT LdfSigEncodingRule
{
public:
    LdfSigEncodingRule();
    explicit LdfSigEncodingRule(const QString &name);

    // kind: 0 logical and physical values, 3 BCD, 4 ASCII.
    enum Kind { Normal = 0, Bcd = 3, Ascii = 4 };

    QString name;
    qint32 kind;
    QMap<quint32, QString> logicalValues;
    QList<PhysicalRange> physicalRanges;
    double minRaw;
    double maxRaw;
    double minPhy;
    double maxPhy;

    // BCD values take one decimal digit per byte, the first byte (the low
    // byte of the raw value) holding the most significant digit: bytes 0x01
    // 0x02 are 12. ASCII values are their raw value as a number; their text
    // is one character per byte, first byte first (0x41 0x42 is "AB").
    // Without a byte count a BCD value has as many bytes as its raw value
    // needs; a signal passes its own (LdfSignal).
    double rawToPhysicalValue(unsigned long long raw) const;
    double rawToPhysicalValue(unsigned long long raw, int bytes) const;
    unsigned long long physicalToRawValue(double phys) const;
    unsigned long long physicalToRawValue(double phys, int bytes) const;
    // The value as a person reads it: the characters of an ASCII value, the
    // digits of a BCD value ('?' for a byte that holds no digit), otherwise
    // the physical value ('g', 6 digits).
    QString valueText(unsigned long long raw, int bytes) const;
    QString getUnit() const;
    void initializeExtremum();
};

class LDFCORE_EXPORT LdfSignal
{
public:
    LdfSignal(const QString &name, const unsigned char &size, const LdfSignalValueType &valueType,
              const QVector<short> &initValue, LdfNode *publisher,
              const QMap<QString, LdfNode *> &subscribers);

    QString name;
    quint8 size; // bits
    LdfSignalValueType valueType;
    QVector<short> initValue;
    LdfSigEncodingRule *encoding;
    LdfNode *publisher;
    QMap<QString, LdfNode *> subscribers;

    double rawToPhysicalValue(unsigned long long raw) const;
    unsigned long long physicalToRawValue(double phys) const;
    QString getUnit() const;
    double minimumRawValue() const;
    double maximumRawValue() const;
    double minimumPhyValue() const;
    double maximumPhyValue() const;
    bool getValueDescription(const unsigned long long &raw, QString &description) const;
    bool getRawValueByDescription(unsigned long long &raw, const QString &description) const;
    QStringList getValueDescriptionTextAll() const;
    // The decoded value as text (LdfSigEncodingRule::valueText). A signal
    // without encoding type is its raw value (physical = raw, its range the
    // range of its bits), as text in decimal.
    QString valueText(unsigned long long raw) const;
    // Bytes the value spans: (size + 7) div 8, the size capped at 64 bits,
    // at least 1. A BCD or ASCII value has one digit or character per byte.
    int valueBytes() const;

    // Bytes of frame data that a signal at bit `offset` needs:
    // (offset + size + 7) div 8, the size capped at 64 bits.
    int requiredBytes(int offset) const;
};

struct SignalOffset
{
    quint8 offset = 0; // bit position of the signal's least significant bit
    LdfSignal *signal = nullptr;
};

class LDFCORE_EXPORT LdfFrame
{
public:
    LdfFrame();
    LdfFrame(const QString &name, const unsigned char &id, LdfNode *publisher,
             const unsigned char &length, const QMap<QString, SignalOffset> &signalMap,
             const QMap<QString, LdfNode *> &subscribers);

    QString name;
    quint8 id;
    LdfNode *publisher;
    QMap<QString, LdfNode *> subscribers;
    quint8 length; // bytes; 0 when the file gives none
    QMap<QString, SignalOffset> signalOffsets;
    QMap<QString, QString> extraMap; // created empty, never filled

    bool isTxFrameForNode(const QString &node) const;
    bool isRxFrameForNode(const QString &node) const;

    // The data length a LIN identifier implies (bits 4 and 5): 2 bytes for
    // 0x00-0x1F, 4 for 0x20-0x2F, 8 for 0x30-0x3F.
    static quint8 identifierLength(quint8 id);

    // Bytes needed to hold every signal of the frame (0 without signals).
    int requiredLength() const;
    // The frame's data length: `length` when the file gives one, otherwise
    // requiredLength(). Size configured frame payloads with this.
    int dataLength() const;

    // Signal coding. Bit i of the raw value is bit (offset + i)
    // mod 8 of byte (offset + i) div 8. A name that is not in the frame:
    // nothing is written, decode gives 0.
    //
    // Every variant stays inside the data it is given: bits that fall past
    // the end are neither written nor read (read as 0). The variants without
    // a size take the buffer to hold `length` bytes, so a frame whose length
    // is missing (0) writes and reads nothing through them: pass the size,
    // or a QByteArray, whenever the buffer's size is known.
    void encode(unsigned char *data, unsigned long long raw, const QString &signal) const;
    void encode(unsigned char *data, int dataSize, unsigned long long raw,
                const QString &signal) const;
    void encode(QByteArray &data, unsigned long long raw, const QString &signal) const;

    unsigned long long decode(const unsigned char *data, const QString &signal) const;
    unsigned long long decode(const unsigned char *data, int dataSize, const QString &signal) const;
    unsigned long long decode(const QByteArray &data, const QString &signal) const;

    // false (nothing written) when the frame has no such signal. Otherwise
    // the value description of the decoded raw value into both texts, or the
    // physical value ('g', 6 digits) into `text` with `description` untouched.
    bool getTextValues(unsigned char *data, const QString &signal, QString &text,
                       QString &description) const;
    bool getTextValues(const unsigned char *data, int dataSize, const QString &signal,
                       QString &text, QString &description) const;
    bool getTextValues(const QByteArray &data, const QString &signal, QString &text,
                       QString &description) const;
};

class LDFCORE_EXPORT EventTriggeredFrame
{
public:
    EventTriggeredFrame(const unsigned char &id, const QString &name, const QString &collisionTable,
                        const QList<LdfFrame *> &frames);

    quint8 id;
    QString name;
    QString collisionTable;
    void *reserved; // nothing sets or reads it
    QList<LdfFrame *> frames; // null entry for a name that names no frame
};

struct ScheduleEntry
{
    double delay = 0.0; // ms
    quint8 kind = 0;    // always 0
    QString name;       // frame name or command word, as written
    QString arguments;  // a command's brace group with its braces; empty for a frame slot
};

class LDFCORE_EXPORT LdfScheduleTable
{
public:
    LdfScheduleTable(const QString &name, QHash<QString, double> delays);

    QString name;
    QList<QString> reservedList;          // created empty, never filled
    QHash<QString, QString> reservedHash; // created empty, never filled
    QHash<QString, double> delays;        // name -> its last delay (ms)
    QList<ScheduleEntry> entries;         // every entry in file order
};

class LDFCORE_EXPORT LdfNetwork
{
public:
    LdfNetwork();
    ~LdfNetwork();
    LdfNetwork(const LdfNetwork &other);
    LdfNetwork &operator=(const LdfNetwork &other);

    QString name;
    QString protocolVersion;
    QString languageVersion;
    double speed; // kbit/s
    QMap<QString, LdfNode *> nodes;
    QMap<QString, LdfSignal *> signalsByName;
    QMap<quint8, LdfFrame *> frames;
    QMap<QString, LdfSigEncodingRule *> encodingTypes;
    QMap<quint8, EventTriggeredFrame *> eventTriggeredFrames;
    QList<LdfScheduleTable *> scheduleTables;

    // LIN 1.x clusters check the classic checksum (data bytes only) on
    // every frame; later versions and SAE J2602 the enhanced one.
    bool usesClassicChecksum() const;
    // The event-triggered frame whose associated frames include this one;
    // null when there is none.
    const EventTriggeredFrame *eventTriggeredFrameOf(const LdfFrame *frame) const;

    LdfFrame *getFrameByName(const QString &name) const;
    EventTriggeredFrame *getEventTriggeredFrameByName(const QString &name) const;
    QList<LdfFrame *> getTxFramesForNode(const QString &node) const;
    QList<LdfFrame *> getRxFramesForNode(const QString &node) const;

    // Ownership. The objects that the file reader creates are adopted by the
    // network and destroyed when the last copy of the network is destroyed,
    // including objects that a later duplicate replaced in a map (other
    // objects may still point to them). Objects that a caller puts into the
    // containers itself are not adopted and never destroyed by the library.
    // The program keeps pointers into a network valid by keeping the network
    // alive: the database registry never destroys a loaded file.
    template <typename T>
    T *adopt(T *object)
    {
        if (object)
            adoptDeleter([object]() { delete object; });
        return object;
    }

private:
    void adoptDeleter(std::function<void()> deleter);

    struct Pool;
    std::shared_ptr<Pool> m_pool;
};

namespace detail {

// Number readings of the reader, exported for the tests.
// Text number: as a text stream reads a signed 32-bit integer with automatic
// base (0x hex, 0b binary, leading 0 octal, else decimal); 0 when none.
LDFCORE_EXPORT qint32 textNumber(const QString &text);
// The same; *exact is false when the number written does not fit a signed
// 32-bit integer, so that the value returned is only its low bits.
LDFCORE_EXPORT qint32 textNumber(const QString &text, bool *exact);
// Decimal: an unsigned decimal integer, anything else 0.
LDFCORE_EXPORT quint32 decimalNumber(const QString &text);
// Real: a double, not a number gives 0.
LDFCORE_EXPORT double realNumber(const QString &text);
// Truncation toward zero of a double to an unsigned 64-bit integer, defined
// for every input: values from 2^63 up convert as unsigned, negative values
// wrap as their signed truncation does, NaN gives 0, values beyond the
// 64-bit range saturate.
LDFCORE_EXPORT unsigned long long truncToU64(double value);

} // namespace detail

} // namespace LDF
} // namespace ASAM
