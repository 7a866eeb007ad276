#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QTimer;

// The FlexRay test generator: it runs in a thread of its own and feeds
// FlexRay frames with random payloads into the receive path of its target
// project, as if the device had received them.
class XSimulator : public QObject
{
    Q_OBJECT

public:
    struct FrEntry
    {
        QString name;
        int slotId = 0;
        int baseCycle = 0;
        int cycleRepetition = 1;
        int byteLength = 0;
    };

    XSimulator(QObject *target, QObject *parent = nullptr);

    // Binds the generator to another project (null: none). Safe from the
    // GUI thread while the generator runs: only the connection changes.
    void setTarget(QObject *target);
    QVector<FrEntry> entries() const { return m_entries; }

public slots:
    void run();
    void startTxFrFrames();
    void configureFrEntries();

signals:
    void rawDataReceived(QByteArray raw);

private slots:
    void onTick();

private:
    QTimer *m_timer = nullptr;
    QVector<FrEntry> m_entries;
    quint32 m_ticks = 0;
};
