#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QVector>

class Project;
class QTimer;

// One device frame as the trace keeps it.
struct DevTraceEntry
{
    QByteArray pdu;
    int kind = 0;         // pdu[0] & 0xF8
    bool command = false; // pdu[0] bit 2
    bool rx = true;       // the direction shown

    // Command frames keep the direction the link reported; for everything
    // else the header tells: the transmit bit (bit 1) marks an echo of what
    // this program sent.
    static DevTraceEntry fromPdu(const QByteArray &pdu, bool rx);
};

// Raw device frames passing the device link, oldest first. A flooded link
// must not flood the GUI: frames are collected as they arrive and enter the
// table in one insert per refresh tick, and the oldest rows give way once
// MaxRows are held.
class DevTraceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DirColumn = 0, DataColumn = 1, ColumnCount = 2 };

    static const int MaxRows = 100000;
    static const int RefreshIntervalMs = 100;

    explicit DevTraceModel(Project *project, QObject *parent = nullptr);
    ~DevTraceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const DevTraceEntry &entry(int row) const { return m_rows.at(row); }

    // Empties the table and drops what has not been shown yet.
    void clear();

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

public slots:
    void pduCatched(const QByteArray &pdu, bool rx);
    // Moves the frames caught since the last tick into the table.
    void updateView();

private:
    Project *m_project;
    QTimer *m_refreshTimer;
    QVector<DevTraceEntry> m_rows;
    QVector<DevTraceEntry> m_pending;
    bool m_paused = false;
};
