/*
 * Shows one page of a log as a tree of frames, with a filter by frame key. A request raises a
 * generation number and is queued to the data source's thread; the frames it yields are decoded
 * there and put under m_pageRoot, guarded by m_mutex. When the page is complete, the GUI thread
 * counts its keys and clones the enabled rows under m_viewRoot, the tree that the view sees.
 * Results that carry an outdated number are dropped, so a slow load cannot mix with a newer one.
 * Signal rows exist only below frames that are expanded.
 */
#include "logviewmodel.h"

#include "logframedecoding.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <views/traceview.h>

#include <QDebug>
#include <QIcon>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

// The row icons live in the trace window's resources.
static void initLogViewResources()
{
    // Q_INIT_RESOURCE declares a function at its place of use, so it does not work inside a
    // namespace; this wrapper therefore stays outside the one below.
    Q_INIT_RESOURCE(tracewindow);
}

namespace {

// Milliseconds as seconds with three decimals; a negative span keeps its sign.
QString spanText(qint64 ms)
{
    // Negating as unsigned is defined even for the smallest qint64. A span of -1500 becomes 1500
    // and gives "-1.500"; 5 gives "0.005".
    const quint64 magnitude = ms < 0 ? quint64(0) - quint64(ms) : quint64(ms);
    return QStringLiteral("%1%2.%3")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

LogViewModel::LogViewModel(IProject *project, QObject *parent)
    : TraceFrameTreeModel(parent), m_project(project)
{
    initLogViewResources();
    m_busType = interfaceBusType();
    m_columns = traceFrameColumns(m_busType);
    const QMap<int, QVariant> headers = traceHeaderCells(m_columns);
    // m_pageRoot holds the frames of the page as the worker delivers them, m_viewRoot the clones
    // that pass the filter. The view's indexes point into the second tree only, so the worker can
    // fill the first without telling the view.
    m_pageRoot = new TraceTreeItem(headers, nullptr, FrameRow);
    m_viewRoot = new TraceTreeItem(headers, nullptr, FrameRow);

    m_thread = new QThread;
    // The interface is handed with each request, read in the GUI thread.
    m_source = new LogViewDataSource(this, nullptr);
    // From here on the load signals reach the source as queued calls in its own thread, in the
    // order they were emitted.
    m_source->moveToThread(m_thread);
    connect(this, &LogViewModel::dataSourceFinished, m_source, &QObject::deleteLater);
    connect(this, &LogViewModel::dataSourceFinished, m_thread, &QThread::quit);
    connect(this, &LogViewModel::sigloadDataSourceFile, m_source, &LogViewDataSource::loadFile);
    connect(this, &LogViewModel::sigloadPage, m_source, &LogViewDataSource::loadPage);
    // The end of a page is tagged with the request it ends, in the worker.
    connect(
        m_source, &LogViewDataSource::loadFinished, m_source,
        [this] { postIfCurrent([this] { loadFinished(); }); }, Qt::DirectConnection);
    m_thread->start(QThread::InheritPriority);
}

// Raising both numbers first makes the worker's results stale, abandon() cuts short what it is
// reading, and quit() ends its event loop.
LogViewModel::~LogViewModel()
{
    // No frame of a running load may reach rows that are going.
    m_generation.fetch_add(1);
    m_fileGeneration.fetch_add(1);
    // The index and a page being read stop at once: closing the viewer or
    // quitting never waits for a long file.
    if (m_source)
        m_source->abandon();
    emit dataSourceFinished();
    m_thread->quit();
    // The worker adds rows under m_pageRoot, so the trees may be deleted only once the thread has
    // ended.
    m_thread->wait();
    // A deferred delete posted from outside the worker's loop may not have
    // run before the thread ended; the thread is gone, so delete it here.
    delete m_source.data();
    delete m_thread;
    delete m_viewRoot;
    delete m_pageRoot;
}

// For the worker thread only: m_workerGeneration is a plain member written there when a request
// begins. It differs from m_generation as soon as the GUI asks for something newer.
bool LogViewModel::isCurrent() const
{
    return m_workerGeneration == m_generation.load();
}

// Checks twice: here, to spare a useless post, and again on arrival in the GUI thread, as a
// request may have been made in between. A result of request 4 that arrives after request 5 has
// begun is dropped. latest is captured by reference, so it must be a member of this object; Qt
// discards the posted call if the object is gone.
template <typename Fn>
void LogViewModel::postIfLatest(const std::atomic<int> &latest, int served, Fn fn)
{
    if (served != latest.load())
        return;
    QMetaObject::invokeMethod(
        this,
        [&latest, served, fn] {
            if (served == latest.load())
                fn();
        },
        Qt::QueuedConnection);
}

template <typename Fn> void LogViewModel::postIfCurrent(Fn fn)
{
    postIfLatest(m_generation, m_workerGeneration, fn);
}

// Turning a page leaves the file number as it is, so news of the running index still gets through
// after it, whereas postIfCurrent() would drop it. Loading a file raises both numbers.
template <typename Fn> void LogViewModel::postIfCurrentFile(Fn fn)
{
    postIfLatest(m_fileGeneration, m_workerFileGeneration, fn);
}

// Every load must call this before it emits its signal, and before it clears rows. The interface
// is read here because the project belongs to the GUI thread.
void LogViewModel::startRequest(bool newFile)
{
    int generation;
    {
        QMutexLocker locker(&m_mutex);
        // Raised under the lock that appendFrame() holds for its last check. Once the lock is
        // free, no frame of an older request can be added, and clearPage() removes those that came
        // before.
        generation = m_generation.fetch_add(1) + 1;
    }
    // fetch_add() returns the old value, hence the + 1. A page request carries the present file
    // number along unchanged.
    const int fileGeneration = newFile ? m_fileGeneration.fetch_add(1) + 1 : m_fileGeneration.load();
    const int interface = m_project ? m_project->currentInterface() : 0;
    LogViewDataSource *source = m_source;
    // Queued before the request itself, so the worker knows whose it serves.
    QMetaObject::invokeMethod(
        source,
        [this, source, generation, fileGeneration, interface] {
            m_workerGeneration = generation;
            m_workerFileGeneration = fileGeneration;
            source->setInterfaceIndex(interface);
        },
        Qt::QueuedConnection);
}

// The view's rows go through removeRows(), which tells the view. The page's rows have no indexes,
// so the lock against the worker is enough for them.
void LogViewModel::clearPage()
{
    if (m_viewRoot->childCount() > 0)
        removeRows(0, m_viewRoot->childCount());
    QMutexLocker locker(&m_mutex);
    m_pageRoot->removeAllChildren();
}

// Every interface but FlexRay 1 gives 0, so CAN and LIN share one set of columns and a change
// between them needs no reset.
int LogViewModel::interfaceBusType() const
{
    return m_project && m_project->currentInterface() == BusFlexRay1 ? BusFlexRay1 : 0;
}

// Columns and headers change within one reset, since data() and headerData() look columns up by
// their place in m_columns.
void LogViewModel::takeInterfaceColumns()
{
    const int busType = interfaceBusType();
    if (busType == m_busType)
        return;
    beginResetModel();
    m_busType = busType;
    m_columns = traceFrameColumns(m_busType);
    const QMap<int, QVariant> headers = traceHeaderCells(m_columns);
    m_viewRoot->columns = headers;
    {
        QMutexLocker locker(&m_mutex);
        m_pageRoot->columns = headers;
    }
    endResetModel();
}

void LogViewModel::loadFile(const QString &path)
{
    startRequest(true);
    // A new file starts without statistics, so filter choices made for the previous one do not
    // carry over.
    m_frameInfos.clear();
    m_currentPage = 0;
    m_pageCount = 0;
    clearPage();
    m_viewRoot->removeAllChildren();
    // The viewer is built once, and a log is read for the interface shown
    // now: its frames' keys and columns are that interface's.
    takeInterfaceColumns();
    // The previous file's keys leave the filter table now, whether or not
    // this file gives rows.
    emit updatedFiltersList();
    emit sigloadDataSourceFile(path);
}

// m_frameInfos is kept, so identifiers switched off on one page stay off on the next. A negative
// page is passed on without becoming the current one.
void LogViewModel::loadPage(int page)
{
    startRequest(false);
    if (page >= 0)
        m_currentPage = page;
    clearPage();
    emit sigloadPage(page);
}

// Runs in the worker. The first check only spares the decoding of a stale frame; the one made
// under the lock decides, because startRequest() raises the number under the same lock.
void LogViewModel::appendFrame(XFrameData &frame)
{
    if (!isCurrent())
        return;
    // Decoding is the costly part; it needs no lock.
    auto record = FrameDataPtr::create(QByteArray());
    fillFrameRecord(frame, *record);
    // A frame without bytes (a remote frame, a data frame of DLC 0) is a
    // frame of the log all the same: shown, without signals.
    if (!record->frame)
        return;
    decodeFrameRecord(*record);
    auto *row = new TraceTreeItem(QMap<int, QVariant>(), m_pageRoot, FrameRow);
    row->frame = record;
    row->rx = !record->frame->isTx();
    QMutexLocker locker(&m_mutex);
    // A later request may have cleared the page meanwhile.
    if (!isCurrent()) {
        delete row;
        return;
    }
    m_pageRoot->appendChild(row);
}

void LogViewModel::setPageCount(int count)
{
    postIfCurrentFile([this, count] {
        m_pageCount = count;
        emit sigPageCountChanged(count);
    });
}

// The text also decides the route: exactly "Parsing..." is index progress and belongs to the file,
// anything else belongs to the page request. Changing or translating that text in the data source
// would send index progress the other way.
void LogViewModel::parseProgress(const QString &text, int value)
{
    // The index's progress goes on beside the pages read meanwhile.
    if (text == QLatin1String("Parsing...")) {
        postIfCurrentFile([this, value] { emit sigIndexProgress(value); });
        return;
    }
    postIfCurrent([this, text, value] { emit sigCurrentParseProgress(text, value); });
}

void LogViewModel::parseFinished()
{
    postIfCurrentFile([this] { emit sigParseLogFileFinished(); });
}

// The text is built before posting, so the queued call holds its own string and not a reference to
// counts that may be gone by then.
void LogViewModel::framesLeftOut(const LogViewLeftOut &leftOut)
{
    const QString text = leftOutText(leftOut);
    postIfCurrentFile([this, text] { emit sigFramesLeftOut(text); });
}

void LogViewModel::endsCutShort(const QString &text)
{
    postIfCurrentFile([this, text] { emit sigEndsCutShort(text); });
}

// Three frames left out on bus 2 and one error frame give "Not shown: 3 frames of ..., 1 error
// frame.", with the bus name in the gap. With nothing left out the text is empty.
QString LogViewModel::leftOutText(const LogViewLeftOut &leftOut)
{
    QStringList reasons;
    for (int bus = 0; bus < LogViewLeftOut::Interfaces; ++bus) {
        const qint64 count = leftOut.otherInterfaces[bus];
        if (count == 1)
            reasons << tr("1 frame of %1").arg(busName(bus));
        else if (count > 1)
            reasons << tr("%1 frames of %2").arg(count).arg(busName(bus));
    }
    if (leftOut.otherChannels == 1)
        reasons << tr("1 frame of a channel without a bus here");
    else if (leftOut.otherChannels > 1)
        reasons << tr("%1 frames of channels without a bus here").arg(leftOut.otherChannels);
    if (leftOut.errorFrames == 1)
        reasons << tr("1 error frame");
    else if (leftOut.errorFrames > 1)
        reasons << tr("%1 error frames").arg(leftOut.errorFrames);
    if (reasons.isEmpty())
        return QString();
    QString text = tr("Not shown: %1.").arg(reasons.join(QStringLiteral(", ")));
    // The index of CSV and BIN logs does not count shown frames, so shown is 0 there even when
    // frames are seen. Those logs count no frames of other interfaces either, so choose is -1 and
    // the hint stays away.
    const int choose = leftOut.interfaceToChoose();
    if (leftOut.shown == 0 && choose >= 0)
        text += QLatin1Char(' ')
                + tr("No frame of the log is shown on this interface: choose %1 in the "
                     "interface selector.")
                      .arg(busName(choose));
    return text;
}

// Tied to the request and not to the file, so the failure of a page the user has already left is
// not reported.
void LogViewModel::loadFailed(const QString &text)
{
    postIfCurrent([this, text] { emit sigLoadFailed(text); });
}

// Counts the frames of the page whether or not the filter shows them. During a load the number
// still grows, hence the lock.
int LogViewModel::pageFrameCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_pageRoot->childCount();
}

quint64 LogViewModel::keyOf(const TraceTreeItem *row) const
{
    // A 29-bit identifier is a key of its own, marked as DBC files mark
    // it, never the 11-bit identifier of the same value.
    const XBusFrame *frame = row->frame ? row->frame->frame.data() : nullptr;
    // Bit 31 lies above the 29 bits of an identifier, so the mark cannot clash with one: extended
    // 0x123 becomes 0x80000123, while standard 0x123 takes the path below.
    if (m_busType != BusFlexRay1 && frame && frame->isCan() && frame->isExtended())
        return frame->id() | 0x80000000u;
    return itemFrameInfoKey(m_busType, row);
}

void LogViewModel::loadFinished()
{
    {
        QMutexLocker locker(&m_mutex);
        // Counts are set to zero rather than the entries removed, so that a key absent from this
        // page keeps its filter setting for the pages to come.
        for (auto it = m_frameInfos.begin(); it != m_frameInfos.end(); ++it)
            it.value().count = 0;
        for (const TraceTreeItem *row : qAsConst(m_pageRoot->children)) {
            const quint64 key = keyOf(row);
            auto it = m_frameInfos.find(key);
            if (it != m_frameInfos.end()) {
                ++it.value().count;
                continue;
            }
            // Both pointers are set, as appendFrame() takes no row without a frame.
            const XBusFrame &frame = *row->frame->frame;
            LogFrameInfo info;
            info.enabled = true;
            info.count = 1;
            // Outside FlexRay the key is stored as the identifier, so the mark of an extended
            // identifier is kept.
            info.id = quint32(m_busType == BusFlexRay1 ? frame.id() : key);
            info.channel = frame.busId();
            if (m_busType == BusFlexRay1) {
                info.baseCycle = frame.baseCycle();
                info.repetition = frame.repetition();
            }
            m_frameInfos.insert(key, info);
        }
        // The view may ask for rows and cells while the reset ends and m_mutex is still held.
        // index(), rowCount() and data() therefore take no lock; adding one there would block the
        // GUI thread on a plain mutex.
        beginResetModel();
        rebuildShownRows();
        endResetModel();
    }
    // Emitted after the lock is released, so that a connected slot can call pageFrameCount() or
    // change a filter, both of which take m_mutex.
    emit updatedFiltersList();
    emit sigLoadFramesFinished();
}

// The caller must hold m_mutex and have begun a model reset, since rows that the view may have
// indexes to are deleted here. Rows are cloned, so expanding or filtering them leaves the page's
// own rows as they were.
void LogViewModel::rebuildShownRows()
{
    m_viewRoot->removeAllChildren();
    m_viewRoot->children.reserve(m_pageRoot->childCount());
    for (const TraceTreeItem *row : qAsConst(m_pageRoot->children)) {
        // A key without statistics counts as disabled.
        if (m_frameInfos[keyOf(row)].enabled)
            m_viewRoot->appendChild(cloneTraceItem(row, m_viewRoot));
    }
}

void LogViewModel::refresh()
{
    qDebug() << "Sending filter refresh";
    QMutexLocker locker(&m_mutex);
    beginResetModel();
    rebuildShownRows();
    endResetModel();
}

void LogViewModel::setFilterEnabled(qulonglong key, bool enabled)
{
    // A key that no page of this file has shown so far is ignored, without a refresh.
    auto it = m_frameInfos.find(key);
    if (it == m_frameInfos.end())
        return;
    it.value().enabled = enabled;
    refresh();
}

// Unlike the change of a single key, this one also emits updatedFiltersList(), as it alters the
// whole table at once.
void LogViewModel::setAllFiltersEnabled(bool enabled)
{
    for (auto it = m_frameInfos.begin(); it != m_frameInfos.end(); ++it)
        it.value().enabled = enabled;
    refresh();
    emit updatedFiltersList();
}

void LogViewModel::toggleTimeMode()
{
    // No frame is read or cloned again: timeText() looks at this flag whenever a cell is drawn.
    m_relativeTime = !m_relativeTime;
    QMutexLocker locker(&m_mutex);
    beginResetModel();
    // The view forgets its expanded rows in a reset: their child rows go
    // too, so that a frame's children exist only while it is expanded.
    for (TraceTreeItem *row : qAsConst(m_viewRoot->children))
        row->removeAllChildren();
    endResetModel();
}

// Indexes carry a bare pointer to their row, so rows under m_viewRoot may be deleted only within a
// reset or a row removal that the view is told of. The invalid index stands for the root.
TraceTreeItem *LogViewModel::itemFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TraceTreeItem *>(index.internalPointer()) : m_viewRoot;
}

QModelIndex LogViewModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TraceTreeItem *child = itemFor(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex LogViewModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    TraceTreeItem *parentItem = static_cast<TraceTreeItem *>(index.internalPointer())->parentItem();
    // The root has no index of its own, so its children report an invalid parent.
    if (!parentItem || parentItem == m_viewRoot)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int LogViewModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention for trees, children hang below column 0 only; this is why expanding and
    // collapsing first move to that column.
    if (parent.column() > 0)
        return 0;
    return itemFor(parent)->childCount();
}

int LogViewModel::columnCount(const QModelIndex &parent) const
{
    const TraceTreeItem *item = itemFor(parent);
    // Frame rows take their cells from the record: one per column.
    if (item->kind == FrameRow && item->frame)
        return m_columns.size();
    return item->columnCount();
}

bool LogViewModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_viewRoot->childCount() > 0;
    const TraceTreeItem *item = itemFor(parent);
    // A frame's children are made when it is expanded.
    return item->kind == FrameRow || item->childCount() > 0;
}

QString LogViewModel::timeText(int row) const
{
    const TraceTreeItem *item = m_viewRoot->child(row);
    if (!item || !item->frame)
        return QString();
    if (!m_relativeTime)
        return item->data(TraceColTime).toString();
    // The span is taken to the row above in the view, so switching a filter changes it. Shown
    // frames at 1250, 1500 and 1200 ms read "0.000", "0.250" and "-0.300".
    const TraceTreeItem *above = m_viewRoot->child(row - 1);
    if (!above || !above->frame)
        return QStringLiteral("0.000");
    // A frame earlier than the one above (logs of merged channels) shows a
    // negative span, not a wrapped-around one.
    return spanText(item->frame->time - above->frame->time);
}

QVariant LogViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return QVariant();
    const auto *item = static_cast<const TraceTreeItem *>(index.internalPointer());
    // Frames are the direct children of the root; anything deeper is a row made by expanding one.
    const bool topLevel = item->parentItem() == m_viewRoot;
    if (role == Qt::DecorationRole) {
        if (index.column() != 0)
            return QVariant();
        static const QIcon messageIcon(QStringLiteral(":images/ic_message.png"));
        static const QIcon signalIcon(QStringLiteral(":images/ic_signal.png"));
        return topLevel ? messageIcon : signalIcon;
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    if (topLevel && index.column() == 0)
        return timeText(index.row());
    // The view's column number is only a place in m_columns; the entry there names the cell to
    // fetch, as in headerData().
    return item->data(m_columns.at(index.column()).column);
}

QVariant LogViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columns.size())
        return QVariant();
    return m_viewRoot->data(m_columns.at(section).column);
}

bool LogViewModel::removeRows(int row, int count, const QModelIndex &parent)
{
    TraceTreeItem *parentItem = itemFor(parent);
    // The sum is taken in 64 bits so that a large count cannot overflow and slip past the check.
    // Of 5 rows, 3 from row 3 are refused, since 6 is more than 5.
    if (row < 0 || count <= 0 || row + qint64(count) > parentItem->childCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    const bool removed = parentItem->removeChildren(row, count);
    endRemoveRows();
    return removed;
}

void LogViewModel::handle_expanded(const QModelIndex &parent)
{
    TraceTreeItem *item = parent.isValid() ? itemFor(parent) : nullptr;
    // A frame that already has children is left alone, so a repeated expand signal does not insert
    // them twice.
    if (!item || item->kind != FrameRow || !item->frame || item->childCount() > 0)
        return;
    const QModelIndex rowIndex = parent.sibling(parent.row(), 0);
    QMutexLocker locker(&m_mutex);
    insertFrameChildRows(item, rowIndex, m_columns);
}

// Drops the child rows again, so memory grows with the frames that are open and not with those
// ever opened. The next expand makes them anew.
void LogViewModel::handle_collapsed(const QModelIndex &parent)
{
    TraceTreeItem *item = parent.isValid() ? itemFor(parent) : nullptr;
    if (!item || item->kind != FrameRow || item->childCount() == 0)
        return;
    const QModelIndex rowIndex = parent.sibling(parent.row(), 0);
    QMutexLocker locker(&m_mutex);
    removeFrameChildRows(item, rowIndex);
}

QModelIndexList LogViewModel::matchText(const QModelIndex &start, int role, const QVariant &value,
                                        int hits, Qt::MatchFlags flags, int endRow) const
{
    return TraceView::matchIndexes(const_cast<LogViewModel *>(this), start, role, value, hits,
                                   flags, endRow);
}

QModelIndexList LogViewModel::findSignalValue(const QString &text) const
{
    QModelIndexList result;
    // Takes "name=value" and forgives one equals sign before and one after: "=Speed=10" and
    // "Speed=10=" both work. "Speed=" leaves one part and "a=b=3" leaves three, so both find
    // nothing.
    QStringList parts = text.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return result;
    if (parts.first().isEmpty())
        parts.removeFirst();
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() != 2)
        return result;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Blanks are removed inside the name too, so "Engine Speed" looks for a signal called
    // "EngineSpeed".
    const QString name = QString(parts.at(0)).remove(blanks);
    bool ok = false;
    const double value = QString(parts.at(1)).remove(blanks).toDouble(&ok);
    if (!ok)
        return result;
    // Searches the rows under m_viewRoot, so a frame hidden by the filter is not found.
    for (int row = 0; row < m_viewRoot->childCount(); ++row) {
        const TraceTreeItem *item = m_viewRoot->child(row);
        if (!item->frame)
            continue;
        const DecodedSignals &values = item->frame->signalValues;
        const auto it = values.constFind(name);
        // The comparison is exact: a physical value computed as 0.30000000000000004 is not found
        // by typing 0.3.
        if (it != values.cend() && it.value().phyValue == value)
            result.append(index(row, 0));
    }
    return result;
}
