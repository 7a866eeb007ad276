/*
 * Drives a DiagnosticSettingDialog through its child widgets, found by object name, and compares
 * what an edit, a click or a CDD load leaves in the ISO 15765-2 record, the DoIP client, the
 * tester present object and the signals sent. Qt Test runs init() before every data row and
 * cleanup() after it, so a row starts with a fresh dialog. Most tests are a pair: a _data() slot
 * fills a table, and the slot of the same name fetches one row, acts and compares. Tester present,
 * CddData and AppConfig are shared by the whole process, so what a test changes there lasts until
 * init() or the test puts it back.
 */
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <settings/appconfig.h>
#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/udstesterpresentcyclic.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Edits = QList<QPair<QString, QString>>;
// A table column is stored in a QVariant, so its type has to be a known metatype. The alias is
// needed as well: the comma in QPair<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(Edits)

// The settings dialog's editors, driven through its widgets as a user
// would: a text typed, then the field's edit finished.
class DiagnosticSettingDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these slots by name. The link between a test and its _data() slot is the name
    // alone, so both have to be renamed together.
    void init();
    void cleanup();
    void idEdits_data();
    void idEdits();
    void byteEditors_data();
    void byteEditors();
    void plainEditors_data();
    void plainEditors();
    void isoTpWidgetsShowTheRecord_data();
    void isoTpWidgetsShowTheRecord();
    void firstOpening();
    void transportSwitch_data();
    void transportSwitch();
    void idFieldsFollowTheTransport_data();
    void idFieldsFollowTheTransport();
    void channel_data();
    void channel();
    void testerPresentInterval_data();
    void testerPresentInterval();
    void flowStatusButtons();
    void cddLoadAppliesItsAttributes_data();
    void cddLoadAppliesItsAttributes();
    void cddThatFailsWarns();
    void cddWithoutCanIdsKeepsTheIdsSet_data();
    void cddWithoutCanIdsKeepsTheIdsSet();
    void unloadClearsThePath();
    void chosenFoldersOutliveTheRun();
    void interfaceListChoosesWhatItShows();
    void entityStateOnlyWithDoIP();

private:
    // The name has to match the widget's object name and T its class or a base of it, otherwise
    // findChild() returns null. With no template argument the call looks for a QLineEdit.
    template<class T = QLineEdit>
    T *widget(const QString &name) const
    {
        return m_dialog->findChild<T *>(name);
    }
    // Types the text and finishes the edit.
    void type(const QString &field, const QString &text);

    // Owned here and replaced for every row, so no edit made in one row is visible in the dialog
    // of the next.
    std::unique_ptr<DiagnosticSettingDialog> m_dialog;
    // Shared by all tests of this object and removed with it. Rows that write the same file name
    // overwrite the file of the row before, as WriteOnly truncates it.
    QTemporaryDir m_dir;
};

void DiagnosticSettingDialogTest::init()
{
    // The dialog writes request id, interval and padding into this one shared object, so a row
    // would otherwise see what an earlier row typed. The 4000 is also the value that the "keeps
    // the interval" rows expect to find again.
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    tester->setEnabled(false);
    tester->setRequestId(0);
    tester->setResponseId(0);
    tester->setInterval(4000);
    tester->setPaddingValue(0);
    // Services of a CDD loaded by an earlier test would still be listed, since CddData outlives
    // the dialog.
    CddData::instance()->clearServiceLists();
    m_dialog = std::make_unique<DiagnosticSettingDialog>(nullptr, nullptr);
}

void DiagnosticSettingDialogTest::cleanup()
{
    // Left to init(), make_unique would build the new dialog before the old one is destroyed.
    // Resetting here means that two dialogs never work on the shared objects at once.
    m_dialog.reset();
}

void DiagnosticSettingDialogTest::type(const QString &field, const QString &text)
{
    QLineEdit *edit = widget(field);
    // A failed check here leaves this helper only; the failure is recorded, but the calling test
    // carries on with its next statement.
    QVERIFY2(edit, qPrintable(field));
    edit->setText(text);
    // setText() does not send editingFinished, which Qt sends on Return or when the focus leaves.
    // Without this line the new text would be on screen and the dialog's handler would not run.
    emit edit->editingFinished();
}

void DiagnosticSettingDialogTest::idEdits_data()
{
    // Transport 0 is ISO 15765-2 and 1 is DoIP, the combo's indexes. The ids end up in the record
    // in the first case and in the DoIP client's two 16-bit addresses in the second; the row's
    // other half expects the untouched defaults: 0, 0 and 0x7FF, or 0 and 0x0E80.
    QTest::addColumn<int>("transport");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<quint32>("txFcId");
    QTest::addColumn<quint32>("rxId");
    QTest::addColumn<quint32>("rxIdMask");
    QTest::addColumn<QString>("leTxFcId");
    QTest::addColumn<QString>("leRxIdMask");
    QTest::addColumn<quint16>("doipTarget");
    QTest::addColumn<quint16>("doipSource");
    QTest::addColumn<quint32>("testerRequestId");
    QTest::addColumn<int>("signalCount");

    const QString req = QStringLiteral("leTxReqId");
    const QString resp = QStringLiteral("leRxId");
    // 0x18DA00F1 is above 0x7FF, the largest 11-bit id, so the record's mask becomes 0x1FFFFFFF.
    // The mask is compared as a number and as text because the two can differ: after a request id
    // edit the field still reads 0x7ff.
    QTest::newRow("29-bit request id widens the mask")
        << 0 << Edits{{req, "18DA00F1"}} << 0x18DA00F1u << 0u << 0x1FFFFFFFu << "18DA00F1" << "0x7ff"
        << quint16(0) << quint16(0x0E80) << 0x18DA00F1u << 1;
    QTest::newRow("0x prefix is the same number")
        << 0 << Edits{{req, "0x18DA00F1"}} << 0x18DA00F1u << 0u << 0x1FFFFFFFu << "0x18DA00F1"
        << "0x7ff" << quint16(0) << quint16(0x0E80) << 0x18DA00F1u << 1;
    // The mask follows the id edited last: 18DA00F1 widens it to 0x1FFFFFFF, then 7E8 fits in 11
    // bits and brings it back to 0x7FF, although the request id is still a 29-bit one. Each edit
    // sends the signal once, hence 2.
    QTest::newRow("11-bit response id after it narrows the mask again")
        << 0 << Edits{{req, "18DA00F1"}, {resp, "7E8"}} << 0x18DA00F1u << 0x7E8u << 0x7FFu
        << "18DA00F1" << "0x7ff" << quint16(0) << quint16(0x0E80) << 0x18DA00F1u << 2;
    QTest::newRow("29-bit response id shows the wide mask")
        << 0 << Edits{{resp, "18DAF100"}} << 0u << 0x18DAF100u << 0x1FFFFFFFu << "0x0"
        << "0x1fffffff" << quint16(0) << quint16(0x0E80) << 0u << 1;
    // The text reaches the flow control id field unparsed, while the record, the tester present id
    // and the signal count stay at 0.
    QTest::newRow("request id that is no number is only copied")
        << 0 << Edits{{req, "xyz"}} << 0u << 0u << 0x7FFu << "xyz" << "0x7ff" << quint16(0)
        << quint16(0x0E80) << 0u << 0;
    // 0x12345 cut to 16 bits is 0x2345. Tester present takes the number uncut, and the text is
    // still copied to the flow control id field although the ISO 15765-2 record is left alone.
    QTest::newRow("DoIP request id is the target address, cut to 16 bits")
        << 1 << Edits{{req, "12345"}} << 0u << 0u << 0x7FFu << "12345" << "0x7ff" << quint16(0x2345)
        << quint16(0x0E80) << 0x12345u << 1;
    QTest::newRow("DoIP response id is the source address")
        << 1 << Edits{{resp, "E81"}} << 0u << 0u << 0x7FFu << "0x0" << "0x7ff" << quint16(0)
        << quint16(0x0E81) << 0u << 1;
}

void DiagnosticSettingDialogTest::idEdits()
{
    QFETCH(int, transport);
    QFETCH(Edits, edits);
    QFETCH(quint32, txFcId);
    QFETCH(quint32, rxId);
    QFETCH(quint32, rxIdMask);
    QFETCH(QString, leTxFcId);
    QFETCH(QString, leRxIdMask);
    QFETCH(quint16, doipTarget);
    QFETCH(quint16, doipSource);
    QFETCH(quint32, testerRequestId);
    QFETCH(int, signalCount);

    // The transport decides where an edit goes, so it is chosen before typing. It is also chosen
    // before the spy exists, which keeps anything sent by the switch itself out of the count.
    widget<QComboBox>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(transport);
    QSignalSpy changed(m_dialog.get(), &DiagnosticSettingDialog::reqIdAndRespIdChanged);
    for (const auto &edit : edits)
        type(edit.first, edit.second);
    const ISO15765Config &config = *m_dialog->iso15765Config();
    QCOMPARE(config.txFcId, txFcId);
    QCOMPARE(config.rxId, rxId);
    // There is no column for rxFcId: a response id edit has to fill it together with rxId, and
    // without such an edit both are 0.
    QCOMPARE(config.rxFcId, rxId);
    QCOMPARE(config.rxIdMask, rxIdMask);
    QCOMPARE(widget(QStringLiteral("leTxFcId"))->text(), leTxFcId);
    QCOMPARE(widget(QStringLiteral("leRxIdMask"))->text(), leRxIdMask);
    QCOMPARE(m_dialog->doipClient()->targetAddress(), doipTarget);
    QCOMPARE(m_dialog->doipClient()->sourceAddress(), doipSource);
    QCOMPARE(testerPresentCyclicInstance->requestId(), testerRequestId);
    QCOMPARE(changed.count(), signalCount);
}

void DiagnosticSettingDialogTest::byteEditors_data()
{
    // Typed text is read as hexadecimal, with or without 0x. A value that fits a byte is stored
    // and the field rewritten, without leading zeros: "0a" becomes 0x0A and shows as "0xA".
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");

    // Compared character for character, spelling included, so it has to change together with the
    // dialog's message. The message quotes the typed digits with 0x in front.
    const QString warn = QStringLiteral("This Value Range is Limitted frome 0x0 to 0xff, You Input 0x100");
    QTest::newRow("100 is over a byte") << "leTxExtId" << "100" << 0 << "100" << warn;
    QTest::newRow("7f upper case") << "leTxExtId" << "7f" << 0x7F << "0x7F" << QString();
    // This field rewrites its digits in lower case, unlike leTxExtId in the row above, which turns
    // the same input into "0x7F".
    QTest::newRow("7f lower case in the expected flow control extension")
        << "leRxFcExtId" << "7f" << 0x7F << "0x7f" << QString();
    QTest::newRow("STmin override") << "leStMinValue" << "0a" << 0x0A << "0xA" << QString();
    QTest::newRow("frame padding") << "leTxPaddingValue" << "cc" << 0xCC << "0xCC" << QString();
    QTest::newRow("response extension") << "leRxExtId" << "0x10" << 0x10 << "0x10" << QString();
    QTest::newRow("flow control extension") << "leTxFcExtId" << "FF" << 0xFF << "0xFF" << QString();
    QTest::newRow("block size") << "leTxFcBlockSize" << "8" << 8 << "0x8" << QString();
    // "256" is the hexadecimal 0x256, or 598, and not the largest byte value plus one. Nothing is
    // stored and the typed text stays.
    QTest::newRow("block size over a byte") << "leTxFcBlockSize" << "256" << 0 << "256"
        << QStringLiteral("This Value Range is Limitted frome 0x0 to 0xff, You Input 0x256");
    QTest::newRow("STmin") << "leTxFcStMin" << "14" << 0x14 << "0x14" << QString();
    // Text that does not parse is no range error: no box appears, the text stays and the stored
    // value is 0.
    QTest::newRow("no number") << "leTxFcStMin" << "zz" << 0 << "zz" << QString();
}

// Maps a field's object name to the record member it edits. The result is an int so that an
// unknown name can give -1, which no byte equals; a misspelt name in the table then fails instead
// of matching an expected 0.
static int byteField(const ISO15765Config &c, const QString &field)
{
    if (field == QLatin1String("leTxExtId")) return c.txExtId;
    if (field == QLatin1String("leRxFcExtId")) return c.rxFcExtId;
    if (field == QLatin1String("leStMinValue")) return c.stMinValue;
    if (field == QLatin1String("leTxPaddingValue")) return c.txFramingPaddingValue;
    if (field == QLatin1String("leRxExtId")) return c.rxExtId;
    if (field == QLatin1String("leTxFcExtId")) return c.txFcExtId;
    if (field == QLatin1String("leTxFcBlockSize")) return c.txFcBlockSize;
    if (field == QLatin1String("leTxFcStMin")) return c.txFcStMin;
    return -1;
}

void DiagnosticSettingDialogTest::byteEditors()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(QString, warning);

    // The warning comes up while type() runs, so the catcher has to exist before it.
    ModalBoxCatcher boxes;
    type(field, typed);
    QCOMPARE(byteField(*m_dialog->iso15765Config(), field), stored);
    QCOMPARE(widget(field)->text(), shown);
    // With no warning expected the list has to be empty, so a stray box fails the row too.
    QCOMPARE(boxes.texts, warning.isEmpty() ? QStringList() : QStringList{warning});
    if (!warning.isEmpty())
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Warning:")});
    // One edit has two destinations: frame padding is also what the tester present message is
    // padded with, and the two have to agree.
    if (field == QLatin1String("leTxPaddingValue"))
        QCOMPARE(int(testerPresentCyclicInstance->paddingValue()), stored);
}

void DiagnosticSettingDialogTest::plainEditors_data()
{
    // These fields keep the text as typed and raise no box, even for a value too wide for its
    // member. The low byte is then kept: 0x1F0 gives 0xF0 and 0x1FF gives 0xFF.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint32>("stored");

    QTest::newRow("expected flow control id") << "leRxFcId" << "7E9" << 0x7E9u;
    QTest::newRow("response id mask") << "leRxIdMask" << "1FFFFFFF" << 0x1FFFFFFFu;
    QTest::newRow("response id mask no number keeps it") << "leRxIdMask" << "mask" << 0x7FFu;
    QTest::newRow("extension mask keeps its low byte") << "leRxExtIdMask" << "1F0" << 0xF0u;
    QTest::newRow("flow control id") << "leTxFcId" << "0x7E0" << 0x7E0u;
    QTest::newRow("flow control padding keeps its low byte") << "leTxFcPaddingValue" << "1FF" << 0xFFu;
    // The two fields treat unreadable text differently: the id mask above keeps its 0x7FF, while
    // this padding is set to 0.
    QTest::newRow("flow control padding no number is 0") << "leTxFcPaddingValue" << "pad" << 0u;
}

static quint32 plainField(const ISO15765Config &c, const QString &field)
{
    if (field == QLatin1String("leRxFcId")) return c.rxFcId;
    if (field == QLatin1String("leRxIdMask")) return c.rxIdMask;
    if (field == QLatin1String("leRxExtIdMask")) return c.rxExtIdMask;
    if (field == QLatin1String("leTxFcId")) return c.txFcId;
    // Every other name ends up here, unlike in byteField(). A row for a further field needs its
    // own line above, or it would be compared with the padding value.
    return c.txFcPaddingValue;
}

void DiagnosticSettingDialogTest::plainEditors()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(quint32, stored);

    // A value that no row expects. It lets the "pad" row tell a 0 that was written from a padding
    // that was left alone.
    m_dialog->iso15765Config()->txFcPaddingValue = 0x55;
    ModalBoxCatcher boxes;
    type(field, typed);
    QCOMPARE(plainField(*m_dialog->iso15765Config(), field), stored);
    QCOMPARE(widget(field)->text(), typed);
    QVERIFY(boxes.texts.isEmpty());
}

using RecordChange = std::function<void(ISO15765Config &)>;
// Registered so that a row can carry a lambda in its table column. The test can then change a
// different member per row without a name lookup like plainField().
Q_DECLARE_METATYPE(RecordChange)

void DiagnosticSettingDialogTest::isoTpWidgetsShowTheRecord_data()
{
    QTest::addColumn<RecordChange>("change");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    // The record has no separate request id: txFcId feeds both this field and leTxFcId, which the
    // next row checks.
    QTest::newRow("request id") << RecordChange([](ISO15765Config &c) { c.txFcId = 0x18DA00F1; })
                                << "leTxReqId" << "0x18da00f1";
    QTest::newRow("flow control id follows the request id")
        << RecordChange([](ISO15765Config &c) { c.txFcId = 0x7E0; }) << "leTxFcId" << "0x7e0";
    QTest::newRow("response id") << RecordChange([](ISO15765Config &c) { c.rxId = 0x7E8; }) << "leRxId"
                                 << "0x7e8";
    // Filling a byte field from the record pads it to two digits, so 5 shows as "0x05". Ids and
    // masks take just the digits they need, as in "0x7e0".
    QTest::newRow("byte padded to two digits")
        << RecordChange([](ISO15765Config &c) { c.txExtId = 5; }) << "leTxExtId" << "0x05";
    QTest::newRow("mask with the digits it needs")
        << RecordChange([](ISO15765Config &c) { c.rxIdMask = 0x1FFFFFFF; }) << "leRxIdMask"
        << "0x1fffffff";
    // Here the text and the stored value differ on purpose: the field reads 0xFF while the record
    // has to stay at 0, which the test checks after the update.
    QTest::newRow("extension mask 0 shows 0xFF")
        << RecordChange([](ISO15765Config &c) { c.rxExtIdMask = 0; }) << "leRxExtIdMask" << "0xFF";
    QTest::newRow("STmin") << RecordChange([](ISO15765Config &c) { c.txFcStMin = 0x14; }) << "leTxFcStMin"
                           << "0x14";
}

void DiagnosticSettingDialogTest::isoTpWidgetsShowTheRecord()
{
    QFETCH(RecordChange, change);
    QFETCH(QString, field);
    QFETCH(QString, text);

    change(*m_dialog->iso15765Config());
    // This has to be a copy. A reference would compare the record with itself at the end and could
    // not notice a change.
    const ISO15765Config before = *m_dialog->iso15765Config();
    m_dialog->updateIsoTpWidgets();
    QCOMPARE(widget(field)->text(), text);
    // Showing changes nothing in the record.
    QVERIFY(*m_dialog->iso15765Config() == before);
}

void DiagnosticSettingDialogTest::firstOpening()
{
    // Nothing is typed or clicked before these checks, so they describe the state that the
    // constructor leaves. Other tables build on it, for instance on the 0x7ff shown as the mask.
    QCOMPARE(widget(QStringLiteral("leRxIdMask"))->text(), QStringLiteral("0x7ff"));
    QCOMPARE(widget(QStringLiteral("leRxExtIdMask"))->text(), QStringLiteral("0xff"));
    QVERIFY(widget<QCheckBox>(QStringLiteral("ckIsTxFramePadding"))->isChecked());
    QVERIFY(widget<QCheckBox>(QStringLiteral("ckIsTxFcPadding"))->isChecked());
    QVERIFY(widget(QStringLiteral("leTxPaddingValue"))->isEnabled());
    QVERIFY(widget(QStringLiteral("leTxFcPaddingValue"))->isEnabled());
    QVERIFY(widget<QRadioButton>(QStringLiteral("rbTxFcFsValueCTS"))->isChecked());
    QCOMPARE(widget<QStackedWidget>(QStringLiteral("stackedWidget"))->currentIndex(), 1);
    // isHidden() is used because the dialog is not shown in this test: isVisible() would be false
    // for every child, whereas isHidden() tells whether the widget itself was hidden.
    QVERIFY(widget<QWidget>(QStringLiteral("gp15765AdvSettings"))->isHidden());
    // Asking for QWidget finds a widget of any class by its name, so one loop serves them all.
    for (const char *hidden : {"label", "leCfgPath", "pbSaveUdsCfgBtn", "pbLoadUdsCfg"})
        QVERIFY2(widget<QWidget>(QLatin1String(hidden))->isHidden(), hidden);
    QCOMPARE(m_dialog->cfgFilePath(), QString());
    // QCOMPARE takes two arguments of one type, hence the cast to the base class.
    QCOMPARE(m_dialog->currentTransportLayer(), static_cast<UDSTPLayerBase *>(m_dialog->iso15765()));

    // The Advanced button shows and hides the ISO 15765-2 details.
    QPushButton *advanced = widget<QPushButton>(QStringLiteral("pbISOTPAdvancedSetting"));
    advanced->click();
    QVERIFY(!widget<QWidget>(QStringLiteral("gp15765AdvSettings"))->isHidden());
    advanced->click();
    QVERIFY(widget<QWidget>(QStringLiteral("gp15765AdvSettings"))->isHidden());
    // The page list chooses the page.
    widget<QListWidget>(QStringLiteral("listWidget"))->setCurrentRow(2);
    QCOMPARE(widget<QStackedWidget>(QStringLiteral("stackedWidget"))->currentIndex(), 2);
}

void DiagnosticSettingDialogTest::transportSwitch_data()
{
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<bool>("selectDoIP");
    // A comboIndex of -1 marks the rows that call selectDoIPTransport(); the test does not read
    // the column for them.
    QTest::addColumn<int>("comboIndex");
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<int>("type");

    QTest::newRow("combo to DoIP") << 0 << false << 1 << QList<int>{1} << 1;
    QTest::newRow("combo back to ISO 15765-2") << 1 << false << 0 << QList<int>{0} << 0;
    // Coming from index 0, the combo's change of index is reported too, which gives {1, 1}. With
    // index 1 already chosen, as in the next row, QComboBox reports no change and one signal is
    // left.
    QTest::newRow("selectDoIPTransport from ISO 15765-2 switches twice")
        << 0 << true << -1 << QList<int>{1, 1} << 1;
    QTest::newRow("selectDoIPTransport while DoIP switches once") << 1 << true << -1 << QList<int>{1} << 1;
}

void DiagnosticSettingDialogTest::transportSwitch()
{
    QFETCH(int, startIndex);
    QFETCH(bool, selectDoIP);
    QFETCH(int, comboIndex);
    QFETCH(QList<int>, emitted);
    QFETCH(int, type);

    auto *combo = widget<QComboBox>(QStringLiteral("cmbTransportLayer"));
    // Set before the spy is created, so moving to the starting transport does not appear among the
    // emitted values.
    combo->setCurrentIndex(startIndex);
    QSignalSpy spy(m_dialog.get(), &DiagnosticSettingDialog::sigTransportLayerChanged);
    if (selectDoIP)
        m_dialog->selectDoIPTransport();
    else
        combo->setCurrentIndex(comboIndex);
    QList<int> got;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        got.append(arguments.at(0).toInt());
    QCOMPARE(got, emitted);
    QCOMPARE(m_dialog->transportLayerType(), type);
    // The casts are needed because the two sides of the conditional are pointers to different
    // classes.
    UDSTPLayerBase *expected = type == 1 ? static_cast<UDSTPLayerBase *>(m_dialog->doipClient())
                                         : static_cast<UDSTPLayerBase *>(m_dialog->iso15765());
    QCOMPARE(m_dialog->currentTransportLayer(), expected);
    QCOMPARE(widget<QStackedWidget>(QStringLiteral("stkWidgetTransportLayer"))->currentIndex(), type);
    QCOMPARE(widget<QPushButton>(QStringLiteral("pbISOTPAdvancedSetting"))->isHidden(), type == 1);
    // Choosing DoIP has to fill the id fields from the client: its target is still 0 and its
    // source is the default 0x0E80. Both rows of this kind expect the same texts, whatever the
    // starting transport.
    if (selectDoIP) {
        QCOMPARE(widget(QStringLiteral("leTxReqId"))->text(), QStringLiteral("0x0"));
        QCOMPARE(widget(QStringLiteral("leRxId"))->text(), QStringLiteral("0xe80"));
    }
}

void DiagnosticSettingDialogTest::idFieldsFollowTheTransport_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("response");

    // The expected texts are formatted from the stored numbers, not the text typed earlier: "E81"
    // comes back as "0xe81".
    QTest::newRow("ISO 15765-2 to DoIP") << 0 << 1 << QStringLiteral("0x1234") << QStringLiteral("0xe81");
    QTest::newRow("DoIP to ISO 15765-2") << 1 << 0 << QStringLiteral("0x7e0") << QStringLiteral("0x7e8");
}

// After a switch the two id fields show the ids of the transport now in
// use; ending an edit there (a focus change) writes nothing of the other
// transport into either one.
void DiagnosticSettingDialogTest::idFieldsFollowTheTransport()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, request);
    QFETCH(QString, response);

    auto *combo = widget<QComboBox>(QStringLiteral("cmbTransportLayer"));
    // The switch comes first since the edits go to whichever transport is chosen at that moment.
    const auto typeIds = [&](int transport) {
        combo->setCurrentIndex(transport);
        type(QStringLiteral("leTxReqId"), transport == 0 ? QStringLiteral("7E0") : QStringLiteral("1234"));
        type(QStringLiteral("leRxId"), transport == 0 ? QStringLiteral("7E8") : QStringLiteral("E81"));
    };
    // The ids of the transport switched from were typed last.
    typeIds(to);
    // The fields now hold the ids of the other transport. In the first row they read 7E0 and 7E8
    // while the DoIP client already holds 0x1234 and 0x0E81, so the switch below has to replace
    // both texts.
    typeIds(from);

    combo->setCurrentIndex(to);
    QCOMPARE(widget(QStringLiteral("leTxReqId"))->text(), request);
    QCOMPARE(widget(QStringLiteral("leRxId"))->text(), response);
    // The flow control fields are filled from the ISO 15765-2 record, so they are compared when
    // the switch ends on that transport.
    if (to == 0) {
        QCOMPARE(widget(QStringLiteral("leTxFcId"))->text(), request);
        QCOMPARE(widget(QStringLiteral("leRxFcId"))->text(), response);
    }
    // The texts are not touched here. If a field still showed the old transport's id, this would
    // store it: 7E0 left over from ISO 15765-2 would become the DoIP target address, and the
    // comparison with 0x1234 would fail.
    emit widget(QStringLiteral("leTxReqId"))->editingFinished();
    emit widget(QStringLiteral("leRxId"))->editingFinished();
    const ISO15765Config &config = *m_dialog->iso15765Config();
    QCOMPARE(config.txFcId, 0x7E0u);
    QCOMPARE(config.rxId, 0x7E8u);
    QCOMPARE(config.rxFcId, 0x7E8u);
    QCOMPARE(config.rxIdMask, 0x7FFu);
    QCOMPARE(m_dialog->doipClient()->targetAddress(), quint16(0x1234));
    QCOMPARE(m_dialog->doipClient()->sourceAddress(), quint16(0x0E81));
}

void DiagnosticSettingDialogTest::channel_data()
{
    // Channels count from 0, so the rows named CAN 2 expect channel 1. It is expected of both
    // transports, even of the one not chosen when the combo changed.
    QTest::addColumn<int>("transport");
    QTest::addColumn<bool>("refreshAfterSwitchBack");
    QTest::addColumn<int>("isoTpChannel");
    QTest::addColumn<int>("doipChannel");

    // The combo shows one channel: whichever transport is chosen uses it.
    QTest::newRow("CAN 2 with ISO 15765-2") << 0 << false << 1 << 1;
    QTest::newRow("CAN 2 with DoIP") << 1 << false << 1 << 1;
    QTest::newRow("CAN 2 with DoIP, then ISO 15765-2 and Refresh") << 1 << true << 1 << 1;
}

void DiagnosticSettingDialogTest::channel()
{
    QFETCH(int, transport);
    QFETCH(bool, refreshAfterSwitchBack);
    QFETCH(int, isoTpChannel);
    QFETCH(int, doipChannel);

    auto *transportCombo = widget<QComboBox>(QStringLiteral("cmbTransportLayer"));
    transportCombo->setCurrentIndex(transport);
    widget<QComboBox>(QStringLiteral("cmbInterface"))->setCurrentIndex(1);
    QCOMPARE(m_dialog->channel(), 1);
    QCOMPARE(m_dialog->interfaceIndex(), 1);
    if (refreshAfterSwitchBack) {
        transportCombo->setCurrentIndex(0);
        // Checked before the click as well as after it, so a failure shows whether the switch or
        // the refresh lost the channel.
        QCOMPARE(m_dialog->iso15765()->channel(), 1);
        widget<QPushButton>(QStringLiteral("pbInterfacesRefreshBtn"))->click();
    }
    QCOMPARE(m_dialog->iso15765()->channel(), isoTpChannel);
    QCOMPARE(m_dialog->doipClient()->channel(), doipChannel);
}

void DiagnosticSettingDialogTest::testerPresentInterval_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("interval");

    // Unlike the id and byte fields, this one is read as decimal: "2500" is 2500 milliseconds and
    // not 0x2500.
    QTest::newRow("number") << "2500" << 2500;
    QTest::newRow("0 keeps the interval") << "0" << 4000;
    QTest::newRow("no number keeps the interval") << "fast" << 4000;
    QTest::newRow("empty keeps the interval") << "" << 4000;
    // 4294967295 fits 32 bits without a sign but is over the int maximum of 2147483647; forced
    // into an int it would be -1.
    QTest::newRow("beyond an int keeps the interval") << "4294967295" << 4000;
}

void DiagnosticSettingDialogTest::testerPresentInterval()
{
    QFETCH(QString, typed);
    QFETCH(int, interval);
    type(QStringLiteral("leTPRInterval"), typed);
    QCOMPARE(testerPresentCyclicInstance->interval(), interval);
}

void DiagnosticSettingDialogTest::flowStatusButtons()
{
    ISO15765Config *config = m_dialog->iso15765Config();
    // A new dialog has the other button checked already, so Wait is clicked first; that way both
    // clicks change the selection and each has to store its value.
    widget<QRadioButton>(QStringLiteral("rbTxFcFsValueWT"))->click();
    QCOMPARE(config->txFcFsValue, quint8(1));
    widget<QRadioButton>(QStringLiteral("rbTxFcFsValueCTS"))->click();
    QCOMPARE(config->txFcFsValue, quint8(0));
    // A stored wait value other than 1 stays while Wait is shown.
    config->txFcFsValue = 2;
    // Checking the Wait button from code must not count as a click on it, since that would store 1
    // over the 2.
    m_dialog->updateIsoTpWidgets();
    QVERIFY(widget<QRadioButton>(QStringLiteral("rbTxFcFsValueWT"))->isChecked());
    QCOMPARE(config->txFcFsValue, quint8(2));
}

void DiagnosticSettingDialogTest::cddLoadAppliesItsAttributes_data()
{
    QTest::addColumn<QByteArray>("blockSize");
    QTest::addColumn<QString>("blockSizeText");
    QTest::addColumn<int>("storedBlockSize");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("block size 8") << QByteArray("8") << "0x8" << 8 << QStringList();
    // The CDD's "256" is decimal, so the field shows 0x100. That is over a byte, so the warning
    // quotes it and the record keeps 0. The same digits typed into the field mean 0x256.
    QTest::newRow("block size 256 warns")
        << QByteArray("256") << "0x100" << 0
        << QStringList{QStringLiteral("This Value Range is Limitted frome 0x0 to 0xff, You Input 0x100")};
}

// The CDD's ids, STmin and block size are decimal; its S3 time becomes the
// tester present's interval at once.
void DiagnosticSettingDialogTest::cddLoadAppliesItsAttributes()
{
    QFETCH(QByteArray, blockSize);
    QFETCH(QString, blockSizeText);
    QFETCH(int, storedBlockSize);
    QFETCH(QStringList, warnings);

    QFile source(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray content = source.readAll();
    // The pattern runs from the value to the attribute's name, so the replacement cannot hit
    // another attribute whose value is 8. The check below guards it: if the data file no longer
    // held this text, replace() would do nothing and the 256 row would load 8.
    const QByteArray block = "<UNSDEF v=\"8\">\n<NAME>\n<TUV xml:lang=\"en-US\">Blocksize";
    QVERIFY(content.contains(block));
    content.replace(block, "<UNSDEF v=\"" + blockSize + "\">\n<NAME>\n<TUV xml:lang=\"en-US\">Blocksize");
    const QString path = m_dir.filePath(QStringLiteral("ecu.cdd"));
    QFile target(path);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(content);
    // Closed before loading, so that the buffered content is on disk when the dialog reads the
    // file.
    target.close();

    QSignalSpy changed(m_dialog.get(), &DiagnosticSettingDialog::reqIdAndRespIdChanged);
    ModalBoxCatcher boxes;
    m_dialog->loadCddFromPath(path);
    QVERIFY(CddData::instance()->isLoaded());
    const ISO15765Config &config = *m_dialog->iso15765Config();
    QCOMPARE(m_dialog->cddFilePath(), path);
    // The file gives 2016 and 2024, which are 0x7E0 and 0x7E8. Each id taken sends the signal
    // once, hence the count of 2 further down.
    QCOMPARE(widget(QStringLiteral("leTxReqId"))->text(), QStringLiteral("0x7E0"));
    QCOMPARE(widget(QStringLiteral("leRxId"))->text(), QStringLiteral("0x7E8"));
    QCOMPARE(config.txFcId, 0x7E0u);
    QCOMPARE(config.rxId, 0x7E8u);
    QCOMPARE(changed.count(), 2);
    // The same conversion as for the ids: 20 in the file is 0x14 in the field and in the record.
    QCOMPARE(widget(QStringLiteral("leTxFcStMin"))->text(), QStringLiteral("0x14"));
    QCOMPARE(config.txFcStMin, quint8(0x14));
    QCOMPARE(widget(QStringLiteral("leTxFcBlockSize"))->text(), blockSizeText);
    QCOMPARE(int(config.txFcBlockSize), storedBlockSize);
    QCOMPARE(boxes.texts, warnings);
    QCOMPARE(widget(QStringLiteral("leTPRInterval"))->text(), QStringLiteral("5000"));
    QCOMPARE(testerPresentCyclicInstance->interval(), 5000);
}

void DiagnosticSettingDialogTest::cddThatFailsWarns()
{
    const QString path = m_dir.filePath(QStringLiteral("broken.cdd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The elements are never closed, so this is not well-formed XML.
    file.write("<CANDELA><ECUDOC>");
    file.close();
    // Sets the text without finishing the edit. It serves as a mark that a failed load must leave
    // in place.
    widget(QStringLiteral("leTxReqId"))->setText(QStringLiteral("0x7e0"));
    QSignalSpy changed(m_dialog.get(), &DiagnosticSettingDialog::reqIdAndRespIdChanged);
    ModalBoxCatcher boxes;
    m_dialog->loadCddFromPath(path);
    QVERIFY(!CddData::instance()->isLoaded());
    QCOMPARE(boxes.texts.size(), 1);
    // The message's wording is left open; there just has to be one box with some text.
    QVERIFY(!boxes.texts.first().isEmpty());
    // The path is remembered even though the load failed.
    QCOMPARE(m_dialog->cddFilePath(), path);
    QCOMPARE(widget(QStringLiteral("leTxReqId"))->text(), QStringLiteral("0x7e0"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(testerPresentCyclicInstance->interval(), 4000);
}

namespace {

// Builds one attribute element for the small CDD files below. The value goes in unescaped, so it
// must not contain characters that XML reserves, such as a quote or an ampersand.
QByteArray ecuAttribute(const QByteArray &value, const QByteArray &name)
{
    return "<UNSDEF v=\"" + value + "\"><NAME><TUV xml:lang=\"en-US\">" + name + "</TUV></NAME></UNSDEF>\n";
}

} // namespace

void DiagnosticSettingDialogTest::cddWithoutCanIdsKeepsTheIdsSet_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("attributes"); // besides S3Client
    QTest::addColumn<QString>("txText");
    QTest::addColumn<QString>("rxText");
    // How many ids the file supplies, which is also how often reqIdAndRespIdChanged has to be sent
    // during the load.
    QTest::addColumn<int>("idsTaken");
    QTest::addColumn<QStringList>("told");

    // %1 takes the id as the field shows it, so the user sees the value that stays in force.
    const QString noRequest = QStringLiteral("The CDD file has no \"Request CAN-ID\": the Request ID %1 set before is kept.");
    const QString noResponse = QStringLiteral("The CDD file has no \"Response CAN-ID\": the Response ID %1 set before is kept.");
    QTest::newRow("ISO-TP, neither id") << 0 << QByteArray() << "0x700" << "0x708" << 0
                                        << QStringList{noRequest.arg("0x700"), noResponse.arg("0x708")};
    // 2016 is 0x7E0. The text shows where an id came from: one taken from the file has upper case
    // digits, one kept stays as the test typed it.
    QTest::newRow("ISO-TP, the request id only")
        << 0 << ecuAttribute("2016", "Request CAN-ID") << "0x7E0" << "0x708" << 1
        << QStringList{noResponse.arg("0x708")};
    // The ids in a CDD are decimal, so "0x7E0" does not read as a number, although it would when
    // typed into the field. The response id 2024 next to it is still taken as 0x7E8: one bad id
    // does not discard the other.
    QTest::newRow("ISO-TP, an id that is no decimal number")
        << 0 << ecuAttribute("0x7E0", "Request CAN-ID") + ecuAttribute("2024", "Response CAN-ID") << "0x700"
        << "0x7E8" << 1
        << QStringList{QStringLiteral("The CDD file's \"Request CAN-ID\" is no number (\"0x7E0\"): the "
                                      "Request ID 0x700 set before is kept.")};
    QTest::newRow("DoIP, neither id") << 1 << QByteArray() << "0x1234" << "0xe80" << 0
                                      << QStringList{noRequest.arg("0x1234"), noResponse.arg("0xe80")};
}

// A CDD that gives no CAN-IDs (or none that reads) does not set them to 0:
// over DoIP that would make 0 the tester's address. The ids the user set
// stay, and the user is told which and why.
void DiagnosticSettingDialogTest::cddWithoutCanIdsKeepsTheIdsSet()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, attributes);
    QFETCH(QString, txText);
    QFETCH(QString, rxText);
    QFETCH(int, idsTaken);
    QFETCH(QStringList, told);

    const QString path = m_dir.filePath(QStringLiteral("no_ids.cdd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // S3Client is always present, so the file loads with something to apply even when the row adds
    // no attributes.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CANDELA><ECUDOC><ECUATTS>\n" + attributes
               + ecuAttribute("5000", "S3Client") + "</ECUATTS></ECUDOC></CANDELA>\n");
    file.close();
    if (transport == 1)
        widget<QComboBox>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    type(QStringLiteral("leTxReqId"), transport == 1 ? QStringLiteral("0x1234") : QStringLiteral("0x700"));
    type(QStringLiteral("leRxId"), transport == 1 ? QStringLiteral("0xe80") : QStringLiteral("0x708"));

    // Created after the two edits above, which send the same signal and would otherwise be counted
    // as ids from the file.
    QSignalSpy changed(m_dialog.get(), &DiagnosticSettingDialog::reqIdAndRespIdChanged);
    ModalBoxCatcher boxes;
    m_dialog->loadCddFromPath(path);
    QVERIFY(CddData::instance()->isLoaded());
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Load CDD")});
    // Both notes share one box, one line each, so a file without either id interrupts the user
    // once.
    QCOMPARE(boxes.texts, QStringList{told.join(QLatin1Char('\n'))});
    QCOMPARE(changed.count(), idsTaken);
    QCOMPARE(widget(QStringLiteral("leTxReqId"))->text(), txText);
    QCOMPARE(widget(QStringLiteral("leRxId"))->text(), rxText);
    // Base 16 accepts the 0x prefix, so the expected text also yields the number to compare with.
    const quint32 tx = txText.toUInt(nullptr, 16);
    const quint32 rx = rxText.toUInt(nullptr, 16);
    if (transport == 1) {
        QCOMPARE(m_dialog->doipClient()->targetAddress(), quint16(tx));
        QCOMPARE(m_dialog->doipClient()->sourceAddress(), quint16(rx));
    } else {
        QCOMPARE(m_dialog->iso15765Config()->txFcId, tx);
        QCOMPARE(m_dialog->iso15765Config()->rxId, rx);
        QCOMPARE(m_dialog->iso15765Config()->rxFcId, rx);
    }
    // The rest of the file is still taken.
    QCOMPARE(testerPresentCyclicInstance->interval(), 5000);
}

// A project opened and a CDD loaded in one run: both folders are saved at
// exit, by the one instance that remembers folders for the whole program.
void DiagnosticSettingDialogTest::chosenFoldersOutliveTheRun()
{
    AppConfig *folders = AppConfig::instance();
    // The test changes and saves the real settings object, so the two folders are put back and
    // saved again at the end.
    const QString keptCdd = folders->cddFilePath;
    const QString keptProject = folders->projectConfigPath;
    // Takes the place of opening a project. The save below then has to write this folder along
    // with the CDD's, without one undoing the other.
    folders->projectConfigPath = m_dir.path();
    const QString cdd = CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd"));
    {
        // The answer stands in for the user's choice in the file dialog that the click opens, so
        // it has to live until click() returns.
        FileDialogAnswer answer(cdd);
        ModalBoxCatcher boxes;
        widget<QPushButton>(QStringLiteral("pbLoadCdd"))->click();
    }
    QCOMPARE(m_dialog->cddFilePath(), cdd);
    folders->save(); // what the exit does
    {
        // A second instance has to get its values from what was saved, as the next start of the
        // program would; instance() would just return the values still in memory.
        const AppConfig nextRun;
        // The setting holds the folder, whereas the dialog's own cddFilePath() above is the full
        // path of the file.
        QCOMPARE(nextRun.cddFilePath, QFileInfo(cdd).path());
        QCOMPARE(nextRun.projectConfigPath, m_dir.path());
    }
    folders->cddFilePath = keptCdd;
    folders->projectConfigPath = keptProject;
    folders->save();
}

void DiagnosticSettingDialogTest::unloadClearsThePath()
{
    ModalBoxCatcher boxes;
    m_dialog->loadCddFromPath(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    // Shows that the load did list services; without it the empty list at the end would prove
    // nothing.
    QVERIFY(!CddData::instance()->sessionServices().isEmpty());
    QSignalSpy unloaded(m_dialog.get(), &DiagnosticSettingDialog::unloadCdd);
    widget<QPushButton>(QStringLiteral("pbUnLoadCdd"))->click();
    QCOMPARE(unloaded.count(), 1);
    QCOMPARE(m_dialog->cddFilePath(), QString());
    QVERIFY(CddData::instance()->sessionServices().isEmpty());
}

// The list shows its first address after every refill; the client must use
// that one, not wait for a change of index that may never come.
void DiagnosticSettingDialogTest::interfaceListChoosesWhatItShows()
{
    DoIPClient *doip = m_dialog->doipClient();
    auto *combo = widget<QComboBox>(QStringLiteral("cmbNetWorkInterfaces"));
    // The addresses come from the machine that runs the test, so a host without one has nothing to
    // compare.
    if (doip->hostAddresses().isEmpty())
        QSKIP("this host has no IPv4 address");
    QCOMPARE(combo->count(), doip->hostAddresses().size());
    QCOMPARE(combo->itemText(0), doip->hostAddresses().at(0).toString());
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(doip->networkInterfaceIndex(), 0);
    // With a single address there is no other index to choose, and the test then covers the first
    // fill and the refresh.
    if (combo->count() > 1) {
        combo->setCurrentIndex(1);
        QCOMPARE(doip->networkInterfaceIndex(), 1);
    }
    // After index 1 was chosen, the refill has to take both the list and the client back to 0; a
    // client left at 1 would use another address than the one shown.
    widget<QPushButton>(QStringLiteral("pbRefreshBtn"))->click();
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(doip->networkInterfaceIndex(), 0);
}

void DiagnosticSettingDialogTest::entityStateOnlyWithDoIP()
{
    DoIPClient *doip = m_dialog->doipClient();
    auto *state = widget<QLabel>(QStringLiteral("lbDoIPRoutineActtiveStatus"));
    // The signal is sent by hand, so no DoIP entity has to answer. With ISO 15765-2 chosen the
    // label has to ignore it and keep its initial text, the literal word NULL.
    emit doip->sigEntityIsReady(true);
    QCOMPARE(state->text(), QStringLiteral("NULL"));
    widget<QComboBox>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    // The same signal as before the switch, so the chosen transport alone makes the difference.
    emit doip->sigEntityIsReady(true);
    QCOMPARE(state->text(), QStringLiteral("Available"));
    QCOMPARE(state->styleSheet(), QStringLiteral("color: rgb(85, 255, 127);"));
    emit doip->sigEntityIsReady(false);
    QCOMPARE(state->text(), QStringLiteral("Not Available"));
    QCOMPARE(state->styleSheet(), QStringLiteral("color: rgb(255, 0, 0);"));
}

// The class has Q_OBJECT in a .cpp file, so the .moc include below has to stay in this file and
// after the class.
CORVANE_TEST_CLASS(DiagnosticSettingDialogTest);
#include "tst_diagnosticsettingdialog.moc"
