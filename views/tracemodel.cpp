#include "tracemodel.h"

#include "shallowtreeview.h"
#include "tvfilter.h"

#include <logging/xframelogger.h>
#include <project/projectstore.h>

#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QMutexLocker>
#include <QTextStream>

#include <utility>

// The row icons are in the trace window's resources; a static library must
// pull them in by hand, and a model may be made without a window.
static void initTraceResources()
{
    Q_INIT_RESOURCE(tracewindow);
}

TraceModel::TraceModel(QObject *project, int busType, QObject *parent)
    : TraceFrameTreeModel(parent), m_busType(busType), m_columns(traceFrameColumns(busType))
{
    initTraceResources();
    const QMap<int, QVariant> headers = traceHeaderCells(m_columns);
    m_appendAllRoot.reset(new TraceTreeItem(headers, nullptr, FrameRow));
    m_appendShownRoot.reset(new TraceTreeItem(headers, nullptr, FrameRow));
    m_byIdAllRoot.reset(new TraceTreeItem(headers, nullptr, FrameRow));
    m_byIdShownRoot.reset(new TraceTreeItem(headers, nullptr, FrameRow));

    beginResetModel();
    m_byIdMode = false;
    m_allRoot = m_appendAllRoot.get();
    m_shownRoot = m_appendShownRoot.get();
    endResetModel();

    m_logger.reset(createFrameLogger(busType, project));
    m_filter = new TVFilter(this, this);
    m_refreshTimer.start();
}

TraceModel::~TraceModel() = default;

TraceTreeItem *TraceModel::itemFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TraceTreeItem *>(index.internalPointer()) : m_shownRoot;
}

QModelIndex TraceModel::indexOfItem(TraceTreeItem *item, int column) const
{
    if (!item || item == m_shownRoot || !item->parentItem())
        return QModelIndex();
    return createIndex(item->row(), column, item);
}

QModelIndex TraceModel::index(int row, int column, const QModelIndex &parent) const
{
    // Top-level rows without hasIndex's virtual calls: the view asks for
    // every one of them each time it lays its rows out.
    if (!parent.isValid()) {
        if (row < 0 || row >= shownRowCount() || column < 0 || column >= m_columns.size())
            return QModelIndex();
        return createIndex(row, column, m_shownRoot->children.at(row));
    }
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TraceTreeItem *child = itemFor(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TraceModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    auto *item = static_cast<TraceTreeItem *>(index.internalPointer());
    TraceTreeItem *parentItem = item->parentItem();
    if (!parentItem || parentItem == m_shownRoot)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TraceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return shownRowCount();
    return itemFor(parent)->childCount();
}

int TraceModel::columnCount(const QModelIndex &parent) const
{
    const TraceTreeItem *item = itemFor(parent);
    // Frame rows derive their cells from the record: one per column.
    if (item->kind == FrameRow && item->frame)
        return m_columns.size();
    return item->columnCount();
}

bool TraceModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return shownRowCount() > 0;
    // A top-level row is a frame row. The view asks this of every row each
    // time it lays them out: answered from the row list, read in order,
    // rather than from the rows themselves, scattered over the heap.
    const QList<TraceTreeItem *> &rows = m_shownRoot->children;
    if (parent.row() < rows.size() && rows.at(parent.row()) == parent.internalPointer())
        return true;
    const TraceTreeItem *item = itemFor(parent);
    // Every frame row can be expanded; its child rows are built on demand.
    return item->kind == FrameRow || item->childCount() > 0;
}

QString TraceModel::timeCellText(const TraceTreeItem *item, int row) const
{
    if (!m_relativeTime || !item->frame)
        return item->data(TraceColTime).toString();
    qint64 reference = 0;
    if (m_byIdMode) {
        reference = m_frameInfos.value(itemFrameInfoKey(m_busType, item)).previousTime;
    } else if (row > 0) {
        const TraceTreeItem *above = m_shownRoot->child(row - 1);
        if (above && above->frame)
            reference = above->frame->time;
    }
    const quint64 d = quint64(item->frame->time - reference);
    return QStringLiteral("%1.%2").arg(d / 1000).arg(d % 1000, 3, 10, QLatin1Char('0'));
}

QVariant TraceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return QVariant();
    const auto *item = static_cast<const TraceTreeItem *>(index.internalPointer());
    const bool topLevel = item->parentItem() == m_shownRoot;
    if (role == Qt::DisplayRole) {
        if (topLevel && index.column() == 0)
            return timeCellText(item, index.row());
        return item->data(m_columns.at(index.column()).column);
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        static const QIcon signalIcon(QStringLiteral(":images/ic_signal.png"));
        static const QIcon errorIcon(QStringLiteral(":images/ic_messageError.png"));
        static const QIcon multiTxIcon(QStringLiteral(":images/ic_messageMultiTxNodes.png"));
        static const QIcon messageIcon(QStringLiteral(":images/ic_message.png"));
        if (!topLevel)
            return signalIcon;
        if (item->isErrorRow())
            return errorIcon;
        return item->multiTx ? multiTxIcon : messageIcon;
    }
    return QVariant();
}

bool TraceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    itemFor(index)->setData(index.column(), value);
    emit dataChanged(index, index);
    return true;
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columns.size())
        return QVariant();
    return m_shownRoot->data(m_columns.at(section).column);
}

bool TraceModel::removeRows(int row, int count, const QModelIndex &parent)
{
    TraceTreeItem *parentItem = itemFor(parent);
    if (row < 0 || count <= 0 || row + qint64(count) > parentItem->childCount())
        return parentItem->removeChildren(row, count);
    QMutexLocker locker(&m_mutex);
    ++m_layoutGeneration;
    if (parentItem == m_shownRoot && !m_byIdMode) {
        // Rows the view has not been told of yet go without notice.
        const int known = qMax(0, qMin(row + count, m_announcedRows) - row);
        if (known > 0) {
            beginRemoveRows(parent, row, row + known - 1);
            m_announcedRows -= known;
            const bool removed = parentItem->removeChildren(row, count);
            endRemoveRows();
            return removed;
        }
        return parentItem->removeChildren(row, count);
    }
    beginRemoveRows(parent, row, row + count - 1);
    const bool removed = parentItem->removeChildren(row, count);
    endRemoveRows();
    return removed;
}

quint64 TraceModel::frameKey(const FrameData &record) const
{
    if (!record.frame)
        return frameInfoKey(m_busType, record.id, 0, 0);
    const XBusFrame &frame = *record.frame;
    return frameInfoKey(m_busType, frame.id(), frame.baseCycle(), frame.repetition());
}

TraceTreeItem *TraceModel::newRow(const FrameDataWrapper &frame, TraceTreeItem *parent) const
{
    // The cells are the record's texts (TraceTreeItem::data derives them).
    auto *row = new TraceTreeItem(QMap<int, QVariant>(), parent, FrameRow);
    row->multiTx = frame.data->multiTx;
    row->frame = frame.data;
    row->rx = frame.rx;
    return row;
}

void TraceModel::logFrame(const FrameDataWrapper &frame)
{
    if (m_logger)
        m_logger->write(frame.data.data());
}

void TraceModel::countFrame(const FrameDataWrapper &frame)
{
    if (!frame.data)
        return;
    const quint64 key = frameKey(*frame.data);
    if (!countStatistics(frame, key))
        logFrame(frame);
}

bool TraceModel::countStatistics(const FrameDataWrapper &frame, quint64 key)
{
    bool hidden;
    auto it = m_frameInfos.find(key);
    if (it != m_frameInfos.end()) {
        FrameInfo &info = it.value();
        ++info.count;
        if (!info.countPending) {
            info.countPending = true;
            m_pendingCountKeys.append(key);
        }
        hidden = !info.visible;
    } else {
        FrameInfo info;
        info.visible = m_filter->accepts(key);
        info.count = 1;
        if (frame.data->frame) {
            const XBusFrame &busFrame = *frame.data->frame;
            info.id = busFrame.id();
            info.busId = busFrame.busId();
            if (m_busType == BusFlexRay1) {
                info.baseCycle = busFrame.baseCycle();
                info.repetition = busFrame.repetition();
            }
        } else {
            info.id = frame.data->id;
        }
        m_frameInfos.insert(key, info);
        m_frameInfoChanged = true;
        hidden = !info.visible;
    }
    return hidden;
}

void TraceModel::addFrame(const FrameDataWrapper &frame, bool addRows)
{
    if (!frame.data)
        return;
    const quint64 key = frameKey(*frame.data);
    const bool hidden = countStatistics(frame, key);
    if (!addRows)
        return;

    if (m_byIdMode) {
        addByIdFrame(frame, key, hidden);
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        TraceTreeItem *row = newRow(frame, m_appendAllRoot.get());
        m_appendAllRoot->appendChild(row);
        // The view learns of appended rows at the next onFramesArrived().
        if (!hidden)
            m_appendShownRoot->appendChild(new TraceTreeItem(*row, m_appendShownRoot.get()));
    }
    if (!hidden)
        logFrame(frame);
}

void TraceModel::addByIdFrame(const FrameDataWrapper &frame, quint64 key, bool hidden)
{
    TraceTreeItem *allRow = m_allIndex.value(key);
    if (!allRow) {
        {
            QMutexLocker locker(&m_mutex);
            allRow = newRow(frame, m_byIdAllRoot.get());
            m_byIdAllRoot->appendChild(allRow);
            m_allIndex.insert(key, allRow);
            if (!hidden) {
                const int row = m_byIdShownRoot->childCount();
                beginInsertRows(QModelIndex(), row, row);
                auto *shown = new TraceTreeItem(*allRow, m_byIdShownRoot.get());
                m_byIdShownRoot->appendChild(shown);
                endInsertRows();
                m_shownIndex.insert(key, shown);
            }
        }
        if (!hidden)
            logFrame(frame);
        return;
    }

    m_frameInfos[key].previousTime = allRow->frame ? allRow->frame->time : 0;
    {
        QMutexLocker locker(&m_mutex);
        allRow->frame = frame.data;
        allRow->rx = frame.rx;
    }
    TraceTreeItem *shownRow = m_shownIndex.value(key);
    if (!shownRow)
        return;
    const bool notify = m_refreshTimer.elapsed() >= ChangeNoticeSpacingMs;
    if (notify)
        m_refreshTimer.restart();
    refreshShownRow(shownRow, frame, notify);
}

bool TraceModel::isExpandedInView(TraceTreeItem *item) const
{
    const auto *view = qobject_cast<const ShallowTreeView *>(QObject::parent());
    return view && view->model() == this && view->isExpanded(indexOfItem(item));
}

void TraceModel::refreshShownRow(TraceTreeItem *item, const FrameDataWrapper &frame, bool notify)
{
    {
        QMutexLocker locker(&m_mutex);
        item->frame = frame.data;
        item->rx = frame.rx;
        const QModelIndex rowIndex = indexOfItem(item);
        if (notify && rowIndex.isValid())
            emit dataChanged(rowIndex, indexOfItem(item, m_columns.size() - 1));

        // Child rows exist only while the row is expanded.
        if (item->childCount() > 0 && isExpandedInView(item)) {
            const QByteArray &bytes = frame.data->data;
            const int lines = traceHexLineCount(bytes);
            TraceTreeItem *raw = item->child(0);
            const QModelIndex rawIndex = index(0, 0, rowIndex);
            raw->setData(TraceColTime, traceRawDataText(bytes.size()));
            if (notify)
                emit dataChanged(rawIndex, rawIndex);
            if (raw->childCount() == lines) {
                for (int i = 0; i < lines; ++i)
                    raw->child(i)->setData(TraceColTime, traceHexLineText(bytes, i * 16));
                if (notify && lines > 0)
                    emit dataChanged(index(0, 0, rawIndex), index(lines - 1, 0, rawIndex));
            } else {
                if (raw->childCount() > 0) {
                    beginRemoveRows(rawIndex, 0, raw->childCount() - 1);
                    raw->removeAllChildren();
                    endRemoveRows();
                }
                insertHexLineRows(raw, rawIndex, bytes);
            }

            const auto &signalValues = frame.data->signalValues;
            if (item->childCount() == signalValues.size() + 1) {
                int row = 1;
                for (auto it = signalValues.cbegin(); it != signalValues.cend(); ++it, ++row)
                    item->child(row)->columns = traceSignalCells(m_columns, it.key(), it.value());
                if (notify && signalValues.size() > 0) {
                    emit dataChanged(index(1, 0, rowIndex),
                                     index(signalValues.size(), 1, rowIndex));
                }
            } else {
                if (item->childCount() > 1) {
                    beginRemoveRows(rowIndex, 1, item->childCount() - 1);
                    item->removeChildren(1, item->childCount() - 1);
                    endRemoveRows();
                }
                insertSignalRows(item, rowIndex, signalValues, m_columns);
            }
        }
    }
    logFrame(frame);
}

void TraceModel::handle_expanded(const QModelIndex &index)
{
    TraceTreeItem *item = index.isValid() ? itemFor(index) : nullptr;
    if (!item || item->kind != FrameRow || !item->frame)
        return;
    const QModelIndex rowIndex = index.sibling(index.row(), 0);
    QMutexLocker locker(&m_mutex);
    // A model reset makes the view forget an expansion while the row keeps
    // its child rows; start from a row without children.
    if (item->childCount() > 0) {
        beginRemoveRows(rowIndex, 0, item->childCount() - 1);
        item->removeAllChildren();
        endRemoveRows();
    }
    insertFrameChildRows(item, rowIndex, m_columns);
}

void TraceModel::handle_collapsed(const QModelIndex &index)
{
    TraceTreeItem *item = index.isValid() ? itemFor(index) : nullptr;
    if (!item || item->kind != FrameRow || item->childCount() == 0)
        return;
    const QModelIndex rowIndex = index.sibling(index.row(), 0);
    QMutexLocker locker(&m_mutex);
    removeFrameChildRows(item, rowIndex);
}

void TraceModel::setDisplayMode(bool byId)
{
    beginResetModel();
    ++m_layoutGeneration;
    m_byIdMode = byId;
    m_allRoot = byId ? m_byIdAllRoot.get() : m_appendAllRoot.get();
    m_shownRoot = byId ? m_byIdShownRoot.get() : m_appendShownRoot.get();
    m_announcedRows = m_appendShownRoot->childCount();
    endResetModel();
}

void TraceModel::setRowLimitNode(ProjectStoreNode *storeRoot)
{
    if (!storeRoot) {
        m_rowLimitSource = nullptr;
        return;
    }
    ProjectStoreNode *node =
        storeRoot->child(QStringLiteral("Global"))->child(QStringLiteral("MsgPerTrace"));
    m_rowLimitSource = [node] { return node->value; };
}

int TraceModel::rowLimit() const
{
    if (!m_rowLimitSource)
        return DefaultRowLimit;
    bool ok = false;
    const int limit = m_rowLimitSource().trimmed().toInt(&ok);
    return ok && limit > 0 ? limit : DefaultRowLimit;
}

void TraceModel::applyRowLimit()
{
    const int limit = rowLimit();
    const int allExcess = m_appendAllRoot->childCount() - limit;
    if (allExcess > 0) {
        QMutexLocker locker(&m_mutex);
        m_appendAllRoot->removeChildren(0, allExcess);
    }
    const int excess = m_appendShownRoot->childCount() - limit;
    if (excess <= 0)
        return;
    // The oldest rows go as rows removed from the front: the view keeps its
    // expanded rows and its place, and its cost does not grow with the rows
    // that stay.
    const int known = m_byIdMode ? 0 : qMin(excess, m_announcedRows);
    QMutexLocker locker(&m_mutex);
    if (known > 0)
        beginRemoveRows(QModelIndex(), 0, known - 1);
    m_announcedRows = qMax(0, m_announcedRows - excess);
    m_appendShownRoot->removeChildren(0, excess);
    m_shownRowsDropped += quint64(excess);
    if (known > 0)
        endRemoveRows();
}

void TraceModel::onFramesArrived(int count)
{
    if (count <= 0)
        return;
    applyRowLimit();
    if (m_byIdMode)
        return; // the append lists are not on screen
    // Rows appended since the last update are announced as inserted rows.
    const int fresh = m_appendShownRoot->childCount() - m_announcedRows;
    if (fresh > 0) {
        QMutexLocker locker(&m_mutex);
        beginInsertRows(QModelIndex(), m_announcedRows, m_announcedRows + fresh - 1);
        m_announcedRows += fresh;
        endInsertRows();
    }
}

int TraceModel::shownRowCount() const
{
    return m_byIdMode ? m_shownRoot->childCount() : qMin(m_announcedRows, m_shownRoot->childCount());
}

bool TraceModel::takeFrameInfoChanged()
{
    const bool changed = m_frameInfoChanged;
    m_frameInfoChanged = false;
    return changed;
}

void TraceModel::flushFrameInfoUpdates()
{
    const QVector<quint64> keys = std::exchange(m_pendingCountKeys, {});
    for (quint64 key : keys) {
        auto it = m_frameInfos.find(key);
        if (it == m_frameInfos.end())
            continue;
        it.value().countPending = false;
        emit updatedFrameInfoList(key);
    }
}

void TraceModel::clearFrames()
{
    if (m_shownRoot->childCount() > 0)
        removeRows(0, m_shownRoot->childCount());
    m_announcedRows = 0;
    {
        QMutexLocker locker(&m_mutex);
        for (TraceTreeItem *root : {m_appendAllRoot.get(), m_appendShownRoot.get(),
                                    m_byIdAllRoot.get(), m_byIdShownRoot.get()}) {
            root->removeAllChildren();
        }
    }
    ++m_layoutGeneration;
    m_frameInfos.clear();
    m_pendingCountKeys.clear();
    m_allIndex.clear();
    m_shownIndex.clear();
    emit updatedFiltersList();
}

void TraceModel::resetCountCells()
{
    for (auto it = m_frameInfos.begin(); it != m_frameInfos.end(); ++it)
        it.value().countCell = nullptr;
}

void TraceModel::refreshFilter()
{
    qDebug() << "Sending filter refresh";
    {
        QMutexLocker locker(&m_mutex);
        beginResetModel();
        ++m_layoutGeneration;
        const std::pair<TraceTreeItem *, TraceTreeItem *> pairs[] = {
            {m_appendAllRoot.get(), m_appendShownRoot.get()},
            {m_byIdAllRoot.get(), m_byIdShownRoot.get()},
        };
        for (const auto &pair : pairs) {
            pair.second->removeAllChildren();
            for (const TraceTreeItem *row : qAsConst(pair.first->children)) {
                // A key with no statistics counts as hidden.
                if (m_frameInfos[itemFrameInfoKey(m_busType, row)].visible)
                    pair.second->appendChild(cloneTraceItem(row, pair.second));
            }
        }
        m_announcedRows = m_appendShownRoot->childCount();
        endResetModel();
    }
    m_shownIndex.clear();
    for (TraceTreeItem *row : qAsConst(m_byIdShownRoot->children))
        m_shownIndex.insert(itemFrameInfoKey(m_busType, row), row);
}

void TraceModel::setFrameInfoVisible(quint64 key, bool visible)
{
    auto it = m_frameInfos.find(key);
    if (it == m_frameInfos.end())
        return;
    it.value().visible = visible;
    refreshFilter();
}

void TraceModel::setAllFrameInfoVisible(bool visible)
{
    for (auto it = m_frameInfos.begin(); it != m_frameInfos.end(); ++it)
        it.value().visible = visible;
    refreshFilter();
}

void TraceModel::setRelativeTime(bool relative)
{
    m_relativeTime = relative;
    const int rows = shownRowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::DisplayRole});
}

bool TraceModel::saveRowsToFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const TraceTreeItem *row : qAsConst(m_shownRoot->children)) {
        out << row->data(TraceColDir).toString() << ' ' << row->data(TraceColTime).toString() << ' '
            << row->data(TraceColId).toString() << ' '
            << row->data(TraceColData).toString().remove(QLatin1Char(' ')) << Qt::endl;
    }
    out.flush();
    return file.error() == QFileDevice::NoError;
}
