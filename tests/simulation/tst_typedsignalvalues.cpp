#include "blocktestrig.h"
#include "generatortestrig.h"
#include "lingeneratortestrig.h"
#include "localerows.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/lin_xigbconfigsignalmodel.h>
#include <simulation/lin_xigbdelegates.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>
#include <simulation/xigbdelegates.h>
#include <simulation/xlinblocks.h>

#include <device/framekeycache.h>
#include <settings/typednumber.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <memory>

using namespace GeneratorTest;

namespace {

// The value every cell holds before the text is typed: a refused text
// must leave it, never 0.
constexpr double Before = 1000.0;

void addStandardRows()
{
    LocaleRows::addRows(LocaleRows::standardCases(QStringLiteral("1000.5"), QStringLiteral("1000,5"), 1000.5));
}

// The CAN generator's signal table on EngineData of network, with one
// signal's physical cell at Before.
struct CanTable
{
    CanTable(const Vector::DBC::Network *network, const QString &signal)
        : messageModel(BusCan1, &messages, network),
          model(BusCan1, &messages, network),
          delegate(&messages)
    {
        messageModel.appendMessage(EngineData);
        model.activeMsgIdxChanged(0);
        row = signalRow(model, signal);
        if (row >= 0)
            model.setData(physical(), Before);
    }
    QModelIndex physical() const { return model.index(row, XIGBConfigSignalModel::PhyColumn); }
    const FrameSignalValue *entry() const { return model.signalEntry(row); }

    QList<XFrameData> messages;
    XIGBConfigMsgModel messageModel;
    XIGBConfigSignalModel model;
    XIGBSignalDelegate delegate;
    int row = -1;
};

// Types text into the delegate's editor of index key by key, as a user
// does, and commits it as a table does when the cell is left. Returns the
// hint shown to the user, empty when none was.
QString typeInto(QStyledItemDelegate *delegate, QAbstractItemModel *model, const QModelIndex &index,
                 const QString &text)
{
    QWidget window;
    std::unique_ptr<QWidget> editor(delegate->createEditor(&window, QStyleOptionViewItem(), index));
    if (!editor)
        return QStringLiteral("no editor");
    delegate->setEditorData(editor.get(), index);
    QLineEdit *line = qobject_cast<QLineEdit *>(editor.get());
    if (auto *combo = qobject_cast<QComboBox *>(editor.get())) {
        combo->setCurrentIndex(-1);
        line = combo->lineEdit();
    }
    line->clear();
    QTest::keyClicks(line, text);
    delegate->setModelData(editor.get(), model, index);
    return TypedNumber::shownHint(&window);
}

} // namespace

// A number typed into a signal cell of the CAN, FlexRay and LIN generator
// tables, in each locale a user's machine may be set to, reaches the signal
// as typed, or is refused with the cell unchanged and a hint shown; and a
// cell shows its number as its editor reads it.
class TypedSignalValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void canPhysicalCell_data();
    void canPhysicalCell();
    void canDescriptionCell_data();
    void canDescriptionCell();
    void flexRayPhysicalCell_data();
    void flexRayPhysicalCell();
    void linPhysicalCell_data();
    void linPhysicalCell();

private:
    Vector::DBC::File m_demoDbc;
    Vector::DBC::File m_generatorsDbc;
    ASAM::FIBEX::File m_fibex;
};

void TypedSignalValuesTest::initTestCase()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/powertrain_can1.dbc")));
    QCOMPARE(m_demoDbc.load(demo), 0);
    QVERIFY(loadDbc(&m_generatorsDbc));
    QVERIFY(loadFibex(&m_fibex));
}

void TypedSignalValuesTest::cleanup()
{
    FrameKeyCache::instance()->clear();
}

void TypedSignalValuesTest::canPhysicalCell_data()
{
    addStandardRows();
}

// The demo's EngineData, EngineSpeed: factor 0.25, 0 to 16383.75 rpm.
void TypedSignalValuesTest::canPhysicalCell()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    CanTable table(&m_demoDbc.network, QStringLiteral("EngineSpeed"));
    QVERIFY(table.row >= 0);
    const QModelIndex phy = table.physical();

    const QString hint = typeInto(&table.delegate, &table.model, phy, typed);
    const FrameSignalValue *entry = table.entry();
    QCOMPARE(entry->phyValue, accepted ? value : Before);
    QCOMPARE(entry->rawValue, (accepted ? value : Before) * 4);
    QCOMPARE(hint.isEmpty(), accepted);
    // Shown as the editor reads it: a decimal point, no group separators
    // ("4.002" in German would read back as a little over 4).
    const QModelIndex raw = table.model.index(table.row, XIGBConfigSignalModel::RawColumn);
    QCOMPARE(table.delegate.displayText(raw.data(), QLocale()), QString::number(qint64(entry->rawValue)));
    const QString shown = table.delegate.displayText(phy.data(), QLocale());
    QCOMPARE(shown, TypedNumber::text(entry->phyValue));
    QCOMPARE(TypedNumber::read(shown), std::optional<double>(entry->phyValue));
}

void TypedSignalValuesTest::canDescriptionCell_data()
{
    addStandardRows();
}

// generators.dbc's Gear: factor 0.5, 0 to 1234567, value descriptions, so
// its physical cell is an editable combo box.
void TypedSignalValuesTest::canDescriptionCell()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    CanTable table(&m_generatorsDbc.network, QStringLiteral("Gear"));
    QVERIFY(table.row >= 0);

    const QString hint = typeInto(&table.delegate, &table.model, table.physical(), typed);
    const FrameSignalValue *entry = table.entry();
    QCOMPARE(entry->phyValue, accepted ? value : Before);
    QCOMPARE(entry->rawValue, (accepted ? value : Before) * 2);
    QCOMPARE(hint.isEmpty(), accepted);
}

void TypedSignalValuesTest::flexRayPhysicalCell_data()
{
    addStandardRows();
}

// generators.xml's Pressure: factor 0.5, 16 bits.
void TypedSignalValuesTest::flexRayPhysicalCell()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    FrameKeyCache::instance()->clear();
    XBlock block(nullptr, QStringLiteral("fr"), XBlock::GeneratorBlock);
    FR_XIGBConfigMsgModel messageModel(nullptr, BusFlexRay1, &block, m_fibex.fibex());
    FR_XIGBConfigSignalModel model(m_fibex.fibex());
    messageModel.appendMessage(zetaKey());
    model.activeMsgIdxChanged(0, messageModel.frameAt(0));
    const int row = signalRow(model, QStringLiteral("Pressure"));
    QVERIFY(row >= 0);
    const QModelIndex phy = model.index(row, FR_XIGBConfigSignalModel::PhyColumn);
    QVERIFY(model.setData(phy, Before));
    FR_XIGBSignalDelegate delegate;

    const QString hint = typeInto(&delegate, &model, phy, typed);
    const FrameSignalValue *entry = model.signalEntry(row);
    QCOMPARE(entry->phyValue, accepted ? value : Before);
    QCOMPARE(entry->rawValue, (accepted ? value : Before) * 2);
    // The payload builder takes the signal object's value.
    QCOMPARE(entry->signal.fibexSignal()->currentRawValue, entry->rawValue);
    QCOMPARE(hint.isEmpty(), accepted);
    QCOMPARE(delegate.displayText(phy.data(), QLocale()), TypedNumber::text(entry->phyValue));
}

void TypedSignalValuesTest::linPhysicalCell_data()
{
    addStandardRows();
}

// typednumbers.ldf's Flow: factor 0.5, 16 bits.
void TypedSignalValuesTest::linPhysicalCell()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    LinGeneratorTest::GeneratorLdf ldf(BusLin1, QStringLiteral("typednumbers.ldf"));
    QVERIFY(ldf.network());
    BlockTest::ViewRig rig(BusLin1);
    XLinNodeBlock node(rig.view.get(), QStringLiteral("Pump"), ldf.network());
    Lin_XIGBConfigMsgModel messageModel(&rig.project, BusLin1, &node.linMessages(), nullptr, node.messageMutex());
    Lin_XIGBConfigSignalModel model(BusLin1, &node.linMessages(), ldf.network(), nullptr, node.messageMutex());
    QObject::connect(&messageModel, &Lin_XIGBConfigMsgModel::activeMsgIdxChanged, &model,
                     &Lin_XIGBConfigSignalModel::activeMsgIdxChanged);
    messageModel.selectRow(0);
    const int row = signalRow(model, QStringLiteral("Flow"));
    QVERIFY(row >= 0);
    const QModelIndex phy = model.index(row, Lin_XIGBConfigSignalModel::PhyColumn);
    QVERIFY(model.setData(phy, Before));
    Lin_XIGBSignalDelegate delegate(BusLin1, &node.linMessages());

    const QString hint = typeInto(&delegate, &model, phy, typed);
    const FrameSignalValue &entry = node.linMessages().at(0).signalValues().at(row);
    QCOMPARE(entry.phyValue, accepted ? value : Before);
    QCOMPARE(entry.rawValue, (accepted ? value : Before) * 2);
    QCOMPARE(hint.isEmpty(), accepted);
    QCOMPARE(delegate.displayText(phy.data(), QLocale()), TypedNumber::text(entry.phyValue));
}

CORVANE_TEST_CLASS(TypedSignalValuesTest);

#include "tst_typedsignalvalues.moc"
