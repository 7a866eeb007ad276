/*
 * Creates, loads and reads back the cell editors of the CAN and FlexRay generator tables. The
 * message delegates choose an editor by column and leave loading and writing to their base class.
 * The signal delegates first find the signal behind the cell, then pass it with a small lookup
 * function to templates that serve DBC and FIBEX signals alike. A signal edit ends in the model's
 * setData, as a physical number for a chosen description or as text for a typed number.
 */
#include "xigbdelegates.h"

#include "fr_xigbconfigmsgmodel.h"
#include "fr_xigbconfigsignalmodel.h"
#include "xigbconfigmsgmodel.h"
#include "xigbconfigsignalmodel.h"

#include <device/xbusframe.h>
#include <settings/typednumber.h>

#include <ASAM/FIBEX.h>
#include <DBCHelper.h>
#include <Vector/DBC.h>

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <optional>
#include <tuple>

using namespace GeneratorDelegates;

namespace {

// The box is not editable, so the user can pick only one of the given items and the model receives
// a text from that list.
QComboBox *comboEditor(QWidget *parent, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->addItems(items);
    return combo;
}

// The arrows move in steps of 100, but any whole number from 0 to 100000 can be typed. The cycle
// and delay columns share this editor.
QSpinBox *timeEditor(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(0, 100000);
    spin->setSingleStep(100);
    return spin;
}

} // namespace

// ---- CAN message table ------------------------------------------------

XIGBMsgDelegate::XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent)
    : GeneratorMsgDelegate(parent),
      m_busId(busId),
      m_messages(messages)
{
}

// Picks the editor for a message cell. Name, Enable and More return null, which keeps the view
// from opening an editor there.
QWidget *XIGBMsgDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    const int column = index.column();
    switch (column) {
    case XIGBConfigMsgModel::IdColumn:
        editor = identifierEditor(parent);
        break;
    case XIGBConfigMsgModel::TypeColumn:
        editor = comboEditor(parent, XFrameData::msgTypeNames());
        break;
    case XIGBConfigMsgModel::ChannelColumn:
        editor = comboEditor(parent, XBusFrame::compatibleChannelNames(m_busId));
        break;
    case XIGBConfigMsgModel::FormatColumn:
        editor = comboEditor(parent, frameTypeNames(m_busId));
        break;
    case XIGBConfigMsgModel::LengthColumn:
        // The choice of lengths depends on the row's present format, so it is worked out each time
        // an editor opens: a row changed to CAN FD offers the longer lengths from then on.
        editor = comboEditor(parent, dataLengthNames(carriesFdLengths(index.row())));
        break;
    case XIGBConfigMsgModel::CycleColumn:
    case XIGBConfigMsgModel::DelayColumn:
        editor = timeEditor(parent);
        break;
    case XIGBConfigMsgModel::CommentColumn:
        editor = new QPlainTextEdit(parent);
        break;
    case XIGBConfigMsgModel::NameColumn:
    case XIGBConfigMsgModel::EnableColumn:
    case XIGBConfigMsgModel::MoreColumn:
        return nullptr;
    default:
        // Columns 9 to 16 are payload bytes and share one editor. A column outside the known set
        // gets Qt's default editor, which does not pass through watched().
        if (column >= XIGBConfigMsgModel::FirstByteColumn && column < XIGBConfigMsgModel::MoreColumn)
            editor = byteEditor(parent);
        else
            return QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    return watched(editor);
}

// Without a list or with a row past the last message the answer is false, which leads to the
// length list for frames that are not CAN FD.
bool XIGBMsgDelegate::carriesFdLengths(int row) const
{
    if (!m_messages || row < 0 || row >= m_messages->size())
        return false;
    const XFrameData &message = m_messages->at(row);
    return message.isCan() && message.isFd();
}

// Traces identifier edits only. The list may be null here and then counts as 0 messages.
void XIGBMsgDelegate::traceWrite(const QModelIndex &index, const QVariant &value) const
{
    if (index.column() == XIGBConfigMsgModel::IdColumn)
        qDebug().noquote() << QStringLiteral("value = %1, count = %2")
                                  .arg(value.toString())
                                  .arg(m_messages ? m_messages->size() : 0);
}

// ---- FlexRay message table --------------------------------------------

FR_XIGBMsgDelegate::FR_XIGBMsgDelegate(QObject *parent)
    : GeneratorMsgDelegate(parent)
{
}

// Follows the same plan as the CAN table: a fixed choice for the FlexRay timing and frame
// properties, a byte editor for payload columns, and null for columns that are not edited as text.
QWidget *FR_XIGBMsgDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    using M = FR_XIGBConfigMsgModel;
    QWidget *editor = nullptr;
    const int column = index.column();
    switch (column) {
    case M::SlotColumn:
        editor = identifierEditor(parent);
        break;
    case M::OffsetColumn: {
        QStringList offsets;
        // The FlexRay cycle counter runs from 0 to 63, so these are the cycles in which a frame
        // can first be due.
        for (int i = 0; i < 64; ++i)
            offsets << QString::number(i);
        editor = comboEditor(parent, offsets);
        break;
    }
    case M::RepetitionColumn: {
        QStringList repetitions;
        for (int value : flexRayRepetitionValues())
            repetitions << QString::number(value);
        editor = comboEditor(parent, repetitions);
        break;
    }
    case M::ChannelColumn:
        editor = comboEditor(parent, flexRayChannelNames());
        break;
    case M::SyncColumn:
        editor = comboEditor(parent, flexRayFrameKindNames());
        break;
    case M::LengthColumn:
        editor = comboEditor(parent, flexRayLengthNames());
        break;
    case M::TxFlagColumn:
        editor = comboEditor(parent, triggeringNames());
        break;
    case M::CommentColumn:
        editor = new QPlainTextEdit(parent);
        break;
    case M::NameColumn:
    case M::NullFrameColumn:
    case M::PreambleColumn:
    case M::EnableColumn:
    case M::MoreColumn:
        return nullptr;
    default:
        if (column >= M::FirstByteColumn && column < M::MoreColumn)
            editor = byteEditor(parent);
        else
            return QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    return watched(editor);
}

// Adds a trace of the cell and leaves the write itself to the base class.
void FR_XIGBMsgDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                      const QModelIndex &index) const
{
    qDebug().noquote() << QStringLiteral("set row = %1, col = %2").arg(index.row()).arg(index.column());
    GeneratorMsgDelegate::setModelData(editor, model, index);
}

void FR_XIGBMsgDelegate::traceWrite(const QModelIndex &index, const QVariant &value) const
{
    Q_UNUSED(index)
    qDebug() << "value " << value;
}

// ---- Signal tables ----------------------------------------------------

namespace {

// What the signal delegates need of a signal, whichever database it is from.
struct SignalLimits
{
    double minRaw = 0;
    double maxRaw = 0;
    // The physical limits serve twice: they bound what the editor accepts and they clamp a typed
    // number when it is written back.
    double minPhy = 0;
    double maxPhy = 0;
    // When empty, the physical column gets a plain number field in place of a combo box.
    QStringList descriptions;
    bool floating = false; // an IEEE float or double signal
};

// Float and double signals both count, since everything other than Integer does. The overload for
// FIBEX signals lets the templates below ask the same question of either database.
bool isFloating(const Vector::DBC::Signal *signal)
{
    return signal->extendedValueType != Vector::DBC::Signal::Integer;
}

bool isFloating(const ASAM::FIBEX::FBSignal *signal)
{
    return signal->encoding() == ASAM::FIBEX::FBSignal::Float;
}

// Gives null when the index belongs to another model class or the row has no signal. The delegate
// methods take that as their cue to do nothing, so a view that put a proxy model in between would
// get no editors.
const Vector::DBC::Signal *dbcSignalOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const XIGBConfigSignalModel *>(index.model());
    const FrameSignalValue *entry = model ? model->signalEntry(index.row()) : nullptr;
    return entry ? entry->signal.dbcSignal() : nullptr;
}

const ASAM::FIBEX::FBSignal *fibexSignalOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const FR_XIGBConfigSignalModel *>(index.model());
    const FrameSignalValue *entry = model ? model->signalEntry(index.row()) : nullptr;
    return entry ? entry->signal.fibexSignal() : nullptr;
}

// The physical range an editor takes: typedPhysicalRange.
template <typename Signal>
SignalLimits limitsOf(const Signal *signal, const QStringList &descriptions)
{
    SignalLimits limits;
    limits.minRaw = signal->minimumRawValue();
    limits.maxRaw = signal->maximumRawValue();
    // Unpacks the pair of lower and upper limit into the two fields; the order has to be minimum
    // first.
    std::tie(limits.minPhy, limits.maxPhy) = typedPhysicalRange(*signal);
    limits.descriptions = descriptions;
    limits.floating = isFloating(signal);
    return limits;
}

// Raw values are edited as plain numbers even when the signal has descriptions; those are offered
// in the physical column only. Other columns give null, which the createEditor methods hand on to
// watched().
QWidget *signalEditor(QWidget *parent, int column, const SignalLimits &limits)
{
    if (column == XIGBConfigSignalModel::RawColumn) {
        return numberEditor(parent, limits.minRaw, limits.maxRaw);
    }
    if (column != XIGBConfigSignalModel::PhyColumn)
        return nullptr;
    if (limits.descriptions.isEmpty()) {
        return limits.floating ? floatEditor(parent, limits.minPhy, limits.maxPhy)
                               : numberEditor(parent, limits.minPhy, limits.maxPhy);
    }
    auto *combo = new QComboBox(parent);
    // Has to come before setValidator: QComboBox passes a validator to its line edit, which exists
    // only once the box is editable.
    combo->setEditable(true);
    // A typed number must not become a list item, as the list would then offer it like a
    // description.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(limits.descriptions);
    // The combo box is passed along as parent so that the validator is deleted together with it.
    combo->setValidator(rangeValidator(limits.minPhy, limits.maxPhy, combo));
    TypedNumber::guard(combo);
    return combo;
}

// Loads a description combo box: the matching item for a description,
// else the number in its text field.
void loadDescriptionCombo(QComboBox *combo, const QString &text, bool isDescription)
{
    if (!isDescription) {
        // The order matters: clearing the selection also empties the text field, so the number has
        // to be set afterwards.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        return;
    }
    // Case counts, so with both "On" and "ON" in the list the right one is selected. Without a
    // match findText gives -1 and nothing is selected.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void writeSignalValue(QAbstractItemModel *model, const QModelIndex &index, const QVariant &value)
{
    qDebug() << "value " << value;
    model->setData(index, value, Qt::EditRole);
}

// Loads a signal editor from the cell's text; isDescription tells whether a
// text is one of the signal's value descriptions. A float signal's value
// comes with every digit it needs, so that confirming the editor unchanged
// keeps its bits.
template <typename Signal, typename IsDescription>
void loadSignalEditor(QWidget *editor, const QModelIndex &index, const Signal *signal,
                      IsDescription isDescription)
{
    // Only the physical column of a floating signal needs all digits; the other cells load the
    // text they display.
    const bool exact = isFloating(signal) && index.column() == XIGBConfigSignalModel::PhyColumn;
    const QVariant value = index.model()->data(index, Qt::DisplayRole);
    const QString text = exact && value.userType() == QMetaType::Double
        ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
        : cellText(index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        loadDescriptionCombo(combo, text, isDescription(text));
}

// Writes a signal editor: a chosen description as its physical value
// (describedPhy gives it, nothing for a text that is no description), a
// typed number held inside the signal's physical range (limitsOf).
template <typename Signal, typename DescribedPhy>
void writeSignalEditor(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index,
                       const Signal *signal, DescribedPhy describedPhy)
{
    // Only the physical range is used below, so the description list is left empty instead of
    // being fetched.
    const SignalLimits limits = limitsOf(signal, QStringList());
    // Input that is not acceptable ends here, before anything reaches the model, so the cell keeps
    // its value.
    if (!acceptable(editor))
        return;
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        writeSignalValue(model, index, line->text());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // Descriptions are tried before numbers. If a signal describes raw value 5 as "2", then
        // with factor 1 and offset 0 choosing "2" writes 5 and not 2.
        if (const std::optional<double> physical = describedPhy(combo->currentText())) {
            writeSignalValue(model, index, *physical);
        } else if (const std::optional<QString> typed = clampedValueText(
                       combo->lineEdit()->text(), limits.minPhy, limits.maxPhy)) {
            writeSignalValue(model, index, *typed);
        } else {
            // Neither a description nor a number: the cell keeps its value.
            TypedNumber::showHint(combo->lineEdit());
        }
    }
}

} // namespace

XIGBSignalDelegate::XIGBSignalDelegate(QList<XFrameData> *messages, QObject *parent)
    : GeneratorDelegate(parent),
      m_messages(messages)
{
}

// The list of descriptions decides between a combo box and a number field. A cell without a
// signal, such as a placeholder row, gets no editor.
QWidget *XIGBSignalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    Q_UNUSED(option)
    const Vector::DBC::Signal *signal = dbcSignalOf(index);
    if (!signal)
        return nullptr;
    return watched(signalEditor(parent, index.column(),
                                limitsOf(signal, DBCHelper::getSignalDescriptionValues(signal))));
}

// Loads the cell into the editor and lets the DBC lookup decide whether its text is a description
// or a number.
void XIGBSignalDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const Vector::DBC::Signal *signal = dbcSignalOf(index);
    if (!signal)
        return;
    loadSignalEditor(editor, index, signal, [signal](const QString &text) {
        // This start value is just for the trace. The result comes from the return value, because
        // -1 can itself be the key of a description.
        long long key = -1;
        const bool found = DBCHelper::findSignalDescriptionKey(signal, text, &key);
        qDebug().noquote() << QStringLiteral("input = %1, key = %2").arg(text).arg(key);
        return found;
    });
}

// Turns a chosen description into its key, the key into the raw value and that into the physical
// one. With factor 0.5 and offset 10, a description of raw value 4 is written as 12, since the
// combo box belongs to the physical column and the model expects physical values there.
void XIGBSignalDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                      const QModelIndex &index) const
{
    qDebug().noquote() << QStringLiteral("set row = %1, col = %2").arg(index.row()).arg(index.column());
    const Vector::DBC::Signal *signal = dbcSignalOf(index);
    if (!signal)
        return;
    writeSignalEditor(editor, model, index, signal, [signal](const QString &text) {
        // Any raw value, -1 ("SNA") too, is a description's.
        long long key = 0;
        return DBCHelper::findSignalDescriptionKey(signal, text, &key)
                   ? std::optional<double>(signal->rawToPhysicalValue(signal->rawOfDescriptionKey(key)))
                   : std::nullopt;
    });
}

FR_XIGBSignalDelegate::FR_XIGBSignalDelegate(QObject *parent)
    : GeneratorDelegate(parent)
{
}

// Differs from the DBC version only in where the signal and its description texts come from;
// range, column choice and editor type are settled by the shared helpers.
QWidget *FR_XIGBSignalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    Q_UNUSED(option)
    const ASAM::FIBEX::FBSignal *signal = fibexSignalOf(index);
    if (!signal)
        return nullptr;
    return watched(signalEditor(parent, index.column(),
                                limitsOf(signal, signal->getValueDescriptionTextAll())));
}

void FR_XIGBSignalDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const ASAM::FIBEX::FBSignal *signal = fibexSignalOf(index);
    if (!signal)
        return;
    // The lookup fills raw and reports separately whether the text was found. Only the report
    // counts, since 0 is also a valid described value.
    loadSignalEditor(editor, index, signal, [signal](const QString &text) {
        double raw = 0;
        const bool isDescription = signal->getValueDescriptionValue(text, raw);
        qDebug().noquote() << QStringLiteral("input = %1, value = %2").arg(text).arg(raw);
        return isDescription;
    });
}

void FR_XIGBSignalDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    qDebug().noquote() << QStringLiteral("set row = %1, col = %2").arg(index.row()).arg(index.column());
    const ASAM::FIBEX::FBSignal *signal = fibexSignalOf(index);
    if (!signal)
        return;
    writeSignalEditor(editor, model, index, signal, [signal](const QString &text) {
        double raw = 0;
        // The lookup stands in the condition, so raw is filled before the conversion reads it. An
        // empty result sends the shared code on to treat the text as a typed number.
        return signal->getValueDescriptionValue(text, raw)
                   ? std::optional<double>(signal->rawToPhysicalValue(raw))
                   : std::nullopt;
    });
}
