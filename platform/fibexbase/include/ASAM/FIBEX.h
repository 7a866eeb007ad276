#pragma once

// The model of a FlexRay database read from a FIBEX file (3.x): clusters
// with their protocol parameters, channels with their frame triggerings,
// ECUs with controllers, connectors and the frames they send and receive,
// and the signals of each frame with their coding. A frame here is one
// triggering of a FIBEX frame on a channel (slot, base cycle, repetition);
// each frame has its own signal objects. All collections keep the order of
// the file. After File::load the model is only read, except for the current
// values of the signals, which the program writes.

#include "fibexbase_global.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class QDebug;

namespace ASAM {
namespace FIBEX {

class FBChannel;
class FBFrame;

struct FIBEXBASE_EXPORT FBValueDescription
{
    double lower = 0;
    double upper = 0;
    QString text;
};

struct FIBEXBASE_EXPORT FBSignalGroup
{
    QString name;
    QStringList signalNames;
};

class FIBEXBASE_EXPORT FBSignal
{
public:
    enum SignalType { TypeData = 1, TypeCounter = 2, TypeChecksum = 3 };
    enum Encoding { Unsigned, Signed, Float };

    QString unit;
    double minimum = 0; // physical range; the coding's limits, else what the bits allow
    double maximum = 0;
    // The last value the program set (generator tables, car configuration).
    // Checksums never read it: they are computed from the payload a frame
    // carries, which a reopened or untouched row holds but this does not.
    double currentPhyValue = 0;
    double currentRawValue = 0;

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    int bitPosition() const { return m_bitPosition; }
    int bitLength() const { return m_bitLength; }
    bool isHighLowByteOrder() const { return m_highLow; }
    Encoding encoding() const { return m_encoding; }
    const FBFrame *frame() const { return m_frame; }

    // The functions without a size read and write the frame's bytes only:
    // the buffer must hold the frame's length. The ones with a size never
    // touch a byte at or beyond it; missing bytes read as zero.
    unsigned long long decode(const unsigned char *data) const;
    unsigned long long decode(const unsigned char *data, int size) const;
    void encode(unsigned char *data, unsigned long long raw) const;
    void encode(unsigned char *data, int size, unsigned long long raw) const;

    // Raw values of signed signals may come as the bit pattern or signed;
    // raw values of float signals are their IEEE bit patterns.
    double rawToPhysicalValue(double raw) const;
    // Rounds to a whole raw value for integer signals (halves away from
    // zero), held in the range the bits hold. For float signals the IEEE
    // pattern, which a double holds exactly only up to 2^53: encode float
    // signals through bitsOfPhysical.
    double physicalToRawValue(double physical) const;
    // The bits a payload gets: for integer signals the raw value rounded
    // and held as above, negative ones as two's complement; for float
    // signals the exact IEEE pattern of the physical value, or the raw
    // value taken as the pattern.
    unsigned long long bitsOfPhysical(double physical) const;
    unsigned long long bitsOfRaw(double raw) const;
    // The physical value of a payload's bits, exact for float signals.
    double physicalOfBits(unsigned long long bits) const;
    double minimumPhyValue(bool fromBitSize) const;
    double maximumPhyValue(bool fromBitSize) const;
    double minimumRawValue() const;
    double maximumRawValue() const;

    // The signal's default (raw) value; false, with 0, when the file has none.
    // A float signal's default is the coded number itself, not its pattern.
    bool getDefaultValue(double &value) const;
    // The bits the default value gives a payload, 0 when the file has none.
    unsigned long long defaultBits() const;

    // False, with 0, when the signal does not lie wholly inside the payload.
    bool processAsDouble(const unsigned char *data, double &value) const;
    bool processAsDouble(const unsigned char *data, int size, double &value) const;
    // value: the physical value as text; description: the text of the raw
    // value. True when both were filled.
    bool getTextValues(const unsigned char *data, QString &value, QString &description) const;
    bool getTextValues(const unsigned char *data, int size, QString &value,
                       QString &description) const;

    QString getValueDescriptionText(double raw) const;
    QStringList getValueDescriptionTextAll() const;
    bool getValueDescriptionValue(const QString &text, double &raw) const;
    const QVector<FBValueDescription> &valueDescriptions() const { return m_valueDescriptions; }

    int signalType() const { return m_signalType; }
    bool isSignalType(int type) const { return m_signalType == type; }
    // The signal group the signal belongs to, or null.
    const FBSignalGroup *signalGroup() const { return m_group; }
    // Texts kept for end-to-end protection; the first is a checksum's data id.
    QStringList dataIds() const { return m_dataIds; }

    bool fitsIn(int size) const;
    // The fewest payload bytes that hold all the signal's bits; -1 when no
    // payload does (no bits, or bits before the first byte).
    int requiredBytes() const;

private:
    friend class Reader;

    qint64 signedRaw(unsigned long long raw) const;
    double floatPhysicalLimit(bool upper) const;
    int layoutFirst() const;

    QString m_name;
    QString m_description;
    int m_bitPosition = 0;
    int m_bitLength = 0;
    bool m_highLow = false;
    Encoding m_encoding = Unsigned;
    // physical = (m_numerator0 + m_numerator1 * raw) / m_denominator
    double m_numerator0 = 0;
    double m_numerator1 = 1;
    double m_denominator = 1;
    bool m_hasDefault = false;
    double m_default = 0;
    QVector<FBValueDescription> m_valueDescriptions;
    int m_signalType = TypeData;
    const FBSignalGroup *m_group = nullptr;
    QStringList m_dataIds;
    const FBFrame *m_frame = nullptr;
    int m_frameSize = 0;
};

class FIBEXBASE_EXPORT FBFrame
{
public:
    qint32 slotId = 0;
    qint16 baseCycle = 0;
    qint16 cycleRepetition = 1;
    quint8 sendFlag = 0; // some ECU sends the frame
    quint32 period = 0; // ms: repetition times the cluster's cycle
    int byteLength = 0;
    quint8 triggering = 1; // 0 event, 1 time
    // The signals in the order of the file. Not called "signals", which Qt
    // reserves.
    QList<FBSignal *> signalList;

    QString name() const { return m_name; }
    FBSignal *getSignalByName(const QString &name) const;
    int pduCount() const { return m_pduCount; }

private:
    friend class Reader;
    QString m_name;
    int m_pduCount = 0;
};

// The node parameters of a FlexRay controller, by the parameter names the
// device uses ("pdListenTimeout", "pMicroPerCycle", ...).
class FIBEXBASE_EXPORT FBController
{
public:
    enum KeySlotUsage { StartupSync = 0, Sync = 1, NoKeySlot = 2 };

    QString name;
    int keySlotUsage = NoKeySlot;
    QMap<QString, qulonglong> parameters;

    bool parameter(const QString &name, qulonglong &value) const;
};

class FIBEXBASE_EXPORT FBConnector
{
public:
    quint8 wakeUpChannel = 0;
    FBChannel *channel = nullptr;
    FBController *controller = nullptr;
};

class FIBEXBASE_EXPORT FBEcu
{
public:
    QList<FBFrame *> inputFrames; // received on this channel
    QList<FBFrame *> outputFrames; // sent on this channel
    QList<FBController *> controllers;
    QList<FBConnector *> connectors;
    int iPduCount = 0;

    QString name() const { return m_name; }

private:
    friend class Reader;
    QString m_name;
};

class FIBEXBASE_EXPORT FBChannel
{
public:
    QList<FBEcu *> nodes;
    QList<FBFrame *> frames;

    QString name() const { return m_name; }
    FBFrame *getFrame(qint32 slotId, qint16 baseCycle, qint16 cycleRepetition) const;
    QList<FBFrame *> getFramesBySlot(qint32 slotId) const;
    FBEcu *getNodeByName(const QString &name) const;

private:
    friend class Reader;
    QString m_name;
};

// The cluster parameters by the names the device uses ("gdStaticSlot",
// "gMacroPerCycle", ...). The five wake-up symbol parameters exist only when
// the file gives them.
class FIBEXBASE_EXPORT FBCluster
{
public:
    QList<FBChannel *> channels;
    QMap<QString, qulonglong> parameters;
    bool hasWakeUp = false;

    QString name() const { return m_name; }
    bool parameter(const QString &name, qulonglong &value) const;

private:
    friend class Reader;
    QString m_name;
};

class FIBEXBASE_EXPORT Fibex
{
public:
    Fibex();
    ~Fibex();
    Fibex(const Fibex &) = delete;
    Fibex &operator=(const Fibex &) = delete;
    Fibex(Fibex &&) noexcept;
    Fibex &operator=(Fibex &&) noexcept;

    QList<FBCluster *> clusters;
    QList<FBChannel *> channels;

    FBCluster *getFirstCluster() const;
    FBChannel *getChannelByName(const QString &name) const;
    FBEcu *getNodeByName(const QString &name, const QString &channelName) const;

private:
    friend class Reader;
    struct Storage;
    std::unique_ptr<Storage> m_storage;
};

class FIBEXBASE_EXPORT File
{
public:
    File();
    ~File();

    // True when loaded; otherwise errorString() names the line and element,
    // and the model stays as it was.
    bool load(const QString &path);
    QString filePath() const { return m_filePath; }
    QString errorString() const { return m_errorString; }
    // What a successful load skipped or doubts, one line each, naming the
    // file's line or element: shown to the user beside the loaded database.
    QStringList warnings() const { return m_warnings; }
    // The model, null until a load succeeded.
    Fibex *fibex() const { return m_fibex.get(); }

private:
    std::unique_ptr<Fibex> m_fibex;
    QString m_filePath;
    QString m_errorString;
    QStringList m_warnings;
};

// "FBEcu: (name:<name>,ifrmCount:<n>,ofrmCount:<n>,iPduCount:<n>)"
FIBEXBASE_EXPORT QDebug operator<<(QDebug debug, const FBEcu &ecu);

} // namespace FIBEX
} // namespace ASAM
