/*
 * Exercises the cell editors that the CAN, LIN and FlexRay generator tables open through their
 * item delegates. Each test row starts with fresh CAN models over one shared message list; the
 * FlexRay tests build their own models on the loaded FIBEX database and clear the frame key cache
 * around them. A test typically opens an editor on a model index, checks what it offers, changes
 * it, commits it with setModelData and reads the result back from the cell, the signal entry or
 * the payload bytes. The delegates and the models meet only in that message list and in the index,
 * so both must be given the same list.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"
#include "localerows.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>
#include <simulation/xigbdelegates.h>

#include <device/framekeycache.h>
#include <settings/typednumber.h>

#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace GeneratorTest;

namespace {

// Gives an empty list for a null editor or one that is no combo box, because qobject_cast yields
// null for both. A missing editor thus fails the comparison of the items instead of crashing the
// test.
QStringList comboItems(QWidget *editor)
{
    QStringList items;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    }
    return items;
}

// Opens the delegate's editor on index as a view would.
std::unique_ptr<QWidget> openEditor(QStyledItemDelegate *delegate, QWidget *parent,
                                    const QModelIndex &index)
{
    // The rectangle is deliberately off the origin, so a test that compares the editor's geometry
    // with it can tell that updateEditorGeometry really placed the widget.
    QStyleOptionViewItem option;
    option.rect = QRect(3, 4, 50, 20);
    // The caller owns the editor although it also has a Qt parent. It must be destroyed before
    // that parent, or the parent would delete it first; the tests keep it in a local, which goes
    // before cleanup resets the view.
    std::unique_ptr<QWidget> editor(delegate->createEditor(parent, option, index));
    // A null result means that the delegate offers no editor for the cell, which several tests
    // expect. Otherwise the data is loaded before the caller sees the widget; nothing goes back to
    // the model until the caller calls setModelData.
    if (editor) {
        delegate->setEditorData(editor.get(), index);
        delegate->updateEditorGeometry(editor.get(), option, index);
    }
    return editor;
}

} // namespace

// The editors of the generator tables: choices, ranges and what goes back
// to the model.
class GeneratorDelegatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs init and cleanup around each data row, not just around each test function, so an
    // edit made by one row can't reach the next through the CAN models.
    void init();
    void cleanup();

    void canMessageEditors_data();
    void canMessageEditors();
    void linBlockOffersLinChoices();
    void timeSpinClampsAndSteps();
    void byteEditorTakesOneOrTwoHexDigits_data();
    void byteEditorTakesOneOrTwoHexDigits();
    void unacceptableTextWritesNothing();
    void flexRayMessageEditors_data();
    void flexRayMessageEditors();
    void signalEditorsFollowDescriptions();
    void descriptionWritesItsPhysicalValue();
    void typedValueIsClampedToRange_data();
    void typedValueIsClampedToRange();
    void typedValueGoesOutWhole_data();
    void typedValueGoesOutWhole();
    void noEditorWithoutSignal();
    void flexRaySignalDescriptions();

private:
    // Both databases are loaded once and handed to the models as pointers, so they have to stay in
    // place as long as a model uses them.
    Vector::DBC::File m_dbc;
    ASAM::FIBEX::File m_fibex;
    // Both CAN models and the delegates work on this one list. It is declared before the models
    // and therefore outlives them when the test object is destroyed.
    QList<XFrameData> m_messages;
    // Never filled with a model: its viewport only serves as the parent widget for the editors.
    std::unique_ptr<QTableView> m_view;
    std::unique_ptr<XIGBConfigMsgModel> m_msgModel;
    std::unique_ptr<XIGBConfigSignalModel> m_signalModel;
    // Row of the signal Gear in the signal model, looked up again by init. The same number also
    // serves as the signal's index when the frame is encoded.
    int m_gearRow = -1;
};

void GeneratorDelegatesTest::initTestCase()
{
    QVERIFY(loadDbc(&m_dbc));
    QVERIFY(loadFibex(&m_fibex));
}

void GeneratorDelegatesTest::init()
{
    // Cleared while no CAN model exists, since cleanup has already reset them; a model alive here
    // would be left with rows for messages that are gone.
    m_messages.clear();
    m_view = std::make_unique<QTableView>();
    m_msgModel = std::make_unique<XIGBConfigMsgModel>(BusCan1, &m_messages, &m_dbc.network);
    m_signalModel = std::make_unique<XIGBConfigSignalModel>(BusCan1, &m_messages, &m_dbc.network);
    m_msgModel->appendMessage(EngineData);
    m_msgModel->appendMessage(FdData);
    // Row 0 is EngineData, appended first. The signal model needs this call to show that message's
    // signals, so it has to come after the append and before the search for Gear.
    m_signalModel->activeMsgIdxChanged(0);
    m_gearRow = -1;
    for (int row = 0; row < m_signalModel->rowCount(); ++row) {
        if (cell(*m_signalModel, row, 0) == QLatin1String("Gear"))
            m_gearRow = row;
    }
    // Stops here if the database has no such signal, since the tests would otherwise index the
    // model and the frame with -1.
    QVERIFY(m_gearRow >= 0);
}

void GeneratorDelegatesTest::cleanup()
{
    m_signalModel.reset();
    m_msgModel.reset();
    m_view.reset();
}

void GeneratorDelegatesTest::canMessageEditors_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");
    using M = XIGBConfigMsgModel;
    QTest::newRow("frame type") << 0 << int(M::TypeColumn) << QStringList{"Data"} << "Data";
    QTest::newRow("channel") << 0 << int(M::ChannelColumn) << QStringList{"CAN 1", "CAN 2"} << "CAN 1";
    QTest::newRow("format") << 0 << int(M::FormatColumn) << QStringList{"CAN STD", "CAN FD"} << "CAN STD";
    QTest::newRow("classic lengths") << 0 << int(M::LengthColumn)
                                     << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8"} << "8";
    // Row 1 is FdData. Above 8 bytes CAN FD knows only certain payload sizes, so the list goes
    // from 8 to 12 and on to 64 rather than counting through.
    QTest::newRow("FD lengths") << 1 << int(M::LengthColumn)
                                << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "12",
                                               "16", "20", "24", "32", "48", "64"}
                                << "64";
}

void GeneratorDelegatesTest::canMessageEditors()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    XIGBMsgDelegate delegate(BusCan1, &m_messages);
    const QModelIndex index = m_msgModel->index(row, column);
    auto editor = openEditor(&delegate, m_view->viewport(), index);
    // Compared before the cast below is dereferenced: a null editor gives an empty list, and
    // QCOMPARE then leaves the function.
    QCOMPARE(comboItems(editor.get()), items);
    QCOMPARE(qobject_cast<QComboBox *>(editor.get())->currentText(), current);
    QCOMPARE(editor->geometry(), QRect(3, 4, 50, 20));
}

void GeneratorDelegatesTest::linBlockOffersLinChoices()
{
    // The model is still the CAN one, so the LIN choices can only come from the bus passed to the
    // delegate.
    XIGBMsgDelegate delegate(BusLin1, &m_messages);
    auto channel = openEditor(&delegate, m_view->viewport(),
                              m_msgModel->index(0, XIGBConfigMsgModel::ChannelColumn));
    QCOMPARE(comboItems(channel.get()), (QStringList{"LIN 1", "LIN 2"}));
    // "CAN 1" is not among them: the first item is current.
    QCOMPARE(qobject_cast<QComboBox *>(channel.get())->currentText(), QStringLiteral("LIN 1"));
    auto format = openEditor(&delegate, m_view->viewport(),
                             m_msgModel->index(0, XIGBConfigMsgModel::FormatColumn));
    QCOMPARE(comboItems(format.get()), QStringList{"LIN STD"});
}

void GeneratorDelegatesTest::timeSpinClampsAndSteps()
{
    XIGBMsgDelegate delegate(BusCan1, &m_messages);
    const QModelIndex cycle = m_msgModel->index(0, XIGBConfigMsgModel::CycleColumn);
    QVERIFY(m_msgModel->setData(cycle, QStringLiteral("250000")));
    auto editor = openEditor(&delegate, m_view->viewport(), cycle);
    auto *spin = qobject_cast<QSpinBox *>(editor.get());
    QVERIFY(spin);
    // The cell was given 250000, but the spin box holds its own maximum of 100000. Committing it
    // unchanged therefore writes 100000 to the cell, and one step of 100 down gives 99900.
    QCOMPARE(spin->value(), 100000);
    QCOMPARE(spin->singleStep(), 100);
    delegate.setModelData(spin, m_msgModel.get(), cycle);
    QCOMPARE(cell(*m_msgModel, 0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("100000"));
    spin->stepDown();
    delegate.setModelData(spin, m_msgModel.get(), cycle);
    QCOMPARE(cell(*m_msgModel, 0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("99900"));
}

void GeneratorDelegatesTest::byteEditorTakesOneOrTwoHexDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("one digit") << "a" << true;
    QTest::newRow("two digits") << "Ff" << true;
    // The test only asks whether a text is Acceptable, so a merely intermediate state, which may
    // still be typed further, counts as false just like an invalid one.
    QTest::newRow("three digits") << "123" << false;
    QTest::newRow("not hex") << "g1" << false;
    QTest::newRow("empty") << "" << false;
}

void GeneratorDelegatesTest::byteEditorTakesOneOrTwoHexDigits()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    // Created without a parent, so the unique pointer is the only owner.
    std::unique_ptr<QLineEdit> editor(GeneratorDelegates::byteEditor(nullptr));
    int pos = 0;
    QCOMPARE(editor->validator()->validate(text, pos) == QValidator::Acceptable, acceptable);
}

void GeneratorDelegatesTest::unacceptableTextWritesNothing()
{
    XIGBMsgDelegate delegate(BusCan1, &m_messages);
    const QModelIndex byte0 = m_msgModel->index(0, XIGBConfigMsgModel::FirstByteColumn);
    auto editor = openEditor(&delegate, m_view->viewport(), byte0);
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(line);
    line->setText(QStringLiteral("5c"));
    delegate.setModelData(line, m_msgModel.get(), byte0);
    QCOMPARE(cell(*m_msgModel, 0, XIGBConfigMsgModel::FirstByteColumn), QStringLiteral("5C"));
    // An empty text isn't acceptable to the byte editor. Committing it must leave the 5C of the
    // previous commit in place, not write a zero or an empty cell.
    line->clear();
    delegate.setModelData(line, m_msgModel.get(), byte0);
    QCOMPARE(cell(*m_msgModel, 0, XIGBConfigMsgModel::FirstByteColumn), QStringLiteral("5C"));

    // Read-only and check-box cells open nothing; the comment a text box.
    for (int column : {int(XIGBConfigMsgModel::NameColumn), int(XIGBConfigMsgModel::EnableColumn),
                       int(XIGBConfigMsgModel::MoreColumn)})
        QVERIFY(!openEditor(&delegate, m_view->viewport(), m_msgModel->index(0, column)));
    auto comment = openEditor(&delegate, m_view->viewport(),
                              m_msgModel->index(0, XIGBConfigMsgModel::CommentColumn));
    QVERIFY(qobject_cast<QPlainTextEdit *>(comment.get()));
}

void GeneratorDelegatesTest::flexRayMessageEditors_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    using M = FR_XIGBConfigMsgModel;
    // Only the count and both ends are checked. The 64 offsets match the 64 cycles of FlexRay's
    // cycle counter, the 7 repetitions fit the powers of two from 1 to 64, and 127 lengths from 0
    // to 252 fit steps of two bytes.
    QTest::newRow("offset") << int(M::OffsetColumn) << 64 << "0" << "63";
    QTest::newRow("repetition") << int(M::RepetitionColumn) << 7 << "1" << "64";
    QTest::newRow("channel") << int(M::ChannelColumn) << 3 << "A" << "AB";
    QTest::newRow("sync") << int(M::SyncColumn) << 3 << "None" << "Startup";
    QTest::newRow("data length") << int(M::LengthColumn) << 127 << "0" << "252";
    QTest::newRow("tx flag") << int(M::TxFlagColumn) << 2 << "Event Triggered" << "Time Triggered";
}

void GeneratorDelegatesTest::flexRayMessageEditors()
{
    QFETCH(int, column);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // The cache is shared by the whole process. It is cleared here as well as at the end because a
    // failed check returns early and skips the last line.
    FrameKeyCache::instance()->clear();
    XBlock block(nullptr, QStringLiteral("fr"), XBlock::GeneratorBlock);
    FR_XIGBConfigMsgModel model(nullptr, BusFlexRay1, &block, m_fibex.fibex());
    model.appendMessage(alphaKey());
    FR_XIGBMsgDelegate delegate;
    auto editor = openEditor(&delegate, m_view->viewport(), model.index(0, column));
    const QStringList items = comboItems(editor.get());
    // The size comes first: first and last must not be called on an empty list.
    QCOMPARE(items.size(), count);
    QCOMPARE(items.first(), first);
    QCOMPARE(items.last(), last);
    // Loaded from the cell: committing unchanged writes what is shown.
    const QString before = cell(model, 0, column);
    delegate.setModelData(editor.get(), &model, model.index(0, column));
    QCOMPARE(cell(model, 0, column), before);
    for (int none : {int(FR_XIGBConfigMsgModel::NullFrameColumn), int(FR_XIGBConfigMsgModel::PreambleColumn),
                     int(FR_XIGBConfigMsgModel::EnableColumn), int(FR_XIGBConfigMsgModel::MoreColumn)})
        QVERIFY(!openEditor(&delegate, m_view->viewport(), model.index(0, none)));
    FrameKeyCache::instance()->clear();
}

void GeneratorDelegatesTest::signalEditorsFollowDescriptions()
{
    XIGBSignalDelegate delegate(&m_messages);
    int speedRow = -1;
    for (int row = 0; row < m_signalModel->rowCount(); ++row) {
        if (cell(*m_signalModel, row, 0) == QLatin1String("Speed"))
            speedRow = row;
    }
    // Speed opens a plain line edit, unlike Gear below, whose value descriptions call for a combo
    // box. Column 2 holds the physical value, column 1 the raw one.
    auto speed = openEditor(&delegate, m_view->viewport(), m_signalModel->index(speedRow, 2));
    auto *line = qobject_cast<QLineEdit *>(speed.get());
    QVERIFY(line);
    auto *validator = qobject_cast<const QDoubleValidator *>(line->validator());
    QVERIFY(validator);
    QCOMPARE(validator->top(), 6553.5);
    QCOMPARE(validator->decimals(), 2);
    // Standard notation is what refuses the exponent below: 1e3 is 1000 and well inside the range,
    // so the limits alone would let it pass.
    QCOMPARE(validator->notation(), QDoubleValidator::StandardNotation);
    int pos = 0;
    QString threeDecimals = QStringLiteral("1.234");
    QVERIFY(validator->validate(threeDecimals, pos) != QValidator::Acceptable);
    QString exponent = QStringLiteral("1e3");
    QVERIFY(validator->validate(exponent, pos) != QValidator::Acceptable);

    auto gear = openEditor(&delegate, m_view->viewport(), m_signalModel->index(m_gearRow, 2));
    auto *combo = qobject_cast<QComboBox *>(gear.get());
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    QCOMPARE(comboItems(combo), (QStringList{"Neutral", "First", "Third"}));
    // Raw 0 is "Neutral": that item is current.
    QCOMPARE(combo->currentText(), QStringLiteral("Neutral"));

    // A value that is no description opens as text.
    QVERIFY(m_signalModel->setData(m_signalModel->index(m_gearRow, 1), 4));
    delegate.setEditorData(combo, m_signalModel->index(m_gearRow, 2));
    QCOMPARE(combo->lineEdit()->text(), QStringLiteral("2"));

    for (int column : {0, 3, 4})
        QVERIFY(!openEditor(&delegate, m_view->viewport(), m_signalModel->index(m_gearRow, column)));
}

void GeneratorDelegatesTest::descriptionWritesItsPhysicalValue()
{
    XIGBSignalDelegate delegate(&m_messages);
    const QModelIndex phy = m_signalModel->index(m_gearRow, 2);
    auto editor = openEditor(&delegate, m_view->viewport(), phy);
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    // On an editable combo box setCurrentText changes only the edit text, and the current index
    // stays on Neutral. The expected 1.5 thus shows that the delegate goes by the text; divided by
    // the factor 0.5 it gives raw 3.
    combo->setCurrentText(QStringLiteral("Third"));
    delegate.setModelData(combo, m_signalModel.get(), phy);
    const FrameSignalValue *entry = m_signalModel->signalEntry(m_gearRow);
    QCOMPARE(entry->phyValue, 1.5);
    QCOMPARE(entry->rawValue, 3.0);
    QCOMPARE(cell(*m_signalModel, m_gearRow, 2), QStringLiteral("Third"));
}

void GeneratorDelegatesTest::typedValueIsClampedToRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("physical");
    QTest::newRow("above maximum") << "2000000" << 1234567.0;
    QTest::newRow("below minimum") << "-5" << 0.0;
    QTest::newRow("inside") << "10.5" << 10.5;
}

void GeneratorDelegatesTest::typedValueIsClampedToRange()
{
    QFETCH(QString, typed);
    QFETCH(double, physical);
    // Seven digits are chosen on purpose: Qt's default number formatting keeps six and would turn
    // the limit into 1.23457e+06. The empty fallback makes a missing result fail the comparison.
    QCOMPARE(GeneratorDelegates::clampedValueText(QStringLiteral("2000000"), 0, 1234567).value_or(QString()),
             QStringLiteral("1234567"));
    XIGBSignalDelegate delegate(&m_messages);
    const QModelIndex phy = m_signalModel->index(m_gearRow, 2);
    auto editor = openEditor(&delegate, m_view->viewport(), phy);
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    // Deselects Neutral, so that the typed text is not accompanied by an item that is still
    // current.
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setText(typed);
    delegate.setModelData(combo, m_signalModel.get(), phy);
    QCOMPARE(m_signalModel->signalEntry(m_gearRow)->phyValue, physical);
}

void GeneratorDelegatesTest::typedValueGoesOutWhole_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes"); // Gear's three payload bytes; empty: refused
    // Gear: 24 bits from bit 16, factor 0.5, range 0 to 1234567.
    QTest::newRow("seven digits") << "C" << "1234567" << QByteArray::fromHex("0ead25");
    QTest::newRow("every digit below the maximum") << "C" << "1234566.5" << QByteArray::fromHex("0dad25");
    QTest::newRow("above the maximum") << "C" << "2000000" << QByteArray::fromHex("0ead25");
    QTest::newRow("C, decimal point") << "C" << "12.5" << QByteArray::fromHex("190000");
    QTest::newRow("C, decimal comma") << "C" << "12,5" << QByteArray();
    QTest::newRow("German, decimal comma") << "de_DE" << "12,5" << QByteArray::fromHex("190000");
    QTest::newRow("German, every digit") << "de_DE" << "1234566,5" << QByteArray::fromHex("0dad25");
    // The point is accepted under a German locale too, whereas the comma is refused under C, and a
    // space as group separator is refused under French.
    QTest::newRow("German, decimal point") << "de_DE" << "12.5" << QByteArray::fromHex("190000");
    QTest::newRow("French, decimal comma") << "fr_FR" << "12,5" << QByteArray::fromHex("190000");
    QTest::newRow("French, space groups") << "fr_FR" << "1 234,5" << QByteArray();
}

// A number typed into a described signal's combo box goes into the payload
// with every digit it has, held inside the range and read in the user's
// language; a text that is no number changes nothing and says why.
void GeneratorDelegatesTest::typedValueGoesOutWhole()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    LOCALE_ROW(scoped, locale);
    XIGBSignalDelegate delegate(&m_messages);
    m_view->show();
    const QModelIndex phy = m_signalModel->index(m_gearRow, 2);
    auto editor = openEditor(&delegate, m_view->viewport(), phy);
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    // Encoding first puts the current value into the payload, so the bytes kept for comparison
    // come about the same way as those read after the commit. Gear starts at bit 16 and is 24 bits
    // long, which makes it bytes 2 to 4.
    m_messages[0].encodeSignal(m_gearRow);
    const QByteArray before = m_messages[0].data().mid(2, 3);
    combo->setCurrentIndex(-1);
    combo->lineEdit()->clear();
    // Typed key by key, because setText would bypass a validator. The check below shows that each
    // character got through, so a refusal in the refused rows comes from the commit and not from a
    // swallowed key.
    QTest::keyClicks(combo->lineEdit(), typed);
    QCOMPARE(combo->lineEdit()->text(), typed);
    delegate.setModelData(combo, m_signalModel.get(), phy);
    m_messages[0].encodeSignal(m_gearRow);
    if (bytes.isEmpty()) {
        QCOMPARE(m_messages[0].data().mid(2, 3).toHex(), before.toHex());
        QVERIFY(!TypedNumber::shownHint(combo->lineEdit()).isEmpty());
    } else {
        QCOMPARE(m_messages[0].data().mid(2, 3).toHex(), bytes.toHex());
    }
}

void GeneratorDelegatesTest::noEditorWithoutSignal()
{
    XIGBSignalDelegate delegate(&m_messages);
    // Tries both ways to have no message: -1 selects none, and 9 lies beyond the two messages that
    // init appended. The delegate has to cope with either and open nothing.
    m_signalModel->activeMsgIdxChanged(-1);
    QVERIFY(!openEditor(&delegate, m_view->viewport(), m_signalModel->index(0, 1)));
    m_signalModel->activeMsgIdxChanged(9);
    QVERIFY(!openEditor(&delegate, m_view->viewport(), m_signalModel->index(0, 1)));
}

void GeneratorDelegatesTest::flexRaySignalDescriptions()
{
    FrameKeyCache::instance()->clear();
    XBlock block(nullptr, QStringLiteral("fr"), XBlock::GeneratorBlock);
    FR_XIGBConfigMsgModel model(nullptr, BusFlexRay1, &block, m_fibex.fibex());
    FR_XIGBConfigSignalModel signalModel(m_fibex.fibex());
    model.appendMessage(zetaKey());
    // The FlexRay signal model is handed the frame itself along with the row, so the message must
    // already be in the message model.
    signalModel.activeMsgIdxChanged(0, model.frameAt(0));
    int mode = -1;
    for (int row = 0; row < signalModel.rowCount(); ++row) {
        if (cell(signalModel, row, 0) == QLatin1String("Mode"))
            mode = row;
    }
    QVERIFY(mode >= 0);
    FR_XIGBSignalDelegate delegate;
    const QModelIndex phy = signalModel.index(mode, 2);
    auto editor = openEditor(&delegate, m_view->viewport(), phy);
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    QCOMPARE(comboItems(combo), (QStringList{"Off", "On"}));
    combo->setCurrentText(QStringLiteral("On"));
    delegate.setModelData(combo, &signalModel, phy);
    QCOMPARE(signalModel.signalEntry(mode)->rawValue, 1.0);
    // The edit has to reach the FIBEX signal behind the entry as well as the entry's own raw
    // value; checking only one would miss the two drifting apart.
    QCOMPARE(signalModel.signalEntry(mode)->signal.fibexSignal()->currentRawValue, 1.0);
    FrameKeyCache::instance()->clear();
}

CORVANE_TEST_CLASS(GeneratorDelegatesTest);

#include "tst_generatordelegates.moc"
