#pragma once

// The model of a CAN database read from a DBC file: one network of nodes,
// messages and signals, with the attributes, comments and value
// descriptions the file gives. After File::load the model is only read, so
// any number of threads may decode with it at the same time.

#include "dbcbase_global.h"
#include "FlatMap.h"

#include <QAtomicInt>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

namespace Vector {
namespace DBC {

enum class AttributeObjectType { Network, Node, Message, Signal, EnvironmentVariable };
enum class AttributeValueType { Int, Hex, Float, String, Enum };

// BA_DEF_: what an attribute may hold and on which objects.
struct DBCBASE_EXPORT AttributeDefinition
{
    QString name;
    AttributeObjectType objectType = AttributeObjectType::Network;
    AttributeValueType valueType = AttributeValueType::Int;
    double minimum = 0;
    double maximum = 0;
    QStringList enumValues;
};

// A value as the file writes it: a number (an enum's index in BA_) or a
// quoted text (strings, and enum defaults in BA_DEF_DEF_).
struct DBCBASE_EXPORT AttributeValue
{
    QString name;
    double number = 0;
    QString text;
    bool isText = false;
};

class Parser;

// An object's attribute values by name. An object has a few of them and they
// are only looked up once the file is read, so they are kept ordered by name
// in a slice of one array that the values of every object of a loaded
// database share: a database of thousands of signals with attributes needs
// no memory of its own for each. A copy shares the slice; insert() gives the
// object an array of its own first.
class DBCBASE_EXPORT AttributeValues
{
public:
    using const_iterator = const AttributeValue *;

    AttributeValues() = default;
    AttributeValues(const AttributeValues &other);
    AttributeValues(AttributeValues &&other) noexcept;
    AttributeValues &operator=(const AttributeValues &other);
    AttributeValues &operator=(AttributeValues &&other) noexcept;
    ~AttributeValues();

    const_iterator begin() const { return m_store ? m_store->values.data() + m_first : nullptr; }
    const_iterator end() const { return begin() + size(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    int size() const { return m_store ? m_count : 0; }
    bool isEmpty() const { return size() == 0; }

    // constEnd() when the object has no value of that name.
    const_iterator constFind(const QString &name) const;
    bool contains(const QString &name) const { return constFind(name) != constEnd(); }
    // A default value when there is none.
    AttributeValue value(const QString &name) const;
    // Sets the value of value.name, replacing the one set before.
    void insert(const AttributeValue &value);

private:
    friend class Parser;

    // The values of one or more objects, each holding a reference. The
    // array does not change while it is shared.
    struct Store
    {
        QAtomicInt ref{1};
        std::vector<AttributeValue> values;
    };

    void release();

    Store *m_store = nullptr;
    // The object's slice of the store, ordered by name. While the parser
    // reads a file, before any store exists: m_first is the object's
    // number among those given values and m_count how many were read.
    int m_first = 0;
    int m_count = 0;
};

// A signal's value descriptions by raw value.
using ValueDescriptions = FlatMap<qint64, QString>;

struct DBCBASE_EXPORT BitTiming
{
    unsigned int baudrate = 0;
    unsigned int btr1 = 0;
    unsigned int btr2 = 0;
};

struct DBCBASE_EXPORT Node
{
    QString name;
    QString comment;
    AttributeValues attributeValues;
};

class DBCBASE_EXPORT Signal
{
public:
    enum ExtendedValueType : char { Integer = 0, Float = 1, Double = 2 };

    QString name;
    unsigned int startBit = 0; // as the file gives it: LSB (Intel) or MSB (Motorola, sawtooth)
    unsigned int bitSize = 0;
    char byteOrder = '1'; // '0' big-endian (Motorola), '1' little-endian (Intel)
    char valueType = '+'; // '+' unsigned, '-' signed
    double factor = 1;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    QString unit;
    QStringList receivers;
    ValueDescriptions valueDescriptions;
    QString comment;
    char extendedValueType = Integer; // SIG_VALTYPE_
    bool isMultiplexorSwitch = false; // "M" or "m<n>M"
    bool isMultiplexed = false; // "m<n>"
    unsigned int multiplexerSwitchValue = 0;
    AttributeValues attributeValues;

    // The functions without a size read and write the message's bytes only:
    // the buffer must hold the message's length. The ones with a size never
    // touch a byte at or beyond it; missing bytes read as zero.
    unsigned long long decode(const unsigned char *data) const;
    unsigned long long decode(const unsigned char *data, int size) const;
    void encode(unsigned char *data, unsigned long long raw) const;
    void encode(unsigned char *data, int size, unsigned long long raw) const;

    // Raw values of signed signals may come as the plain bit pattern (what
    // decode returns) or already signed; both convert alike. Raw values of
    // float signals are their IEEE bit patterns.
    double rawToPhysicalValue(double raw) const;
    // Rounds to a whole raw value for integer signals (halves away from
    // zero) and holds it in the range the bits hold, so that a value beyond
    // them never reaches the payload as another one. For float signals the
    // IEEE pattern, which a double holds exactly only up to 2^53: encode
    // doubles through bitsOfPhysical.
    double physicalToRawValue(double physical) const;
    // The bits a payload gets: for integer signals the raw value rounded
    // and held as above, negative ones as two's complement; for float and
    // double signals the exact IEEE pattern of the physical value, or the
    // raw value taken as the pattern.
    unsigned long long bitsOfPhysical(double physical) const;
    unsigned long long bitsOfRaw(double raw) const;
    // The physical value of a payload's bits, exact for float signals.
    double physicalOfBits(unsigned long long bits) const;
    // The raw value a value description's key stands for: a negative key of
    // an unsigned signal (-1 "SNA") is the pattern of its low bits.
    double rawOfDescriptionKey(qint64 key) const;
    // The value description of a payload's bits, empty when none.
    QString descriptionOfBits(unsigned long long bits) const;

    // With fromBitSize false: the range the database gives, or the range the
    // bits allow when the database gives none ([0|0]).
    double minimumPhyValue(bool fromBitSize) const;
    double maximumPhyValue(bool fromBitSize) const;
    double minimumRawValue() const;
    double maximumRawValue() const;

    // False, with value 0, when the signal does not lie wholly inside the
    // payload or is a multiplexed signal whose switch selects another one.
    bool processAsDouble(const unsigned char *data, double &value) const;
    bool processAsDouble(const unsigned char *data, int size, double &value) const;
    // The physical value, a blank and the unit.
    QString processAsText(const unsigned char *data) const;
    // value: the physical value as text; description: the value description
    // of the raw value. True when both were filled.
    bool getTextValues(const unsigned char *data, QString &value, QString &description) const;
    bool getTextValues(const unsigned char *data, int size, QString &value,
                       QString &description) const;

    // Whether every multiplexor switch above this signal selects it.
    bool isActive(const unsigned char *data, int size) const;
    // How many multiplexor switches lie above this signal: 0 for a signal
    // every payload carries. Encoders write the signals of each depth only
    // after the switches above them.
    int multiplexDepth() const { return m_muxConditions.size(); }
    // Whether all the signal's bits lie inside a payload of that size.
    bool fitsIn(int size) const;
    // The fewest payload bytes that hold all the signal's bits; -1 when no
    // payload does (a signal of no bits).
    int requiredBytes() const;
    // The raw value with the sign applied, as value descriptions key it.
    qint64 signedRaw(unsigned long long raw) const;

private:
    friend class Parser;

    struct MuxCondition
    {
        int first;
        int length;
        bool bigEndian;
        QVector<QPair<qint64, qint64>> ranges;
    };

    int layoutFirst() const;

    int m_messageSize = 0;
    QVector<MuxCondition> m_muxConditions;
};

// A message's signals by name.
using SignalMap = FlatMap<QString, Signal>;

class DBCBASE_EXPORT Message
{
public:
    unsigned int id = 0; // without the extended flag (bit 31 in the file)
    QString name;
    unsigned int size = 0;
    // The signals by name. Not called "signals", which Qt reserves.
    SignalMap signalMap;
    bool extended = false;
    QString transmitter; // empty for "Vector__XXX"
    QStringList transmitters; // BO_TX_BU_
    QString comment;
    AttributeValues attributeValues;

    const Signal *findSignalByName(const QString &name) const;
    Signal *findSignalByName(const QString &name);
};

class DBCBASE_EXPORT Network
{
public:
    QString name; // attribute "DBName", else the file's base name
    QString version;
    QStringList newSymbols;
    BitTiming bitTiming;
    QMap<QString, Node> nodes;
    QMap<QString, ValueDescriptions> valueTables;
    // By messageKey: a standard and an extended message of the same number
    // are two messages, as they are two frames on the bus.
    QMap<unsigned int, Message> messages;
    QString comment;
    QMap<QString, AttributeDefinition> attributeDefinitions;
    AttributeValues attributeDefaults;
    AttributeValues attributeValues;

    // The key of messages: the number, with bit 31 set for an extended one
    // (as a DBC file writes it).
    static unsigned int messageKey(unsigned int id, bool extended)
    {
        return extended ? (id | 0x80000000u) : id;
    }
    static unsigned int keyId(unsigned int key) { return key & 0x1FFFFFFFu; }
    static bool keyExtended(unsigned int key) { return (key & 0x80000000u) || keyId(key) > 0x7FF; }
    // The message of a frame: its number and its form together. A number
    // above 0x7FF has only the extended form.
    Message *findMsgByID(unsigned int id, bool extended);
    const Message *findMsgByID(unsigned int id, bool extended) const;
    Node *findNodeByName(const QString &name);
    const Node *findNodeByName(const QString &name) const;
};

class DBCBASE_EXPORT File
{
public:
    enum Status { Ok = 0, OpenError = 1, ParseError = 2, TooLarge = 3, ReadError = 4 };

    File();

    // 0 when loaded; otherwise a Status, errorString() says why and where,
    // and the network stays as it was.
    int load(const QString &path);
    QString filePath() const { return m_filePath; }
    QString errorString() const { return m_errorString; }
    // What a successful load skipped or doubts, one line each, naming the
    // file's line or element: shown to the user beside the loaded database.
    QStringList warnings() const { return m_warnings; }

    Network network;

private:
    QString m_filePath;
    QString m_errorString;
    QStringList m_warnings;
};

} // namespace DBC
} // namespace Vector
