// How signals come into and leave the graphic window: the pickers, the
// curve entries and value ticks from the databases, removing curves, value
// changes and the window's keys in the project store.

#include "graphicvaluechangedialog.h"
#include "graphicwindow.h"

#include <ASAM/FIBEX.h>
#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <device/framekeycache.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/xdialogobjselect.h>

#include "graphicwindowplot.h"

#include <QLoggingCategory>
#include <QTableWidget>

Q_LOGGING_CATEGORY(lcGraphicWindow, "corvane.graphicwindow")

namespace {

// Positions of the pickers in the project's list.
constexpr int kDbcSignalPicker = 2;
constexpr int kFibexSignalPicker = 5;
constexpr int kLdfSignalPicker = 8;
constexpr int kAllSignalPicker = 9;

// Turns a curve key into its signal name: "Speed%2" gives "Speed". Text without a percent sign
// comes back whole.
QString beforePercent(const QString &text)
{
    const int at = text.indexOf(QLatin1Char('%'));
    return at < 0 ? text : text.left(at);
}

// Six significant digits, so 0.5 stays 0.5 while 1234567 becomes 1.23457e+06.
QString defaultText(double value)
{
    return QStringLiteral("%1").arg(value, 0, 'g', 6);
}

// The result points into the frame's signal map, so use it while the frame is held and do not keep
// it. Null stands for a missing frame as well as an unknown signal.
const FrameSignalValue *signalOf(const QSharedPointer<XFrameData> &frame, const QString &name)
{
    if (!frame)
        return nullptr;
    const auto it = frame->signalMap().constFind(name);
    return it == frame->signalMap().constEnd() ? nullptr : &it.value();
}

bool isCanWindow(int index)
{
    return index == BusCan1 || index == BusCan2;
}

bool isLinWindow(int index)
{
    return index == BusLin1 || index == BusLin2;
}

} // namespace

// Null means there is no project, no picker for this interface, or a picker list too short for the
// position. addSignalFromPicker accepts null and does nothing, so onAddSignal need not check.
XDialogObjSelect *GraphicWindow::signalPicker() const
{
    if (!project())
        return nullptr;
    int index = -1;
    if (m_interfaceIndex == BusFlexRay1)
        index = kFibexSignalPicker;
    else if (isCanWindow(m_interfaceIndex))
        index = kDbcSignalPicker;
    else if (isLinWindow(m_interfaceIndex))
        index = kLdfSignalPicker;
    else if (m_interfaceIndex == BusAll)
        index = kAllSignalPicker;
    const QList<XDialogObjSelect *> pickers = project()->objectPickers();
    return index >= 0 && index < pickers.size() ? pickers.at(index) : nullptr;
}

void GraphicWindow::onAddSignal()
{
    addSignalFromPicker(signalPicker());
}

// Runs the picker and turns the choice into a name and, where a database gives one, a shared
// frame. Each branch casts to the picker class its bus needs, so a picker of another class ends
// the call. A null frame is allowed: the curve is then added without unit, range or value ticks.
void GraphicWindow::addSignalFromPicker(XDialogObjSelect *picker)
{
    if (!picker || !picker->exec())
        return;
    DataBaseManager *databases = DataBaseManager::instance();
    QString name;
    QSharedPointer<XFrameData> frame;
    // Differs from the window's interface in a mixed window, where the picker reports the bus of
    // the chosen signal.
    int bus = m_interfaceIndex;
    QString path;
    int linFrameId = -1;

    if (m_interfaceIndex == BusFlexRay1) {
        auto *fibexPicker = qobject_cast<XDialogFibexSignalSelect *>(picker);
        FibexFrameKey key;
        if (!fibexPicker || !fibexPicker->selectedSignal(name, key))
            return;
        if (const auto *fibex = databases->fibexModel(BusFlexRay1))
            frame = FrameKeyCache::instance()->sharedFibexFrame(key, fibex, BusFlexRay1);
    } else if (isCanWindow(m_interfaceIndex)) {
        auto *dbcPicker = qobject_cast<XDialogDbcSignalSelect *>(picker);
        int id = 0;
        if (!dbcPicker || !dbcPicker->selectedSignal(name, id))
            return;
        // The picked id carries the frame identifier and the extended flag together; keyId and
        // keyExtended take them apart for the cache.
        if (const auto *network = databases->dbcNetwork(m_interfaceIndex))
            frame = FrameKeyCache::instance()->sharedDbcFrame(
                Vector::DBC::Network::keyId(uint(id)), network, m_interfaceIndex,
                Vector::DBC::Network::keyExtended(uint(id)));
    } else if (isLinWindow(m_interfaceIndex)) {
        auto *ldfPicker = qobject_cast<XDialogLdfSignalSelect *>(picker);
        if (!ldfPicker || !ldfPicker->selectedSignal(name, linFrameId))
            return;
    } else if (m_interfaceIndex == BusAll) {
        auto *allPicker = qobject_cast<XDialogAllSignalSelect *>(picker);
        int id = 0;
        FibexFrameKey key;
        unsigned pickedBus = 0;
        if (!allPicker || !allPicker->selectedSignal(name, id, key, pickedBus))
            return;
        bus = int(pickedBus);
        // Node and message serve just to build the path that tells signals of a mixed window
        // apart.
        QString node;
        QString message;
        if (findFrameData(id, key, pickedBus, frame) && frame) {
            if (isCanWindow(bus)) {
                if (const auto *network = databases->dbcNetwork(bus)) {
                    if (const auto *dbcMessage = network->findMsgByID(
                            Vector::DBC::Network::keyId(uint(id)),
                            Vector::DBC::Network::keyExtended(uint(id)))) {
                        node = dbcMessage->transmitter;
                        message = dbcMessage->name;
                    }
                }
            } else if (bus == BusFlexRay1) {
                const auto *fbFrame = frame->dbFrame().fibexFrame();
                const auto *fibex = databases->fibexModel(bus);
                if (fbFrame && fibex && fbFrame->getSignalByName(name)) {
                    message = fbFrame->name();
                    for (const auto *channel : fibex->channels) {
                        for (const auto *ecu : channel->nodes) {
                            // The first node found that sends or receives the frame gives the
                            // name; the isEmpty test keeps later ones from replacing it. The casts
                            // are there because the lists hold non-const pointers, and nothing is
                            // changed through them.
                            if (node.isEmpty()
                                && (ecu->outputFrames.contains(const_cast<ASAM::FIBEX::FBFrame *>(fbFrame))
                                    || ecu->inputFrames.contains(const_cast<ASAM::FIBEX::FBFrame *>(fbFrame))))
                                node = ecu->name();
                        }
                    }
                }
            }
            // The path stays empty unless the frame really holds the signal.
            if (signalOf(frame, name))
                path = signalPath(bus, node, message, name);
        }
    } else {
        return;
    }
    if (name.isEmpty())
        return;
    addPickedSignal(name, frame, bus, path, linFrameId);
}

// Order matters here. The entry and ticks are gathered first, then addSignal makes the curve and
// leaves its key in m_lastAddedKey, and the ticks and the entry can be filed under that key.
void GraphicWindow::addPickedSignal(const QString &name, const QSharedPointer<XFrameData> &frame,
                                    int bus, const QString &path, int linFrameId)
{
    // Plotting only reads the shared frame: its send settings are left as
    // they are, so a curve never starts a frame's cyclic transmission.
    CurveEntry entry;
    QMap<double, QString> ticks;
    if (frame && signalOf(frame, name)) {
        fillCurveEntry(frame, name, entry);
        valueTicks(frame, name, ticks, bus);
    }
    addSignal(name, m_interfaceIndex == BusAll ? path : QString());
    // An empty key is taken to mean that no curve was added, so neither ticks nor an entry are
    // stored.
    const QString key = m_lastAddedKey;
    if (key.isEmpty())
        return;
    setValueTicks(key, ticks);
    // fillCurveEntry left the bare signal name here; the entry is looked up by the full curve key,
    // count included.
    entry.key = key;
    // LIN entries have no frame to take a key from, so the identifier is kept as text for
    // saveConfig.
    if (isLinWindow(m_interfaceIndex))
        entry.frameKey = QString::number(linFrameId);
    if (m_curves.contains(key))
        appendCurveEntry(frame, entry);
}

// Copies what the database knows of the signal and leaves the entry as it was when the frame does
// not hold it. The value texts must end with the default, since appendCurveEntry judges by their
// number.
void GraphicWindow::fillCurveEntry(const QSharedPointer<XFrameData> &frame, const QString &name,
                                   CurveEntry &entry) const
{
    const QString signalName = beforePercent(name);
    const FrameSignalValue *value = signalOf(frame, signalName);
    if (!value)
        return;
    entry.key = signalName;
    if (const ASAM::FIBEX::FBSignal *signal = value->signal.fibexSignal()) {
        entry.unit = signal->unit;
        entry.valueTexts = signal->getValueDescriptionTextAll();
        double defaultValue = 0.0;
        // The result is not tested, so a default text is added for a FIBEX signal in either case.
        // The DBC branch below adds one when ok is set.
        signal->getDefaultValue(defaultValue);
        entry.valueTexts << defaultText(defaultValue);
        entry.minimum = signal->minimum;
        entry.maximum = signal->maximum;
    } else if (const Vector::DBC::Signal *signal = value->signal.dbcSignal()) {
        entry.unit = signal->unit;
        entry.valueTexts = DBCHelper::getSignalDescriptionValues(signal);
        bool ok = false;
        const double defaultValue =
            DBCHelper::getDefaultSignalValue(signal, DataBaseManager::instance()->dbcNetwork(frame->busId()), &ok);
        if (ok)
            entry.valueTexts << defaultText(defaultValue);
        // The database's range, or what the bits allow when it gives none.
        entry.minimum = signal->minimumPhyValue(false);
        entry.maximum = signal->maximumPhyValue(false);
    }
}

// Fills ticks for CAN and FlexRay signals and leaves them empty for other buses. The bus is a
// parameter because a mixed window passes that of the picked signal.
void GraphicWindow::valueTicks(const QSharedPointer<XFrameData> &frame, const QString &name,
                               QMap<double, QString> &ticks, int bus) const
{
    const FrameSignalValue *value = signalOf(frame, beforePercent(name));
    if (!value)
        return;
    // Descriptions are keyed by raw value; the curve plots physical values,
    // so each tick goes where its raw value plots.
    if (isCanWindow(bus)) {
        if (const Vector::DBC::Signal *signal = value->signal.dbcSignal()) {
            // A DBC signal with factor 2 and offset 10 gets the text of raw value 3 at 16, where
            // the curve plots it.
            for (auto it = signal->valueDescriptions.cbegin(); it != signal->valueDescriptions.cend(); ++it)
                ticks.insert(signal->rawToPhysicalValue(double(it.key())), it.value());
        }
    } else if (bus == BusFlexRay1) {
        if (const ASAM::FIBEX::FBSignal *signal = value->signal.fibexSignal()) {
            // A description may cover a span of raw values; its text is put at the lower end.
            for (const ASAM::FIBEX::FBValueDescription &description : signal->valueDescriptions())
                ticks.insert(signal->rawToPhysicalValue(description.lower), description.text);
        }
    }
}

// With no ticks the axis keeps the ticker it has, so a signal without descriptions is still
// labelled with numbers. The curve must have its axis rect by now, or nothing is set.
void GraphicWindow::setValueTicks(const QString &key, const QMap<double, QString> &ticks)
{
    QCPAxisRect *rect = m_axisRects.value(key);
    if (!rect || ticks.isEmpty())
        return;
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    ticker->setTicks(ticks);
    rect->axis(QCPAxis::atLeft)->setTicker(ticker);
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

// The list owns the copy made here, and removeCurveRow deletes it. Holding the shared frame keeps
// it alive for as long as the curve has its entry.
void GraphicWindow::appendCurveEntry(const QSharedPointer<XFrameData> &frame,
                                     const CurveEntry &entry)
{
    auto *copy = new CurveEntry(entry);
    copy->frame = frame;
    // Two descriptions and a default make three texts and give true; a lone default gives false.
    // An empty list gives true as well.
    copy->choice = entry.valueTexts.size() != 1;
    m_curveEntries.append(copy);
}

// Returns null for an unknown key. The list keeps ownership, so the pointer must not outlive the
// curve's row.
CurveEntry *GraphicWindow::curveEntryOf(const QString &key) const
{
    for (CurveEntry *entry : m_curveEntries) {
        if (entry->key == key)
            return entry;
    }
    return nullptr;
}

// Keeps the user's name for the curve under its key, for saveConfig to write. The key itself does
// not change, so renaming does not disturb lookups.
void GraphicWindow::changeSignalName(QTableWidgetItem *item)
{
    if (!item || item->column() != NameColumn)
        return;
    const QString key = signalKeyOfRow(item->row());
    if (!key.isEmpty())
        m_displayNames.insert(key, item->text());
}

void GraphicWindow::removeCurveRow(int row)
{
    // Read before anything is removed: the rest of the method finds its parts by this key, and the
    // row that carries it goes near the end.
    const QString key = signalKeyOfRow(row);
    QCPGraph *graph = m_curves.value(key);
    if (graph) {
        // Items that point at the curve go first, so none is left holding it.
        if (QCPItemTracer *tracer = m_tracers.take(graph))
            m_plot->removeItem(tracer);
        if (QCPItemText *label = m_valueLabels.take(graph))
            m_plot->removeItem(label);
        // These are keyed by the graph's address and must be cleared before removeGraph deletes
        // it, or a later graph at the same address could pick up old values.
        m_curveMaxima.remove(graph);
        m_curveMinima.remove(graph);
        m_droppedPoints.remove(graph);
        m_plot->removeGraph(graph);
    }
    // Uses are counted per signal name, so "Speed%1" and "Speed%2" share one count.
    const QString name = beforePercent(key);
    if (m_useCounts.value(name) > 0)
        --m_useCounts[name];
    m_curves.remove(key);
    m_displayNames.remove(key);
    // Follows the removal from m_curves. The graph is already deleted, and appendFrames adds
    // points through stored graph pointers.
    rebuildCurveIndex();

    if (CurveEntry *entry = curveEntryOf(key)) {
        m_curveEntries.removeOne(entry);
        delete entry;
    }
    if (const QTableWidgetItem *item = m_signalTable->item(row, NameColumn)) {
        // Dialogs are filed under the row's identity, not the curve key, so it has to be read
        // while the row still exists.
        const QString identity = item->data(IdentityRole).toString();
        if (QWidget *dialog = m_valueDialogs.take(identity))
            delete dialog;
    }
    // The rect goes after its graph, so no curve is left without axes.
    removeAxisRectOf(key);
    // The flags run parallel to the table rows, so the same index has to leave both.
    if (row < m_displayFlags.size())
        m_displayFlags.removeAt(row);
    m_signalTable->removeRow(row);

    // In single axis mode one rect is shown at a time. If the last remaining row is marked as
    // displayed its rect takes over, and an empty rect fills the plot when there is still no main
    // one.
    if (m_axisMode == SingleAxisMode && !m_displayFlags.isEmpty() && m_displayFlags.last()) {
        showRowRectAlone(m_displayFlags.size() - 1);
        if (!m_mainRect)
            placeEmptyRect();
    }
    // The cursor lines may have hung on the rect just removed.
    attachLinesToFirstRect();
}

// Removes rows selected in the table when the menu came from the splitter, or curves selected in
// the plot when it came from an axis rect.
void GraphicWindow::onRemoveSignal()
{
    if (m_menuFromSplitter) {
        // Going from the bottom up, a removal shifts just the rows already visited; from the top,
        // the row after a removed one would be skipped.
        for (int row = m_signalTable->rowCount() - 1; row >= 0; --row) {
            const QTableWidgetItem *item = m_signalTable->item(row, NameColumn);
            if (item && item->isSelected())
                removeCurveRow(row);
        }
    } else if (m_rectUnderMenu) {
        // Curves selected in the plot are removed with their rows, found by
        // the curve key each row carries.
        const QList<QCPGraph *> selected = m_plot->selectedGraphs();
        // The selection was copied to a list beforehand, since removing a curve changes what the
        // plot reports as selected.
        for (QCPGraph *graph : selected) {
            const QString key = m_curves.key(graph);
            for (int row = m_signalTable->rowCount() - 1; row >= 0; --row) {
                if (!key.isEmpty() && signalKeyOfRow(row) == key)
                    removeCurveRow(row);
            }
        }
        m_signalTable->update();
    }
    connectRangeTrigger();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void GraphicWindow::removeAxisRectOf(const QString &key)
{
    QCPAxisRect *rect = m_axisRects.value(key);
    if (!rect)
        return;
    QCPLayoutGrid *grid = m_plot->plotLayout();
    const QList<QCPAxisRect *> shown = m_plot->axisRects();
    // The lowest rect carries the time ticks for the stack. When it is the one to go, the rect
    // above must show them, or the plot would lose its time scale.
    if (shown.size() > 1 && shown.last() == rect)
        setTimeTicksShown(shown.at(shown.size() - 2), true);

    // The other time axes are linked to the main rect's. When it goes, the first other rect in the
    // layout becomes main and the rest are linked to it; rects not in the layout are passed over.
    if (rect == m_mainRect) {
        m_mainRect = nullptr;
        for (auto it = m_axisRects.cbegin(); it != m_axisRects.cend(); ++it) {
            QCPAxisRect *other = it.value();
            if (other == rect || !shown.contains(other))
                continue;
            if (!m_mainRect) {
                m_mainRect = other;
                continue;
            }
            linkTimeAxes(m_mainRect, other);
            // The main rect comes round again for each further rect; the unique connection keeps
            // the slot from running several times per range change.
            for (QCPAxisRect *linked : {m_mainRect, other})
                connect(linked->axis(QCPAxis::atBottom),
                        qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
                        &GraphicWindow::rangeChangedTrigger, Qt::UniqueConnection);
        }
    }
    m_axisRects.remove(key);
    // The grid deletes an element it removes. A rect outside the layout, as in single axis mode,
    // has to be deleted directly.
    if (inLayout(rect))
        grid->remove(rect);
    else
        delete rect;

    // With no rect left, the emptied row is dropped first, then a blank rect goes in so that the
    // plot and the cursor lines have axes.
    if (!m_mainRect) {
        grid->simplify();
        placeEmptyRect();
        attachLinesToFirstRect();
    }
    grid->simplify();
}

// Opens the dialog for one signal, the lowest selected row, and returns. A dialog already made for
// that row's identity is brought to the front instead of a second one.
void GraphicWindow::signalValueChange()
{
    for (int row = m_signalTable->rowCount() - 1; row >= 0; --row) {
        const QTableWidgetItem *item = m_signalTable->item(row, NameColumn);
        if (!item || !item->isSelected())
            continue;
        const QString identity = item->data(IdentityRole).toString();
        if (QWidget *dialog = m_valueDialogs.value(identity)) {
            dialog->show();
            dialog->raise();
            return;
        }
        const QString key = signalKeyOfRow(row);
        const CurveEntry *entry = curveEntryOf(key);
        if (!entry)
            return;
        // The curve key is the part after the last "::", so "A::B::Speed%1" gives "Speed%1".
        const QString curveKey = identity.section(QStringLiteral("::"), -1);
        const QCPGraph *graph = m_curves.value(curveKey);
        const QColor colour = graph ? graph->pen().color() : QColor(Qt::black);
        auto *dialog = new GraphicValueChangeDialog(*entry, project(), interfaceIndex(), colour, this);
        dialog->setWindowTitle(tr("Change Value"));
        // removeCurveRow finds the dialog through this map and deletes it with the row.
        m_valueDialogs.insert(identity, dialog);
        dialog->show();
        return;
    }
}

// --- the window's keys in the project store ----------------------------------

void GraphicWindow::saveConfig()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    node->removeChild(nullptr);
    for (const CurveEntry *entry : qAsConst(m_curveEntries)) {
        QString frameKey;
        // LIN has to be tested first: its entries have no frame and would be skipped by the next
        // check.
        if (isLinWindow(m_interfaceIndex))
            frameKey = entry->frameKey;
        else if (!entry->frame)
            continue;
        else if (isCanWindow(m_interfaceIndex))
            frameKey = QString::number(
                Vector::DBC::Network::messageKey(entry->frame->id(), entry->frame->isExtended()));
        else if (m_interfaceIndex == BusFlexRay1)
            frameKey = QStringLiteral("%1_%2_%3")
                           .arg(entry->frame->slotId())
                           .arg(entry->frame->baseCycle())
                           .arg(entry->frame->repetition());
        else
            break;
        // The tree is frame, then curve key, then the shown name as the value. loadFrameNode reads
        // it back in the same shape.
        node->child(frameNodeKey(frameKey))->child(entry->key)->setValue(m_displayNames.value(entry->key));
    }
    // Curves kept from loading go back as they were read; a key a plotted
    // curve took meanwhile moves to the next free count.
    for (auto it = m_keptCurves.cbegin(); it != m_keptCurves.cend(); ++it) {
        ProjectStoreNode *frameNode = node->child(frameNodeKey(it.key()));
        for (const QPair<QString, QString> &curve : it.value()) {
            QString key = curve.first;
            // With "Speed%1" and "Speed%2" taken, a kept "Speed%1" tries both and is written as
            // "Speed%3". Being written at once, it also counts as taken for the next kept curve.
            for (int count = 1; frameNode->children().contains(key); ++count)
                key = beforePercent(curve.first) + QLatin1Char('%') + QString::number(count);
            frameNode->child(key)->setValue(curve.second);
        }
    }
}

void GraphicWindow::loadConfig()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    // Loading adds rows; take the frame nodes first.
    const QList<ProjectStoreNode *> frameNodes = node->children().values();
    for (ProjectStoreNode *frameNode : frameNodes)
        loadFrameNode(frameNode);
}

// loadFrameNode strips the title again, so the two must agree on the underscore between title and
// key.
QString GraphicWindow::frameNodeKey(const QString &frameKey) const
{
    return title() + QLatin1Char('_') + frameKey;
}

// False sends the curves to m_keptCurves, because the database is not loaded or the key does not
// fit the bus. True does not promise a frame: for LIN it stays null.
bool GraphicWindow::savedFrame(const QString &frameKey, QSharedPointer<XFrameData> &frame) const
{
    DataBaseManager *databases = DataBaseManager::instance();
    if (m_interfaceIndex == BusFlexRay1) {
        const auto *fibex = databases->fibexModel(BusFlexRay1);
        // "12_1_4" is slot 12, base cycle 1 and repetition 4, the order in which saveConfig joins
        // them.
        const QStringList parts = frameKey.split(QLatin1Char('_'), Qt::SkipEmptyParts);
        if (!fibex || parts.size() != 3)
            return false;
        FibexFrameKey key;
        key.slotId = parts.at(0).toInt();
        key.baseCycle = qint16(parts.at(1).toInt());
        key.repetition = qint16(parts.at(2).toInt());
        frame = FrameKeyCache::instance()->sharedFibexFrame(key, fibex, BusFlexRay1);
        return true;
    }
    if (isCanWindow(m_interfaceIndex)) {
        const auto *network = databases->dbcNetwork(m_interfaceIndex);
        bool ok = false;
        const quint32 key = frameKey.toUInt(&ok);
        if (!network || !ok)
            return false;
        frame = FrameKeyCache::instance()->sharedDbcFrame(Vector::DBC::Network::keyId(key), network,
                                                          m_interfaceIndex,
                                                          Vector::DBC::Network::keyExtended(key));
        return true;
    }
    // A LIN curve follows its signal by name alone: it needs no frame.
    return isLinWindow(m_interfaceIndex);
}

void GraphicWindow::loadFrameNode(ProjectStoreNode *frameNode)
{
    // Nodes without children hold no curves; the entries createAxis writes are of this kind.
    if (!frameNode || frameNode->children().isEmpty())
        return;
    // A title in front ends in the window's number, "@" and digits, then
    // "_"; it may be an older title of the window, from before its item was
    // renamed. Files saved before the title stood there hold the bare key.
    QString frameKey = frameNode->key.trimmed();
    const int at = frameKey.lastIndexOf(QLatin1Char('@'));
    // For "Graph@2_12_1_4" the first underscore after the "@" is at 7, which leaves "12_1_4".
    // Searching from the "@" lets the title itself contain underscores.
    if (at >= 0)
        frameKey = frameKey.mid(frameKey.indexOf(QLatin1Char('_'), at) + 1);
    const QList<ProjectStoreNode *> curves = frameNode->children().values();
    QSharedPointer<XFrameData> frame;
    if (!savedFrame(frameKey, frame)) {
        // saveConfig writes these back, so saving without the database does not lose the curves.
        QList<QPair<QString, QString>> &kept = m_keptCurves[frameKey];
        for (const ProjectStoreNode *curveNode : curves)
            kept.append(qMakePair(curveNode->key, curveNode->value));
        qCInfo(lcGraphicWindow) << "curves of frame" << frameKey << "kept until its database is loaded";
        return;
    }
    for (const ProjectStoreNode *curveNode : curves) {
        // The stored count is dropped. addSignal settles the key anew, so the code below goes by
        // m_lastAddedKey and not by the stored key.
        const QString name = beforePercent(curveNode->key);
        CurveEntry entry;
        QMap<double, QString> ticks;
        fillCurveEntry(frame, name, entry);
        valueTicks(frame, name, ticks, m_interfaceIndex);
        addSignal(name, QString());
        const QString key = m_lastAddedKey;
        if (key.isEmpty())
            continue;
        // The row addSignal has just made is taken to be the last one; it gets the saved display
        // name.
        const int lastRow = m_signalTable->rowCount() - 1;
        if (lastRow >= 0) {
            if (QTableWidgetItem *item = m_signalTable->item(lastRow, NameColumn))
                item->setText(curveNode->value);
        }
        qCInfo(lcGraphicWindow) << "value ticks of" << name << ticks;
        setValueTicks(key, ticks);
        entry.key = key;
        if (isLinWindow(m_interfaceIndex))
            entry.frameKey = frameKey;
        if (m_curves.contains(key))
            appendCurveEntry(frame, entry);
    }
}

void GraphicWindow::removeConfig()
{
    removeConfigEntry();
}

// --- spare axes ----------------------------------------------------------------

int GraphicWindow::highestAxisNumber() const
{
    int highest = 0;
    if (!configNode())
        return highest;
    const ProjectStoreNode::ChildMap &children = configNode()->children();
    // Looks at the number after the last underscore of each child, frame nodes included, so the
    // next axis number lies above those found. Keys that do not end in a number are passed over.
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        bool ok = false;
        const int number = it.key().section(QLatin1Char('_'), -1).toInt(&ok);
        if (ok)
            highest = qMax(highest, number);
    }
    return highest;
}

// If 3 is the highest number found, the name ends in "_Axis_4".
QString GraphicWindow::axisName() const
{
    return title() + QStringLiteral("_Axis_") + QString::number(highestAxisNumber() + 1);
}

void GraphicWindow::slotCreateAxis()
{
    createAxis(nullptr);
}

QCPAxisRect *GraphicWindow::createAxis()
{
    return createAxis(nullptr);
}

// A null pointer asks for a generated name, while an empty name is refused. The name is recorded
// in the project store when there is a node for it.
QCPAxisRect *GraphicWindow::createAxis(const QString *n)
{
    const QString name = n ? *n : axisName();
    if (name.isEmpty())
        return nullptr;
    if (configNode())
        configNode()->child(name)->setValue(QStringLiteral("1"));
    auto *rect = new QCPAxisRect(m_plot, true);
    rect->axis(QCPAxis::atLeft)->setLabel(name.mid(graphicWindowTypeName.size() + title().size() + 2));
    attachLinesToFirstRect();
    QCPLayoutGrid *grid = m_plot->plotLayout();
    // The row count is the index just past the last row, so the new rect goes to the bottom of the
    // stack.
    grid->addElement(grid->rowCount(), 0, rect);
    grid->simplify();
    m_plot->replot();
    return rect;
}

void GraphicWindow::slotRemoveAxis()
{
    // The cast gives null when the menu was not opened over an axis rect; nothing is removed then,
    // but the axes are still rescaled and the plot redrawn.
    auto *rect = qobject_cast<QCPAxisRect *>(m_rectUnderMenu);
    // Rects of curves stay: removing them here would leave their curves
    // without axes.
    if (rect && inLayout(rect) && !m_axisRects.values().contains(rect)) {
        m_plot->plotLayout()->remove(rect);
        // The layout deleted the rect, so the pointer must not be used by a later menu action.
        m_rectUnderMenu = nullptr;
    }
    m_plot->rescaleAxes();
    m_plot->plotLayout()->simplify();
    m_plot->replot();
}
