#include "tracemodel.h"

#include "shallowtreeview.h"
#include "tracelogfeed.h"
#include "tracelogfinisher.h"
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
    m_headers = traceHeaderCells(m_columns);

    beginResetModel();
    m_byIdMode = false;
    m_shownRows = &appendShownRows();
    endResetModel();

    m_loggerOwner = project;
    m_logOwner = TraceLogFinisher::instance().newOwner();
    makeLogger();
    m_filter = new TVFilter(this, this);
    m_refreshTimer.start();
}

TraceModel::~TraceModel()
{
    // The window goes at once: its log's own thread writes what the log
    // was handed and finishes the file behind, and the user hears there
    // what the file misses.
    handOverLog(m_logFeed && m_logFeed->logging());
    TraceLogFinisher::instance().forgetOwner(m_logOwner);
}

quint64 TraceModel::handOverLog(bool tell, bool countToCome)
{
    if (!m_logFeed)
        return 0;
    return TraceLogFinisher::instance().add(std::move(m_logFeed), std::move(m_logger), m_logFileName,
                                            tell, countToCome);
}

void TraceModel::settle()
{
    if (!m_settleHandler || m_settling)
        return;
    m_settling = true;
    m_settleHandler();
    m_settling = false;
}

bool TraceModel::startLog(const QString &fileName, qint64 maxFileSize, int maxBackupFiles)
{
    if (!m_logger)
        return false;
    settle();
    // A log still open for the frames held at its Log off ends here: what
    // the receive path hands on from now on goes to the new file.
    if (m_logsReceivedOnly) {
        finishHandedOnLog();
        if (!m_logger)
            return false;
    }
    // Frames that came before logging was on went to no log; those of the
    // file before finish it, never the new file.
    submitLog();
    if (m_logFeed->backlog() > 0) {
        // Its thread finishes the file before, on a slow disk seconds
        // behind; the new log does not wait for it. Should the new file be
        // the one still written, the new logger refuses it (the program's
        // writers hold their files) and the user is told. Log off told what
        // that file misses.
        makeLogger();
        if (!m_logger)
            return false;
    }
    m_logFeed->takeLeftOut();
    const bool opened = m_logger->open(fileName, maxFileSize, maxBackupFiles);
    m_logFeed->setLogging(opened);
    if (opened) {
        m_logFileName = fileName;
        ++m_logSession;
    }
    return opened;
}

void TraceModel::stopLog()
{
    if (!m_logger)
        return;
    settle();
    closeLog();
}

void TraceModel::closeLog()
{
    m_logsReceivedOnly = false;
    // On a slow disk the writing thread may be seconds behind: the switch
    // answers now, and the file is finished behind the frames it waits for.
    m_logFeed->closeWhenWritten();
    m_logFeed->setLogging(false);
}

bool TraceModel::isLogging() const
{
    return m_logFeed && m_logFeed->logging() && !m_logsReceivedOnly;
}

quint32 TraceModel::stopLogButReceived()
{
    if (!m_logger)
        return 0;
    settle();
    m_logsReceivedOnly = true;
    return m_logSession;
}

void TraceModel::closeHandedOnLog(quint32 session, quint64 heldNotTaken)
{
    if (!m_logger || !m_logsReceivedOnly || session != m_logSession)
        return;
    m_logFeed->leaveOut(heldNotTaken);
    finishHandedOnLog();
}

quint64 TraceModel::handOverHeldLog(quint32 session)
{
    if (!m_logger || !m_logsReceivedOnly || session != m_logSession)
        return 0;
    m_logsReceivedOnly = false;
    // Told as finished only with what its window can no longer take in.
    const bool tell = m_logFeed && m_logFeed->logging();
    const quint64 id = handOverLog(tell, tell);
    makeLogger();
    return id;
}

void TraceModel::finishHandedOnLog()
{
    m_logsReceivedOnly = false;
    // Log off told nothing: what the held frames left out of the file is
    // known once they were handed on.
    handOverLog(m_logFeed && m_logFeed->logging());
    makeLogger();
}

void TraceModel::logNotTaken(quint64 frames)
{
    // Switched off but for what the receive path held: the window's own
    // count of those is settled at the close.
    if (m_logFeed && !m_logsReceivedOnly)
        m_logFeed->leaveOut(frames);
}

quint64 TraceModel::logLeftOut() const
{
    return m_logFeed ? m_logFeed->leftOut() : 0;
}

bool TraceModel::logStartedLeavingOut()
{
    return m_logFeed && m_logFeed->startedLeavingOut();
}

void TraceModel::setLoggerFactory(LoggerFactory factory)
{
    m_makeLogger = std::move(factory);
    // What the old logger was given is written before it goes.
    makeLogger();
}

void TraceModel::makeLogger()
{
    // What the feed holds reaches its logger, which finishes its file
    // behind.
    handOverLog(false);
    m_logger.reset(m_makeLogger ? m_makeLogger() : createFrameLogger(m_busType, m_loggerOwner));
    if (!m_logger)
        return;
    // Set while nothing writes: changing it later would wait for the
    // logger, which a write to a slow disk holds.
    TraceLogFinisher::instance().relayFailures(m_logger.get(), m_logOwner);
    m_logFeed = std::make_unique<TraceLogFeed>(m_logger.get());
}

void TraceModel::setLogFailureHandler(QObject *receiver, LogFailureHandler handler)
{
    TraceLogFinisher::instance().setOwnerHandler(m_logOwner, receiver, std::move(handler));
}

void TraceModel::submitLog()
{
    if (m_logFeed)
        m_logFeed->submit();
}

void TraceModel::drainLog()
{
    if (m_logFeed)
        m_logFeed->drain();
}

TraceTreeItem *TraceModel::childItem(const QModelIndex &index)
{
    return index.isValid() ? static_cast<TraceTreeItem *>(index.internalPointer()) : nullptr;
}

TraceTreeItem *TraceModel::parentItemOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return nullptr;
    if (TraceTreeItem *item = childItem(parent))
        return item;
    return parent.row() < m_shownRows->size() ? m_shownRows->item(parent.row()) : nullptr;
}

QModelIndex TraceModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        if (row < 0 || row >= shownRowCount() || column < 0 || column >= m_columns.size())
            return QModelIndex();
        return createIndex(row, column, nullptr);
    }
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const TraceTreeItem *parentItem = parentItemOf(parent);
    TraceTreeItem *child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TraceModel::parent(const QModelIndex &index) const
{
    const TraceTreeItem *item = childItem(index);
    const TraceTreeItem *parentItem = item ? item->parentItem() : nullptr;
    if (!parentItem)
        return QModelIndex();
    // The child rows of a frame row hang from the item standing for it.
    if (parentItem->kind == FrameRow) {
        const int row = m_shownRows->rowOf(parentItem);
        return row < 0 ? QModelIndex() : createIndex(row, 0, nullptr);
    }
    return createIndex(parentItem->row(), 0, const_cast<TraceTreeItem *>(parentItem));
}

int TraceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return shownRowCount();
    const TraceTreeItem *item = parentItemOf(parent);
    return item ? item->childCount() : 0;
}

int TraceModel::columnCount(const QModelIndex &parent) const
{
    // Frame rows derive their cells from the record: one per column.
    const TraceTreeItem *item = childItem(parent);
    return item ? item->columnCount() : m_columns.size();
}

bool TraceModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return shownRowCount() > 0;
    // Every frame row can be expanded; its child rows are built on demand.
    const TraceTreeItem *item = childItem(parent);
    return !item || item->kind == FrameRow || item->childCount() > 0;
}

QVariant TraceModel::rowCell(int row, int column) const
{
    if (const TraceTreeItem *item = m_shownRows->item(row))
        return item->data(column);
    const TraceRow &shown = m_shownRows->at(row);
    return shown.frame ? traceCellData(column, *shown.frame, shown.rx) : QVariant();
}

quint64 TraceModel::rowKey(const TraceRow &row) const
{
    if (!row.frame || !row.frame->frame)
        return 0;
    const XBusFrame &frame = *row.frame->frame;
    return frameInfoKey(m_busType, frame.id(), frame.baseCycle(), frame.repetition());
}

QString TraceModel::timeCellText(int row) const
{
    const TraceRow &shown = m_shownRows->at(row);
    if (!m_relativeTime || !shown.frame)
        return rowCell(row, TraceColTime).toString();
    qint64 reference = 0;
    if (m_byIdMode) {
        reference = m_frameInfos.value(rowKey(shown)).previousTime;
    } else if (row > 0) {
        const TraceRow &above = m_shownRows->at(row - 1);
        if (above.frame)
            reference = above.frame->time;
    }
    // A frame its device stamped before the one above is that much earlier.
    const qint64 d = shown.frame->time - reference;
    return d < 0 ? QLatin1Char('-') + frameTimeText(-d) : frameTimeText(d);
}

QVariant TraceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return QVariant();
    const TraceTreeItem *item = childItem(index);
    if (!item && index.row() >= m_shownRows->size())
        return QVariant();
    if (role == Qt::DisplayRole) {
        const int column = m_columns.at(index.column()).column;
        if (item)
            return item->data(column);
        return index.column() == 0 ? timeCellText(index.row()) : rowCell(index.row(), column);
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        static const QIcon signalIcon(QStringLiteral(":images/ic_signal.png"));
        static const QIcon errorIcon(QStringLiteral(":images/ic_messageError.png"));
        static const QIcon multiTxIcon(QStringLiteral(":images/ic_messageMultiTxNodes.png"));
        static const QIcon messageIcon(QStringLiteral(":images/ic_message.png"));
        if (item)
            return signalIcon;
        if (isErrorText(rowCell(index.row(), TraceColInfo).toString()))
            return errorIcon;
        return m_shownRows->at(index.row()).multiTx ? multiTxIcon : messageIcon;
    }
    return QVariant();
}

bool TraceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    if (TraceTreeItem *item = childItem(index))
        item->setData(index.column(), value);
    else if (!index.isValid())
        m_headers.insert(index.column(), value);
    else if (index.row() < m_shownRows->size())
        m_shownRows->ensureItem(index.row())->setData(index.column(), value);
    else
        return false;
    emit dataChanged(index, index);
    return true;
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columns.size())
        return QVariant();
    return m_headers.value(m_columns.at(section).column);
}

bool TraceModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid()) {
        TraceTreeItem *parentItem = parentItemOf(parent);
        if (!parentItem)
            return false;
        if (row < 0 || count <= 0 || row + qint64(count) > parentItem->childCount())
            return parentItem->removeChildren(row, count);
        QMutexLocker locker(&m_mutex);
        ++m_layoutGeneration;
        beginRemoveRows(parent, row, row + count - 1);
        const bool removed = parentItem->removeChildren(row, count);
        endRemoveRows();
        return removed;
    }
    if (row < 0 || row + qint64(count) > m_shownRows->size())
        return false;
    if (count <= 0)
        return true;
    // The all list keeps what the shown list removes.
    if (!m_byIdMode)
        splitAppendRows();
    TraceRowList &rows = *m_shownRows;
    QMutexLocker locker(&m_mutex);
    ++m_layoutGeneration;
    // Rows the view has not been told of yet go without notice.
    const int known = m_byIdMode ? count : qMax(0, qMin(row + count, m_announcedRows) - row);
    if (known > 0)
        beginRemoveRows(parent, row, row + known - 1);
    if (!m_byIdMode)
        m_announcedRows -= known;
    rows.remove(row, count);
    if (m_byIdMode)
        rebuildShownIndex();
    if (known > 0)
        endRemoveRows();
    return true;
}

quint64 TraceModel::frameKey(const FrameData &record) const
{
    if (!record.frame)
        return frameInfoKey(m_busType, record.id, 0, 0);
    const XBusFrame &frame = *record.frame;
    return frameInfoKey(m_busType, frame.id(), frame.baseCycle(), frame.repetition());
}

void TraceModel::logFrame(const FrameDataWrapper &frame)
{
    if (!m_logFeed)
        return;
    // Switched off: only what the receive path held from before goes in.
    if (m_logsReceivedOnly && (!frame.data || frame.data->timeLine == 0))
        return;
    m_logFeed->add(frame.data);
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
    const TraceRow row{frame.data, frame.rx, frame.data->multiTx};
    if (hidden)
        splitAppendRows();
    {
        QMutexLocker locker(&m_mutex);
        m_appendAllRows.append(row);
        // The view learns of appended rows at the next onFramesArrived().
        if (!hidden && !m_appendShared)
            m_appendShownRows.append(row);
    }
    if (!hidden)
        logFrame(frame);
}

void TraceModel::addByIdFrame(const FrameDataWrapper &frame, quint64 key, bool hidden)
{
    const auto known = m_allIndex.constFind(key);
    if (known == m_allIndex.constEnd()) {
        const TraceRow row{frame.data, frame.rx, frame.data->multiTx};
        {
            QMutexLocker locker(&m_mutex);
            m_allIndex.insert(key, m_byIdAllRows.size());
            m_byIdAllRows.append(row);
            if (!hidden) {
                const int shown = m_byIdShownRows.size();
                beginInsertRows(QModelIndex(), shown, shown);
                m_byIdShownRows.append(row);
                endInsertRows();
                m_shownIndex.insert(key, shown);
            }
        }
        if (!hidden)
            logFrame(frame);
        return;
    }

    const int allRow = known.value();
    const FrameDataPtr &replaced = m_byIdAllRows.at(allRow).frame;
    m_frameInfos[key].previousTime = replaced ? replaced->time : 0;
    {
        QMutexLocker locker(&m_mutex);
        m_byIdAllRows.replaceFrame(allRow, frame.data, frame.rx);
    }
    const int shownRow = m_shownIndex.value(key, -1);
    if (shownRow < 0)
        return;
    const bool notify = m_refreshTimer.elapsed() >= ChangeNoticeSpacingMs;
    if (notify)
        m_refreshTimer.restart();
    refreshShownRow(shownRow, frame, notify);
}

bool TraceModel::isExpandedInView(const QModelIndex &rowIndex) const
{
    const auto *view = qobject_cast<const ShallowTreeView *>(QObject::parent());
    return view && view->model() == this && view->isExpanded(rowIndex);
}

void TraceModel::refreshShownRow(int row, const FrameDataWrapper &frame, bool notify)
{
    {
        QMutexLocker locker(&m_mutex);
        m_byIdShownRows.replaceFrame(row, frame.data, frame.rx);
        const QModelIndex rowIndex = index(row, 0);
        if (notify && rowIndex.isValid())
            emit dataChanged(rowIndex, index(row, m_columns.size() - 1));

        // Child rows exist only while the row is expanded.
        TraceTreeItem *item = m_byIdShownRows.item(row);
        if (item && item->childCount() > 0 && isExpandedInView(rowIndex)) {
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
                int child = 1;
                for (auto it = signalValues.cbegin(); it != signalValues.cend(); ++it, ++child)
                    item->child(child)->columns = traceSignalCells(m_columns, it.key(), it.value());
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
    // Only frame rows, the top-level rows, open into child rows.
    if (!index.isValid() || childItem(index) || index.model() != this
        || index.row() >= m_shownRows->size() || !m_shownRows->at(index.row()).frame)
        return;
    const QModelIndex rowIndex = index.sibling(index.row(), 0);
    QMutexLocker locker(&m_mutex);
    TraceTreeItem *item = m_shownRows->ensureItem(index.row());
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
    if (!index.isValid() || childItem(index) || index.model() != this
        || index.row() >= m_shownRows->size())
        return;
    TraceTreeItem *item = m_shownRows->item(index.row());
    if (!item || item->childCount() == 0)
        return;
    const QModelIndex rowIndex = index.sibling(index.row(), 0);
    QMutexLocker locker(&m_mutex);
    removeFrameChildRows(item, rowIndex);
    // A row's item lives only while the row needs it.
    if (item->columnCount() == 0)
        m_shownRows->dropItem(index.row());
}

void TraceModel::setDisplayMode(bool byId)
{
    settle();
    beginResetModel();
    ++m_layoutGeneration;
    m_byIdMode = byId;
    m_shownRows = byId ? &m_byIdShownRows : &appendShownRows();
    m_announcedRows = appendShownRows().size();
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
    trimAppendRows(rowLimit(), 0, 0);
}

void TraceModel::makeRoomFor(int waiting, int shown)
{
    trimAppendRows(rowLimit(), waiting, shown);
}

bool TraceModel::wouldShow(const FrameData &record) const
{
    const quint64 key = frameKey(record);
    const auto it = m_frameInfos.constFind(key);
    return it != m_frameInfos.cend() ? it.value().visible : m_filter->accepts(key);
}

void TraceModel::shareAppendRows(bool shared)
{
    m_appendShared = shared;
    if (!m_byIdMode)
        m_shownRows = &appendShownRows();
}

void TraceModel::splitAppendRows()
{
    if (!m_appendShared)
        return;
    QMutexLocker locker(&m_mutex);
    m_appendAllRows.copyRowsTo(m_appendShownRows);
    shareAppendRows(false);
}

void TraceModel::trimAppendRows(int limit, int waiting, int shownWaiting)
{
    const auto excessOf = [limit](int rows, int waitingRows) {
        return qBound(0, rows - qMax(0, limit - waitingRows), rows);
    };
    const int allExcess = excessOf(m_appendAllRows.size(), waiting);
    if (m_appendShared && allExcess != excessOf(m_appendAllRows.size(), shownWaiting))
        splitAppendRows();
    // A shared list loses its rows below, as the shown list.
    if (!m_appendShared && allExcess > 0) {
        QMutexLocker locker(&m_mutex);
        m_appendAllRows.remove(0, allExcess);
    }
    TraceRowList &shownRows = appendShownRows();
    const int excess = excessOf(shownRows.size(), shownWaiting);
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
    shownRows.remove(0, excess);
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
    const int fresh = appendShownRows().size() - m_announcedRows;
    if (fresh > 0) {
        QMutexLocker locker(&m_mutex);
        beginInsertRows(QModelIndex(), m_announcedRows, m_announcedRows + fresh - 1);
        m_announcedRows += fresh;
        endInsertRows();
    }
}

int TraceModel::shownRowCount() const
{
    return m_byIdMode ? m_shownRows->size() : qMin(m_announcedRows, m_shownRows->size());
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
    settle();
    if (m_shownRows == &m_appendAllRows) {
        // The shown rows go with the all rows below, with no copy kept.
        const int known = shownRowCount();
        QMutexLocker locker(&m_mutex);
        if (known > 0)
            beginRemoveRows(QModelIndex(), 0, known - 1);
        m_appendAllRows.clear();
        m_announcedRows = 0;
        if (known > 0)
            endRemoveRows();
    } else if (m_shownRows->size() > 0) {
        removeRows(0, m_shownRows->size());
    }
    m_announcedRows = 0;
    {
        QMutexLocker locker(&m_mutex);
        for (TraceRowList *rows : {&m_appendAllRows, &m_appendShownRows, &m_byIdAllRows,
                                   &m_byIdShownRows}) {
            rows->clear();
        }
        shareAppendRows(true);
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
    settle();
    qDebug() << "Sending filter refresh";
    {
        QMutexLocker locker(&m_mutex);
        beginResetModel();
        ++m_layoutGeneration;
        // The reset forgets every row's item, those of a shared list too.
        m_appendAllRows.dropItems();
        m_appendShownRows.clear();
        // A key with no statistics counts as hidden.
        bool everyRowShown = true;
        for (int row = 0; row < m_appendAllRows.size(); ++row)
            everyRowShown = m_frameInfos[rowKey(m_appendAllRows.at(row))].visible && everyRowShown;
        shareAppendRows(everyRowShown);
        const std::pair<const TraceRowList *, TraceRowList *> pairs[] = {
            {&m_appendAllRows, m_appendShared ? nullptr : &m_appendShownRows},
            {&m_byIdAllRows, &m_byIdShownRows},
        };
        for (const auto &pair : pairs) {
            if (!pair.second)
                continue;
            pair.second->clear();
            for (int row = 0; row < pair.first->size(); ++row) {
                const TraceRow &candidate = pair.first->at(row);
                if (m_frameInfos[rowKey(candidate)].visible)
                    pair.second->append(candidate);
            }
        }
        m_announcedRows = appendShownRows().size();
        endResetModel();
    }
    rebuildShownIndex();
}

void TraceModel::rebuildShownIndex()
{
    m_shownIndex.clear();
    for (int row = 0; row < m_byIdShownRows.size(); ++row)
        m_shownIndex.insert(rowKey(m_byIdShownRows.at(row)), row);
}

void TraceModel::setFrameInfoVisible(quint64 key, bool visible)
{
    settle();
    auto it = m_frameInfos.find(key);
    if (it == m_frameInfos.end())
        return;
    it.value().visible = visible;
    refreshFilter();
}

void TraceModel::setAllFrameInfoVisible(bool visible)
{
    settle();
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
    for (int row = 0; row < m_shownRows->size(); ++row) {
        out << rowCell(row, TraceColDir).toString() << ' ' << rowCell(row, TraceColTime).toString()
            << ' ' << rowCell(row, TraceColId).toString() << ' '
            << rowCell(row, TraceColData).toString().remove(QLatin1Char(' ')) << Qt::endl;
    }
    out.flush();
    return file.error() == QFileDevice::NoError;
}
