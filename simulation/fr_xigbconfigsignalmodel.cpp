/*
 * Shows the signals of one frame, which activeMsgIdxChanged hands over, and writes typed raw or
 * physical values into that frame's signal entries. The payload is not touched here: dataChanged
 * leads the dialog to encode the entry into the frame and send it. signalEntry decides which rows
 * hold a signal, and cellText relies on that, as it does not test for null.
 */
#include "fr_xigbconfigsignalmodel.h"

#include "generatortables.h"
#include "signalcoding.h"

#include <ASAM/FIBEX.h>
#include <settings/typednumber.h>

#include <QDebug>

using namespace GeneratorTables;

FR_XIGBConfigSignalModel::FR_XIGBConfigSignalModel(const ASAM::FIBEX::Fibex *fibex,
                                                   QObject *parent)
    : GeneratorTableModel(ColumnCount, parent),
      m_fibex(fibex)
{
    buildHeader(&m_horizontalHeader,
                {{tr("Signal Name"), {}},
                 {tr("Signal Parameters"), {tr("Raw Value"), tr("Phy Value"), tr("Unit")}},
                 {tr("Comment"), {}}});
}

FR_XIGBConfigSignalModel::~FR_XIGBConfigSignalModel() = default;

// A row is an index into the frame's signal list, so an entry without a FIBEX signal keeps its row
// but gives null. The pointer leads into that list and must not be kept across changes to it.
const FrameSignalValue *FR_XIGBConfigSignalModel::signalEntry(int row) const
{
    if (m_activeRow < 0 || !m_frame || row < 0 || row >= m_frame->signalValues().size())
        return nullptr;
    const FrameSignalValue &entry = m_frame->signalValues().at(row);
    return entry.signal.fibexSignal() ? &entry : nullptr;
}

int FR_XIGBConfigSignalModel::tableRowCount() const
{
    if (m_activeRow < 0 || !m_frame)
        return EmptyRowCount;
    return m_frame->signalValues().size();
}

QVariant FR_XIGBConfigSignalModel::cellText(const QModelIndex &index) const
{
    const FrameSignalValue *entry = signalEntry(index.row());
    const ASAM::FIBEX::FBSignal *signal = entry->signal.fibexSignal();
    return SignalTableCells::text(index.column(), *entry, signal, [signal](double raw) {
        return signal->getValueDescriptionText(raw);
    });
}

bool FR_XIGBConfigSignalModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int column = index.column();
    if ((column != RawColumn && column != PhyColumn) || !signalEntry(index.row()))
        return false;
    // Text that is no number leaves the cell as it is.
    const std::optional<double> number = TypedNumber::fromVariant(value);
    if (!number)
        return false;
    // Fetched anew, as the non-const access may detach the shared list and leave an earlier
    // pointer on the old storage.
    FrameSignalValue &entry = m_frame->signalValues()[index.row()];
    const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal();
    SignalTableCells::setValue(&entry, signal, column, *number);
    // A float signal shows the value its bits carry, which a 32-bit one
    // holds only to about seven digits.
    if (signal->encoding() == ASAM::FIBEX::FBSignal::Float)
        entry.phyValue = signal->physicalOfBits(entry.payloadBits());
    if (column == PhyColumn)
        SignalTableCells::tracePhysical(index.row(), signal, entry.phyValue, entry.rawValue);
    // The entry has to be complete before dataChanged, since the dialog encodes the payload from
    // it inside that signal.
    SignalCoding::storeFibexCurrentValues(*m_frame, index.row());
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags FR_XIGBConfigSignalModel::recordFlags(const QModelIndex &index) const
{
    const bool editable = index.column() != NameColumn && index.column() != UnitColumn;
    return editable ? Qt::ItemIsEditable : Qt::NoItemFlags;
}

void FR_XIGBConfigSignalModel::activeMsgIdxChanged(int row, QSharedPointer<XFrameData> pointer)
{
    // The row count differs from frame to frame, so row and frame change together inside a model
    // reset. A negative row shows the empty table of 8 rows.
    beginResetModel();
    m_activeRow = row;
    m_frame = pointer;
    endResetModel();
    emit sigResizeColumn();
}
