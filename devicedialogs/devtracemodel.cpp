/*
 * Turns frames from the device link into table rows in two stages. pduCatched() decodes a frame
 * into a pending list and starts a single-shot timer; updateView() then moves the whole list into
 * the rows. Both lists are bounded by dropping their oldest entries in blocks. Pausing stops only
 * the intake, so frames already pending still appear.
 */
#include "devtracemodel.h"

#include <device/devicelog.h>
#include <device/hal.h>
#include <device/hextext.h>

#include <project/project.h>

#include <QTimer>

namespace {

const int ReservedRows = 10000;
// Rows are dropped in blocks, so a full table is not trimmed on every tick.
const int TrimmedRows = DevTraceModel::MaxRows - DevTraceModel::MaxRows / 10;

} // namespace

DevTraceEntry DevTraceEntry::fromPdu(const QByteArray &pdu, bool rx)
{
    DevTraceEntry entry;
    entry.pdu = pdu;
    // Without a header byte the kind stays 0, the command flag false, and the reported direction
    // is kept.
    if (pdu.isEmpty()) {
        entry.rx = rx;
        return entry;
    }
    const quint8 header = quint8(pdu.at(0));
    entry.kind = header & 0xF8;
    entry.command = (header & 0x04) != 0;
    // Kind 0x08 keeps the reported direction as commands do. A header of 0x7A has kind 0x78, no
    // command bit and bit 1 set, so it shows as Tx whatever the link reported.
    if (entry.kind == 0x08 || entry.command)
        entry.rx = rx;
    else
        entry.rx = (header & 0x02) == 0;
    return entry;
}

DevTraceModel::DevTraceModel(Project *project, QObject *parent)
    : QAbstractTableModel(parent)
    , m_project(project)
    , m_refreshTimer(new QTimer(this))
{
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(RefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &DevTraceModel::updateView);
    m_rows.reserve(ReservedRows);

    // The link emits in its own thread; frames reach the model queued.
    if (m_project && m_project->hal())
        connect(m_project->hal(), &HAL::pduCatched, this, &DevTraceModel::pduCatched,
                Qt::QueuedConnection);
}

DevTraceModel::~DevTraceModel() = default;

int DevTraceModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent must give 0.
    return parent.isValid() ? 0 : m_rows.size();
}

int DevTraceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DevTraceModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const DevTraceEntry &row = m_rows.at(index.row());
    switch (index.column()) {
    case DirColumn:
        return row.rx ? QStringLiteral("Rx") : QStringLiteral("Tx");
    case DataColumn:
        return hexByteString(row.pdu);
    default:
        return QVariant();
    }
}

QVariant DevTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case DirColumn:
        return QStringLiteral("Dir");
    case DataColumn:
        return QStringLiteral("Data");
    default:
        return QVariant();
    }
}

void DevTraceModel::clear()
{
    beginResetModel();
    m_rows.clear(); // keeps the reserved room
    // A timer already running still fires, but updateView() then finds nothing pending and
    // returns.
    m_pending.clear();
    endResetModel();
}

void DevTraceModel::pduCatched(const QByteArray &pdu, bool rx)
{
    // Frames that arrive while paused are lost, not kept for later.
    if (m_paused)
        return;
    qCDebug(lcDevice).noquote()
        << QStringLiteral("pduReceived: %1, rx = %2").arg(hexByteString(pdu)).arg(int(rx));
    // More than a full table waiting would only be thrown away on the tick.
    if (m_pending.size() >= MaxRows)
        m_pending.remove(0, MaxRows / 10);
    m_pending.append(DevTraceEntry::fromPdu(pdu, rx));
    // A running timer is not restarted, otherwise a steady stream would keep pushing the tick back
    // and nothing would show.
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void DevTraceModel::updateView()
{
    m_refreshTimer->stop();
    if (m_pending.isEmpty())
        return;

    const int incoming = m_pending.size();
    if (m_rows.size() + incoming > MaxRows) {
        // Drop the oldest rows down to a block below the limit, so the next
        // trims are some ticks away.
        const int keep = qMax(0, qMin(m_rows.size(), TrimmedRows - incoming));
        // With 99950 rows and 100 incoming, keep is 89900, so 10050 rows go and the table ends at
        // 90000. With over 90000 incoming, keep is 0 and every old row goes.
        const int drop = m_rows.size() - keep;
        if (drop > 0) {
            beginRemoveRows(QModelIndex(), 0, drop - 1);
            m_rows.remove(0, drop);
            endRemoveRows();
        }
    }

    const int first = m_rows.size();
    // The last row is inclusive; the early return above guarantees at least one incoming row.
    beginInsertRows(QModelIndex(), first, first + incoming - 1);
    m_rows.append(m_pending);
    endInsertRows();
    m_pending.clear();
}
