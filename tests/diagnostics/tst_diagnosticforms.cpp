/*
 * Compares two uic-generated forms, a dialog and a main window, with tables of expected names,
 * classes, texts and states. A bare QDialog and a bare QMainWindow are filled by setupUi before
 * the first test and shared until the last, so a change made by one test is seen by the next.
 * Functions ending in _data supply rows to the test of the same name, which looks up a widget and
 * compares its properties. No DiagnosticWindow is constructed; just its static servicePageIds
 * table is read, to match pages with service numbers. Initial states are compared before the tests
 * that toggle them, so slot order matters.
 */
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>

#include "ui_diagnosticsettingdialog.h"
#include "ui_diagnosticwindow.h"

#include <QtTest>

#include <memory>

namespace {

// What a user reads on a widget: label and button texts, group titles, line
// edit texts, the items of a combo box joined by "|".
QString shownText(QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    // QPushButton, QCheckBox and QRadioButton derive from QAbstractButton, so this one cast covers
    // the three button classes in the tables.
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(object))
        return group->title();
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit->text();
    // A list of two entries reads as "CAN 1|CAN 2", so one string fixes the number, the order and
    // the wording of the items. An empty list gives an empty string, as expected for
    // cmbNetWorkInterfaces.
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items.join(QLatin1Char('|'));
    }
    // A class not handled above has no text to compare. The QDialogButtonBox row relies on this
    // and expects an empty string.
    return QString();
}

// Checked state: -1 for a widget that has none.
int checkedState(QObject *object)
{
    // The checkable flag decides first, so a plain push button such as pbLoadCdd gives -1, while
    // the checkable pbISOTPAdvancedSetting gives 0 as long as it is up.
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->isCheckable() ? int(button->isChecked()) : -1;
    // QGroupBox is not a button and needs its own branch. Of the group boxes in the table,
    // gbTestPresentCyclic is the checkable one and gives 0; the others give -1.
    if (auto *group = qobject_cast<QGroupBox *>(object))
        return group->isCheckable() ? int(group->isChecked()) : -1;
    return -1;
}

// The wide colon U+FF1A, built from its code point so that it cannot be mistaken for the ASCII
// colon in the source. The dialog uses both: label_6 ends in this one, label_7 in the ASCII one,
// and the comparison tells them apart.
const QString FullWidthColon = QString(QChar(0xFF1A));

} // namespace

// The two generated forms as they stand right after setupUi: object names,
// classes, texts and initial states are what the window and the dialog
// reach them by.
class DiagnosticFormsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order of their declaration, with initTestCase before
    // and cleanupTestCase after the tests. A slot ending in _data is not a test; it runs ahead of
    // its namesake and fills the table for it.
    void initTestCase();
    void cleanupTestCase();
    void settingDialogWidgets_data();
    void settingDialogWidgets();
    // Must stay behind settingDialogWidgets. The frame padding row leaves leTxPaddingValue
    // disabled, whereas the widget table expects that field enabled as setupUi left it.
    void settingDialogEnablingConnections_data();
    void settingDialogEnablingConnections();
    void settingDialogFrame();
    void testerPresentGroupDisablesItsContents();
    void windowPages_data();
    void windowPages();
    void windowStandardList_data();
    void windowStandardList();
    void windowFrame();

private:
    // Owns the dialog and, through Qt's parent and child relation, the widgets that setupUi puts
    // into it. The form struct next to it holds plain pointers to those widgets and owns nothing,
    // so they dangle once the dialog is reset.
    std::unique_ptr<QDialog> m_dialog;
    Ui::DiagnosticSettingDialog m_dialogForm;
    std::unique_ptr<QMainWindow> m_window;
    Ui::DiagnosticWindow m_windowForm;
};

// Neither top-level widget is shown. Sizes and states therefore stay as setupUi set them, without
// the changes a first show and its layout pass could bring.
void DiagnosticFormsTest::initTestCase()
{
    m_dialog = std::make_unique<QDialog>();
    m_dialogForm.setupUi(m_dialog.get());
    m_window = std::make_unique<QMainWindow>();
    m_windowForm.setupUi(m_window.get());
}

// Deleting the two top-level widgets deletes their children too. The pointers in m_dialogForm and
// m_windowForm must not be used after this point.
void DiagnosticFormsTest::cleanupTestCase()
{
    m_dialog.reset();
    m_window.reset();
}

void DiagnosticFormsTest::settingDialogWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked");

    // The text is a QString rather than a char pointer because some rows join a literal with the
    // wide colon.
    struct Row { const char *name; const char *cls; QString text; bool enabled; int checked; };
    const QString colon = FullWidthColon;
    // The object name doubles as the row's tag, so a failure names the widget. The enabled column
    // holds the effective state: the contents of gbTestPresentCyclic are expected disabled because
    // that group starts unchecked, even though rbFunctionalRequest0x3E_Cyclic is already the
    // checked choice. leTxPaddingValue is expected enabled although its box ckIsTxFramePadding is
    // unchecked, unlike the other fields that have a box.
    const QList<Row> rows = {
        {"label_6", "QLabel", "CDD File" + colon, true, -1},
        {"leCddPath", "QLineEdit", "", true, -1},
        {"pbLoadCdd", "QPushButton", "Load", true, -1},
        {"pbUnLoadCdd", "QPushButton", "Unload", true, -1},
        {"label", "QLabel", "CFG File" + colon, true, -1},
        {"leCfgPath", "QLineEdit", "", true, -1},
        {"pbLoadUdsCfg", "QPushButton", "Load", true, -1},
        {"pbSaveUdsCfgBtn", "QPushButton", "Save", true, -1},
        {"label_7", "QLabel", "Interface:", true, -1},
        {"cmbInterface", "QComboBox", "CAN 1|CAN 2", true, -1},
        {"pbInterfacesRefreshBtn", "QPushButton", "Refresh", true, -1},
        {"label_2", "QLabel", "Transport Layer", true, -1},
        {"cmbTransportLayer", "QComboBox", "ISO15765(ISOTP)|ISO13400(DOIP)", true, -1},
        {"groupBox_7", "QGroupBox", "General Settings", true, -1},
        {"label_10", "QLabel", "Request ID:", true, -1},
        {"leTxReqId", "QLineEdit", "", true, -1},
        {"label_11", "QLabel", "Response ID:", true, -1},
        {"leRxId", "QLineEdit", "", true, -1},
        {"pbISOTPAdvancedSetting", "QPushButton", "Advanced", true, 0},
        {"gp15765AdvSettings", "QGroupBox", "Advanced Settings", true, -1},
        {"gbISO15765_2Settings", "QGroupBox", "ISO15765-2 Settings", true, -1},
        {"groupBox_13", "QGroupBox", "TX Options", true, -1},
        {"label_13", "QLabel", "Expected Flow Control ID" + colon, true, -1},
        {"leRxFcId", "QLineEdit", "", true, -1},
        {"ckIsRxFcExtIdIncluded", "QCheckBox", "Expected Flow Control Extended ID:", true, 0},
        {"leRxFcExtId", "QLineEdit", "", false, -1},
        {"ckIsTxExtIdIncluded", "QCheckBox", "Tx Extended ID:", true, 0},
        {"leTxExtId", "QLineEdit", "", false, -1},
        {"ckIsOverwriteRxFcStMin", "QCheckBox", "Overwrite Flow Control STmin Value", true, 0},
        {"leStMinValue", "QLineEdit", "", false, -1},
        {"ckIsTxOnlyIsotpMsgDisplayed", "QCheckBox", "Display only ISOTP(or both CAN frame and ISOTP)", true, 0},
        {"ckIsTxFramePadding", "QCheckBox", "Frame Padding With", true, 0},
        {"leTxPaddingValue", "QLineEdit", "", true, -1},
        {"groupBox_8", "QGroupBox", "RX Options", true, -1},
        {"label_58", "QLabel", "Response ID Mask:", true, -1},
        {"leRxIdMask", "QLineEdit", "", true, -1},
        {"ckIsRxExtIdIncluded", "QCheckBox", "Response Extended ID:", true, 0},
        {"leRxExtId", "QLineEdit", "", false, -1},
        {"label_64", "QLabel", "Response Extended ID Mask:", true, -1},
        {"leRxExtIdMask", "QLineEdit", "", true, -1},
        {"ckIsRxOnlyIsotpMsgDisplayed", "QCheckBox", "Display only ISOTP(or both CAN frame and ISOTP)", true, 0},
        {"groupBox_9", "QGroupBox", "Flow Control Options", true, -1},
        {"label_14", "QLabel", "Flow Control ID:", true, -1},
        {"leTxFcId", "QLineEdit", "", true, -1},
        {"ckIsTxFcExtIdIncluded", "QCheckBox", "Flow Control Extended ID:", true, 0},
        {"leTxFcExtId", "QLineEdit", "", false, -1},
        {"ckIsTxFcPadding", "QCheckBox", "Flow Control Padding With", true, 0},
        {"leTxFcPaddingValue", "QLineEdit", "", false, -1},
        {"label_23", "QLabel", "Block Size:", true, -1},
        {"leTxFcBlockSize", "QLineEdit", "", true, -1},
        {"label_59", "QLabel", "STmin Value:", true, -1},
        {"leTxFcStMin", "QLineEdit", "", true, -1},
        {"label_5", "QLabel", "Flow Status:", true, -1},
        {"rbTxFcFsValueCTS", "QRadioButton", "Clear to Send CF", true, 1},
        {"rbTxFcFsValueWT", "QRadioButton", "Wait to Send CF", true, 0},
        {"gbDoIPSettings", "QGroupBox", "DOIPSettings", true, -1},
        {"label_175", "QLabel", "NetWorkInterfaces:", true, -1},
        {"cmbNetWorkInterfaces", "QComboBox", "", true, -1},
        {"pbRefreshBtn", "QPushButton", "Refresh", true, -1},
        {"label_12", "QLabel", "Device Status:", true, -1},
        {"lbDoIPRoutineActtiveStatus", "QLabel", "NULL", true, -1},
        {"pbReqVehicleId", "QPushButton", "Request Vehicle Id", true, -1},
        {"label_173", "QLabel", "Device Info:", true, -1},
        {"label_174", "QLabel", "VIN:", true, -1},
        {"lbDoIPVIN", "QLabel", "NULL", true, -1},
        {"label_176", "QLabel", "GID:", true, -1},
        {"lbDoIPGID", "QLabel", "NULL", true, -1},
        {"label_178", "QLabel", "EID", true, -1},
        {"lbDoIPEID", "QLabel", "NULL", true, -1},
        {"label_172", "QLabel", "Logic Address:", true, -1},
        {"lbDoIPLogicAddress", "QLabel", "NULL", true, -1},
        {"gbTestPresentCyclic", "QGroupBox", "Tester Present Request", true, 0},
        {"rbPhysicalRequest0x3E_Cyclic", "QRadioButton", "Physical Request", false, 0},
        {"rbFunctionalRequest0x3E_Cyclic", "QRadioButton", "Functional Request", false, 1},
        {"label_111", "QLabel", "Request ID:", false, -1},
        {"leReqId0x3E_Cyclic", "QLineEdit", "", false, -1},
        {"label_112", "QLabel", "Response ID:", false, -1},
        {"leResponseId0x3E_Cyclic", "QLineEdit", "", false, -1},
        {"label_9", "QLabel", "Send Interval:", false, -1},
        {"leTPRInterval", "QLineEdit", "", false, -1},
        {"label_8", "QLabel", "ms", false, -1},
        {"label_171", "QLabel", "Subfunction:", false, -1},
        {"cmbSubFunction0x3E_Cyclic", "QComboBox", "$00: zeroSubfunction", false, -1},
        {"ckSuppressPosRes0x3E_Cyclic", "QCheckBox", "Suppress positive response", false, 0},
        {"buttonBox", "QDialogButtonBox", "", true, -1},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.cls)
                                << row.text << row.enabled << row.checked;
}

void DiagnosticFormsTest::settingDialogWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, checked);

    // The search goes through the whole tree below the dialog, so the nesting of groups and pages
    // does not matter here. QVERIFY leaves the function when the name is unknown, which keeps the
    // lines below from using a null pointer.
    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    // Compares the exact class. A cast would also accept a subclass, so promoting a widget in the
    // form to another class makes its row fail.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(shownText(widget), text);
    // isEnabled also answers false when an ancestor is disabled, which is what the rows inside the
    // tester present group expect.
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(checkedState(widget), checked);
}

// Pairs a check box with the line edit it switches. The connections come from the form alone,
// since no window or dialog class has been built around it.
void DiagnosticFormsTest::settingDialogEnablingConnections_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("edit");
    QTest::newRow("expected flow control extension") << "ckIsRxFcExtIdIncluded" << "leRxFcExtId";
    QTest::newRow("tx extension") << "ckIsTxExtIdIncluded" << "leTxExtId";
    QTest::newRow("STmin override") << "ckIsOverwriteRxFcStMin" << "leStMinValue";
    // This edit starts enabled with its box unchecked. Only the first toggle brings the two into
    // step, so after this row the edit is disabled.
    QTest::newRow("frame padding") << "ckIsTxFramePadding" << "leTxPaddingValue";
    QTest::newRow("response extension") << "ckIsRxExtIdIncluded" << "leRxExtId";
    QTest::newRow("flow control extension") << "ckIsTxFcExtIdIncluded" << "leTxFcExtId";
    QTest::newRow("flow control padding") << "ckIsTxFcPadding" << "leTxFcPaddingValue";
}

void DiagnosticFormsTest::settingDialogEnablingConnections()
{
    QFETCH(QString, box);
    QFETCH(QString, edit);
    auto *check = m_dialog->findChild<QCheckBox *>(box);
    auto *line = m_dialog->findChild<QLineEdit *>(edit);
    QVERIFY(check && line);
    // A check box reports a toggle only when its state really changes. The boxes start unchecked,
    // so this call and the one that unchecks again are both changes, and the edit has to follow in
    // both directions.
    check->setChecked(true);
    QVERIFY(line->isEnabled());
    check->setChecked(false);
    QVERIFY(!line->isEnabled());
    // The extension mask has no box and stays usable.
    QVERIFY(m_dialogForm.leRxExtIdMask->isEnabled());
}

// Covers what the widget table has no column for: the frame, the starting pages, the read-only
// flag and the help texts.
void DiagnosticFormsTest::settingDialogFrame()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("DiagnosticSettingDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Diagnostic Settings"));
    QCOMPARE(m_dialog->size(), QSize(930, 514));
    QCOMPARE(m_dialog->focusPolicy(), Qt::NoFocus);
    QListWidget *list = m_dialogForm.listWidget;
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("General Setting"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Transport Layer"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("Diagnostic Layer"));
    // No entry is selected at the start, although the stack beside it already stands on index 1.
    // List and stack are not in step until something selects a row.
    QCOMPARE(list->currentRow(), -1);
    QCOMPARE(m_dialogForm.stackedWidget->currentIndex(), 1);
    QCOMPARE(m_dialogForm.stackedWidget->currentWidget()->objectName(), QStringLiteral("page_2"));
    QCOMPARE(m_dialogForm.stkWidgetTransportLayer->currentIndex(), 0);
    QCOMPARE(m_dialogForm.stkWidgetTransportLayer->widget(1)->objectName(), QStringLiteral("page_5"));
    QVERIFY(m_dialogForm.pbISOTPAdvancedSetting->isCheckable());
    QVERIFY(m_dialogForm.leCfgPath->isReadOnly());
    QCOMPARE(m_dialogForm.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The same sentence is expected on the response ID's label, its edit and the mask edit, partly
    // as tool tip and partly as "What's This" text. Changing the wording in the form means
    // changing it in those places together.
    const QString tip = QStringLiteral("What CAN IDs should be interpreted as ISO15765-2 transport protocol frames?");
    QCOMPARE(m_dialogForm.leRxId->toolTip(), tip);
    QCOMPARE(m_dialogForm.leRxId->whatsThis(), tip);
    QCOMPARE(m_dialogForm.leRxIdMask->whatsThis(), tip);
    QCOMPARE(m_dialogForm.label_11->toolTip(), tip);
}

// An unchecked checkable QGroupBox disables its children, so no connection is needed for this
// behaviour. The group is unchecked again at the end to hand the shared dialog on as it was.
void DiagnosticFormsTest::testerPresentGroupDisablesItsContents()
{
    QGroupBox *group = m_dialogForm.gbTestPresentCyclic;
    const QList<QWidget *> inside = group->findChildren<QWidget *>();
    // With an empty list the loop below would pass without having looked at a single widget.
    QVERIFY(!inside.isEmpty());
    for (QWidget *widget : inside)
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    group->setChecked(true);
    QVERIFY(m_dialogForm.leTPRInterval->isEnabled());
    group->setChecked(false);
}

// The order of the rows is the expected order of the pages, since the index is counted along while
// the table is read. A page inserted in the form needs its row at the same place, and
// servicePageIds must gain an entry there too.
void DiagnosticFormsTest::windowPages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QString>("title");

    struct Row { const char *page; int id; const char *title; };
    // The first two pages belong to no service and carry the placeholder ids 0 and 1 with an empty
    // title. pgDiaSessionCtrl is third, so it gets index 2 and id 0x10.
    const QList<Row> rows = {
        {"pgGroupSetting", 0, ""}, {"pgServiceMenu", 1, ""},
        {"pgDiaSessionCtrl", 0x10, "Diagnostic Session Control"}, {"pgEcuReset", 0x11, "ECU Reset"},
        {"pgScrtyAcess", 0x27, "Security Access"}, {"page_7", 0x28, "Communication Control"},
        {"page_8", 0x3E, "Tester Present"}, {"page_9", 0x83, "Access Timing Parameter"},
        {"page_10", 0x84, "Secured Data Transmission"}, {"page_11", 0x85, "Control DTC Setting"},
        {"page_12", 0x86, "Response On Event"}, {"page_13", 0x87, "Link Control"},
        {"page_14", 0x22, "Read Data By Identifier"}, {"page_15", 0x23, "Read Memory By Address"},
        {"page_16", 0x24, "Read Scaling Data By Identifier"},
        {"page_17", 0x2A, "Read Data By Periodic Identifier"},
        {"page_18", 0x2C, "Dynamically Define Data Identifier"},
        {"page_19", 0x2E, "Write Data By Identifier"}, {"page_20", 0x3D, "Write Memory By Address"},
        {"page_21", 0x14, "Clear Diagnostic Information"}, {"page_22", 0x19, "Read DTC Information"},
        {"page_23", 0x2F, "Input/Output Control By Identifier"}, {"page_24", 0x31, "Routine Control"},
        {"page_25", 0x34, "Request Download"}, {"page_26", 0x35, "Request Upload"},
        {"page_27", 0x36, "Transfer Data"}, {"page_28", 0x37, "Request Transfer Exit"},
        {"page_29", 0xFE, "Delay"}, {"page_0xFF", 0xFF, "Customized Service"},
        {"page_30", 0xFB, "Write DIDs Function Block"}, {"page_31", 0xFC, "Security Access Function Block"},
        {"page_34", 0xFD, "Download Function Block"},
    };
    int index = 0;
    for (const Row &row : rows) {
        QTest::newRow(row.page) << index << QString::fromLatin1(row.page) << row.id
                                << QString::fromLatin1(row.title);
        ++index;
    }
}

// Every page at its index, with the common elements its service carries.
void DiagnosticFormsTest::windowPages()
{
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(int, serviceId);
    QFETCH(QString, title);

    QStackedWidget *stack = m_windowForm.udsServiceSubWidget;
    // Must agree with the 32 rows of the table. It is checked before the page is fetched, because
    // QStackedWidget returns null for an index outside its range.
    QCOMPARE(stack->count(), 32);
    QWidget *widget = stack->widget(index);
    QCOMPARE(widget->objectName(), page);
    // servicePageIds runs parallel to the pages of the stack: the entry at a page's index is the
    // service that page serves.
    QCOMPARE(DiagnosticWindow::servicePageIds[size_t(index)], serviceId);
    // The group page and the menu page have no launch button or ID fields named after a service,
    // so the lookups below do not apply to them.
    if (index < 2)
        return;

    // Builds the ending of the object names, with a small x and upper-case digits. For 0x3E, arg
    // gives "0x3e", toUpper gives "0X3E" and replace gives "0x3E", so the stem leServiceName
    // becomes leServiceName0x3E. Object names are matched with case, hence the detour.
    const QString suffix = QStringLiteral("0x%1").arg(serviceId, 2, 16, QLatin1Char('0')).toUpper().replace(
        QLatin1String("0X"), QLatin1String("0x"));
    // Looks below this page only, so a control of the right name that sits on a different page
    // counts as absent. The result is null when there is none, and qobject_cast passes null on, so
    // callers can test after the cast.
    auto find = [widget, &suffix](const char *stem) {
        return widget->findChild<QWidget *>(QLatin1String(stem) + suffix);
    };
    auto *name = qobject_cast<QLineEdit *>(find("leServiceName"));
    QVERIFY(name);
    QCOMPARE(name->text(), title);
    auto *launch = qobject_cast<QPushButton *>(find("pbLaunchService"));
    QVERIFY(launch);
    QCOMPARE(launch->text(), QStringLiteral("Launch"));
    QCOMPARE(launch->maximumSize(), QSize(80, 30));

    // Covers ids 0xFB to 0xFE, the three function blocks and the delay. 0xFF lies outside on
    // purpose of the range: the customized service has the radio buttons and the preview like an
    // ordinary service.
    const bool block = serviceId >= 0xFB && serviceId <= 0xFE;
    auto *physical = qobject_cast<QRadioButton *>(find("rbPhysicalRequest"));
    auto *functional = qobject_cast<QRadioButton *>(find("rbFunctionalRequest"));
    // Compares presence in both directions: a missing control on a service page fails, and so does
    // a stray one on a block page. Once both lines have passed, a non-null physical button implies
    // a non-null functional one.
    QCOMPARE(physical != nullptr, !block);
    QCOMPARE(functional != nullptr, !block);
    if (physical) {
        QCOMPARE(physical->text(), QStringLiteral("Physical Request"));
        QCOMPARE(functional->text(), QStringLiteral("Functional Request"));
        // Of the pages with these buttons, just the one for 0x10 starts with a choice made; on the
        // others both buttons are unchecked.
        QCOMPARE(physical->isChecked(), serviceId == 0x10);
        QVERIFY(!functional->isChecked());
    }
    QWidget *request = find("leReqId");
    QWidget *response = find("leResponseId");
    // The delay page is the single exception here. The blocks 0xFB to 0xFD have no addressing
    // buttons but do have both ID fields.
    QCOMPARE(request != nullptr, serviceId != 0xFE);
    QCOMPARE(response != nullptr, serviceId != 0xFE);
    if (request) {
        QVERIFY(request->isEnabled());
        QVERIFY(!response->isEnabled());
    }
    auto *preview = qobject_cast<QPlainTextEdit *>(find("pteRawDataDisplay"));
    QCOMPARE(preview != nullptr, !block);
    if (preview)
        QVERIFY(preview->isReadOnly());
}

// Row n is the expected entry n of the list. The first 25 rows follow the pages of
// udsServiceSubWidget, shifted by 2: row 0 is $10 and page 2, row 24 is $37 and page 26. The five
// "@" rows are ordered differently from their pages: row 25 is @FB, whose page has index 29, so a
// row cannot be turned into a page by arithmetic there.
void DiagnosticFormsTest::windowStandardList_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    const char *texts[] = {
        "$10 - Diagnostic Session Control", "$11 - ECU Reset", "$27 - Security Access",
        "$28 - Communication Control", "$3E - Tester Present", "$83 - Access Timing Parameter",
        "$84 - Secured Data Transmission", "$85 - Control DTC Setting", "$86 - Response On Event",
        "$87 - Link Control", "$22 - Read Data By Identifier", "$23 - Read Memory By Address",
        "$24 - Read Scaling Data By Identifier", "$2A - Read Data By Periodic Identifier",
        "$2C - Dynamically Define Data Identifier", "$2E - Write Data By Identifier",
        "$3D - Write Memory By Address", "$14 - Clear Diagnostic Information",
        "$19 - Read DTC Information", "$2F - Input/Output Control By Identifier",
        "$31 - Routine Control", "$34 - Request Download", "$35 - Request Upload",
        "$36 - Transfer Data", "$37 - Request Transfer Exit",
        "@FB - Write Data By Identifier Function Block", "@FC - Security Access Function Block",
        "@FD - Download Function Block", "@FE - Delay", "@FF - Customized Service"};
    int row = 0;
    for (const char *text : texts) {
        QTest::newRow(text) << row << QString::fromLatin1(text);
        ++row;
    }
}

void DiagnosticFormsTest::windowStandardList()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QListWidget *list = m_windowForm.udsStdMenuListWidget;
    QCOMPARE(list->count(), 30);
    // Sorting would reorder the entries by text and break the row numbers the table counts on.
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->item(row)->text(), text);
}

// The bare main window after setupUi: its frame, the nesting of its splitters, the set-up of the
// service tree and the starting choices of its menu page.
void DiagnosticFormsTest::windowFrame()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("DiagnosticWindow"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Diagnostic Window"));
    QCOMPARE(m_window->size(), QSize(1066, 873));
    QVERIFY(m_window->menuBar());
    QVERIFY(m_window->statusBar());
    // The outer splitter stacks the inner one above the trace table; the inner one puts the
    // service tree beside the service pages. The order of the children matters because a splitter
    // addresses them, and their sizes, by index.
    QCOMPARE(m_windowForm.splitter_2->orientation(), Qt::Vertical);
    QCOMPARE(m_windowForm.splitter_2->widget(0), m_windowForm.splitter);
    QCOMPARE(m_windowForm.splitter_2->widget(1), m_windowForm.udsTraceTblView);
    QCOMPARE(m_windowForm.splitter->orientation(), Qt::Horizontal);
    QCOMPARE(m_windowForm.splitter->handleWidth(), 6);
    QCOMPARE(m_windowForm.splitter->widget(0), m_windowForm.udsServiceManageTreeView);
    QCOMPARE(m_windowForm.splitter->widget(1), m_windowForm.udsServiceSubWidget);
    QVERIFY(!m_windowForm.udsTraceTblView->dragEnabled());

    QTreeView *tree = m_windowForm.udsServiceManageTreeView;
    QCOMPARE(tree->focusPolicy(), Qt::StrongFocus);
    QVERIFY(tree->property("showDropIndicator").toBool());
    // These settings work together: items are moved within the tree only, a drop inserts instead
    // of overwriting its target, and the default action is a move, so dragging an item does not
    // leave a copy.
    QCOMPARE(tree->dragDropMode(), QAbstractItemView::InternalMove);
    QVERIFY(!tree->dragDropOverwriteMode());
    QCOMPARE(tree->defaultDropAction(), Qt::MoveAction);
    QVERIFY(tree->isHeaderHidden());

    // Index 4 is pgScrtyAcess, the page the form itself stands on. A constructed DiagnosticWindow
    // is expected on index 1 by the page tests, so this value holds for the bare form alone.
    QCOMPARE(m_windowForm.udsServiceSubWidget->currentIndex(), 4);
    QCOMPARE(m_windowForm.udsMenuWidget->currentIndex(), 0);
    QCOMPARE(m_windowForm.udsMenuWidget->count(), 3);
    QCOMPARE(m_windowForm.udsMenuWidget->widget(1)->objectName(), QStringLiteral("page_3"));
    QVERIFY(m_windowForm.udsMenuWidget->widget(1)->findChild<QTreeView *>(QStringLiteral("udsCddMenuServiceView")));
    QCOMPARE(m_windowForm.rbMenuStandard->text(), QStringLiteral("Select From Standard"));
    QVERIFY(m_windowForm.rbMenuStandard->isChecked());
    QCOMPARE(m_windowForm.rbMenuCdd->text(), QStringLiteral("Select From CDD"));
    // The form starts with the standard list chosen and the CDD choice locked.
    QVERIFY(!m_windowForm.rbMenuCdd->isEnabled());

    QCOMPARE(m_windowForm.leGroupServiceName->text(), QStringLiteral("Diagnostic Session Control"));
    QCOMPARE(m_windowForm.pbLaunchGroupServices->text(), QStringLiteral(" Launch Group "));
    QCOMPARE(m_windowForm.leGroupServicesDelay->text(), QString());
    // The labels are searched by their texts, not by object names, so renaming a label in the form
    // does not matter here while rewording it does.
    QList<QString> groupTexts;
    for (QLabel *label : m_windowForm.pgGroupSetting->findChildren<QLabel *>())
        groupTexts.append(label->text());
    QVERIFY(groupTexts.contains(QStringLiteral("Group Description:")));
    QVERIFY(groupTexts.contains(QStringLiteral("Delay Between Services:")));
    QVERIFY(groupTexts.contains(QStringLiteral("ms")));
}

// The .moc include below belongs with this class: Q_OBJECT in a .cpp file needs the generated
// meta-object code compiled into the same unit, and QtTest finds the slots through it.
CORVANE_TEST_CLASS(DiagnosticFormsTest);
#include "tst_diagnosticforms.moc"
