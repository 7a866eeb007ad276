/*
 * Shows the latest values of chosen signals in a table with one row per key. m_rows maps each key
 * to its row and decides whether an incoming value is shown at all, so whatever adds or removes
 * rows must keep it in step with the table. Choices made through the menu are also written to the
 * window's project node, from which the constructor refills the table.
 */
#include "datawindow.h"
#include "mdiplacement.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/xdialogobjselect.h>
#include <views/tracecolumn.h>
#include <utilbase/base.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

const QStringList dataWindowColumnTitles = {
    QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit"),
    QStringLiteral("Raw Value"), QStringLiteral("Bar")};

namespace {

// Positions of the pickers in the project's list.
constexpr int kDbcSignalPicker = 2;
constexpr int kFibexSignalPicker = 5;
constexpr int kLdfSignalPicker = 8;

} // namespace

DataWindow::DataWindow(IProject *project, int interfaceIndex, const QString &title)
    : MdiWindow(DataKind, ":/images/tb_dataWindow.png", project, interfaceIndex,
                QStringLiteral("DataWindows"), title),
      m_interfaceIndex(interfaceIndex)
{
    // The table has to exist before restoreSignals, which inserts rows into it.
    contentLayout()->addWidget(createContentWidget());
    restoreSignals();
    // Default place within the area: 1201 by 601 gives 200,200 with a size of 800 by 200.
    MdiPlacement::place(this, [](const QSize &area) {
        if (area.isEmpty())
            return QRect();
        const int width = area.width() - 1;
        const int height = area.height() - 1;
        return QRect(200, height / 3, 4 * width / 6, height / 3);
    });

    m_addAction = menu()->addAction(tr("Add Signal"));
    m_removeAction = menu()->addAction(tr("Remove Signal"));
    connect(m_addAction, &QAction::triggered, this, &DataWindow::onAddSignal);
    connect(m_removeAction, &QAction::triggered, this, &DataWindow::onRemoveSignal);
}

QWidget *DataWindow::createContentWidget()
{
    m_table = new QTableWidget(this);
    if (m_table->columnCount() < ColumnCount)
        m_table->setColumnCount(ColumnCount);
    for (int column = 0; column < ColumnCount; ++column)
        m_table->setHorizontalHeaderItem(column,
                                         new QTableWidgetItem(dataWindowColumnTitles.at(column)));
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(NameColumn, 180);
    m_table->setColumnWidth(ValueColumn, 110);
    m_table->setColumnWidth(UnitColumn, 70);
    m_table->setColumnWidth(RawColumn, 110);
    // Without this policy the table would not emit the signal connected below.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            &DataWindow::customMenuRequested);
    return m_table;
}

void DataWindow::addSignal(const QString &key, const QString &extra)
{
    Q_UNUSED(extra)
    if (m_rows.contains(key))
        return;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Only the name cell is made here; setCellText creates the others when the first value
    // arrives.
    m_table->setItem(row, NameColumn, new QTableWidgetItem(key));
    m_rows.insert(key, row);
}

void DataWindow::releaseWindowIndex()
{
    // A negative index means that no number was taken, so there is nothing to give back.
    if (windowIndex() >= 0)
        WindowIndexPool::dataWindows().release(unsigned(windowIndex()));
}

void DataWindow::removeConfig()
{
    removeConfigEntry();
}

void DataWindow::restoreSignals()
{
    if (!configNode())
        return;
    const ProjectStoreNode::ChildMap &children = configNode()->children();
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        // Removed signals remain in the store with "0" and are passed over here.
        if (it.value()->value == QLatin1String("1"))
            addSignal(it.key(), QString());
    }
}

// Removing a row moves up all the rows below it, so the map is built anew from the name cells.
void DataWindow::rebuildRowIndex()
{
    m_rows.clear();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (const QTableWidgetItem *item = m_table->item(row, NameColumn))
            m_rows.insert(item->text(), row);
    }
}

void DataWindow::customMenuRequested(QPoint pos)
{
    m_removeAction->setEnabled(m_table->indexAt(pos).isValid());
    menu()->popup(m_table->viewport()->mapToGlobal(pos));
}

// Truncates toward zero and keeps the two's complement bits: 4.8 becomes 4, and -1.5 becomes -1,
// shown as sixteen F digits in hex. Negative values go through qint64, as converting them straight
// to an unsigned type is undefined. From 2^63 up qint64 is too small, so 2^63 is subtracted first
// and put back as the top bit.
QString DataWindow::numberText(double value)
{
    // Both limits are powers of two, which a double holds exactly, so the comparisons have no
    // rounding error.
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;
    quint64 number = 0;
    // Out-of-range doubles would make the conversion undefined: NaN reads
    // as 0 and the ends saturate.
    if (std::isnan(value))
        number = 0;
    else if (value >= twoTo64)
        number = std::numeric_limits<quint64>::max();
    else if (value >= twoTo63)
        number = quint64(qint64(value - twoTo63)) | (quint64(1) << 63);
    else if (value <= -twoTo63)
        number = quint64(std::numeric_limits<qint64>::min());
    else
        number = quint64(qint64(value));
    return numberText(number);
}

QString DataWindow::numberText(quint64 number)
{
    if (Utils::Base::decimalMode)
        return QString::number(number);
    // The cells change with every batch: the shared helper builds the text
    // in place, without the temporaries of a formatted argument.
    return hexNumberString(number);
}

void DataWindow::setCellText(int row, int column, const QString &text)
{
    // Rows are updated in place: the items are made once and then only
    // their text changes.
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item) {
        m_table->setItem(row, column, new QTableWidgetItem(text));
        return;
    }
    // Unchanged text is left alone to spare a needless item update.
    if (item->text() != text)
        item->setText(text);
}

void DataWindow::updateSignalValue(const QString &key, const DecodedSignalEntry *entry,
                                   quint64 time)
{
    Q_UNUSED(time)
    if (!entry)
        return;
    // Values of signals that are not listed end here.
    const auto found = m_rows.constFind(key);
    if (found == m_rows.constEnd())
        return;
    const int row = found.value();

    // Each changed cell would tell the view on its own, several times per
    // frame at full bus load; the row's cells change quietly and the view
    // repaints once, with its next paint.
    const QSignalBlocker quiet(m_table->model());

    QString label = entry->unit();
    if (label == QLatin1String("Invalid") || label == QLatin1String("Valid") || label.isEmpty())
        label = QStringLiteral("-");

    // Some signals carry a truth value in place of a unit; it is shown as the value itself, and
    // the unit cell is left as it was.
    if (label == QLatin1String("true") || label == QLatin1String("false")
        || label == QLatin1String("True") || label == QLatin1String("False")) {
        setCellText(row, ValueColumn, label);
    } else {
        // In decimal mode the value reads as in the trace's signal rows
        // (4.8 bar is 4.8, not 4); hex mode shows the integer part in hex.
        setCellText(row, ValueColumn,
                    Utils::Base::decimalMode ? signalValueText(*entry) : numberText(entry->phyValue));
        setCellText(row, UnitColumn, label);
    }
    // The integer overload is chosen here, so large raw values do not lose bits by passing through
    // a double.
    setCellText(row, RawColumn, numberText(entry->rawBits()));
    // The blocked model cannot tell the view about the new texts, so without this call they would
    // not be repainted.
    m_table->viewport()->update();
}

XDialogObjSelect *DataWindow::signalPicker() const
{
    if (!project())
        return nullptr;
    const QList<XDialogObjSelect *> pickers = project()->objectPickers();
    // The picker of the window's bus: a DBC tree is empty on LIN.
    int index = kDbcSignalPicker;
    if (m_interfaceIndex == BusFlexRay1)
        index = kFibexSignalPicker;
    else if (m_interfaceIndex == BusLin1 || m_interfaceIndex == BusLin2)
        index = kLdfSignalPicker;
    // A project with too short a list gives null, which addSignalFromPicker treats as nothing to
    // do.
    return index < pickers.size() ? pickers.at(index) : nullptr;
}

void DataWindow::onAddSignal()
{
    addSignalFromPicker(signalPicker());
}

void DataWindow::addSignalFromPicker(XDialogObjSelect *picker)
{
    // Cancelling the picker, or closing it without a valid selection, changes neither table nor
    // store.
    if (!picker || !picker->exec())
        return;
    const QVariant selected = picker->selectedObject();
    if (!selected.isValid())
        return;
    const QString name = selected.toString();
    addSignal(name, QString());
    // Also turns the "0" of a signal removed earlier back into "1"; for a signal already listed,
    // addSignal did nothing and the same value is written again.
    if (configNode())
        configNode()->child(name)->setValue(QStringLiteral("1"));
}

void DataWindow::onRemoveSignal()
{
    // Without a current row there is nothing to name or remove.
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem *item = m_table->item(row, NameColumn);
    if (!item)
        return;
    // Copied before removeRow, which deletes the item that holds the text.
    const QString name = item->text();
    if (configNode())
        configNode()->dump(0);
    m_table->removeRow(row);
    rebuildRowIndex();
    if (configNode()) {
        // Stored as "0" rather than dropped, so restoreSignals leaves the signal out next time.
        configNode()->child(name)->setValue(QStringLiteral("0"));
        configNode()->dump(0);
    }
}
