/*
 * Stores each logged record as one row and makes its cell text only when a view asks for it. A
 * record enters through handleUdsLogInfo(), which appends the row and also hands the record to the
 * frame logger the model owns. The service titles are looked up in a table filled once by the
 * constructor.
 */
#include "udstracemodel.h"

#include "udsservicefactory.h"

#include <logging/xframelogger.h>

namespace {

const int DelayServiceId = 0xFE;

QString hexBytes(const QByteArray &data)
{
    // Bytes 22 F1 90 give the text "22 F1 90".
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

} // namespace

UdsTraceModel::UdsTraceModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_logger(new XUDSFrameLogger)
{
    // The name must match the slot's parameter type as written, so that records can arrive over
    // queued connections from another thread.
    qRegisterMetaType<UdsLogFormat>("UdsLogFormat");
    // Names and ids are read with the same index, so both lists must keep the same order. An entry
    // with an empty name gets no title, and mid(6) cuts off as many characters as a prefix like
    // "$3E - " has.
    for (int i = 0; i < standardServiceNames.size(); ++i) {
        const QString &text = standardServiceNames.at(i);
        if (!text.isEmpty())
            m_descriptions.insert(standardServiceIds.at(i), text.mid(6));
    }
}

UdsTraceModel::~UdsTraceModel()
{
    // The logger was created without a parent, so nothing else in this class frees it.
    delete m_logger;
}

int UdsTraceModel::rowCount(const QModelIndex &) const
{
    return m_rows.size();
}

int UdsTraceModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QString UdsTraceModel::cellText(const UdsLogFormat &record, int column) const
{
    switch (column) {
    case TimeColumn:
        return record.time.toString(QStringLiteral("hh:mm:ss.zzz"));
    case DirColumn:
        if (record.direction == UdsLogFormat::Request)
            return QStringLiteral("TX");
        if (record.direction == UdsLogFormat::Response)
            return QStringLiteral("RX");
        // A notice is neither sent nor received, so its direction stays blank.
        return QString();
    case StateColumn:
        switch (record.status) {
        case UdsLogFormat::Success: return QStringLiteral("Success");
        case UdsLogFormat::Timeout: return QStringLiteral("Timeout");
        case UdsLogFormat::ProtocolError: return QStringLiteral("Protocol Error");
        case UdsLogFormat::Pending: return QStringLiteral("Pending");
        case UdsLogFormat::Stopped: return QStringLiteral("Stopped");
        case UdsLogFormat::RefusedEmpty: return QStringLiteral("Refused: empty request");
        case UdsLogFormat::RefusedTooLong: return QStringLiteral("Refused: request too long");
        case UdsLogFormat::LateAnswer: return QStringLiteral("Late Answer");
        case UdsLogFormat::Unexpected: return QStringLiteral("Unexpected");
        case UdsLogFormat::NotSent: return QStringLiteral("Not sent");
        case UdsLogFormat::Failed: return QStringLiteral("Failed");
        case UdsLogFormat::Warning: return QStringLiteral("Warning");
        default: return QString();
        }
    case IdColumn:
        if (record.direction == UdsLogFormat::Notice && record.id == 0)
            return QString(); // about the device, not one identifier
        // Lower-case hex without leading zeros: 0x7E8 shows as 0x7e8.
        return QStringLiteral("0x") + QString::number(uint(record.id), 16);
    case DataColumn:
        // The record's own id, never its job: the job may be gone by now.
        if (record.serviceId == DelayServiceId)
            return QString();
        return hexBytes(record.data);
    case DescriptionColumn:
        // A note wins over the texts below, even for a delay record or an empty response.
        if (!record.note.isEmpty())
            return record.note;
        if (record.serviceId == DelayServiceId)
            return record.direction == UdsLogFormat::Request ? QStringLiteral("Delay Start")
                                                             : QStringLiteral("Delay End");
        // An answer that came, a refusal of the request for instance, is
        // told by its service like any other.
        if (record.suppressPosRes && record.direction == UdsLogFormat::Response && record.data.isEmpty())
            return QStringLiteral("No Response Message Requested");
        // An id without a title gives an empty string, which data() turns into an invalid variant.
        return m_descriptions.value(record.serviceId);
    default:
        return QString();
    }
}

QVariant UdsTraceModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const QString text = cellText(m_rows.at(index.row()), index.column());
    if (text.isEmpty())
        return QVariant();
    return text;
}

QVariant UdsTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    // The order must follow the Column enum, since the section number is the index here.
    static const char *const headers[ColumnCount] = {"Time", "Dir", "State", "ID", "Data",
                                                     "Description"};
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

void UdsTraceModel::clear()
{
    // The reset pair makes views drop their old indexes. Only the rows go; the logger and the
    // titles stay as they are.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void UdsTraceModel::handleUdsLogInfo(UdsLogFormat logData)
{
    const int row = m_rows.size();
    // The new row's index is the old count: with 3 rows present, row 3 is announced as both first
    // and last. The announcement has to come before the append.
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(logData);
    emit sigNewDataArrived();
    m_logger->writeUdsLog(logData);
    endInsertRows();
}
