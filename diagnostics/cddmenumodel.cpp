/*
 * Builds a two-level tree of categories and entries for Qt views, and turns an entry's text back
 * into a request record. The constructor copies the catalogue once, so a file parsed later does
 * not show up in an existing model. Model indexes carry raw item pointers, which stay valid
 * because the items live until the model is destroyed. entryText() and cddEntryRecord() write and
 * read the same text format and must change together.
 */
#include "cddmenumodel.h"

#include "cdddata.h"

#include <device/hextext.h>

const char *const CddMenuModel::RawTelegrams = "Raw Telegrams";
const char *const CddMenuModel::CreateRawValue = "Create raw value";

// Only records the parent. The item must also be appended to it, as the model's constructor does;
// otherwise row() gives -1 and the parent does not delete the item.
CddMenuItem::CddMenuItem(const QVector<QVariant> &values, CddMenuItem *parent)
    : m_itemData(values), m_parent(parent)
{
}

CddMenuItem::~CddMenuItem()
{
    qDeleteAll(m_childItems);
}

CddMenuItem *CddMenuItem::child(int row) const
{
    if (row < 0 || row >= m_childItems.size())
        return nullptr;
    return m_childItems.at(row);
}

QVariant CddMenuItem::data(int column) const
{
    if (column < 0 || column >= m_itemData.size())
        return QVariant();
    return m_itemData.at(column);
}

int CddMenuItem::row() const
{
    if (!m_parent)
        return 0;
    return m_parent->m_childItems.indexOf(const_cast<CddMenuItem *>(this));
}

CddMenuModel::CddMenuModel(CddData *store, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(new CddMenuItem({QStringLiteral("Head")}, nullptr))
    , m_cddData(store)
{
    for (int list = 0; list < CddData::ServiceListCount; ++list) {
        auto *category = new CddMenuItem({QLatin1String(CddData::serviceListNames[list])}, m_root);
        // A null store still produces every category, each without entries.
        const QList<ServiceRecord> records =
            store ? store->serviceList(CddData::ServiceList(list)) : QList<ServiceRecord>();
        for (const ServiceRecord &record : records) {
            category->appendChild(new CddMenuItem({entryText(record)}, category));
            m_serviceNames.insert(record.name, record.serviceId);
        }
        m_root->appendChild(category);
    }
    auto *raw = new CddMenuItem({QLatin1String(RawTelegrams)}, m_root);
    raw->appendChild(new CddMenuItem({QLatin1String(CreateRawValue)}, raw));
    m_root->appendChild(raw);
    for (int row = 0; row < m_root->childCount(); ++row)
        qCDebug(lcCdd) << row << m_root->child(row)->data(0);
}

CddMenuModel::~CddMenuModel()
{
    delete m_root;
}

QString CddMenuModel::entryText(const ServiceRecord &record)
{
    // The id has no leading zero: 0x0A prints as A. The reader splits at the first hyphen, so
    // nothing ahead of the separator may contain one, while the name may.
    return QString::number(record.serviceId, 16).toUpper() + QLatin1Char(' ')
        + hexByteString(record.rawData) + QStringLiteral(" - ") + record.name;
}

QModelIndex CddMenuModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const CddMenuItem *parentItem =
        parent.isValid() ? static_cast<CddMenuItem *>(parent.internalPointer()) : m_root;
    CddMenuItem *child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CddMenuModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    CddMenuItem *parentItem = static_cast<CddMenuItem *>(index.internalPointer())->parentItem();
    // The root item is not exposed to views, so a category reports an invalid parent, which
    // index() and rowCount() map back to the root.
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int CddMenuModel::rowCount(const QModelIndex &parent) const
{
    // Children hang on column 0 only, matching the column that parent() puts in its indexes.
    if (parent.column() > 0)
        return 0;
    const CddMenuItem *item =
        parent.isValid() ? static_cast<CddMenuItem *>(parent.internalPointer()) : m_root;
    qCDebug(lcCdd) << "rowCount" << item->childCount();
    return item->childCount();
}

int CddMenuModel::columnCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        qCDebug(lcCdd) << "columnCount" << m_root->columnCount();
        return m_root->columnCount();
    }
    const int count = static_cast<CddMenuItem *>(parent.internalPointer())->columnCount();
    qCDebug(lcCdd) << count;
    return count;
}

QVariant CddMenuModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return static_cast<CddMenuItem *>(index.internalPointer())->data(index.column());
}

ServiceRecord cddEntryRecord(const QString &text)
{
    ServiceRecord record;
    // Runs of whitespace collapse, also inside the name, so a name with double spaces does not
    // come back unchanged.
    const QString simplified = text.simplified();
    if (simplified == QLatin1String(CddMenuModel::CreateRawValue)) {
        record.serviceId = 0xFF;
        record.name = simplified;
        return record;
    }
    const int dash = simplified.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return record;
    // Example: "22 F1 90 - Read VIN" gives the words 22, F1 and 90, hence id 0x22, rawData "F190"
    // as hex text rather than bytes, and the name "Read VIN".
    const QStringList words = simplified.left(dash).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = false;
    const uint id = words.value(0).toUInt(&ok, 16);
    // Without the upper limit the cast would cut 122 down to 0x22. Text that cannot be read leaves
    // the record at its defaults.
    if (!ok || id > 0xFF)
        return record;
    record.serviceId = quint8(id);
    record.rawData = words.mid(1).join(QString()).toUtf8();
    record.name = simplified.mid(dash + 1).trimmed();
    return record;
}
