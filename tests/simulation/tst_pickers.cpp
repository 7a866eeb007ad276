/*
 * Checks the object picker dialogs against three small databases, one each of DBC, LDF and FIBEX,
 * loaded into the shared database manager before each test row and unloaded after it. A test picks
 * an interface on the project, builds a picker by its kind, shows it so that its tree is filled,
 * and then works on the view's model. The tree is flattened to text lines for comparison, rows are
 * found by a path of names, and the picker's own reader is turned into one string. The last tests
 * go round the dialogs and check the frame lookup and the hexadecimal cells directly.
 */
#include "testregistry.h"

#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/pickertrees.h>
#include <simulation/xdialogobjselect.h>

#include <ASAM/FIBEX.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include <memory>

using CorvaneTest::dataPath;

namespace {

// The tests read row objects from the model under this number, so it has to equal the role the
// trees store them under. With another number each object would read as invalid and the dumps
// would lose their braces.
const int ObjectRole = Qt::UserRole + 1;

// Kinds are plain strings so that data rows can name a dialog class. The callers use the result
// without a null check, so a new kind in a data row needs its own branch here first. The project
// is passed as a raw pointer and has to outlive the picker.
std::unique_ptr<XDialogObjSelect> makePicker(const QString &kind, IProject *project)
{
    if (kind == QLatin1String("DbcNode"))
        return std::make_unique<XDialogDbcNodeSelect>(project);
    if (kind == QLatin1String("DbcMsg"))
        return std::make_unique<XDialogDbcMsgSelect>(project);
    if (kind == QLatin1String("DbcSignal"))
        return std::make_unique<XDialogDbcSignalSelect>(project);
    if (kind == QLatin1String("LdfNode"))
        return std::make_unique<XDialogLdfNodeSelect>(project);
    if (kind == QLatin1String("LdfMsg"))
        return std::make_unique<XDialogLdfMsgSelect>(project);
    if (kind == QLatin1String("LdfSignal"))
        return std::make_unique<XDialogLdfSignalSelect>(project);
    if (kind == QLatin1String("FibexNode"))
        return std::make_unique<XDialogFibexNodeSelect>(project);
    if (kind == QLatin1String("FibexMsg"))
        return std::make_unique<XDialogFibexMsgSelect>(project);
    if (kind == QLatin1String("FibexSignal"))
        return std::make_unique<XDialogFibexSignalSelect>(project);
    if (kind == QLatin1String("AllSignal"))
        return std::make_unique<XDialogAllSignalSelect>(project);
    return nullptr;
}

// Writes the stored type as well as the value, so a dump fails when an id keeps its number but
// changes from uint to int. Numbers are hexadecimal without a prefix, for example uint 0x1A2
// becomes "uint 1a2", while the parts of a FIBEX key stay decimal.
QString objectText(const QVariant &object)
{
    // Folder and root rows carry no object; the empty text tells dumpRows to leave out the braces.
    if (!object.isValid())
        return QString();
    // The id of a custom metatype is given out at run time, so it can't be a case label and is
    // compared before the switch.
    if (object.userType() == qMetaTypeId<FibexFrameKey>()) {
        const FibexFrameKey key = object.value<FibexFrameKey>();
        return QStringLiteral("key %1/%2/%3").arg(key.slotId).arg(key.baseCycle).arg(key.repetition);
    }
    switch (object.userType()) {
    case QMetaType::QVariantList: {
        // The picker for all signals wraps each object in a list of object and bus. The inner
        // object goes through this function again, giving for example "[key 3/0/2, bus 4]".
        // value() yields an invalid variant for a missing entry, so a short list prints blanks and
        // does not assert.
        const QVariantList pair = object.toList();
        return QStringLiteral("[%1, bus %2]").arg(objectText(pair.value(0)), pair.value(1).toString());
    }
    case QMetaType::UInt:
        return QStringLiteral("uint ") + QString::number(object.toUInt(), 16);
    case QMetaType::Int:
        return QStringLiteral("int ") + QString::number(object.toInt(), 16);
    case QMetaType::QString:
        return QStringLiteral("'%1'").arg(object.toString());
    default:
        // An unexpected type is printed by name behind a question mark, so the failed comparison
        // shows what was stored.
        return QStringLiteral("?") + QString::fromLatin1(object.typeName());
    }
}

// Every row as the view shows it (sorted, filtered), indented by depth,
// with its filled cells named by their header and its object data.
void dumpRows(const QAbstractItemModel *model, const QModelIndex &parent, int depth, QStringList &out)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        // Children and the object hang on column 0, so this index serves as the row's name, as the
        // source of its object and as the parent for the recursion.
        const QModelIndex name = model->index(row, 0, parent);
        QString line = QString(depth * 2, QLatin1Char(' ')) + name.data().toString();
        for (int column = 1; column < model->columnCount(parent); ++column) {
            // Empty cells are left out, which keeps the expected lines short. A cell that is
            // wrongly empty still fails, because its "Id=..." part goes missing from the line.
            const QString cell = model->index(row, column, parent).data().toString();
            if (!cell.isEmpty())
                line += QStringLiteral(" %1=%2").arg(model->headerData(column, Qt::Horizontal).toString(), cell);
        }
        const QString object = objectText(name.data(ObjectRole));
        if (!object.isEmpty())
            line += QStringLiteral(" {%1}").arg(object);
        out << line;
        // A row's children follow it at once, two spaces deeper. The indentation therefore encodes
        // the level: "    Rpm" with four spaces sits two levels below a root.
        dumpRows(model, name, depth + 1, out);
    }
}

// Flattens the whole view model into comparable lines, with the column titles first. A picker with
// no model, or with a model of no columns and no rows, gives an empty list, which is how the tests
// express an empty tree.
QStringList dump(const XDialogObjSelect &picker)
{
    QStringList out;
    const QAbstractItemModel *model = picker.treeView()->model();
    if (!model)
        return out;
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    if (!headers.isEmpty())
        out << QStringLiteral("headers: ") + headers.join(QStringLiteral(", "));
    dumpRows(model, QModelIndex(), 0, out);
    return out;
}

// The view's index of the row at a path of column-0 texts.
QModelIndex rowAt(const XDialogObjSelect &picker, const QString &path)
{
    // The search runs on the model of the view, so the index fits the view's selection model, and
    // rows hidden by the filter are not found. The index holds until the tree is filtered or
    // rebuilt.
    const QAbstractItemModel *model = picker.treeView()->model();
    QModelIndex parent;
    // Each name is looked up among the children of the row found before it. The first match wins,
    // so "PowertrainCan/Signals/Counter" would reach the Counter with Id 0x05 and not the one with
    // 0x01A2. An empty path still splits into one empty name, so callers with nothing to select
    // must not come here.
    for (const QString &name : path.split(QLatin1Char('/'))) {
        QModelIndex found;
        for (int row = 0; model && row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString() == name) {
                found = index;
                break;
            }
        }
        if (!found.isValid())
            return QModelIndex();
        parent = found;
    }
    return parent;
}

// Selects through the selection model, without mouse events, and replaces whatever was selected
// before. A path that isn't found fails the running test, but the macro returns from this helper
// alone, so the statements after the call still run.
void select(XDialogObjSelect &picker, const QString &path)
{
    const QModelIndex index = rowAt(picker, path);
    QVERIFY2(index.isValid(), qPrintable(path));
    picker.treeView()->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// What a picker's own reader makes of the choice: the result, then every
// output; outputs start as sentinels, so one left alone shows as such.
QString readChoice(const XDialogObjSelect &picker)
{
    // The reader gets this by reference. If "untouched" is still there afterwards, the reader did
    // not write a name at all, which is different from writing one and returning false.
    QString name = QStringLiteral("untouched");
    // Takes the name by reference and reads it in its body, after the arguments were evaluated, so
    // a name written by selectedNode() inside the call is already visible. trimmed() drops the
    // blank left by an empty rest: a refused node reads "false untouched".
    const auto text = [&](bool ok, const QString &rest) {
        return QStringLiteral("%1 %2 %3").arg(ok ? "true" : "false", name, rest).trimmed();
    };
    const auto keyText = [](const FibexFrameKey &key) {
        return QStringLiteral("%1/%2/%3").arg(key.slotId).arg(key.baseCycle).arg(key.repetition);
    };
    if (auto *p = qobject_cast<const XDialogDbcNodeSelect *>(&picker))
        return text(p->selectedNode(name), QString());
    if (auto *p = qobject_cast<const XDialogLdfNodeSelect *>(&picker))
        return text(p->selectedNode(name), QString());
    if (auto *p = qobject_cast<const XDialogFibexNodeSelect *>(&picker))
        return text(p->selectedNode(name), QString());
    if (auto *p = qobject_cast<const XDialogDbcMsgSelect *>(&picker)) {
        uint id = 0xDEAD;
        // The result is stored first because the order in which function arguments are evaluated
        // is not fixed. With both in one call, the id could be turned into text before the reader
        // had filled it.
        const bool ok = p->selectedMessage(name, id);
        return text(ok, QString::number(id, 16));
    }
    if (auto *p = qobject_cast<const XDialogLdfMsgSelect *>(&picker)) {
        // This reader fills a uchar, so the sentinel has to fit one byte: 0xEE prints as "ee",
        // where the uint readers show "dead".
        uchar id = 0xEE;
        const bool ok = p->selectedMessage(name, id);
        return text(ok, QString::number(id, 16));
    }
    if (auto *p = qobject_cast<const XDialogFibexMsgSelect *>(&picker)) {
        // No frame used in the tests has the key 99/9/9, so seeing it in the text means that the
        // reader left the key alone.
        FibexFrameKey key{99, 9, 9};
        const bool ok = p->selectedMessage(name, key);
        return text(ok, keyText(key));
    }
    if (auto *p = qobject_cast<const XDialogDbcSignalSelect *>(&picker)) {
        uint id = 0xDEAD;
        const bool ok = p->selectedSignal(name, id);
        return text(ok, QString::number(id, 16));
    }
    if (auto *p = qobject_cast<const XDialogLdfSignalSelect *>(&picker)) {
        uint id = 0xDEAD;
        const bool ok = p->selectedSignal(name, id);
        return text(ok, QString::number(id, 16));
    }
    if (auto *p = qobject_cast<const XDialogFibexSignalSelect *>(&picker)) {
        FibexFrameKey key{99, 9, 9};
        const bool ok = p->selectedSignal(name, key);
        return text(ok, keyText(key));
    }
    if (auto *p = qobject_cast<const XDialogAllSignalSelect *>(&picker)) {
        uint id = 0xDEAD;
        // Starts at a number that no loaded bus has; the buses seen in the dumps run from 0 to 4.
        // "bus 77" therefore shows that the reader did not fill it.
        uint bus = 77;
        FibexFrameKey key{99, 9, 9};
        const bool ok = p->selectedSignal(name, id, key, bus);
        return text(ok, QStringLiteral("id %1 key %2 bus %3").arg(QString::number(id, 16), keyText(key)).arg(bus));
    }
    return QStringLiteral("no reader");
}

} // namespace

// Qt Test finds a slot's rows by its name with _data added, so both must be renamed together.
// init() and cleanup() run around every row, not just once per slot, so no row sees the databases
// or the project of another. Q_OBJECT in a source file is why the moc output is included at the
// end.
class PickerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeOfEachPicker_data();
    void treeOfEachPicker();
    void titlesAndHeaderFit_data();
    void titlesAndHeaderFit();
    void filterKeepsAncestorsOfMatches_data();
    void filterKeepsAncestorsOfMatches();
    void readersTakeOnlyObjectRows_data();
    void readersTakeOnlyObjectRows();
    void allSignalsNameTheirBus();
    void acceptingNamesTheChosenObject();
    void doubleClickAcceptsOnlyRowsWithoutChildren_data();
    void doubleClickAcceptsOnlyRowsWithoutChildren();
    void treeIsRebuiltAfterAnyDatabaseChange();
    void treeFollowsTheCurrentInterface();
    void callerChoiceGivesWayToTheUser();
    void findFrameDataByBus_data();
    void findFrameDataByBus();
    void fibexKeysShowAsSignedValues_data();
    void fibexKeysShowAsSignedValues();

private:
    // Made anew by init() and released by cleanup(). The tests pass it on as a raw pointer and
    // keep their pickers as locals, so the pickers are gone before it is.
    std::unique_ptr<IProject> m_project;
};

// Gives each test row the same start: databases on CAN 1, LIN 1 and FlexRay 1, none on CAN 2 and
// LIN 2, and a new project. A test that sets no interface relies on the new project standing on
// CAN 1.
void PickerTest::init()
{
    DataBaseManager *databases = DataBaseManager::instance();
    databases->loadDbc(dataPath(QStringLiteral("pickers.dbc")), BusCan1);
    databases->loadLdf(dataPath(QStringLiteral("pickers.ldf")), BusLin1);
    databases->loadFibex(dataPath(QStringLiteral("pickers.xml")), BusFlexRay1);
    // Checks that the data files really loaded. A failure in init() makes Qt Test skip the test
    // body, so a missing file shows up here and not as a puzzling tree difference.
    QVERIFY(databases->dbcNetwork(BusCan1));
    QVERIFY(databases->ldfNetwork(BusLin1));
    QVERIFY(databases->fibexModel(BusFlexRay1));
    m_project = std::make_unique<IProject>(nullptr, QString());
}

// Runs after failed rows too. The database manager is a shared instance that outlives the test, so
// what stays loaded would appear in the trees of later tests.
void PickerTest::cleanup()
{
    m_project.reset();
    DataBaseManager *databases = DataBaseManager::instance();
    // CAN 2 and LIN 2 are included because some tests load databases there. A new test that uses a
    // further bus has to add it to these loops.
    for (int bus : {BusCan1, BusCan2})
        databases->unloadDbc(bus);
    for (int bus : {BusLin1, BusLin2})
        databases->unloadLdf(bus);
    databases->unloadFibex(BusFlexRay1);
}

// Each row gives a picker kind, the interface to set and the complete expected dump. Qt Test wants
// a cell to have exactly its column's type, which is why the bus constants are cast to int.
// Siblings sort by name with capitals first, so "PowertrainCan" comes before "pickers".
void PickerTest::treeOfEachPicker_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QStringList>("tree");

    // Not for DBC messages alone: the LDF message picker and the four signal pickers show the same
    // four columns. The FIBEX message picker has two more, and the node pickers show two.
    const QString dbcMessages = QStringLiteral("headers: Name, Tx Node, Id, Comment");
    QTest::newRow("DBC nodes on CAN 1") << "DbcNode" << int(BusCan1)
        << QStringList{"headers: Name, Comment", "PowertrainCan", "  Nodes", "    Dash {'Dash'}",
                       "    Engine {'Engine'}", "    Gateway {'Gateway'}"};
    QTest::newRow("DBC nodes on LIN 1 are empty") << "DbcNode" << int(BusLin1) << QStringList();
    QTest::newRow("DBC nodes on CAN 2 without a database") << "DbcNode" << int(BusCan2) << QStringList();
    QTest::newRow("LDF nodes on LIN 1") << "LdfNode" << int(BusLin1)
        << QStringList{"headers: Name, Comment", "pickers", "  Nodes", "    Gateway {'Gateway'}",
                       "    Mirror {'Mirror'}", "    Seat {'Seat'}"};
    QTest::newRow("LDF nodes on CAN 1 are empty") << "LdfNode" << int(BusCan1) << QStringList();
    // The interface is CAN 1 here although the tree comes from the FIBEX file: this picker does
    // not depend on the current interface, while the DBC and LDF node pickers are empty on a bus
    // of another type.
    QTest::newRow("FIBEX nodes of Channel_A on any interface") << "FibexNode" << int(BusCan1)
        << QStringList{"headers: Name, Comment", "Channel_A", "  Nodes", "    BrakeECU {'BrakeECU'}",
                       "    GatewayECU {'GatewayECU'}"};

    // DiagExt has an extended identifier. A DBC file marks these with bit 31, so the object holds
    // 0x98FF1234, while the Id cell shows it without the mark: 0x98FF1234 - 0x80000000 =
    // 0x18FF1234. A message appears once under Messages and again below each node that sends or
    // receives it, with the same object each time.
    QTest::newRow("DBC messages on CAN 1") << "DbcMsg" << int(BusCan1)
        << QStringList{dbcMessages,
                       "PowertrainCan",
                       "  Messages",
                       "    DiagExt Id=0x18FF1234 {uint 98ff1234}",
                       "    EngineData Id=0x01A2 {uint 1a2}",
                       "    Wake Id=0x05 {uint 5}",
                       "  Nodes",
                       "    Dash",
                       "      Rx Messages",
                       "        EngineData Id=0x01A2 {uint 1a2}",
                       "      Tx Messages",
                       "        DiagExt Id=0x18FF1234 {uint 98ff1234}",
                       "    Engine",
                       "      Rx Messages",
                       "        DiagExt Id=0x18FF1234 {uint 98ff1234}",
                       "        Wake Id=0x05 {uint 5}",
                       "      Tx Messages",
                       "        EngineData Id=0x01A2 {uint 1a2}",
                       "    Gateway",
                       "      Rx Messages",
                       "        EngineData Id=0x01A2 {uint 1a2}",
                       "      Tx Messages",
                       "        Wake Id=0x05 {uint 5}"};
    // The objects are of type int here, where the DBC trees store uint. Mirror sends nothing, yet
    // its "Tx Messages" folder stays; the double click test needs that empty folder.
    QTest::newRow("LDF messages on LIN 1") << "LdfMsg" << int(BusLin1)
        << QStringList{dbcMessages,
                       "pickers",
                       "  Messages",
                       "    BodyCmd Id=0x3C {int 3c}",
                       "    SeatStatus Id=0x21 {int 21}",
                       "  Nodes",
                       "    Gateway",
                       "      Rx Messages",
                       "        SeatStatus Id=0x21 {int 21}",
                       "      Tx Messages",
                       "        BodyCmd Id=0x3C {int 3c}",
                       "    Mirror",
                       "      Rx Messages",
                       "        BodyCmd Id=0x3C {int 3c}",
                       "      Tx Messages",
                       "    Seat", // a frame reaches the subscribers of every one of its signals
                       "      Rx Messages",
                       "        BodyCmd Id=0x3C {int 3c}",
                       "      Tx Messages",
                       "        SeatStatus Id=0x21 {int 21}"};
    // The cells are hexadecimal and the key is decimal: slot 20 shows as 0x14. The key takes its
    // three parts from the Id, BaseCycle and Repetition columns.
    QTest::newRow("FIBEX messages of the first channel") << "FibexMsg" << int(BusFlexRay1)
        << QStringList{"headers: Name, Tx Node, Id, BaseCycle, Repetition, Comment",
                       "Channel_B",
                       "  Messages",
                       "    Yaw Id=0x14 BaseCycle=0x00 Repetition=0x01 {key 20/0/1}",
                       "  Nodes",
                       "    BrakeECU",
                       "      Rx Messages",
                       "        Yaw Id=0x14 BaseCycle=0x00 Repetition=0x01 {key 20/0/1}",
                       "      Tx Messages"};

    // In a signal picker the message rows have no object, so only signals can be chosen. Each
    // signal appears twice, below its message without an Id cell and in the Signals folder with
    // one. That cell tells the two Counter rows apart; the one of Wake, 0x05, comes before the one
    // of EngineData, 0x01A2.
    QTest::newRow("DBC signals on CAN 1") << "DbcSignal" << int(BusCan1)
        << QStringList{dbcMessages,
                       "PowertrainCan",
                       "  Messages",
                       "    DiagExt Id=0x18FF1234",
                       "      Session {uint 98ff1234}",
                       "    EngineData Id=0x01A2",
                       "      CoolantTemp {uint 1a2}",
                       "      Counter {uint 1a2}",
                       "      Rpm {uint 1a2}",
                       "    Wake Id=0x05",
                       "      Counter {uint 5}",
                       "  Signals",
                       "    CoolantTemp Id=0x01A2 {uint 1a2}",
                       "    Counter Id=0x05 {uint 5}",
                       "    Counter Id=0x01A2 {uint 1a2}",
                       "    Rpm Id=0x01A2 {uint 1a2}",
                       "    Session Id=0x18FF1234 {uint 98ff1234}"};
    QTest::newRow("LDF signals on LIN 1") << "LdfSignal" << int(BusLin1)
        << QStringList{dbcMessages,
                       "pickers",
                       "  Messages",
                       "    BodyCmd Id=0x3C",
                       "      MirrorFold {int 3c}",
                       "      SeatPos {int 3c}",
                       "    SeatStatus Id=0x21",
                       "      SeatState {int 21}",
                       "  Signals",
                       "    MirrorFold Id=0x3C {int 3c}",
                       "    SeatPos Id=0x3C {int 3c}",
                       "    SeatState Id=0x21 {int 21}"};
    // Both channels get a root of their own here, unlike in the FIBEX message picker. The Id cell
    // holds just the slot, for example 300 as 0x012C, while the object keeps the full key 300/1/4.
    QTest::newRow("FIBEX signals with one root per channel") << "FibexSignal" << int(BusLin2)
        << QStringList{dbcMessages,
                       "Channel_A",
                       "  Messages",
                       "    Brake Id=0x012C",
                       "      Pressure {key 300/1/4}",
                       "    Wheel Id=0x03",
                       "      WheelSpeed {key 3/0/2}",
                       "  Signals",
                       "    Pressure Id=0x012C {key 300/1/4}",
                       "    WheelSpeed Id=0x03 {key 3/0/2}",
                       "Channel_B",
                       "  Messages",
                       "    Yaw Id=0x14",
                       "      YawRate {key 20/0/1}",
                       "  Signals",
                       "    YawRate Id=0x14 {key 20/0/1}"};
    // Each object is paired with the number of the bus its database is loaded on: 0 for CAN 1, 2
    // for LIN 1 and 4 for FlexRay 1. Identifiers of different buses may be equal, so the id alone
    // would not say which signal is meant.
    QTest::newRow("all signals of every loaded database") << "AllSignal" << int(BusCan1)
        << QStringList{dbcMessages,
                       "Channel_A",
                       "  Messages",
                       "    Brake Id=0x012C",
                       "      Pressure {[key 300/1/4, bus 4]}",
                       "    Wheel Id=0x03",
                       "      WheelSpeed {[key 3/0/2, bus 4]}",
                       "  Signals",
                       "    Pressure Id=0x012C {[key 300/1/4, bus 4]}",
                       "    WheelSpeed Id=0x03 {[key 3/0/2, bus 4]}",
                       "Channel_B",
                       "  Messages",
                       "    Yaw Id=0x14",
                       "      YawRate {[key 20/0/1, bus 4]}",
                       "  Signals",
                       "    YawRate Id=0x14 {[key 20/0/1, bus 4]}",
                       "PowertrainCan",
                       "  Messages",
                       "    DiagExt Id=0x18FF1234",
                       "      Session {[uint 98ff1234, bus 0]}",
                       "    EngineData Id=0x01A2",
                       "      CoolantTemp {[uint 1a2, bus 0]}",
                       "      Counter {[uint 1a2, bus 0]}",
                       "      Rpm {[uint 1a2, bus 0]}",
                       "    Wake Id=0x05",
                       "      Counter {[uint 5, bus 0]}",
                       "  Signals",
                       "    CoolantTemp Id=0x01A2 {[uint 1a2, bus 0]}",
                       "    Counter Id=0x05 {[uint 5, bus 0]}",
                       "    Counter Id=0x01A2 {[uint 1a2, bus 0]}",
                       "    Rpm Id=0x01A2 {[uint 1a2, bus 0]}",
                       "    Session Id=0x18FF1234 {[uint 98ff1234, bus 0]}",
                       "pickers",
                       "  Messages",
                       "    BodyCmd Id=0x3C",
                       "      MirrorFold {[int 3c, bus 2]}",
                       "      SeatPos {[int 3c, bus 2]}",
                       "    SeatStatus Id=0x21",
                       "      SeatState {[int 21, bus 2]}",
                       "  Signals",
                       "    MirrorFold Id=0x3C {[int 3c, bus 2]}",
                       "    SeatPos Id=0x3C {[int 3c, bus 2]}",
                       "    SeatState Id=0x21 {[int 21, bus 2]}"};
}

void PickerTest::treeOfEachPicker()
{
    QFETCH(QString, kind);
    QFETCH(int, bus);
    QFETCH(QStringList, tree);
    // The interface has to be set before the picker is shown, because showing is what fills the
    // tree for the current bus.
    m_project->setCurrentInterface(bus);
    const std::unique_ptr<XDialogObjSelect> picker = makePicker(kind, m_project.get());
    picker->show();
    // Holds for the empty trees too: a picker with nothing to show still remembers the bus it was
    // filled for.
    QCOMPARE(picker->busId(), bus);
    QCOMPARE(dump(*picker), tree);
    if (!tree.isEmpty()) {
        // The first root opens; the rest stay closed.
        const QAbstractItemModel *model = picker->treeView()->model();
        QVERIFY(picker->treeView()->isExpanded(model->index(0, 0)));
        // Just the FIBEX signal tree and the tree of all signals have a second root; for the
        // others there is nothing more to check.
        if (model->rowCount() > 1)
            QVERIFY(!picker->treeView()->isExpanded(model->index(1, 0)));
    }
}

void PickerTest::titlesAndHeaderFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<int>>("fitted");

    // The columns expected to size themselves to their contents, as section numbers: 0 is Name and
    // 2 is Id. Node pickers have no Id column, and in the FIBEX message picker BaseCycle and
    // Repetition (3 and 4) are not fitted.
    const QList<int> name{0};
    const QList<int> nameAndId{0, 2};
    QTest::newRow("DBC nodes") << "DbcNode" << int(BusCan1) << "Nodes" << name;
    QTest::newRow("LDF nodes") << "LdfNode" << int(BusLin1) << "Nodes" << name;
    QTest::newRow("FIBEX nodes") << "FibexNode" << int(BusFlexRay1) << "Nodes" << name;
    QTest::newRow("DBC messages") << "DbcMsg" << int(BusCan1) << "Messages" << nameAndId;
    QTest::newRow("LDF messages") << "LdfMsg" << int(BusLin1) << "Messages" << nameAndId;
    QTest::newRow("FIBEX messages") << "FibexMsg" << int(BusFlexRay1) << "Messages" << nameAndId;
    QTest::newRow("DBC signals") << "DbcSignal" << int(BusCan1) << "Signals" << nameAndId;
    QTest::newRow("LDF signals") << "LdfSignal" << int(BusLin1) << "Signals" << nameAndId;
    QTest::newRow("FIBEX signals") << "FibexSignal" << int(BusFlexRay1) << "Signals" << nameAndId;
    QTest::newRow("all signals") << "AllSignal" << int(BusAll) << "Signals" << nameAndId;
}

void PickerTest::titlesAndHeaderFit()
{
    QFETCH(QString, kind);
    QFETCH(int, bus);
    QFETCH(QString, title);
    QFETCH(QList<int>, fitted);
    m_project->setCurrentInterface(bus);
    const std::unique_ptr<XDialogObjSelect> picker = makePicker(kind, m_project.get());
    QCOMPARE(picker->windowTitle(), title);
    QCOMPARE(picker->filterEdit()->placeholderText(), QStringLiteral("Filter"));
    picker->show();
    const QHeaderView *header = picker->treeView()->header();
    // Collects all fitted sections and compares the whole list, so a section that is fitted
    // without being expected fails as well as one that is missing.
    QList<int> resized;
    for (int section = 0; section < header->count(); ++section) {
        if (header->sectionResizeMode(section) == QHeaderView::ResizeToContents)
            resized << section;
    }
    QCOMPARE(resized, fitted);
}

void PickerTest::filterKeepsAncestorsOfMatches_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("tree");

    const QString headers = QStringLiteral("headers: Name, Tx Node, Id, Comment");
    QTest::newRow("a signal's name, any case")
        << "coolant"
        << QStringList{headers, "PowertrainCan", "  Messages", "    EngineData Id=0x01A2",
                       "      CoolantTemp {uint 1a2}", "  Signals", "    CoolantTemp Id=0x01A2 {uint 1a2}"};
    // The text is matched against any cell of a row, not just the name. Session stays in the
    // Signals folder, where it has the Id cell 0x18FF1234, but disappears below DiagExt, where its
    // row has no such cell.
    QTest::newRow("an identifier cell")
        << "0x18ff"
        << QStringList{headers, "PowertrainCan", "  Messages", "    DiagExt Id=0x18FF1234",
                       "  Signals", "    Session Id=0x18FF1234 {uint 98ff1234}"};
    // A match keeps the rows above it, not those below, so the Counter below Wake goes.
    QTest::newRow("a message's name keeps it, not its signals")
        << "Wake" << QStringList{headers, "PowertrainCan", "  Messages", "    Wake Id=0x05"};
    // Brake is a FIBEX frame and does not occur in the DBC tree. The header line remains because
    // filtering removes rows, not columns.
    QTest::newRow("nothing matches") << "Brake" << QStringList{headers};
}

void PickerTest::filterKeepsAncestorsOfMatches()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, tree);
    XDialogDbcSignalSelect picker(m_project.get());
    picker.show();
    picker.filterEdit()->setText(filter);
    // The comparison is repeated until it holds or the time runs out, so the filter need not take
    // effect in the same moment the text is set.
    QTRY_COMPARE_WITH_TIMEOUT(dump(picker), tree, kTryTimeoutMs);
    // Whatever stays is shown opened.
    const QAbstractItemModel *model = picker.treeView()->model();
    // The invalid index stands for the top level. Rows with children are queued as they are found,
    // so the loop visits every level, and with no rows left after "Brake" it ends at once.
    QModelIndexList parents{QModelIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeFirst();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->rowCount(index) > 0) {
                QVERIFY2(picker.treeView()->isExpanded(index), qPrintable(index.data().toString()));
                parents << index;
            }
        }
    }

    picker.filterEdit()->clear();
    // 17 is the full DBC signal dump: the header line, the root, Messages with its 3 messages and
    // 5 signals, and Signals with 5 more, so 1 + 1 + 9 + 6.
    QTRY_COMPARE_WITH_TIMEOUT(dump(picker).size(), 17, kTryTimeoutMs);
}

void PickerTest::readersTakeOnlyObjectRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("choice");

    QTest::newRow("DBC node") << "DbcNode" << int(BusCan1) << "PowertrainCan/Nodes/Engine" << "true Engine";
    // Node readers write the name of the selected row even when they refuse it, so the expectation
    // is "false Nodes". Message and signal readers leave all outputs alone in that case, as the
    // "untouched dead" rows show. Callers must therefore go by the returned bool and not by the
    // name.
    QTest::newRow("Nodes folder is named but refused")
        << "DbcNode" << int(BusCan1) << "PowertrainCan/Nodes" << "false Nodes";
    QTest::newRow("database root is named but refused")
        << "LdfNode" << int(BusLin1) << "pickers" << "false pickers";
    QTest::newRow("FIBEX node") << "FibexNode" << int(BusFlexRay1) << "Channel_A/Nodes/BrakeECU"
                                << "true BrakeECU";
    // The empty path means that nothing gets selected; the test then skips select(), which would
    // fail on it.
    QTest::newRow("nothing selected") << "DbcNode" << int(BusCan1) << QString() << "false untouched";

    QTest::newRow("DBC message") << "DbcMsg" << int(BusCan1) << "PowertrainCan/Messages/DiagExt"
                                 << "true DiagExt 98ff1234";
    // The same message can be chosen below a node as well as in the Messages folder, with the same
    // result.
    QTest::newRow("DBC message under a node")
        << "DbcMsg" << int(BusCan1) << "PowertrainCan/Nodes/Engine/Tx Messages/EngineData"
        << "true EngineData 1a2";
    QTest::newRow("node row of a message picker")
        << "DbcMsg" << int(BusCan1) << "PowertrainCan/Nodes/Engine" << "false untouched dead";
    QTest::newRow("LDF frame") << "LdfMsg" << int(BusLin1) << "pickers/Messages/BodyCmd" << "true BodyCmd 3c";
    QTest::newRow("Tx Messages folder")
        << "LdfMsg" << int(BusLin1) << "pickers/Nodes/Seat/Tx Messages" << "false untouched ee";
    QTest::newRow("FIBEX frame") << "FibexMsg" << int(BusFlexRay1) << "Channel_B/Messages/Yaw"
                                 << "true Yaw 20/0/1";

    QTest::newRow("DBC signal") << "DbcSignal" << int(BusCan1) << "PowertrainCan/Signals/Rpm"
                                << "true Rpm 1a2";
    QTest::newRow("DBC signal under its message")
        << "DbcSignal" << int(BusCan1) << "PowertrainCan/Messages/Wake/Counter" << "true Counter 5";
    QTest::newRow("message row of a signal picker")
        << "DbcSignal" << int(BusCan1) << "PowertrainCan/Messages/Wake" << "false untouched dead";
    QTest::newRow("Signals folder") << "LdfSignal" << int(BusLin1) << "pickers/Signals"
                                    << "false untouched dead";
    QTest::newRow("LDF signal") << "LdfSignal" << int(BusLin1) << "pickers/Signals/SeatState"
                                << "true SeatState 21";
    QTest::newRow("FIBEX signal") << "FibexSignal" << int(BusFlexRay1)
                                  << "Channel_A/Messages/Brake/Pressure" << "true Pressure 300/1/4";
}

void PickerTest::readersTakeOnlyObjectRows()
{
    QFETCH(QString, kind);
    QFETCH(int, bus);
    QFETCH(QString, path);
    QFETCH(QString, choice);
    m_project->setCurrentInterface(bus);
    const std::unique_ptr<XDialogObjSelect> picker = makePicker(kind, m_project.get());
    picker->show();
    if (!path.isEmpty())
        select(*picker, path);
    QCOMPARE(readChoice(*picker), choice);
    // Taken from the expected text, so a row needs no extra column for it. selectedObject() must
    // be valid exactly when the reader accepts, and it names the last part of the path:
    // "PowertrainCan/Signals/Rpm" gives "Rpm". For the Nodes folder it stays invalid although the
    // reader writes a name.
    const bool object = choice.startsWith(QLatin1String("true"));
    QCOMPARE(picker->selectedObject().isValid(), object);
    if (object)
        QCOMPARE(picker->selectedObject().toString(), path.section(QLatin1Char('/'), -1));
}

// The same tree walked for every bus that has a database; each signal row
// names its bus, and the reader fills only the output of its kind.
void PickerTest::allSignalsNameTheirBus()
{
    DataBaseManager *databases = DataBaseManager::instance();
    // Moves both databases to the second bus of their type. The numbers in the dump must then
    // change from 0 to 1 and from 2 to 3, which shows that they come from the bus and not from the
    // type.
    databases->unloadDbc(BusCan1);
    databases->unloadLdf(BusLin1);
    databases->loadDbc(dataPath(QStringLiteral("pickers.dbc")), BusCan2);
    databases->loadLdf(dataPath(QStringLiteral("pickers.ldf")), BusLin2);
    XDialogAllSignalSelect picker(m_project.get());
    picker.show();

    const QStringList tree = dump(picker);
    // The four leading spaces and the Id cell fix this to the row in the Signals folder; below its
    // message the same signal is one level deeper and has no Id.
    QVERIFY(tree.contains(QStringLiteral("    Rpm Id=0x01A2 {[uint 1a2, bus 1]}")));
    QVERIFY(tree.contains(QStringLiteral("    SeatState Id=0x21 {[int 21, bus 3]}")));
    QVERIFY(tree.contains(QStringLiteral("    YawRate Id=0x14 {[key 20/0/1, bus 4]}")));
    QVERIFY(!tree.join(QLatin1Char('\n')).contains(QLatin1String("bus 0]")));

    select(picker, QStringLiteral("Channel_B/Signals/YawRate"));
    // A FlexRay signal fills the key and leaves the id at its sentinel. The next two choices, on
    // CAN and LIN, do the opposite and keep 99/9/9. Name and bus are filled for all three.
    QCOMPARE(readChoice(picker), QStringLiteral("true YawRate id dead key 20/0/1 bus 4"));
    select(picker, QStringLiteral("PowertrainCan/Signals/Rpm"));
    QCOMPARE(readChoice(picker), QStringLiteral("true Rpm id 1a2 key 99/9/9 bus 1"));
    select(picker, QStringLiteral("pickers/Messages/BodyCmd/SeatPos"));
    QCOMPARE(readChoice(picker), QStringLiteral("true SeatPos id 3c key 99/9/9 bus 3"));
    select(picker, QStringLiteral("pickers/Messages/BodyCmd"));
    // Selecting a message row leaves every output at its start value, the bus included.
    QCOMPARE(readChoice(picker), QStringLiteral("false untouched id dead key 99/9/9 bus 77"));

    // The signed form the windows call gives the same.
    select(picker, QStringLiteral("PowertrainCan/Signals/Rpm"));
    QString name;
    // Being an int, this picks the other overload of selectedSignal(). It starts at a value that
    // the expected 0x1A2 can't be confused with.
    int id = -1;
    FibexFrameKey key;
    uint bus = 0;
    QVERIFY(picker.selectedSignal(name, id, key, bus));
    QCOMPARE(id, 0x1A2);
    QCOMPARE(bus, 1u);
}

void PickerTest::acceptingNamesTheChosenObject()
{
    XDialogDbcSignalSelect picker(m_project.get());
    QSignalSpy chosen(&picker, &XDialogObjSelect::sigObjectSelect);
    // open() returns at once, where exec() would wait for the user, so the test can go on working
    // with the dialog. It is called again before each step because accepting or cancelling closes
    // the dialog.
    picker.open();
    select(picker, QStringLiteral("PowertrainCan/Signals"));
    picker.accept();
    // Accepting with a folder selected must not announce anything, since a folder holds no object.
    QCOMPARE(chosen.size(), 0);

    picker.open();
    select(picker, QStringLiteral("PowertrainCan/Signals/CoolantTemp"));
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("m_btnOk")), Qt::LeftButton);
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("CoolantTemp"));

    picker.open();
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("m_btnCancel")), Qt::LeftButton);
    QCOMPARE(picker.result(), int(QDialog::Rejected));
    // Still the one signal from the OK click before: cancelling adds none.
    QCOMPARE(chosen.size(), 1);
}

void PickerTest::doubleClickAcceptsOnlyRowsWithoutChildren_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("message row with children") << "LdfSignal" << "pickers/Messages/BodyCmd" << 0 << false;
    QTest::newRow("its Id cell") << "LdfSignal" << "pickers/Messages/BodyCmd" << 2 << false;
    QTest::newRow("signal row") << "LdfSignal" << "pickers/Messages/BodyCmd/SeatPos" << 0 << true;
    QTest::newRow("signal row's Id cell") << "LdfSignal" << "pickers/Signals/SeatPos" << 2 << true;
    // What counts for a double click is that the row has no children, not that it has an object.
    // This folder is empty, so the dialog is accepted although there is nothing in it to choose.
    QTest::newRow("empty folder") << "LdfMsg" << "pickers/Nodes/Mirror/Tx Messages" << 0 << true;
}

void PickerTest::doubleClickAcceptsOnlyRowsWithoutChildren()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(int, column);
    QFETCH(bool, accepted);
    m_project->setCurrentInterface(BusLin1);
    const std::unique_ptr<XDialogObjSelect> owner = makePicker(kind, m_project.get());
    XDialogObjSelect &picker = *owner;
    picker.open();
    // Rows below a closed parent have no place on screen, so everything is opened before the
    // cell's rectangle is asked for. Rows with children then also start out expanded, which the
    // last check builds on.
    picker.treeView()->expandAll();
    const QModelIndex row = rowAt(picker, path);
    QVERIFY(row.isValid());
    // rowAt() returns the cell in column 0; the click may have to land on another cell of the same
    // row, such as the Id in column 2.
    const QModelIndex cell = row.sibling(row.row(), column);
    const bool wasExpanded = picker.treeView()->isExpanded(row);
    // visualRect() is given in viewport coordinates, so the cell is scrolled into view first. The
    // check below makes sure that the click point can really be hit.
    picker.treeView()->scrollTo(cell);
    const QRect rect = picker.treeView()->visualRect(cell);
    QVERIFY(picker.treeView()->viewport()->rect().contains(rect.center()));
    // The view takes a double click only on the row its press chose.
    QTest::mouseClick(picker.treeView()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(picker.treeView()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(picker.isVisible(), !accepted);
    // QDialog::Rejected is 0 too, so the result alone can't tell an open dialog from a cancelled
    // one; the visibility check before it does.
    QCOMPARE(picker.result(), accepted ? int(QDialog::Accepted) : 0);
    // A double click on the name of a row with children still does what a tree view normally does,
    // and opens or closes it. For the Id cell this is not checked.
    if (!accepted && column == 0)
        QCOMPARE(picker.treeView()->isExpanded(row), !wasExpanded);
}

// A picker keeps its tree, filter and expansion across showings until a
// database of any channel changes; then the next showing rebuilds it.
void PickerTest::treeIsRebuiltAfterAnyDatabaseChange()
{
    XDialogDbcSignalSelect picker(m_project.get());
    picker.show();
    picker.filterEdit()->setText(QStringLiteral("rpm"));
    // 7 lines are left for "rpm": the header line, the root, Messages, EngineData and its Rpm,
    // Signals and its Rpm.
    QTRY_COMPARE_WITH_TIMEOUT(dump(picker).size(), 7, kTryTimeoutMs);
    picker.hide();
    picker.show();
    QCOMPARE(picker.filterEdit()->text(), QStringLiteral("rpm"));
    QCOMPARE(dump(picker).size(), 7);

    // Another channel's database, on another interface than the shown one.
    DataBaseManager::instance()->loadLdf(dataPath(QStringLiteral("pickers.ldf")), BusLin2);
    // The change marks the picker at once, while it is still visible: its bus becomes -1, which no
    // interface has. The tree itself is renewed at the next showing, so the test hides and shows
    // the picker before it looks at bus, filter and rows.
    QCOMPARE(picker.busId(), -1);
    QVERIFY(picker.isOutOfDate());
    picker.hide();
    picker.show();
    QCOMPARE(picker.busId(), int(BusCan1));
    QVERIFY(picker.filterEdit()->text().isEmpty());
    QCOMPARE(dump(picker).size(), 17);

    // Unloading counts as a change too, and the rebuilt tree is empty.
    picker.hide();
    // CAN 1 is still the current interface but no longer has a database, so the dump lacks even
    // the header line.
    DataBaseManager::instance()->unloadDbc(BusCan1);
    picker.show();
    QCOMPARE(dump(picker), QStringList());
}

void PickerTest::treeFollowsTheCurrentInterface()
{
    // Loaded before the picker exists, so that no database change happens during the test. The new
    // trees below can then come only from the changed interface.
    DataBaseManager::instance()->loadDbc(dataPath(QStringLiteral("pickers.dbc")), BusCan2);
    XDialogDbcNodeSelect picker(m_project.get());
    picker.show();
    // 6 lines: the header line, the root, the Nodes folder and the three nodes Dash, Engine and
    // Gateway.
    QCOMPARE(dump(picker).size(), 6);
    picker.hide();

    m_project->setCurrentInterface(BusLin1);
    picker.show();
    QCOMPARE(picker.busId(), int(BusLin1));
    // LIN 1 does have an LDF database, but a DBC picker takes nothing from it. The tree of CAN 1
    // must not stay behind.
    QCOMPARE(dump(picker), QStringList());
    picker.hide();

    m_project->setCurrentInterface(BusCan2);
    picker.show();
    QCOMPARE(picker.busId(), int(BusCan2));
    QCOMPARE(dump(picker).size(), 6);
}

// Scripted callers set the choice themselves; the user's own selection
// replaces it.
void PickerTest::callerChoiceGivesWayToTheUser()
{
    XDialogDbcSignalSelect picker(m_project.get());
    // Chosen before the first showing on purpose: filling the tree must not throw away what the
    // caller set.
    picker.setSelectedSignal(QStringLiteral("Rpm"), 0x1A2, FibexFrameKey(), BusCan1);
    picker.show(); // the tree is built after the choice was made
    QCOMPARE(readChoice(picker), QStringLiteral("true Rpm 1a2"));

    select(picker, QStringLiteral("PowertrainCan/Messages/Wake/Counter"));
    QCOMPARE(readChoice(picker), QStringLiteral("true Counter 5"));
    // Clearing the user's selection leaves nothing chosen; the caller's Rpm, once replaced, does
    // not come back.
    picker.treeView()->clearSelection();
    QCOMPARE(readChoice(picker), QStringLiteral("false untouched dead"));

    picker.setSelectedSignal(QStringLiteral("Rpm"), 0x1A2, FibexFrameKey(), BusCan1);
    // This one belongs to the dialog and not to its view: it also drops a choice that was set by
    // the caller and has no selected row behind it.
    picker.clearSelection();
    QVERIFY(!picker.selectedObject().isValid());

    XDialogFibexSignalSelect fibex(m_project.get());
    // This picker is never shown, so the answer can't come from a tree row. A FIBEX choice is told
    // by its key, which is why the id can be 0.
    fibex.setSelectedSignal(QStringLiteral("Pressure"), 0, FibexFrameKey{300, 1, 4}, BusFlexRay1);
    QCOMPARE(readChoice(fibex), QStringLiteral("true Pressure 300/1/4"));
}

void PickerTest::findFrameDataByBus_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("frameName");

    QTest::newRow("CAN 1 message") << int(BusCan1) << 0x1A2u << true << "EngineData";
    QTest::newRow("CAN 2 without a database") << int(BusCan2) << 0x1A2u << false << QString();
    QTest::newRow("LIN 1 frame") << int(BusLin1) << 0x21u << true << "SeatStatus";
    QTest::newRow("LIN 2 without a database") << int(BusLin2) << 0x21u << false << QString();
    // On FlexRay the key finds the frame, so the id is 0 here. The test passes the key 3/0/2, that
    // of Wheel, with every row; on CAN and LIN the id decides and the key plays no part.
    QTest::newRow("FlexRay frame by key") << int(BusFlexRay1) << 0u << true << "Wheel";
    // The id 0x1A2 does exist on CAN 1, but the interface for all buses names no single database
    // to search, so the lookup reports nothing.
    QTest::newRow("mixed interface") << int(BusAll) << 0x1A2u << false << QString();
}

void PickerTest::findFrameDataByBus()
{
    QFETCH(int, bus);
    QFETCH(uint, id);
    QFETCH(bool, found);
    QFETCH(QString, frameName);
    // A record of the test's own marks the start. The comparisons of shared pointers below look at
    // the address, so they tell whether the lookup put another record in its place.
    const QSharedPointer<XFrameData> before = QSharedPointer<XFrameData>::create();
    QSharedPointer<XFrameData> frame = before;
    QCOMPARE(XDialogObjSelect::findFrameData(frame, id, FibexFrameKey{3, 0, 2}, bus), found);
    if (!found) {
        // A failed lookup must leave the caller's pointer as it was and not clear it.
        QCOMPARE(frame, before);
        return;
    }
    QVERIFY(frame != before);
    QCOMPARE(frame->frameName(), frameName);
    // The shared record: asking again gives the same one.
    QSharedPointer<XFrameData> again;
    QVERIFY(XDialogObjSelect::findFrameData(again, id, FibexFrameKey{3, 0, 2}, bus));
    QCOMPARE(again, frame);
}

void PickerTest::fibexKeysShowAsSignedValues_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("baseCycle");
    QTest::addColumn<int>("repetition");
    QTest::addColumn<QStringList>("cells");

    // Digits are filled up to an even count, with at least two: 3 gives 0x03, while 2047 is 7FF
    // and gets a leading zero, 0x07FF.
    QTest::newRow("small values") << 3 << 0 << 2 << QStringList{"0x03", "0x00", "0x02"};
    QTest::newRow("above one byte") << 2047 << 300 << 64 << QStringList{"0x07FF", "0x012C", "0x40"};
    // A negative value is extended with its sign to 64 bits before it is written, so -2 as a
    // 16-bit base cycle shows as FFFFFFFFFFFFFFFE and not as FFFE.
    QTest::newRow("negative values widen to 16 digits")
        << -1 << -2 << 1 << QStringList{"0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFE", "0x01"};
}

// A model made by hand may hold what no file gives: the cells still show
// the values as they are.
void PickerTest::fibexKeysShowAsSignedValues()
{
    QFETCH(int, slot);
    QFETCH(int, baseCycle);
    QFETCH(int, repetition);
    QFETCH(QStringList, cells);
    ASAM::FIBEX::FBFrame frame;
    frame.slotId = slot;
    // Base cycle and repetition are cast to 16 bits, while the slot goes in as int. The values in
    // the rows all fit, so nothing is cut off.
    frame.baseCycle = qint16(baseCycle);
    frame.cycleRepetition = qint16(repetition);
    ASAM::FIBEX::FBChannel channel;
    // The channel receives the address of a local frame, so the frame is declared first and lives
    // longer than the channel.
    channel.frames << &frame;
    QStandardItemModel model;
    model.setHorizontalHeaderLabels(PickerTrees::fibexMessageHeaders());
    PickerTrees::addMessageTree(&model, channel);
    // The inner index is the channel's root and the outer one its first child, the Messages
    // folder. The single frame is row 0 below that.
    const QModelIndex messages = model.index(0, 0, model.index(0, 0));
    QCOMPARE(messages.data().toString(), QStringLiteral("Messages"));
    QStringList shown;
    // Columns 2 to 4 are Id, BaseCycle and Repetition, in the order of the expected cells.
    for (int column = 2; column <= 4; ++column)
        shown << model.index(0, column, messages).data().toString();
    QCOMPARE(shown, cells);
    const FibexFrameKey key = model.index(0, 0, messages).data(ObjectRole).value<FibexFrameKey>();
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments. The key must hold the plain signed numbers, so -1 stays -1 however wide its
    // cell is written.
    QCOMPARE(key, (FibexFrameKey{slot, qint16(baseCycle), qint16(repetition)}));
}

CORVANE_TEST_CLASS(PickerTest);

#include "tst_pickers.moc"
