/*
 * Pins down the dialog as its form builds it, with no device reply and no reload: the names,
 * classes, texts and states of its widgets, the page and tab order, and the links between check
 * boxes and edits. Four tables hold the expected widgets, and widgets_data() turns them into one
 * test row per widget. The rows of widgets() share a single dialog, since they just read it; the
 * other tests get a fresh one from init(). One further test saves a picture of each page on
 * request.
 */
#include "testregistry.h"

#include <devicedialogs/deviceconfig.h>
#include <project/iproject.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// What a named widget shows right after the form is built: its class, its
// text (title of a group box), and its state.
enum State { Plain = 0, Checked = 1, Disabled = 2, ReadOnly = 4, Checkable = 8 };

struct Expect
{
    // The object name, used for findChild() and also as the name of the test row, so a failure
    // names the widget.
    const char *name;
    // Compared with the class name of the widget itself, so a subclass put in its place in the
    // form would fail.
    const char *className;
    // What textOf() returns. It is empty for classes that function does not know, such as tables
    // and scroll areas.
    QString text;
    // A sum of State flags, for example Disabled | Checked for 3. A flag left out is checked as
    // well: Plain demands an enabled and unchecked widget.
    int state;
};

QString u(const char *utf8)
{
    // Some texts hold characters of several bytes, written as escapes. Read as Latin-1, each byte
    // would become a character of its own and the comparison would fail.
    return QString::fromUtf8(utf8);
}

// Names of page 5 and their twins of page 6 derive from one row; the rows
// whose twin does not follow the digit rule carry it.
struct ChannelRow
{
    // Object name on the page of the first channel. The LIN and ISO tables use this field in the
    // same way.
    const char *can1;
    // Written out and not worked out from the first name, because pairs such as groupBox and
    // groupBox_7 follow no rule.
    const char *can2;
    const char *className;
    // Shared by both channels. A null pointer marks a text that names the channel, which
    // widgets_data() then supplies; an empty string is a real expectation.
    const char *text;
    int state;
};

// From fdBrsEnable1 on, the widgets are Disabled. They sit under gpFdEnable1, which is checkable
// and starts unchecked, and Qt disables the children of an unchecked group box. The & in a text
// marks the shortcut letter and is part of what text() returns, so it has to be listed.
const ChannelRow kCanRows[] = {
    {"cbCAN1Enable", "cbCAN2Enable", "QCheckBox", nullptr, Plain},
    {"widgetCAN1", "widgetCAN2", "QWidget", "", Plain},
    {"scrollArea_3", "scrollArea_2", "QScrollArea", "", Plain},
    {"canG1_1", "canG2_1", "QGroupBox", "Transceiver Type", Plain},
    {"radioTTypeHCAN1", "radioTTypeHCAN2", "QRadioButton", "High Speed CAN", Plain},
    {"radioTTypeFTCAN1", "radioTTypeFTCAN2", "QRadioButton", "FT CAN", Plain},
    {"radioTTypeSCAN1", "radioTTypeSCAN2", "QRadioButton", "Sing&le Wired CAN", Plain},
    {"canG1_2", "canG2_2", "QGroupBox", "Transceiver Mode", Plain},
    {"radioTModeNormal1", "radioTModeNormal2", "QRadioButton", "Nor&mal", Plain},
    {"radioTModeStandby1", "radioTModeStandby2", "QRadioButton", "Stand By", Plain},
    {"radioTModeHighSpeed1", "radioTModeHighSpeed2", "QRadioButton", "High Speed", Plain},
    {"radioTModeSleep1", "radioTModeSleep2", "QRadioButton", "Sleep", Plain},
    {"radioTModeHighVol1", "radioTModeHighVol2", "QRadioButton", "High &Voltage", Plain},
    {"gbTrafficControlCAN1", "gbTrafficControlCAN2", "QGroupBox", "Traffic Control", Plain},
    {"rbCan1TurBoMode", "rbCan2TurBoMode", "QRadioButton", "Turbo Mode\xEF\xBC\x88Transmit as fast as possible\xEF\xBC\x89", Plain},
    {"rbCan1FIFOMode", "rbCan2FIFOMode", "QRadioButton", "FIFO Mode (Keep transmitting sequence as first-in-first-out)", Plain},
    {"groupBox", "groupBox_7", "QGroupBox", "Frequency / Arbitration Phase Baudrate", Plain},
    {"rbCan1StdRatePdv", "rbCan2StdRatePdv", "QRadioButton", "Use Pre-defined Value", Plain},
    {"canFreq1", "canFreq2", "QComboBox", "", Plain},
    {"rbCan1StdRateCtv", "rbCan2StdRateCtv", "QRadioButton", "Use Customized Value", Plain},
    {"gpCan1BtConfig", "gpCan2BtConfig", "QGroupBox", "Bitrate Configuration", Plain},
    {"label_29", "label_44", "QLabel", "Baudrate", Plain},
    {"cbCan1BtRate", "cbCan2BtRate", "QComboBox", "", Plain},
    {"label_16", "label_28", "QLabel", "Sample Point", Plain},
    {"leCan1BtSpt", "leCan2BtSpt", "QLineEdit", "", Plain},
    {"btnCan1BtList", "btnCan2BtList", "QPushButton", "GetList", Plain},
    {"label_17", "label_18", "QLabel", "PROP_SEG", Plain},
    {"leCan1BtPrs", "leCan2BtPrs", "QLineEdit", "", Plain},
    {"label_19", "label_22", "QLabel", "PHASE_SEG1", Plain},
    {"leCan1BtPs1", "leCan2BtPs1", "QLineEdit", "", Plain},
    {"label_20", "label_25", "QLabel", "PHASE_SEG2", Plain},
    {"leCan1BtPs2", "leCan2BtPs2", "QLineEdit", "", Plain},
    {"label_21", "label_26", "QLabel", "SJW", Plain},
    {"leCan1BtSjw", "leCan2BtSjw", "QLineEdit", "", Plain},
    {"label_24", "label_27", "QLabel", "BRP", Plain},
    {"leCan1BtBrp", "leCan2BtBrp", "QLineEdit", "", Plain},
    {"lbCan1BtDiv8", "lbCan2BtDiv8", "QLabel", "DIV8", Plain},
    {"leCan1BtDiv8", "leCan2BtDiv8", "QLineEdit", "", ReadOnly},
    {"gpFdEnable1", "gpFdEnable2", "QGroupBox", "FD Enable", Checkable},
    {"fdBrsEnable1", "fdBrsEnable2", "QCheckBox", "BRS Enable", Disabled},
    {"groupBox_2", "groupBox_5", "QGroupBox", "Data Phase Baudrate", Disabled},
    {"rbCan1FDRatePdv", "rbCan2FDRatePdv", "QRadioButton", "Use Pre-defined Value", Disabled},
    {"fdDataFreq1", "fdDataFreq2", "QComboBox", "", Disabled},
    {"rbCan1FDRateCtv", "rbCan2FDRateCtv", "QRadioButton", "Use Customized Value", Disabled},
    {"gpCan1FDBtConfig", "gpCan2FDBtConfig", "QGroupBox", "Bitrate Configuration", Disabled},
    {"label_30", "label_35", "QLabel", "Baudrate", Disabled},
    {"cbCan1FDBtRate", "cbCan2FDBtRate", "QComboBox", "", Disabled},
    {"label_43", "label_46", "QLabel", "Sample Point", Disabled},
    {"leCan1FDBtSpt", "leCan2FDBtSpt", "QLineEdit", "", Disabled},
    {"btnCan1FDBtList", "btnCan2FDBtList", "QPushButton", "GetList", Disabled},
    {"label_31", "label_36", "QLabel", "PROP_SEG", Disabled},
    {"leCan1FDBtPrs", "leCan2FDBtPrs", "QLineEdit", "", Disabled},
    {"label_32", "label_37", "QLabel", "PHASE_SEG1", Disabled},
    {"leCan1FDBtPs1", "leCan2FDBtPs1", "QLineEdit", "", Disabled},
    {"label_33", "label_38", "QLabel", "PHASE_SEG2", Disabled},
    {"leCan1FDBtPs2", "leCan2FDBtPs2", "QLineEdit", "", Disabled},
    {"label_34", "label_39", "QLabel", "SJW", Disabled},
    {"leCan1FDBtSjw", "leCan2FDBtSjw", "QLineEdit", "", Disabled},
    {"label_42", "label_45", "QLabel", "BRP", Disabled},
    {"leCan1FDBtBrp", "leCan2FDBtBrp", "QLineEdit", "", Disabled},
};

// Nothing is disabled at the start here. The version boxes show "LIN ver 1.3" since it is the
// first item, which comboItems() lists in full.
const ChannelRow kLinRows[] = {
    {"scrollArea_5", "scrollArea_8", "QScrollArea", "", Plain},
    {"cbLIN1Enable", "cbLIN2Enable", "QCheckBox", nullptr, Plain},
    {"widgetLIN1", "widgetLIN2", "QWidget", "", Plain},
    {"linvs1", "linvs2", "QGroupBox", "Basic Settings", Plain},
    {"label_8", "label_112", "QLabel", "Version", Plain},
    {"linVersion1", "leLIN2Version", "QComboBox", "LIN ver 1.3", Plain},
    {"label_6", "label_113", "QLabel", "Baud Rate", Plain},
    {"linSpeed1", "leLIN2Speed", "QLineEdit", "", Plain},
    {"ckAutoCksum", "ckLIN2AutoCksum", "QCheckBox", "Enable Automatic Checksum", Plain},
    {"groupBox_3", "groupBox_32", "QGroupBox", "Slave Signal Table", Plain},
    {"tblLIN1SST", "tblLIN2SST", "QTableWidget", "", Plain},
    {"pbLIN1SSTAdd", "pbLIN2SSTAdd", "QPushButton", "Add", Plain},
    {"pbLIN1SSTDelete", "pbLIN2SSTDelete", "QPushButton", "Delete", Plain},
};

// Apart from the scroll area and the ISOTP check box the rows are Disabled, because that check box
// starts unticked. A radio button can be chosen and disabled at once, hence Disabled | Checked.
// enableLinks() covers what happens after the tick.
const ChannelRow kIsoRows[] = {
    {"scrollArea", "scrollArea_4", "QScrollArea", "", Plain},
    {"cb_Isotp1", "cb_Isotp2", "QCheckBox", nullptr, Plain},
    {"grb_Isotp1_Tx", "grb_Isotp2_Tx", "QGroupBox", "Transmitter", Disabled},
    {"groupBox_13", "groupBox_15", "QGroupBox", "Flow Control Settings", Disabled},
    {"cb_OverideSTmin_Tx1", "cb_OverideSTmin_Tx2", "QCheckBox", "Override Flow Control STmin with:", Disabled},
    {"le_STmin_Tx1", "le_STmin_Tx2", "QLineEdit", "", Disabled},
    {"label_10", "label_12", "QLabel", "Expected Flow Control ID\xEF\xBC\x9A", Disabled},
    {"le_ReceiverFlwCtrID_Tx1", "le_ReceiverFlwCtrID_Tx2", "QLineEdit", "", Disabled},
    {"label_9", "label_63", "QLabel", "Expected Flow Control Extended ID:", Disabled},
    {"le_RevFlwCtrlExtendedId_Tx1", "le_RevFlwCtrlExtendedId_Tx2", "QLineEdit", "", Disabled},
    {"groupBox_9", "groupBox_18", "QGroupBox", "", Disabled},
    {"rb_BothMsgDisplay_Tx1", "rb_BothMsgDisplay_Tx2", "QRadioButton", "Display CAN and ISOTP", Disabled | Checked},
    {"rb_OnlyISOTPMsgDisplay_Tx1", "rb_OnlyISOTPMsgDisplay_Tx2", "QRadioButton", "Display Only ISOTP", Disabled},
    {"groupBox_12", "groupBox_19", "QGroupBox", "", Disabled},
    {"cb_IncludeExtendedId_Tx1", "cb_IncludeExtendedId_Tx2", "QCheckBox", "ISO15765-2 Extended ID Included", Disabled},
    {"cb_PadWith0x00_Tx1", "cb_PadWith0x00_Tx2", "QCheckBox", "Frame Padding With 0x00", Disabled},
    {"grb_Isotp1_Rx", "grb_Isotp2_Rx", "QGroupBox", "Receiver", Disabled},
    {"groupBox_14", "groupBox_23", "QGroupBox", "", Disabled},
    {"label_11", "label_14", "QLabel", "Receive ID:", Disabled},
    {"le_ReceiveID_Rx1", "le_ReceiveID_Rx2", "QLineEdit", "", Disabled},
    {"label_58", "label_60", "QLabel", "Receive ID Mask:", Disabled},
    {"le_ReceiveIDMask_Rx1", "le_ReceiveIDMask_Rx2", "QLineEdit", "", Disabled},
    {"groupBox_16", "groupBox_22", "QGroupBox", "", Disabled},
    {"cb_ReceiveExtendID_Rx1", "cb_ReceiveExtendID_Rx2", "QCheckBox", "Receive Extended ID:", Disabled},
    {"le_ReceiveExtendID_Rx1", "le_ReceiveExtendID_Rx2", "QLineEdit", "", Disabled},
    {"label_64", "label_65", "QLabel", "Receive Extended ID Mask:", Disabled},
    {"le_ReceiveExtendedIDMask_Rx1", "le_ReceiveExtendedIDMask_Rx2", "QLineEdit", "", Disabled},
    {"groupBox_10", "groupBox_20", "QGroupBox", "", Disabled},
    {"rb_BothMsgDisplay_Rx1", "rb_BothMsgDisplay_Rx2", "QRadioButton", "Display CAN and ISOTP", Disabled | Checked},
    {"rb_OnlyISOTPMsgDisplay_Rx1", "rb_OnlyISOTPMsgDisplay_Rx2", "QRadioButton", "Display Only ISOTP", Disabled},
    {"groupBox_8", "groupBox_24", "QGroupBox", "Flow Control Settings", Disabled},
    {"label_13", "label_15", "QLabel", "Flow Control ID:", Disabled},
    {"le_FlowControlID_Rx1", "le_FlowControlID_Rx2", "QLineEdit", "", Disabled},
    {"cb_FlwCtrlExtendedId_Rx1", "cb_FlwCtrlExtendedId_Rx2", "QCheckBox", "Flow Control Extended ID:", Disabled},
    {"le_FlowCtrlExtendedId_Rx1", "le_FlowCtrlExtendedId_Rx2", "QLineEdit", "", Disabled},
    {"label_23", "label_62", "QLabel", "Block Size:", Disabled},
    {"le_BlockSize_Rx1", "le_BlockSize_Rx2", "QLineEdit", "", Disabled},
    {"label_59", "label_61", "QLabel", "STmin Value:", Disabled},
    {"le_STmin_Rx1", "le_STmin_Rx2", "QLineEdit", "", Disabled},
    {"cb_FlowControlPadWith0x00_Rx1", "cb_FlowControlPadWith0x00_Rx2", "QCheckBox", "Frame Padding With 0x00", Disabled},
    {"groupBox_11", "groupBox_21", "QGroupBox", "Flow Status Value", Disabled},
    {"rb_ClearToSendCF_Rx1", "rb_ClearToSendCF_Rx2", "QRadioButton", "Clear to Send CF", Disabled | Checked},
    {"rb_WaitToSendCF_Rx1", "rb_WaitToSendCF_Rx2", "QRadioButton", "Wait to Send CF", Disabled},
};

// Widgets that exist once and have no twin on a second channel page. The address fields hold one
// number each, Seg3 being the leftmost: 192, 168, 99, 234. These are the texts of the form; no
// device has been asked yet.
const Expect kFixed[] = {
    {"treeWidget", "QTreeWidget", "", Plain},
    {"stackedWidget", "QStackedWidget", "", Plain},
    {"btnRefresh", "QPushButton", "Refresh", Plain},
    {"btnApply", "QPushButton", "Apply", Plain},
    {"btnCancel", "QPushButton", "Cancel", Plain},
    {"canG1_3", "QGroupBox", "Device Information", Plain},
    {"label_2", "QLabel", "Device Name", Plain},
    {"lblDeviceName", "QLabel", "", Plain},
    {"label_4", "QLabel", "Software Version", Plain},
    {"lblSoftwareVersion", "QLabel", "", Plain},
    {"label_3", "QLabel", "Serial Number", Plain},
    {"lblSerialNumber", "QLabel", "", Plain},
    {"label_5", "QLabel", "Release Date", Plain},
    {"lblReleaseDate", "QLabel", "", Plain},
    {"gpEthIPSettings", "QGroupBox", "IP Settings", Plain},
    {"label_7", "QLabel", "DHCP Client:", Plain},
    {"label_40", "QLabel", "IP Address:", Plain},
    {"label_41", "QLabel", "SubMask:", Plain},
    {"label_47", "QLabel", "Default GateWay:", Plain},
    {"label_57", "QLabel", "Port:", Plain},
    {"lb_dhcp", "QLabel", "No Link", Plain},
    {"le_ipSeg3", "QLineEdit", "192", Plain},
    {"le_ipSeg2", "QLineEdit", "168", Plain},
    {"le_ipSeg1", "QLineEdit", "99", Plain},
    {"le_ipSeg0", "QLineEdit", "234", Plain},
    {"le_subMaskSeg3", "QLineEdit", "255", Plain},
    {"le_subMaskSeg2", "QLineEdit", "255", Plain},
    {"le_subMaskSeg1", "QLineEdit", "255", Plain},
    {"le_subMaskSeg0", "QLineEdit", "0", Plain},
    {"le_defGateSeg3", "QLineEdit", "192", Plain},
    {"le_defGateSeg2", "QLineEdit", "168", Plain},
    {"le_defGateSeg1", "QLineEdit", "99", Plain},
    {"le_defGateSeg0", "QLineEdit", "1", Plain},
    {"label_48", "QLabel", ".", Plain},
    {"label_49", "QLabel", ".", Plain},
    {"label_50", "QLabel", ".", Plain},
    {"label_51", "QLabel", ".", Plain},
    {"label_52", "QLabel", ".", Plain},
    {"label_53", "QLabel", ".", Plain},
    {"label_54", "QLabel", ".", Plain},
    {"label_55", "QLabel", ".", Plain},
    {"label_56", "QLabel", ".", Plain},
    {"le_port", "QLineEdit", "8093", Plain},
    {"groupBox_17", "QGroupBox", "Filter", Plain},
    {"rb_filterDisable", "QRadioButton", "Disable", Plain},
    {"rb_filterBlackList", "QRadioButton", "BlackList", Checked},
    {"rb_filterWhiteList", "QRadioButton", "WhiteList", Plain},
    {"tblFilter", "QTableWidget", "", Plain},
    {"pb_filterDeleteAll", "QPushButton", "DeleteAll", Plain},
    {"pb_filterEnAll", "QPushButton", "EnAll", Plain},
    {"pb_filterDisAll", "QPushButton", "DisAll", Plain},
    {"groupBox_6", "QGroupBox", "Cyclic Messages List", Plain},
    {"tblPeriodicMsg", "QTableWidget", "", Plain},
    {"btnPmTblEnAll", "QPushButton", "EnAll", Plain},
    {"btnPmTblDisAll", "QPushButton", "DisAll", Plain},
    {"btnPmTblClear", "QPushButton", "Clear", Plain},
    {"groupBox_4", "QGroupBox", "Interface List", Plain},
    {"tblInfWidget", "QTableWidget", "", Plain},
    {"scrollAreaFR1", "QScrollArea", "", Plain},
    {"ckFR1Enable", "QCheckBox", "Enable FlexRay", Plain},
    {"groupBox_25", "QGroupBox", "Protocol Configuration", Plain},
    {"tblFR1Protocol", "QTableWidget", "", Plain},
    {"ckIsFR1DbUsed", "QCheckBox", "Use database settings", Plain},
    {"label_66", "QLabel", "Database", Plain},
    {"cbFR1DbName", "QComboBox", "", Plain},
    {"label_67", "QLabel", "Controller", Plain},
    {"cbFR1Controller", "QComboBox", "", Plain},
    {"plainTextEdit", "QPlainTextEdit", "", Disabled},
    {"canG1_6", "QGroupBox", "Settings Management", Plain},
    {"btnSave", "QPushButton", "Save", Plain},
    {"btnReboot", "QPushButton", "Reboot", Plain},
    {"btnLoadConfig", "QPushButton", "Upload Settings", Plain},
    {"btnSaveConfig", "QPushButton", "Download Settings", Plain},
    {"btnRestore", "QPushButton", "Restore to Default", Plain},
};

// Gives the one text that identifies a widget, whichever property holds it. A class not handled
// here yields an empty string, so its row proves nothing about the content; plainTextEdit is such
// a case.
QString textOf(QWidget *w)
{
    // QAbstractButton covers push buttons, check boxes and radio buttons in one cast.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    // The chosen item, so an empty text also stands for a box without items.
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return QString();
}

// Only buttons and group boxes can be ticked; the rest count as unchecked. A group box that is not
// checkable reports false too, so plain frames pass with Plain.
bool checkedOf(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isChecked();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->isChecked();
    return false;
}

} // namespace

// The dialog as the form builds it, before any device reply: every named
// widget of the three pages' tables, the tree, the page order, the tab
// order and the enable links of the ISO 15765-2 pages.
class DeviceConfigFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Needed since cleanup() leaves the shared dialog of widgets() alive; if that test runs last,
    // nothing else takes it down.
    void cleanupTestCase();
    void widgets_data();
    void widgets();
    void treeItemsAndPages();
    void tabOrder();
    void enableLinks_data();
    void enableLinks();
    void interfaceTableIsReadOnly();
    void comboItems();
    // Not a check of the form by itself: without a folder in the environment it is skipped.
    void screenshots();

private:
    std::unique_ptr<IProject> m_project;
    // Declared after the project, so it is destroyed before it. The dialog works with a pointer to
    // that project.
    std::unique_ptr<DeviceConfig> m_dialog;
};

void DeviceConfigFormTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    // The rows of widgets() only read: one dialog serves them all.
    if (m_dialog && QLatin1String(QTest::currentTestFunction()) == QLatin1String("widgets"))
        return;
    // After widgets() an old dialog is still here. It has to go before the next line replaces, and
    // so deletes, the project it points to.
    m_dialog.reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_dialog = std::make_unique<DeviceConfig>(m_project.get());
}

void DeviceConfigFormTest::cleanup()
{
    // Keeps the dialog for the next row. A test added here that changes widgets must not be
    // exempted in this way.
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("widgets"))
        return;
    m_dialog.reset();
    m_project.reset();
}

void DeviceConfigFormTest::cleanupTestCase()
{
    m_dialog.reset();
    m_project.reset();
}

void DeviceConfigFormTest::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    // The tag is the object name, so one widget can be run alone from the command line.
    for (const Expect &e : kFixed)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QString::fromLatin1(e.className) << e.text << e.state;
    // Makes two test rows of one table row. The two extra texts are used just where the table has
    // a null text: cbCAN1Enable expects "Enable CAN1" and cbCAN2Enable "Enable CAN2".
    auto addChannel = [](const ChannelRow &r, const char *enableText1, const char *enableText2) {
        const QString text1 = r.text ? u(r.text) : QString::fromLatin1(enableText1);
        const QString text2 = r.text ? u(r.text) : QString::fromLatin1(enableText2);
        QTest::newRow(r.can1) << QString::fromLatin1(r.can1) << QString::fromLatin1(r.className) << text1 << r.state;
        QTest::newRow(r.can2) << QString::fromLatin1(r.can2) << QString::fromLatin1(r.className) << text2 << r.state;
    };
    for (const ChannelRow &r : kCanRows)
        addChannel(r, "Enable CAN1", "Enable CAN2");
    for (const ChannelRow &r : kLinRows)
        addChannel(r, "Enable LIN1", "Enable LIN2");
    for (const ChannelRow &r : kIsoRows)
        addChannel(r, "ISOTP1", "ISOTP2");
}

void DeviceConfigFormTest::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(int, state);
    // Searches the whole tree below the dialog, so widgets on pages that are not shown are found
    // as well.
    auto *w = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(textOf(w), text);
    // The cast turns the masked bit into true or false: 3 & Checked is 1 and gives true, 2 &
    // Checked is 0 and gives false.
    QCOMPARE(checkedOf(w), bool(state & Checked));
    // isEnabled() is also false when a parent is disabled. That is why the children of a disabled
    // group carry the flag too.
    QCOMPARE(!w->isEnabled(), bool(state & Disabled));
    // ReadOnly has a meaning for line edits only, and Checkable below for group boxes only. On
    // another class the flag would not be looked at.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        QCOMPARE(e->isReadOnly(), bool(state & ReadOnly));
    if (auto *g = qobject_cast<QGroupBox *>(w))
        QCOMPARE(g->isCheckable(), bool(state & Checkable));
}

void DeviceConfigFormTest::treeItemsAndPages()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("DeviceConfig"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Device Settings"));
    auto *tree = m_dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QVERIFY(tree->isHeaderHidden());
    // The header is hidden, but its text is still part of the form.
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("."));
    QVERIFY(!tree->rootIsDecorated());
    QVERIFY(tree->wordWrap());
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(tree->maximumWidth(), 150);
    const QStringList top{"Basic Info", "IP Settings", "Filter", "Cyclic Message", "Interface", "ISO15765-2", "Management"};
    // The count comes first, because topLevelItem() returns null beyond the end and the loop uses
    // the result directly.
    QCOMPARE(tree->topLevelItemCount(), top.size());
    for (int i = 0; i < top.size(); ++i)
        QCOMPARE(tree->topLevelItem(i)->text(0), top.at(i));
    // A project without "Interfaces" adds no channel item.
    QCOMPARE(tree->topLevelItem(4)->childCount(), 0);
    // The two sub-items of ISO15765-2 come from the form, unlike the channel items under
    // Interface.
    QTreeWidgetItem *iso = tree->topLevelItem(5);
    QCOMPARE(iso->childCount(), 2);
    QCOMPARE(iso->child(0)->text(0), QStringLiteral("Over CAN1"));
    QCOMPARE(iso->child(1)->text(0), QStringLiteral("Over CAN2"));

    auto *stack = m_dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // The order is what counts, since a page is chosen by its index. Inserting a page in the
    // middle shifts those behind it: page_2 is last, at index 13.
    const QStringList pages{"page", "page_4", "page_5", "pdMessages", "Interfaces", "canDetail1", "canDetail2",
                            "linDetail1", "lin2", "page_3", "page_6", "isotp1", "isotp2", "page_2"};
    QCOMPARE(stack->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), pages.at(i));
    QCOMPARE(stack->currentIndex(), 0);
    // The name list of the dialog has to keep step with the pages; a page added in the form needs
    // an entry there too.
    QCOMPARE(DeviceConfig::pageNames().size(), 14);

    // These tables get their rows when the dialog is filled, not from the form. tblInfWidget is
    // not in the list, as it starts with eight rows.
    for (const char *table : {"tblFilter", "tblPeriodicMsg", "tblLIN1SST", "tblLIN2SST", "tblFR1Protocol"})
        QCOMPARE(m_dialog->findChild<QTableWidget *>(QLatin1String(table))->rowCount(), 0);
    QCOMPARE(m_dialog->findChild<QTableWidget *>(QStringLiteral("tblPeriodicMsg"))->font().pointSize(), 9);
}

void DeviceConfigFormTest::tabOrder()
{
    // Each name is compared with its follower, so seven names give six checks. The last one is not
    // tied back to the first.
    const QStringList chain{"btnCancel", "tblInfWidget", "btnPmTblEnAll", "treeWidget", "tblPeriodicMsg",
                            "btnPmTblDisAll", "btnPmTblClear"};
    // The next widget in the focus chain that is not inside this one (a
    // table's viewport follows its table) and that takes focus by Tab.
    for (int i = 0; i + 1 < chain.size(); ++i) {
        auto *w = m_dialog->findChild<QWidget *>(chain.at(i));
        QWidget *next = w->nextInFocusChain();
        // Goes by position and focus policy alone. Hidden or disabled widgets are not skipped, so
        // the order holds across the pages, whichever is shown. The chain is a ring, so
        // nextInFocusChain() does not return null at the end.
        while (w->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), chain.at(i + 1));
    }
}

void DeviceConfigFormTest::enableLinks_data()
{
    QTest::addColumn<QString>("checkBox");
    QTest::addColumn<QStringList>("edits");
    // Four links per channel, so eight rows. The names are put together from parts: with "1" the
    // first row links cb_OverideSTmin_Tx1 to le_STmin_Tx1.
    for (const char *n : {"1", "2"}) {
        const QString tx = QStringLiteral("_Tx") + n;
        const QString rx = QStringLiteral("_Rx") + n;
        // The suffix is part of the tag, which keeps the rows of the two channels apart.
        QTest::newRow(qPrintable("override STmin " + tx)) << "cb_OverideSTmin" + tx << QStringList{"le_STmin" + tx};
        QTest::newRow(qPrintable("extended id included " + tx))
            << "cb_IncludeExtendedId" + tx << QStringList{"le_RevFlwCtrlExtendedId" + tx};
        // The one check box that governs two edits, the identifier and its mask.
        QTest::newRow(qPrintable("receive extended id " + rx))
            << "cb_ReceiveExtendID" + rx << QStringList{"le_ReceiveExtendID" + rx, "le_ReceiveExtendedIDMask" + rx};
        QTest::newRow(qPrintable("flow control extended id " + rx))
            << "cb_FlwCtrlExtendedId" + rx << QStringList{"le_FlowCtrlExtendedId" + rx};
    }
}

void DeviceConfigFormTest::enableLinks()
{
    QFETCH(QString, checkBox);
    QFETCH(QStringList, edits);
    // The last digit of the name tells the channel, so a new check box in the data must end in 1
    // or 2.
    const QString page = checkBox.endsWith(QLatin1Char('1')) ? QStringLiteral("cb_Isotp1") : QStringLiteral("cb_Isotp2");
    // The whole page starts disabled. Without this tick the box below would be disabled, and so
    // would its edits, whatever its own state.
    m_dialog->findChild<QCheckBox *>(page)->setChecked(true);
    auto *box = m_dialog->findChild<QCheckBox *>(checkBox);
    QVERIFY(box->isEnabled());
    // Checked with the page already enabled, so it is the unticked box that holds the edits back
    // and not the page.
    for (const QString &e : edits)
        QVERIFY2(!m_dialog->findChild<QLineEdit *>(e)->isEnabled(), qPrintable(e));
    box->setChecked(true);
    for (const QString &e : edits)
        QVERIFY2(m_dialog->findChild<QLineEdit *>(e)->isEnabled(), qPrintable(e));
    // The link has to work both ways: unticking must disable the edits again.
    box->setChecked(false);
    for (const QString &e : edits)
        QVERIFY2(!m_dialog->findChild<QLineEdit *>(e)->isEnabled(), qPrintable(e));
}

void DeviceConfigFormTest::interfaceTableIsReadOnly()
{
    auto *table = m_dialog->findChild<QTableWidget *>(QStringLiteral("tblInfWidget"));
    // Read-only is set on the table as a whole, through its edit triggers, and not on the single
    // items.
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!table->verticalHeader()->isVisible());
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    // The sizes are checked before the loop below, which uses the items of the eight rows without
    // asking for null.
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Device Available"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Software Support"));
    const QStringList names{"CAN 1", "CAN 2", "LIN 1", "LIN 2", "FlexRay 1", "ISO15765-2", "Over CAN1", "Over CAN2"};
    for (int row = 0; row < 8; ++row) {
        QCOMPARE(table->item(row, 0)->text(), names.at(row));
        // Only the first two rows have a text in the second column. For the other six the item
        // exists but is empty, so text() can be called on it.
        QCOMPARE(table->item(row, 1)->text(), row == 0 ? QStringLiteral("CAN 1") : row == 1 ? QStringLiteral("CAN 2") : QString());
    }
    // 75 is the bold weight on the scale from 0 to 99 that QFont uses here.
    QCOMPARE(table->horizontalHeader()->font().weight(), 75);
    QCOMPARE(table->horizontalHeader()->sectionSize(0), 200);
}

void DeviceConfigFormTest::comboItems()
{
    // The order matters too, because the lists are compared item by item and the first one is what
    // a new dialog shows.
    const QStringList versions{"LIN ver 1.3", "LIN ver 2.0", "SAE J2602 ver 0.0", "SAE J2602 ver 1.2"};
    for (const char *name : {"linVersion1", "leLIN2Version"}) {
        auto *box = m_dialog->findChild<QComboBox *>(QLatin1String(name));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, versions);
        QVERIFY(!box->isEditable());
    }
    // The customized rates can be typed in, for nominal and data phase alike. The pre-defined ones
    // below allow only a choice from the list.
    for (const char *name : {"cbCan1BtRate", "cbCan2BtRate", "cbCan1FDBtRate", "cbCan2FDBtRate"})
        QVERIFY(m_dialog->findChild<QComboBox *>(QLatin1String(name))->isEditable());
    for (const char *name : {"canFreq1", "canFreq2", "fdDataFreq1", "fdDataFreq2"})
        QVERIFY(!m_dialog->findChild<QComboBox *>(QLatin1String(name))->isEditable());
}

// For looking at the pages by eye: each page as the user sees it, written
// to the folder named by CORVANE_SCREENSHOT_DIR.
void DeviceConfigFormTest::screenshots()
{
    // An unset variable and an empty one give the same empty string, so both lead to the skip.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR names no folder for the pictures");
    auto *stack = m_dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // Sized before it is shown, so that the pictures have the same size from run to run.
    m_dialog->resize(1000, 720);
    m_dialog->show();
    // A window not yet on the screen may not be laid out, and the pictures would then be wrong.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    for (int i = 0; i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        // Lets the page change take effect, with its layout and pending events, before the picture
        // is taken.
        QCoreApplication::processEvents();
        // The index is padded to two digits so that files sort in page order: index 3 gives
        // page03_pdMessages.png.
        const QString file = QStringLiteral("%1/page%2_%3.png").arg(folder).arg(i, 2, 10, QLatin1Char('0'))
                                 .arg(stack->widget(i)->objectName());
        // save() returns false if the file cannot be written, for instance when the folder does
        // not exist; it is not created here.
        QVERIFY(m_dialog->grab().save(file));
    }
}

// The class uses Q_OBJECT inside a .cpp file, so the .moc include has to stay below its
// definition.
CORVANE_TEST_CLASS(DeviceConfigFormTest);

#include "tst_deviceconfig_form.moc"
