#pragma once

#include "servicemodel.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QVariant>
#include <QVector>

class CddData;

// One node of the CDD catalogue tree: the root, a category or an entry.
// Owns its children.
class CddMenuItem
{
public:
    CddMenuItem(const QVector<QVariant> &values, CddMenuItem *parent);
    ~CddMenuItem();
    CddMenuItem(const CddMenuItem &) = delete;
    CddMenuItem &operator=(const CddMenuItem &) = delete;

    void appendChild(CddMenuItem *item) { m_childItems.append(item); }
    CddMenuItem *child(int row) const;
    int childCount() const { return m_childItems.size(); }
    int columnCount() const { return m_itemData.size(); }
    QVariant data(int column) const;
    CddMenuItem *parentItem() const { return m_parent; }
    int row() const;

private:
    QVector<CddMenuItem *> m_childItems;
    QVector<QVariant> m_itemData;
    CddMenuItem *m_parent;
};

// The read-only tree of a loaded CDD's catalogue: its nine categories and
// "Raw Telegrams", each entry one line "22 F1 90 - VIN" from which the window
// makes the job back (cddEntryRecord). Built once, from the lists as they are.
class CddMenuModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static const char *const RawTelegrams;
    static const char *const CreateRawValue;

    CddMenuModel(CddData *store, QObject *parent = nullptr);
    ~CddMenuModel() override;

    // Entry name to service id, for the service model's table of names.
    QHash<QString, int> serviceNames() const { return m_serviceNames; }

    // "22 F1 90 - VIN" for the record of id 0x22, bytes F1 90 and name VIN.
    static QString entryText(const ServiceRecord &record);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    CddMenuItem *m_root;
    CddData *m_cddData;
    QHash<QString, int> m_serviceNames;
};

// The job an entry row stands for: its service id, its bytes after the id as
// hex text, its name and the record's defaults. "Create raw value" gives a
// customized service (0xFF) without bytes. A text that names no job gives a
// record with an empty name.
ServiceRecord cddEntryRecord(const QString &text);
