#pragma once

#include "serviceobject.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QSet>

class ServiceTreeItem;
class UDSClient;
class UdsRecordOrder;
class UdsSendThread;

// The value record a new job is made from.
struct ServiceRecord
{
    quint8 serviceId = 0;
    // Given to insertService: the request bytes after the id as hex text;
    // for the customized service, whose id never enters its request, all
    // of its request bytes.
    QByteArray rawData;
    QString name;
    int requestId = 0;
    int responseId = 0;
    bool enabled = true;
    bool physicalRequest = true;
    bool suppressPosRes = false;
};

// The tree of job groups and their services: columns "Name" and "State",
// check boxes for the enabled flags, moves by drag and drop, and the runs
// on the send thread. Every group ends in a "+ New Service" placeholder.
class ServiceModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static const int GroupServiceId = 0;
    static const int PlaceholderServiceId = 3;
    static const int CustomizedServiceId = 0xFF;

    ServiceModel(UDSClient *client, ServiceTreeItem *pendingParent = nullptr,
                 QObject *parent = nullptr);
    ~ServiceModel() override;

    ServiceTreeItem *rootItem() const { return m_root; }
    QList<ServiceTreeItem *> groupItems() const;
    ServiceTreeItem *addServiceGroup(const QString &name, int interval);
    void insertService(const ServiceRecord &record, ServiceTreeItem *parent, int row);
    void launchItem(ServiceTreeItem *item);
    void stopSending();
    UdsSendThread *sendThread() const { return m_sendThread; }
    // The road of every record of the jobs this model made: what else the
    // window shows beside them (answers no request took, notices) goes
    // the same road, so the trace holds them in the order they happened.
    UdsRecordOrder *recordOrder() const { return m_recordOrder; }
    QModelIndex indexOfItem(ServiceTreeItem *item, int column = 0) const;
    // Service name to service id: the standard services until a CDD's
    // catalogue replaces them.
    QHash<QString, int> serviceNames() const { return m_serviceNames; }
    void setServiceNames(const QHash<QString, int> &names) { m_serviceNames = names; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

signals:
    void stopSendThread();
    void allServiceSent();
    void sigSetCurrentServiceState(ServiceObject::ServiceState serviceState);
    void sighandleServiceLogInfo(UdsLogFormat log);

public slots:
    // A record of the job that sent it; one of any other sender is dropped.
    void handleServiceStateChanged(UdsLogFormat log);

private:
    // Refreshes the state cell of the job the record is of (when it is one
    // of ours) and passes the record on.
    void takeRecord(const QObject *source, const UdsLogFormat &log);
    ServiceTreeItem *itemOf(const QModelIndex &index) const;
    UdsServiceObject *createService(const ServiceRecord &record);
    ServiceTreeItem *createGroupItem(const QString &name, int interval);
    // True while the send thread may be inside the item (or below it).
    bool isRunning(const ServiceTreeItem *item) const;
    // True while a running group walks the item's child list.
    bool isListWalked(const ServiceTreeItem *item) const;
    void destroyItem(ServiceTreeItem *item);

    ServiceTreeItem *m_root;
    ServiceTreeItem *m_pendingParent;
    ServiceTreeItem *m_pendingItem = nullptr;
    ServiceObject *m_pendingService = nullptr;
    UDSClient *m_client;
    UdsSendThread *m_sendThread;
    UdsRecordOrder *m_recordOrder;
    // The item last handed to the send thread.
    ServiceTreeItem *m_launchedItem = nullptr;
    // Objects this model made and has not freed yet: log records of any
    // other sender are not ours to forward.
    QSet<const QObject *> m_services;
    QHash<QString, int> m_serviceNames;
};
