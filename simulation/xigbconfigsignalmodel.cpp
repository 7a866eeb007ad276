/*
 * Shows the signals of one message out of a shared list and takes new raw or physical values for
 * them. The model keeps just the row number of that message and looks the message and its signal
 * entry up again on each access, so a removed message leads to an empty table and not to a stale
 * pointer. An edit is parsed, written to the entry under the lock and then reported to the views.
 * Whether a row counts as on the bus is read from the payload, not from the entries.
 */
#include "xigbconfigsignalmodel.h"

#include "generatortables.h"

#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <settings/typednumber.h>

#include <QDebug>
#include <QMutex>

using namespace GeneratorTables;

XIGBConfigSignalModel::XIGBConfigSignalModel(int busId, QList<XFrameData> *messages,
                                             const Vector::DBC::Network *network, QObject *parent,
                                             QMutex *mutex)
    : GeneratorTableModel(ColumnCount, parent, mutex),
      m_busId(busId),
      m_messages(messages),
      m_network(network)
{
    buildHeader(&m_horizontalHeader,
                {{tr("Signal Name"), {}},
                 {tr("Signal Parameters"), {tr("Raw Value"), tr("Phy Value"), tr("Unit")}},
                 {tr("Comment"), {}}});
}

XIGBConfigSignalModel::~XIGBConfigSignalModel() = default;

// The stored row is checked here on each call, since the list can shrink after the row was chosen.
// Other methods rely on this check and index the list with m_activeRow only after it has passed.
const XFrameData *XIGBConfigSignalModel::activeMessage() const
{
    if (!m_messages || m_activeRow < 0 || m_activeRow >= m_messages->size())
        return nullptr;
    return &m_messages->at(m_activeRow);
}

const FrameSignalValue *XIGBConfigSignalModel::signalEntry(int row) const
{
    const XFrameData *message = activeMessage();
    if (!message || row < 0 || row >= message->signalValues().size())
        return nullptr;
    const FrameSignalValue &entry = message->signalValues().at(row);
    // An entry without a DBC signal counts as no entry, so callers may use dbcSignal() of the
    // result without a null test.
    return entry.signal.dbcSignal() ? &entry : nullptr;
}

// An active message without signals gives 0 rows; the 8 placeholder rows stand for no active
// message.
int XIGBConfigSignalModel::tableRowCount() const
{
    const XFrameData *message = activeMessage();
    return message ? message->signalValues().size() : EmptyRowCount;
}

QVariant XIGBConfigSignalModel::cellText(const QModelIndex &index) const
{
    // Used without a null test, so this may be called only for a row that holdsRecord accepts.
    const FrameSignalValue *entry = signalEntry(index.row());
    const Vector::DBC::Signal *signal = entry->signal.dbcSignal();
    return SignalTableCells::text(index.column(), *entry, signal, [signal](double raw) {
        // The description of the bits the payload gets for the raw value.
        return signal->descriptionOfBits(signal->bitsOfRaw(raw));
    });
}

// Rows without a signal count as active. For the others the payload decides, so a changed
// multiplexor value takes effect here only once it has been encoded into the payload.
bool XIGBConfigSignalModel::isOnTheBus(int row) const
{
    const FrameSignalValue *entry = signalEntry(row);
    if (!entry)
        return true;
    const QByteArray &payload = activeMessage()->dataRef();
    return entry->signal.dbcSignal()->isActive(reinterpret_cast<const unsigned char *>(payload.constData()),
                                               payload.size());
}

bool XIGBConfigSignalModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int column = index.column();
    if (column != RawColumn && column != PhyColumn)
        return false;
    // This check also proves that the active row and the signal row are in range, which the direct
    // indexing below depends on.
    if (!signalEntry(index.row()))
        return false;
    // Text that is no number leaves the cell as it is.
    const std::optional<double> number = TypedNumber::fromVariant(value);
    if (!number)
        return false;
    FrameSignalValue &entry = (*m_messages)[m_activeRow].signalValues()[index.row()];
    const Vector::DBC::Signal *signal = entry.signal.dbcSignal();

    lock();
    SignalTableCells::setValue(&entry, signal, column, *number);
    // A float signal shows the value its bits carry, which a single float
    // holds only to about seven digits.
    if (signal->extendedValueType == Vector::DBC::Signal::Float)
        entry.phyValue = signal->physicalOfBits(entry.payloadBits());
    // Copied while the lock is held, so the trace below reports the values of this edit without
    // reading the entry again.
    const double raw = entry.rawValue;
    const double physical = entry.phyValue;
    unlock();

    if (column == PhyColumn)
        SignalTableCells::tracePhysical(index.row(), signal, physical, raw);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags XIGBConfigSignalModel::recordFlags(const QModelIndex &index) const
{
    // The row counts as filled when its name cell shows text, so placeholder rows stay read-only.
    const bool named = !data(this->index(index.row(), NameColumn)).toString().isEmpty();
    const bool editable = named && index.column() != NameColumn && index.column() != UnitColumn;
    return editable ? Qt::ItemIsEditable : Qt::NoItemFlags;
}

// A full reset is needed because another message can bring another number of rows. The row is
// stored unchecked: -1 or one past the end simply makes activeMessage return null.
void XIGBConfigSignalModel::activeMsgIdxChanged(int row)
{
    beginResetModel();
    m_activeRow = row;
    endResetModel();
}
