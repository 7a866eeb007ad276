#pragma once

#include <project/frametimeline.h>

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QVector>

class Project;
class QTimer;

// The FlexRay test generator: it runs in a thread of its own and feeds
// FlexRay frames with random payloads into the receive path of its target
// project in the form of received device frames; they enter as frames the
// program made (Project::handleProgramFrame), since their stamps are the
// PC clock's and not the device's. Entries come from the
// FIBEX database (startTxFrFrames) and from a built-in backbone table
// (configureFrEntries), which also places each of its frames in a transmit
// buffer of the device. Each entry counts down once per 1 ms tick and fires
// when its count, plus its offset until the first firing, reaches 0.
class XSimulator : public QObject
{
    Q_OBJECT

public:
    struct FrEntry
    {
        qint32 slotId = 0;
        qint16 baseCycle = 0;
        qint16 repetition = 1;
        qint32 period = 0;
        qint32 countdown = 0;
        qint32 offset = 0;
        quint8 firstTime = 1;
    };

    static constexpr int MaxEntries = 196;
    // The most transmit buffers the generator holds at once: the rest of
    // the device's buffers stay for the generators and panels.
    static constexpr int MaxBuffers = 64;
    static constexpr int PacketSize = 41;
    static constexpr int PayloadSize = 32;

    XSimulator(QObject *target, QObject *parent = nullptr);
    ~XSimulator() override;

    // Binds the generator to another project (null: none). Safe from the
    // GUI thread while the generator runs. The buffers placed for the
    // former project are deleted and their indexes given back; their frames
    // go into the new project's device (now, when it is open, and whenever
    // the project places what its device holds again).
    void setTarget(QObject *target);

    // Generator thread only (or before the generator is started).
    const QVector<FrEntry> &entries() const { return m_entries; }
    int maximumEntries() const { return m_maxEntries; }
    // How many transmit buffers the generator holds now.
    int heldBuffers();
    QTimer *timer() const { return m_timer; }
    // The wall clock the packets' stamps are read from (the system's
    // unless a test sets another); before the generator is started.
    void setClock(const TimeLineClock *clock) { m_clock = clock; }

    // The simulated device frame of one entry: 0xE1, slot, 0x06, base cycle,
    // repetition, the 32 payload bytes, 0x10 and the low 16 bits of stamp
    // (ms since the epoch), high byte first.
    static QByteArray buildPacket(const FrEntry &entry, const QByteArray &payload, qint64 stamp);
    // 32 bytes, each the low byte of one value of the system generator.
    static QByteArray randomPayload();
    // Rows of the built-in table before its end mark.
    static int builtInRowCount();
    // The built-in row's slot id, base cycle and repetition.
    static FrEntry builtInEntry(int row);

public slots:
    void run();
    void startTxFrFrames();
    void configureFrEntries();
    // One 1 ms step: counts every entry down and emits the due packets.
    void tick();
    // A device connected anew holds no buffer: every frame the generator
    // keeps goes into its buffer again (a new one for a frame that had
    // none, while the generator holds fewer than MaxBuffers). A frame that
    // finds no buffer is named to the placing in progress and kept, to be
    // placed the next time.
    void placeBuffersAgain();

signals:
    void rawDataReceived(QByteArray raw);

public:
    // Appends an entry unless the list is full; generator thread only.
    bool addEntry(const FrEntry &entry);

private:
    struct BufferedFrame
    {
        quint32 key; // slot id, base cycle and repetition
        quint16 index; // NoBufferIndex while it has no buffer
    };
    // Places the built-in frame of the key in its buffer (a new one for
    // NoBufferIndex) and returns the buffer's index; the caller holds
    // m_targetMutex.
    static quint16 placeBuiltIn(quint32 key, quint16 index, Project *project);
    // The name the generator's buffers are placed under, for the user.
    static QString placingName();
    // Places the generator's frames through the project's placing of the
    // moment, which names what is refused.
    void placeNow(Project *project);
    // Deletes every buffer the generator placed and gives its index back;
    // the frames stay, to be placed again. The caller holds m_targetMutex.
    void releaseBuffers();

    QMutex m_targetMutex;
    QPointer<QObject> m_target;
    // Every frame the generator puts in the device, one per slot id, base
    // cycle and repetition, in the order the entries came, each with its
    // buffer: a frame placed again keeps its buffer, and one that found
    // none is kept to be placed again. Under m_targetMutex.
    QVector<BufferedFrame> m_buffered;
    QTimer *m_timer = nullptr;
    const TimeLineClock *m_clock = TimeLineClock::system();
    const int m_maxEntries = MaxEntries;
    QVector<FrEntry> m_entries;
};
