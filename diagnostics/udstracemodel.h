#pragma once

#include "udslogformat.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

class XUDSFrameLogger;

// The list of every UDS request and response the jobs log, and of the
// notices that say why a run was refused or failed, in arrival order.
// Records also go to a UDS frame logger, which writes them only while
// someone has opened it.
class UdsTraceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, DirColumn, StateColumn, IdColumn, DataColumn, DescriptionColumn,
                  ColumnCount };

    explicit UdsTraceModel(QObject *parent = nullptr);
    ~UdsTraceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    XUDSFrameLogger *logger() const { return m_logger; }
    // Service id to title, from the standard service list ("Delay" for 0xFE).
    const QHash<int, QString> &descriptions() const { return m_descriptions; }

    void clear();

public slots:
    void handleUdsLogInfo(UdsLogFormat logData);

signals:
    void sigNewDataArrived();

private:
    QString cellText(const UdsLogFormat &record, int column) const;

    QVector<UdsLogFormat> m_rows;
    XUDSFrameLogger *m_logger;
    QHash<int, QString> m_descriptions;
};
