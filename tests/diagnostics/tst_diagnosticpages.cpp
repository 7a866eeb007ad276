/*
 * Constructs a real DiagnosticWindow on an empty project and compares its service pages with
 * tables. The window is built once and shared, so tests that type, toggle or switch pages put the
 * state back at their end. Tables give the class, texts and state of the named controls, the order
 * of the stacked pages, samples of the generated value lists, and what typed fields keep. A last,
 * optional step walks through the pages and saves pictures of them when an environment variable
 * names a folder.
 */
#include "testregistry.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticwindow.h>
#include <project/projectstore.h>

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Checked state: -1 for a widget that cannot be checked.
int checkedState(QWidget *widget)
{
    // Looks at buttons alone, so a group box gives -1 here even if it is checkable.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->isCheckable() ? int(button->isChecked()) : -1;
    return -1;
}

// Reads at most count entries and stops earlier when the list is shorter. A missing entry then
// shows up as a shorter text in the comparison instead of an access beyond the end.
QStringList itemTexts(QComboBox *combo, int count)
{
    QStringList items;
    for (int i = 0; i < qMin(count, combo->count()); ++i)
        items.append(combo->itemText(i));
    return items;
}

// What a user reads on a widget; for a combo box its first `formItems`
// entries (the form's own), joined by "|".
QString shownText(QWidget *widget, int formItems)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
        return edit->toPlainText();
    // Entries beyond formItems are left out because the window adds generated ones at run time.
    // Those are sampled by generatedLists instead.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return itemTexts(combo, formItems).join(QLatin1Char('|'));
    // A table widget is read by its column titles, "Index|ID" for tblPeriodicIdentifier0x2A. The
    // loop expects a header item in each column. The DID tables are QTableView, not QTableWidget,
    // so they fall through to the empty text.
    if (auto *table = qobject_cast<QTableWidget *>(widget)) {
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers.append(table->horizontalHeaderItem(c)->text());
        return headers.join(QLatin1Char('|'));
    }
    return QString();
}

// Stops at bit 6 because the text of bit 7 is not the same in all groups; statusRow adds that one.
// The strings are matched letter for letter with the form, so wording may change only together
// with it.
const char *const Status[] = {"Bit 0: Test Failed", "Bit 1: Test Failed This Operation Cycle",
                              "Bit 2: Pending DTC", "Bit 3: Confirmed DTC",
                              "Bit 4: Test Not Completed Since Last Year",
                              "Bit 5: Test Failed Since Last Year",
                              "Bit 6: Test Not Completed This Operation Cycle"};
// One text for each of the eight severity bits, used for two sets of boxes: those for the severity
// mask and those whose names end in _0x42.
const char *const Severity[] = {
    "Bit 0: Reserved - UnAssigned", "Bit 1: Reserved - UnAssigned", "Bit 2: Reserved - UnAssigned",
    "Bit 3: Reserved - UnAssigned", "Bit 4: Reserved - UnAssigned",
    "Bit 5: Failure requests maintenance only.", "Bit 6: Failure require a check at the next halt.",
    "Bit 7: Failure require immediate check"};

// Compared character by character, so the line breaks, the indentation and the blank after
// "lightgray;" are part of the expected value.
const char HeaderStyle[] = "QHeaderView::section:horizontal{\n    border-style: solid;\n"
                           "    background-color: lightgray; \n    height: 30px;\n"
                           "    border: 2px solid #fffff8;\n}";

} // namespace

// The constructed window's service pages: every control the pages' users
// and handlers reach by name, with its class, texts, state and place, the
// generated value lists and the validators of the typed fields.
class DiagnosticPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // The slots run in this order. stackOrder and listCounts read the state the constructor left,
    // so they come before validators and screenshots, which type into fields and switch pages.
    void initTestCase();
    void cleanupTestCase();
    void namedControls_data();
    void namedControls();
    void stackOrder_data();
    void stackOrder();
    void generatedLists_data();
    void generatedLists();
    void listCounts_data();
    void listCounts();
    void validators_data();
    void validators();
    void customGroupFieldFollowsItsRadioButton();
    void headerStyleOfBothDidTables_data();
    void headerStyleOfBothDidTables();
    void downloadPageHasNoScrollArea();
    void screenshots();

private:
    // Finds a control anywhere in the window by object name. The result is null both when the name
    // is unknown and when the control is not a T, so a QVERIFY on it checks the class as well.
    // Some tests have a local variable of the same name that hides this function, and call it
    // through this-> there.
    template<class T>
    T *widget(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    // Declared ahead of the window so that it is destroyed after it: the window is given a node
    // taken from this store.
    std::unique_ptr<ProjectStore> m_store;
    std::unique_ptr<DiagnosticWindow> m_window;
    // Creates a fresh directory and removes it when the test object goes. Nothing is written to it
    // here before the store opens its path, so the project starts without saved settings.
    QTemporaryDir m_dir;
};

// The order matters. The service lists sit in an object reached through a static instance() and
// could still hold entries from elsewhere in the process, so they are cleared before the window is
// built. The store has to exist before its node can be handed over.
void DiagnosticPagesTest::initTestCase()
{
    CddData::instance()->clearServiceLists();
    m_store = std::make_unique<ProjectStore>(m_dir.filePath(QStringLiteral("empty.pelm")));
    ProjectStoreNode *node = m_store->root()->child(QStringLiteral("DiagnosticWindow"));
    m_window = std::make_unique<DiagnosticWindow>(QStringLiteral("DiagnosticWindow"), node, nullptr);
}

// The window goes first, while the store its node came from still exists.
void DiagnosticPagesTest::cleanupTestCase()
{
    m_window.reset();
    m_store.reset();
}

// Collects the rows through small helpers, one for each kind of control, so that a row states just
// what differs from an enabled, visible control that is neither checkable nor a combo box.
void DiagnosticPagesTest::namedControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");   // combo boxes: entries after construction; else -1
    QTest::addColumn<int>("checked"); // -1: cannot be checked
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");

    // The defaults describe a control with no entries to count and no checked state; -1 stands for
    // "does not apply" in both numbers.
    struct Row
    {
        QString name;
        const char *cls;
        QString text;
        int count = -1;
        int checked = -1;
        bool enabled = true;
        bool visible = true;
    };
    QList<Row> rows;
    auto add = [&rows](const QString &name, const char *cls, const QString &text = QString(),
                       int count = -1, int checked = -1, bool enabled = true, bool visible = true) {
        rows.append({name, cls, text, count, checked, enabled, visible});
    };
    // Boxes made through this helper are expected unchecked, which is 0, not -1.
    auto box = [&add](const QString &name, const QString &text) { add(name, "QCheckBox", text, -1, 0); };
    // The flag becomes 1 or 0 in the checked column. Of the radio buttons listed,
    // rbPreDefinedClear0x14 is the one that starts on.
    auto radio = [&add](const QString &name, const QString &text, bool on = false) {
        add(name, "QRadioButton", text, -1, int(on));
    };
    // The two last arguments describe different things: items lists entries at the front of the
    // list, count is the size of the whole list after construction. cmbDiagSession0x10 names five
    // entries but holds 127.
    auto combo = [&add](const QString &name, const QString &items, int count) {
        add(name, "QComboBox", items, count);
    };
    auto edit = [&add](const QString &name) { add(name, "QLineEdit"); };
    auto plain = [&add](const QString &name, bool visible = true) {
        add(name, "QPlainTextEdit", QString(), -1, -1, true, visible);
    };
    auto button = [&add](const QString &name, const QString &text) { add(name, "QPushButton", text); };
    // Expects eight names in the order of the bits, since names[7] is read without a check. Bits 0
    // to 6 take their text from Status; the flag chooses between "Indicator" and "indicator" for
    // bit 7, as the groups differ in that letter.
    auto statusRow = [&box](const QStringList &names, bool upperIndicator) {
        for (int bit = 0; bit < 7; ++bit)
            box(names[bit], QLatin1String(Status[bit]));
        box(names[7], upperIndicator ? QStringLiteral("Bit 7: Warning Indicator Requested")
                                     : QStringLiteral("Bit 7: Warning indicator Requested"));
    };
    // Puts 0 to 7 in place of %1: "cbDTCStatusMaskBit%1_0x17_0x19" yields
    // cbDTCStatusMaskBit0_0x17_0x19 up to cbDTCStatusMaskBit7_0x17_0x19, the eight names statusRow
    // needs.
    auto bitNames = [](const QString &pattern) {
        QStringList names;
        for (int bit = 0; bit < 8; ++bit)
            names.append(pattern.arg(bit));
        return names;
    };
    // Both ends are included, so numbered(55, 62) yields the eight names checkBox_55 to
    // checkBox_62.
    auto numbered = [](int first, int last) {
        QStringList names;
        for (int i = first; i <= last; ++i)
            names.append(QStringLiteral("checkBox_%1").arg(i));
        return names;
    };
    const QString suppress = QStringLiteral("Suppress positive response");

    // Session, security and communication services.
    add("lbRequestId0x10", "QLabel", "Request ID:");
    // This list starts at $01 rather than $00, which is why it has 127 entries up to $7F where
    // most subfunction lists have 128. Its fifth entry ends in the wide colon U+FF1A, added by
    // code point.
    combo("cmbDiagSession0x10",
          QStringLiteral("$01: defaultSession|$02: programmingSession|$03: extendedDiagnosticSession|"
                         "$04: safetySystemDiagnosticSession|$05") + QChar(0xFF1A), 127);
    box("ckSuppressPosRes0x10", suppress);
    radio("rbPhysicalRequest0x11", "Physcial Request");
    combo("cmbResetType0x11",
          "$00: ISOSAEReserved|$01: hardReset|$02: keyOffOnReset|$03: softReset|"
          "$04: enableRapidPowerShutDown|$05: disableRapidPowerShutDown", 128);
    box("ckSuppressPosRes0x11", suppress);
    combo("cmbAccessType0x27", "$00: ISOSAEReserved", 128);
    // The label and the spin box for the key size exist but are hidden after construction, hence
    // the last argument false.
    add("lbSeedAndKeySize0x27", "QLabel", "Size of Key(bytes):", -1, -1, true, false);
    add("spSizeOfKeyAndSeed0x27", "QSpinBox", QString(), -1, -1, true, false);
    box("ckSuppressPosRes0x27", suppress);
    edit("leSeedAndKey0x27");
    combo("cmbControlType0x28",
          "$00: enableRxAndTx|$01: enableRxAndDisableTx|$02: disableRxAndEnableTx|$03: disableRxAndTx|"
          "$04: enableRxAndDisableTxWithEnhancedAddressInformation|"
          "$05: enableRxAndTxWithEnhancedAddressInformation", 128);
    box("ckSuppressPosRes0x28", suppress);
    box("cbNormalComm0x28", "Normal Communication");
    box("cbNetworkManagement0x28", "Network Management");
    radio("rbAllNetworks0x28", "All Networks");
    radio("rbSpecificNetwork0x28", "Specific Network");
    combo("cbSpecificNetwork0x28", "1|2|3|4|5|6|7|8|9|10|11|12|13|14", 14);
    radio("rbThisNetwork0x28", "This Network");
    combo("cmbSubFunction0x3E", "$00: zeroSubfunction", 128);
    box("ckSuppressPosRes0x3E", suppress);
    combo("cmbDTCSettingType0x85", "$00:|$01: on|$02: off", 128);
    box("ckSuppressPosRes0x85", suppress);
    // The raw data fields of these services share one stem, so their names are put together from
    // it and the service id, as in pteRawData0x31.
    for (const char *id : {"0x83", "0x84", "0x86", "0x87", "0x3D", "0x31", "0x34", "0x35", "0x36", "0x37",
                           "0xFF"})
        plain(QStringLiteral("pteRawData") + QLatin1String(id));

    // Data transmission services.
    add("tblViewDataIdentifierList0x22", "QTableView");
    button("pb_AddDataIdentifier_RDByIdentifier", "Add DataIdentifier");
    button("pb_DeleteIdentifier", "Delete");
    button("pbReadDIDDeleteAll", "Delete All");
    button("pbLoadDIDFromCsv", "Load DIDs Frome CSV");
    button("pbExportToCsv0x22", "Export To CSV");
    combo("cmbMemoryAddrLength0x23", "1|2|3|4", 4);
    // An empty text together with a count of 0 says that the list has no entries, neither from the
    // form nor generated ones.
    combo("cmbStartMemoryAddress0x23", QString(), 0);
    combo("cmbMemorySizeLength0x23", "1|2|3|4", 4);
    edit("leMemorySize0x23");
    edit("leDataIdentifier0x24");
    combo("cmbTransmissionMode0x2A",
          "$01: sendAtSlowRate|$02: sendAtMediumRate|$03: sendAtFastRate|$04: stopSending", 4);
    box("cbStopSending0x2A", "StopSending");
    add("tblPeriodicIdentifier0x2A", "QTableWidget", "Index|ID");
    button("pbAddPeriodicIdentifier0x2A", "Add");
    button("pbDelPeriodicIdentifier0x2A", "Delete");
    combo("cmbDefineByIdentifier0x2C",
          "$01: defineByIdentifier|$02: defineByMemoryAddress|$03: clearDynamicallyDefinedDataIdentifier", 3);
    add("lbDataRecords0x2C", "QLabel", "Data Records:");
    plain("pteDataRecords0x2C");
    combo("cmbDidNumberUpper0x2C", "F2|F3", 2);
    // The low byte of the identifier is listed as bare hex digits, without "$" or colon, from 00
    // to FF.
    combo("cmbDidNumberLower0x2C", "00", 256);
    edit("leDataIdentifier0x2E");
    edit("leDataRecord0x2E");

    // Stored data services.
    radio("rbPreDefinedClear0x14", "Clear pre-defined DTC group", true);
    combo("cmbPreDefinedClearType0x14", "All emission-related ($000000)|All DTCs ($FFFFFF)", 2);
    radio("rbCustomDTCGroup0x14", "Clear custom DTC group");
    // Disabled because the predefined choice above is the one that is on;
    // customGroupFieldFollowsItsRadioButton checks the switch.
    add("leCustomDTCGroup0x14", "QLineEdit", QString(), -1, -1, false);
    // Naming the first two entries is enough, as namedControls compares as many entries as the
    // text holds. The rest of this list is covered by samples in generatedLists_data.
    combo("cmbSubFunction0x19", "$00: ISOSAEReserved|$01: reportNumberOfDTCByStatusMask", 128);
    box("ckSuppressPosRes0x19", suppress);
    add("stkWidgetReadDTC", "QStackedWidget");
    combo("comboBox", QString(), 0);
    // The names are written out because they do not form a run: the fourth bit is checkBox_5 and
    // the last two are checkBox_87 and checkBox_88.
    statusRow({"checkBox", "checkBox_2", "checkBox_3", "checkBox_5", "checkBox_6", "checkBox_7",
               "checkBox_87", "checkBox_88"}, true);
    // Lists of one byte, $00 to $FF, whose entries are a value and a colon with nothing behind it.
    // Sharing one expectation keeps them out of the rows above.
    const char *const fullRange[] = {
        "cmbDTCExtendedDataRecord0x02_0x19", "cmbDTCBytesHigh0x04_0x19", "cmbDTCBytesMedium0x04_0x19",
        "cmbDTCBytesLow0x04_0x19", "cmbDTCSnapShotRecord0x19", "cmbDTCStoredDataRecordNumber0x19",
        "cmbDTCStatusMask0x17_0x19", "cmbMemorySelection0x17_0x19", "cmbDTCBytesHigh0x18_0x19",
        "cmbDTCBytesMedium0x18_0x19", "cmbDTCBytesLow0x18_0x19", "cmbDTCSnapShotRecord0x18_0x19",
        "cmbMemorySelection0x18_0x19", "cmbDTCBytesHigh0x19_0x19", "cmbDTCBytesMedium0x19_0x19",
        "cmbDTCBytesLow0x19_0x19", "cmbDTCExtendedDataRecord0x19_0x19", "cmbMemorySelection0x19_0x19",
        "cmbDTCStatusMaskSeverity0x19", "cmbDTCBytesHighSeverity0x19", "cmbDTCBytesMediumSeverity0x19",
        "cmbDTCBytesLowSeverity0x19", "cmbFunctionalGroupIdentifier0x42_0x19", "cmbDTCStatusMask0x42_0x19",
        "cmbFunctionalGroupIdentifier0x55_0x19", "cmbDTCBytesHighExtDataRecord0x19",
        "cmbDTCBytesMediumExtDataRecord0x19", "cmbDTCBytesLowExtDataRecord0x19",
        "cmbDTCExtendedDataRecord0x19", "cmbDTCStatusMask0x19"};
    for (const char *name : fullRange)
        combo(QLatin1String(name), "$00:", 256);
    // Kept apart from the loop above since the entries of the two severity masks end in a blank
    // after the colon, and the comparison is exact.
    combo("cmbDTCSeverityMask0x19", "$00: ", 256);
    combo("cmbDTCSeverityMask0x42_0x19", "$00: ", 256);
    statusRow(bitNames("cbDTCStatusMaskBit%1_0x17_0x19"), false);
    // The two sets of severity boxes carry the same texts and differ just in the ending of their
    // names.
    for (int bit = 0; bit < 8; ++bit) {
        box(QStringLiteral("cbDTCSeverityMaskBit%1").arg(bit), QLatin1String(Severity[bit]));
        box(QStringLiteral("cbDTCSeverityMaskBit%1_0x42").arg(bit), QLatin1String(Severity[bit]));
    }
    statusRow(bitNames("cbDTCStatusMaskSeverityBit%1"), true);
    statusRow(bitNames("cbDTCStatusMaskBit%1_0x42_0x19"), true);
    statusRow(numbered(55, 62), false);
    statusRow(bitNames("cbDTCStatusMaskBit%1"), false);
    statusRow(numbered(71, 78), false);
    statusRow(numbered(79, 86), false);

    // IO control, routine and transfer services.
    edit("leDataIdentifier0x2F");
    box("ckDataIdentifier0x2F", "Use IO Control Parameter");
    box("ckControlMaskBits0x2F", "Add Control Mask Bits");
    add("labelIoControlParameter0x2F", "QLabel", "ioControlParameter:");
    combo("cmbIoControlParameter0x2F",
          "$00: returnControlToECU|$01: resetToDefault|$02: freezeCurrentState|$03: shortTermAdjustment", 128);
    // The labels and fields for the control state and the enable mask start hidden, while the two
    // boxes and the parameter list above are visible.
    add("labelControlState0x2F", "QLabel", "ControlState:", -1, -1, true, false);
    plain("pteControlState0x2F", false);
    add("labelControlEnableMask0x2F", "QLabel", "ControlEnableMask:", -1, -1, true, false);
    plain("pteControlEnableMask0x2F", false);
    combo("cmbRoutineControlType0x31", "$00:|$01: startRoutine|$02: stopRoutine|$03: requestRoutineResults",
          128);
    box("ckSuppressPosRes0x31", suppress);
    edit("leRoutineIdentifier0x31");

    // Function blocks.
    edit("leDelay0xFE");
    box("ckSuppressPosRes0xFF", "Request with no response");
    add("tblViewDataIdentifierList0xFB", "QTableView");
    button("pbAddDataIdentifier0xFB", "Add DataIdentifier");
    button("pbDeleteIdentifier0xFB", "Delete");
    button("pbDeleteAllIdentifiers0xFB", "Delete All");
    button("pbLoadDIDFromCsv0xFB", "Load DIDs Frome CSV");
    // Seeds take the odd values and keys the even ones. Entry i is $(2i+1) here and $(2i+2) in
    // cmbAccessTypeSendKey0xFC, in hex: the last entry, 62, is 125 or $7D here and 126 or $7E
    // there, which makes 63 entries in both.
    combo("cmbAccessTypeReqSeed0xFC", "$01: requestSeed", 63);
    edit("leDataRecord0xFC");
    combo("cmbAccessTypeSendKey0xFC", "$02: sendKey", 63);
    combo("cmbLoadKeyBy0xFC", "Manual|Script", 2);
    add("stkWidget0xFC", "QStackedWidget");
    edit("leKey0xFC");
    edit("leScriptFileName0xFC");
    button("pbLoadAlgrthmScript0xFC", "Load Script");
    add("labelParseState", "QLabel", "");
    box("ckSuppressPosRes0xFC", suppress);
    // The two format lists of the download block write values as "0x00:" instead of "$00:".
    combo("cmbDataFormatIdentifier0xFD", "0x00:", 256);
    combo("cmbAddressAndLengthFormatIdentifier0xFD", "0x00:", 256);
    edit("leMemoryAddress0xFD");
    edit("leMemorySize0xFD");
    edit("leBinFileFullName0xFD");
    button("pbLoadFirmware0xFD", "Load File");

    // The object name serves as the tag. Two rows of one name would be hard to tell apart in the
    // output, and namedControls needs the names to be unique anyway.
    for (const Row &row : rows)
        QTest::newRow(qPrintable(row.name)) << row.name << QString::fromLatin1(row.cls) << row.text
                                            << row.count << row.checked << row.enabled << row.visible;
}

void DiagnosticPagesTest::namedControls()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, checked);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);

    // Collects all matches rather than the first, so a name used twice in the window fails the
    // count of 1. The check also keeps first() from being called on an empty list.
    const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *widget = found.first();
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
    auto *combo = qobject_cast<QComboBox *>(widget);
    // Derives the number of entries to read from the expected text: "1|2|3|4" has three bars and
    // so four entries. Empty text means none, not one. For controls other than combo boxes the
    // number is ignored.
    const int formItems = text.isEmpty() ? 0 : text.count(QLatin1Char('|')) + 1;
    QCOMPARE(shownText(widget, formItems), text);
    // The same column covers both cases: a control that is not a combo box gives -1 and must be
    // listed with -1.
    QCOMPARE(combo ? combo->count() : -1, count);
    QCOMPARE(checkedState(widget), checked);
    QCOMPARE(widget->isEnabled(), enabled);
    // Pages and sub-pages not shown hide their contents; what counts is
    // whether the control itself was hidden.
    QCOMPARE(!widget->isHidden(), visible);
}

// Lists the pages of a stack by object name, in order, with the index that is current after
// construction. Code that switches pages by index depends on this order.
void DiagnosticPagesTest::stackOrder_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("current");

    QTest::newRow("service pages")
        << "udsServiceSubWidget"
        << QStringList{"pgGroupSetting", "pgServiceMenu", "pgDiaSessionCtrl", "pgEcuReset", "pgScrtyAcess",
                       "page_7",  "page_8",  "page_9",  "page_10", "page_11", "page_12", "page_13",
                       "page_14", "page_15", "page_16", "page_17", "page_18", "page_19", "page_20",
                       "page_21", "page_22", "page_23", "page_24", "page_25", "page_26", "page_27",
                       "page_28", "page_29", "page_0xFF", "page_30", "page_31", "page_34"}
        << 1;
    // The order is not that of the numbers in the names: page_49 stands before page_48 and page_65
    // before page_64. An index must therefore be read off this list, not worked out from a page's
    // name.
    QTest::newRow("read DTC sub-pages")
        << "stkWidgetReadDTC"
        << QStringList{"page_47", "page_49", "page_48", "page_50", "page_51", "page_52", "page_53",
                       "page_54", "page_55", "page_56", "page_57", "page_58", "page_59", "page_60",
                       "page_61", "page_62", "page_63", "page_65", "page_64", "page_66", "page_67"}
        << 0;
    // The block starts on its second sub-page, index 1.
    QTest::newRow("key source sub-pages") << "stkWidget0xFC" << QStringList{"page_32", "page_33"} << 1;
}

void DiagnosticPagesTest::stackOrder()
{
    QFETCH(QString, stack);
    QFETCH(QStringList, pages);
    QFETCH(int, current);

    // The local variable hides the member function of the same name, so the call has to go through
    // this->.
    auto *widget = this->widget<QStackedWidget>(stack);
    QVERIFY(widget);
    QStringList names;
    for (int i = 0; i < widget->count(); ++i)
        names.append(widget->widget(i)->objectName());
    // Comparing the lists as a whole also catches a missing or an additional page, not just two
    // that changed places.
    QCOMPARE(names, pages);
    QCOMPARE(widget->currentIndex(), current);
}

// Samples the lists at the places where the kind of entry changes: the last one from the form, the
// first generated one and the last of all. The index is a position, which equals the value only in
// lists that start at $00 and leave nothing out.
void DiagnosticPagesTest::generatedLists_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("status mask $AF") << "cmbDTCStatusMask0x19" << 0xAF << "$AF:";
    QTest::newRow("status mask last") << "cmbDTCStatusMask0x19" << 0xFF << "$FF:";
    QTest::newRow("functional group 0x55 last") << "cmbFunctionalGroupIdentifier0x55_0x19" << 0xFF << "$FF:";
    QTest::newRow("DID low byte bare") << "cmbDidNumberLower0x2C" << 0x0A << "0A";
    QTest::newRow("severity mask trailing blank") << "cmbDTCSeverityMask0x19" << 0x20 << "$20: ";
    QTest::newRow("severity mask 0x42 trailing blank") << "cmbDTCSeverityMask0x42_0x19" << 0xFF << "$FF: ";
    QTest::newRow("data format prefixed") << "cmbDataFormatIdentifier0xFD" << 0x11 << "0x11:";
    QTest::newRow("address format prefixed") << "cmbAddressAndLengthFormatIdentifier0xFD" << 0xFF << "0xFF:";
    // These samples mark the ranges of the access types: $01 and $42 have a plain name, $43 and
    // $5E are marked reserved, and $5F and $7F have no name. In the named part an odd value is a
    // seed request and an even one a key.
    QTest::newRow("access type form entry") << "cmbAccessType0x27" << 0 << "$00: ISOSAEReserved";
    QTest::newRow("access type first seed") << "cmbAccessType0x27" << 1 << "$01: requestSeed";
    QTest::newRow("access type last named key") << "cmbAccessType0x27" << 0x42 << "$42: sendKey";
    QTest::newRow("access type reserved seed") << "cmbAccessType0x27" << 0x43
                                               << "$43: ISOSAEReserved requestSeed";
    QTest::newRow("access type reserved key") << "cmbAccessType0x27" << 0x5E << "$5E: ISOSAEReserved sendKey";
    QTest::newRow("access type unnamed") << "cmbAccessType0x27" << 0x5F << "$5F: ";
    QTest::newRow("access type last") << "cmbAccessType0x27" << 0x7F << "$7F: ";
    QTest::newRow("request seed first") << "cmbAccessTypeReqSeed0xFC" << 0 << "$01: requestSeed";
    QTest::newRow("request seed second") << "cmbAccessTypeReqSeed0xFC" << 1 << "$03: requestSeed";
    QTest::newRow("request seed last") << "cmbAccessTypeReqSeed0xFC" << 62 << "$7D: ";
    QTest::newRow("send key first") << "cmbAccessTypeSendKey0xFC" << 0 << "$02: sendKey";
    // Entry 33 is 2 * 33 + 2 = 68, or $44, the first key above $42 and so the first one marked
    // reserved.
    QTest::newRow("send key reserved") << "cmbAccessTypeSendKey0xFC" << 33 << "$44: ISOSAEReserved sendKey";
    QTest::newRow("send key last") << "cmbAccessTypeSendKey0xFC" << 62 << "$7E: ";
    QTest::newRow("report type first generated") << "cmbSubFunction0x19" << 0x1A << "$1A: ";
    QTest::newRow("report type form last") << "cmbSubFunction0x19" << 0x19
                                           << "$19: reportUserDefMemoryDTCExtDataRecordByDTCNumber";
    // The two blanks after the colon are part of the entry's text here and for $55, and must not
    // be tidied up on one side alone.
    QTest::newRow("report type 0x42 two blanks") << "cmbSubFunction0x19" << 0x42
                                                 << "$42:  reportWWHOBDDTCByMaskRecord";
    QTest::newRow("report type 0x55 two blanks") << "cmbSubFunction0x19" << 0x55
                                                 << "$55:  reportWWHOBDDTCWithPermanentStatus";
    QTest::newRow("report type last") << "cmbSubFunction0x19" << 0x7F << "$7F: ";
    // The session list starts at $01, so index 5 is $06. The reset types start at $00, so there
    // $06 has index 6.
    QTest::newRow("session first generated") << "cmbDiagSession0x10" << 5 << "$06: ";
    QTest::newRow("session last") << "cmbDiagSession0x10" << 126 << "$7F: ";
    QTest::newRow("reset type first generated") << "cmbResetType0x11" << 6 << "$06: ";
    QTest::newRow("control type first generated") << "cmbControlType0x28" << 6 << "$06: ";
    QTest::newRow("tester present first generated") << "cmbSubFunction0x3E" << 1 << "$01: ";
    QTest::newRow("DTC setting first generated") << "cmbDTCSettingType0x85" << 3 << "$03: ";
    QTest::newRow("io control first generated") << "cmbIoControlParameter0x2F" << 4 << "$04: ";
    QTest::newRow("routine control last") << "cmbRoutineControlType0x31" << 0x7F << "$7F: ";
}

void DiagnosticPagesTest::generatedLists()
{
    QFETCH(QString, combo);
    QFETCH(int, index);
    QFETCH(QString, text);

    auto *box = widget<QComboBox>(combo);
    QVERIFY(box);
    // itemText gives an empty string for an index outside the list, so a list that is too short
    // fails here like a wrong text does.
    QCOMPARE(box->itemText(index), text);
}

// Looks at the current entry after construction as well as the size, which namedControls does not
// do.
void DiagnosticPagesTest::listCounts_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("currentText");

    QTest::newRow("status mask") << "cmbDTCStatusMask0x19" << 256 << 0 << "$00:";
    QTest::newRow("session") << "cmbDiagSession0x10" << 127 << 0 << "$01: defaultSession";
    // The odd one out: the list holds $00 first, yet construction leaves $01 selected.
    QTest::newRow("access type left on 1") << "cmbAccessType0x27" << 128 << 1 << "$01: requestSeed";
    QTest::newRow("reset type") << "cmbResetType0x11" << 128 << 0 << "$00: ISOSAEReserved";
    QTest::newRow("report type") << "cmbSubFunction0x19" << 128 << 0 << "$00: ISOSAEReserved";
    QTest::newRow("request seed") << "cmbAccessTypeReqSeed0xFC" << 63 << 0 << "$01: requestSeed";
    QTest::newRow("send key") << "cmbAccessTypeSendKey0xFC" << 63 << 0 << "$02: sendKey";
    // Without entries a combo box has no current index, which Qt reports as -1, and its text is
    // empty.
    QTest::newRow("start address stays empty") << "cmbStartMemoryAddress0x23" << 0 << -1 << "";
    QTest::newRow("inert status mask stays empty") << "comboBox" << 0 << -1 << "";
}

void DiagnosticPagesTest::listCounts()
{
    QFETCH(QString, combo);
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(QString, currentText);

    auto *box = widget<QComboBox>(combo);
    QVERIFY(box);
    QCOMPARE(box->count(), count);
    QCOMPARE(box->currentIndex(), current);
    QCOMPARE(box->currentText(), currentText);
}

// Each row types a text and names what must remain. Where the field has a validator, the character
// it refuses is dropped and typing goes on: "F1.90" keeps F190, and "0x10" in the digits-only
// delay field keeps 010. Rows where odd text survives whole, such as "7g-x" in leReqId0x11, record
// that the field sets no such limit.
void DiagnosticPagesTest::validators_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("request id with prefix") << "leReqId0x10" << "0x7E0" << "0x7E0";
    QTest::newRow("request id upper prefix") << "leReqId0x10" << "0X7e0" << "0X7e0";
    QTest::newRow("request id with blank") << "leReqId0x10" << "18DA 10F1" << "18DA 10F1";
    QTest::newRow("request id refuses g") << "leReqId0x10" << "7g" << "7";
    // An x counts as part of a prefix only behind the leading 0, as in 0x7E0; behind another digit
    // it is refused.
    QTest::newRow("request id refuses x after digits") << "leReqId0x10" << "7x" << "7";
    QTest::newRow("response id refuses g") << "leResponseId0x10" << "g" << "";
    QTest::newRow("other request id takes anything") << "leReqId0x11" << "7g-x" << "7g-x";
    QTest::newRow("memory size with blank") << "leMemorySize0x23" << "00 10" << "00 10";
    QTest::newRow("memory size with prefix") << "leMemorySize0x23" << "0x10" << "0x10";
    // The address field takes a plus sign, so a sum such as 1000+20 can be typed; a letter beyond
    // F is still refused.
    QTest::newRow("start address plus sign") << "cmbStartMemoryAddress0x23" << "1000+20" << "1000+20";
    QTest::newRow("start address refuses z") << "cmbStartMemoryAddress0x23" << "10z" << "10";
    QTest::newRow("custom DTC group") << "leCustomDTCGroup0x14" << "FFFFFFq" << "FFFFFF";
    QTest::newRow("IO data identifier") << "leDataIdentifier0x2F" << "F190k" << "F190";
    QTest::newRow("routine identifier") << "leRoutineIdentifier0x31" << "0xFF00" << "0xFF00";
    QTest::newRow("download address") << "leMemoryAddress0xFD" << "0x0800_" << "0x0800";
    QTest::newRow("download size") << "leMemorySize0xFD" << "4000h" << "4000";
    QTest::newRow("scaling identifier") << "leDataIdentifier0x24" << "F1.90" << "F190";
    QTest::newRow("delay digits") << "leDelay0xFE" << "1500" << "1500";
    QTest::newRow("delay refuses minus") << "leDelay0xFE" << "-15" << "15";
    QTest::newRow("delay refuses x") << "leDelay0xFE" << "0x10" << "010";
    QTest::newRow("write DID takes anything") << "leDataIdentifier0x2E" << "F1 90 zz" << "F1 90 zz";
    QTest::newRow("group delay takes anything") << "leGroupServicesDelay" << "-1x" << "-1x";
}

// Keystroke by keystroke, as a user types: the field keeps what its
// validator lets through.
void DiagnosticPagesTest::validators()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    QWidget *widget = this->widget<QWidget>(field);
    QVERIFY(widget);
    QLineEdit *edit = qobject_cast<QLineEdit *>(widget);
    // Typing into a combo box goes to its inner line edit. That is null for a list that is not
    // editable, which the check below reports.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        edit = combo->lineEdit();
    QVERIFY(edit);
    // Some of the fields, such as leCustomDTCGroup0x14, start disabled, and a disabled widget
    // ignores key events. The field is enabled for the typing and put back afterwards; the next
    // test expects that one disabled again.
    const bool wasEnabled = widget->isEnabled();
    widget->setEnabled(true);
    // Text already in the field would stand before the typed characters and change both the
    // validator's view and the result.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), kept);
    edit->clear();
    widget->setEnabled(wasEnabled);
}

// The custom field follows its radio button, while the list of predefined groups stays enabled
// with either choice. The test ends on the predefined choice, where it began.
void DiagnosticPagesTest::customGroupFieldFollowsItsRadioButton()
{
    auto *custom = widget<QRadioButton>(QStringLiteral("rbCustomDTCGroup0x14"));
    auto *predefined = widget<QRadioButton>(QStringLiteral("rbPreDefinedClear0x14"));
    auto *field = widget<QLineEdit>(QStringLiteral("leCustomDTCGroup0x14"));
    auto *types = widget<QComboBox>(QStringLiteral("cmbPreDefinedClearType0x14"));
    QVERIFY(!field->isEnabled());
    // One click's worth of change is enough: the two buttons exclude each other, so checking one
    // unchecks the other.
    custom->setChecked(true);
    QVERIFY(!predefined->isChecked());
    QVERIFY(field->isEnabled());
    QVERIFY(types->isEnabled());
    predefined->setChecked(true);
    QVERIFY(!custom->isChecked());
    QVERIFY(!field->isEnabled());
    QVERIFY(types->isEnabled());
}

void DiagnosticPagesTest::headerStyleOfBothDidTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("read DIDs") << "tblViewDataIdentifierList0x22";
    QTest::newRow("write DIDs block") << "tblViewDataIdentifierList0xFB";
}

// Applies the same style and layout checks to the tables of service 0x22 and block 0xFB, which are
// set up alike.
void DiagnosticPagesTest::headerStyleOfBothDidTables()
{
    QFETCH(QString, table);
    auto *view = widget<QTableView>(table);
    QVERIFY(view);
    QCOMPARE(view->styleSheet(), QLatin1String(HeaderStyle));
    // The length of the style text: its lines take 33, 25, 34, 18, 31 and 1 characters, line
    // breaks included, which makes 142. Editing HeaderStyle means adjusting this number.
    QCOMPARE(view->styleSheet().size(), 142);
    QVERIFY(view->horizontalHeader()->stretchLastSection());
    // isHidden asks whether the header itself was hidden. The window has not been shown yet, so
    // isVisible would be false in either case and prove nothing.
    QVERIFY(view->verticalHeader()->isHidden());
    QVERIFY(view->minimumWidth() >= 380);
}

void DiagnosticPagesTest::downloadPageHasNoScrollArea()
{
    auto *page = widget<QWidget>(QStringLiteral("page_34"));
    QVERIFY(page->findChildren<QScrollArea *>().isEmpty());
    // The counterpart shows that the search does find a scroll area where there is one. The ID
    // field looked up next shows that page_34 has its contents, so the empty result does not come
    // from an empty page.
    QVERIFY(!widget<QWidget>(QStringLiteral("page_31"))->findChildren<QScrollArea *>().isEmpty());
    QVERIFY(page->findChild<QLineEdit *>(QStringLiteral("leReqId0xFD")));
}

// Pictures of the 30 service pages and the used read-DTC sub-pages, for a
// person to look at.
void DiagnosticPagesTest::screenshots()
{
    // Without the variable the test is skipped, not failed, so ordinary runs neither open the
    // window nor write pictures.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR names no folder for the pictures");
    auto *stack = widget<QStackedWidget>(QStringLiteral("udsServiceSubWidget"));
    // The size the window takes on a 1920 x 1080 desktop.
    m_window->resize(DiagnosticWindow::sizeForAvailableHeight(1040));
    m_window->show();
    // Waits until the window system has exposed the window, so that layout at the new size has
    // taken place before the first picture.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Starts at 2 because the group page and the menu page before it serve no service.
    for (int page = 2; page < stack->count(); ++page) {
        stack->setCurrentIndex(page);
        QCoreApplication::processEvents();
        // The name holds the page index in decimal and the service id in hex with small letters:
        // page 6 with id 0x3E becomes page_06_3e.png. save returns false when the file cannot be
        // written, for example because the folder does not exist, and that fails the test.
        QVERIFY(stack->grab().save(QStringLiteral("%1/page_%2_%3.png")
                                       .arg(folder)
                                       .arg(page, 2, 10, QLatin1Char('0'))
                                       .arg(DiagnosticWindow::servicePageIds[size_t(page)], 2, 16)));
    }
    // Index 20 is page_22, the page of service 0x19, which holds the read-DTC sub-pages.
    stack->setCurrentIndex(20);
    auto *readDtc = widget<QStackedWidget>(QStringLiteral("stkWidgetReadDTC"));
    // Indexes into stkWidgetReadDTC, not numbers from page names: 2 is page_48, as listed in
    // stackOrder_data.
    for (int sub : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17}) {
        readDtc->setCurrentIndex(sub);
        QCoreApplication::processEvents();
        QVERIFY(widget<QWidget>(QStringLiteral("sacContents0x19"))->grab().save(QStringLiteral("%1/readdtc_%2.png").arg(folder).arg(sub, 2, 10,
                                                                                         QLatin1Char('0'))));
    }
    // Puts both stacks back to the indexes stackOrder expects and hides the window, so the shared
    // window ends as it was constructed, apart from its size.
    readDtc->setCurrentIndex(0);
    stack->setCurrentIndex(1);
    m_window->hide();
}

// The .moc include must follow, as the class with Q_OBJECT is defined in this .cpp file; the
// generated code gives QtTest the list of slots.
CORVANE_TEST_CLASS(DiagnosticPagesTest);
#include "tst_diagnosticpages.moc"
