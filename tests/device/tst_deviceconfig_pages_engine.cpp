/*
 * Drives the device configuration dialog against a bus engine running as a separate process, and
 * checks that what is typed into its pages comes back unchanged once an Apply has been followed by
 * a reload. Settings are kept as text, "name=value" for widgets and cells joined by "|" for table
 * rows, so the list that fills the dialog is also the expected result of reading it. The order
 * matters: start the engine, connect a project, wait for the first fill, edit, Apply, wait for the
 * refill, compare. Received frames arrive in another thread and are shared with the test under a
 * mutex.
 */
#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <device/xbusframe.h>
#include <project/iproject.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMutex>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::demoProject;
using DeviceConfigRigSupport::linkToEngine;
using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::useEnginePhases;

namespace {

// Milliseconds, the upper limit of each wait. The QTRY macros poll and go on as soon as their
// condition holds, so a large value costs time only in a failing run.
constexpr int kTimeout = 30000;

// "name=value": a line edit gets the text, a button is checked for "1".
void setWidgets(QObject *dialog, const QStringList &settings)
{
    for (const QString &setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so a value may itself contain that character.
        const QString value = setting.section(QLatin1Char('='), 1);
        if (auto *edit = dialog->findChild<QLineEdit *>(name))
            edit->setText(value);
        else if (auto *button = dialog->findChild<QAbstractButton *>(name))
            button->setChecked(value == QLatin1String("1"));
        else
            QFAIL(qPrintable(QStringLiteral("no widget ") + name));
    }
}

// Reads the widgets named in the settings and ignores the values given there, so the result can be
// compared with the same list. A name without a widget adds no entry, which makes that comparison
// fail by its length.
QStringList widgetValues(QObject *dialog, const QStringList &settings)
{
    QStringList values;
    for (const QString &setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        if (auto *edit = dialog->findChild<QLineEdit *>(name))
            values << name + QLatin1Char('=') + edit->text();
        else if (auto *button = dialog->findChild<QAbstractButton *>(name))
            values << name + (button->isChecked() ? QStringLiteral("=1") : QStringLiteral("=0"));
    }
    return values;
}

QString cellText(QTableWidget *table, int row, int column)
{
    // A combo box set as cell widget has to be asked first, since its choice is not held in a
    // table item.
    if (auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, column)))
        return box->currentText();
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return QString();
    // Column 0 is the on/off switch: its value is the check state, not the item's text.
    if (column == 0)
        return item->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    return item->text();
}

// Joins a row in the form that setRow takes, for example "1|CAN 1|0x0123|FF 07", so one string
// serves as input and as expected value.
QString rowText(QTableWidget *table, int row)
{
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << cellText(table, row, c);
    return cells.join(QLatin1Char('|'));
}

// The row and its items must exist already, as the items are used without a null check. Cells are
// written from left to right, and a text with fewer cells than the table has columns leaves the
// rest as they are.
void setRow(QTableWidget *table, int row, const QString &text)
{
    const QStringList cells = text.split(QLatin1Char('|'));
    for (int c = 0; c < cells.size(); ++c) {
        if (auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, c)))
            box->setCurrentText(cells.at(c));
        else if (c == 0)
            table->item(row, 0)->setCheckState(cells.at(0) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
        else if (!(table->item(row, c)->flags() & Qt::ItemIsEditable))
            continue; // the PID column follows the ID
        else
            table->item(row, c)->setText(cells.at(c));
    }
}

} // namespace

// The LIN, ISO 15765-2, filter, cyclic message and IP pages against our
// engine's virtual PELMO: what an Apply writes reads back the same after the
// reload that follows it.
class DeviceConfigPagesEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the tests and cleanupTestCase once after them; the remaining
    // private slot is the test itself.
    void initTestCase();
    void cleanupTestCase();
    void pagesReadBackAfterApply();
};

void DeviceConfigPagesEngineTest::initTestCase()
{
    useEnginePhases(DeviceFeatureFlags::Pelmo, false);
}

void DeviceConfigPagesEngineTest::cleanupTestCase()
{
    restorePhases();
}

// The edits of all pages go into one Apply, so the comparisons also show that the pages do not
// overwrite each other's values. A failing check returns at once and leaves out the ones after it.
void DeviceConfigPagesEngineTest::pagesReadBackAfterApply()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY2(engine.start(QStringList{QStringLiteral("--no-demo")}), "our bus engine did not start");
    settings.pointAt(engine.port(), false);
    // The frames the device link hands on, recorded in the link's thread:
    // kept outside the project's scope, so the link has stopped before the
    // record goes.
    QMutex receivedLock;
    QList<QByteArray> received;
    {
        // Locals go in reverse order: the dialog, which holds a pointer to the project, is
        // destroyed before it, and both before the engine is stopped.
        IProject project(nullptr, demoProject());
        BusEngine *link = linkToEngine(project);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);

        DeviceConfig dialog(&project);
        dialog.refreshForDevice();
        // The replies come asynchronously. Typing waits until the IP page is filled, as a reply
        // arriving later could replace the typed text.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledIp), kTimeout);
        // The factory settings arrived: port 8000.
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("le_port"))->text(), QStringLiteral("8000"));

        // LIN 2 at 9600 with two slave entries, one disabled.
        auto *lin2 = dialog.findChild<QTableWidget *>(QStringLiteral("tblLIN2SST"));
        // Cells are switch, ID, PID and data. The PID is the ID with two parity bits on top: for
        // 0x10 the lower one is set, 0x10 + 0x40 = 0x50, and likewise 0x21 gives 0x61. setRow
        // skips this column while it is not editable, so comparing it later checks the dialog's
        // own value.
        const QStringList linRows{"1|0x10|0x50|01 02", "0|0x21|0x61|0A 0B 0C"};
        setWidgets(&dialog, {"cbLIN2Enable=1", "leLIN2Speed=9600"});
        for (const QString &row : linRows) {
            QVERIFY(QMetaObject::invokeMethod(&dialog, "on_pbLIN2SSTAdd_clicked"));
            // The row just added is taken to be the last one, hence rowCount() - 1.
            setRow(lin2, lin2->rowCount() - 1, row);
        }
        // ISO 15765-2 over CAN 2, 29-bit identifiers, extended addressing.
        const QStringList isotp{"cb_Isotp2=1",
                                "cb_PadWith0x00_Tx2=1",
                                "cb_IncludeExtendedId_Tx2=1",
                                "le_ReceiverFlwCtrID_Tx2=0x18DA00F1",
                                "le_RevFlwCtrlExtendedId_Tx2=0x55",
                                "le_ReceiveID_Rx2=0x18DAF100",
                                "le_ReceiveIDMask_Rx2=0x1FFFFFFF",
                                "cb_ReceiveExtendID_Rx2=1",
                                "le_ReceiveExtendID_Rx2=0xF1",
                                "le_ReceiveExtendedIDMask_Rx2=0xFF",
                                "le_FlowControlID_Rx2=0x18DA00F1",
                                "cb_FlwCtrlExtendedId_Rx2=1",
                                "le_FlowCtrlExtendedId_Rx2=0xF1",
                                "cb_FlowControlPadWith0x00_Rx2=1",
                                "le_BlockSize_Rx2=0x8",
                                "le_STmin_Rx2=0x14",
                                "rb_WaitToSendCF_Rx2=1"};
        // The texts must be spelled as the dialog shows them after a read, such as 0x8 and not
        // 0x08, because they are compared as strings.
        setWidgets(&dialog, isotp);
        // Filters on CAN 1, CAN 2 and LIN 1.
        auto *filters = dialog.findChild<QTableWidget *>(QStringLiteral("tblFilter"));
        const QStringList filterRows{"1|CAN 1|0x0123|FF 07", "1|CAN 2|0x18DA00F1|1F FF FF FF", "0|LIN 1|0x10|3F"};
        // The filter table has its rows from the start, so they are filled in place without an
        // Add.
        for (int n = 0; n < filterRows.size(); ++n)
            setRow(filters, n, filterRows.at(n));
        // A CAN FD message on CAN 2 with a start delay.
        auto *cyclic = dialog.findChild<QTableWidget *>(QStringLiteral("tblPeriodicMsg"));
        const QString cyclicRow = QStringLiteral("1|50|20|CAN 2|CAN FD|0x07DF|02 01 00");
        // Row index 3 is the fourth row; the three above stay untouched, so the position of the
        // message has to survive the reload too.
        setRow(cyclic, 3, cyclicRow);
        // An address with gateway 0.0.0.0.
        const QStringList ip{"le_ipSeg3=10",      "le_ipSeg2=1",       "le_ipSeg1=2",       "le_ipSeg0=3",
                             "le_subMaskSeg3=255", "le_subMaskSeg2=255", "le_subMaskSeg1=0",  "le_subMaskSeg0=0",
                             "le_defGateSeg3=0",   "le_defGateSeg2=0",   "le_defGateSeg1=0",  "le_defGateSeg0=0",
                             "le_port=9000"};
        // Segment 3 is the leftmost octet: the mask has 255 in segments 3 and 2 and 0 in the
        // others, a 16-bit prefix. The port moves from the factory 8000 to 9000.
        setWidgets(&dialog, ip);

        // Connected before the Apply, so that frames sent right after the message is stored are
        // not missed. The direct connection runs the lambda in the emitting thread, which is why
        // it takes the lock.
        QObject::connect(
            link, &HAL::normalFrame, link,
            [&receivedLock, &received](const QByteArray &frame) {
                QMutexLocker lock(&receivedLock);
                received.append(frame);
            },
            Qt::DirectConnection);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
        // The Apply must have cleared the flag before it returns. Otherwise the wait below would
        // be satisfied by the first fill, and the typed values would be compared with themselves.
        QVERIFY(!dialog.pageFilled(DeviceConfig::FilledIp));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledIp), kTimeout);

        // The slave table gets its own wait, as the flag of the IP page says nothing about its
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(lin2->rowCount(), 2, kTimeout);
        QCOMPARE(rowText(lin2, 0), linRows.at(0));
        QCOMPARE(rowText(lin2, 1), linRows.at(1));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("leLIN2Speed"))->text(), QStringLiteral("9600"));
        QVERIFY(dialog.findChild<QAbstractButton *>(QStringLiteral("cbLIN2Enable"))->isChecked());
        // The array counts from 0, so index 1 is LIN 2. This checks the number behind the text as
        // well.
        QCOMPARE(dialog.sysConfRead().linConf[1].BaudRate, quint32(9600));

        QCOMPARE(widgetValues(&dialog, isotp), isotp);

        for (int n = 0; n < filterRows.size(); ++n)
            QCOMPARE(rowText(filters, n), filterRows.at(n));
        // The first row that was not edited must still be off and empty.
        QCOMPARE(rowText(filters, 3), QStringLiteral("0|CAN 1||"));

        QCOMPARE(rowText(cyclic, 3), cyclicRow);
        QCOMPARE(widgetValues(&dialog, ip), ip);

        // For a look by eye: CORVANE_SCREENSHOT_DIR=<folder> writes the
        // five pages as the user sees them.
        const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
            dialog.resize(1100, 780);
            dialog.show();
            for (const QString &page : {QStringLiteral("IP Settings"), QStringLiteral("Filter"),
                                        QStringLiteral("Cyclic Message"), QStringLiteral("LIN 2"),
                                        QStringLiteral("Over CAN2")}) {
                // The position in pageNames() is also the page's index in the stack.
                stack->setCurrentIndex(DeviceConfig::pageNames().indexOf(page));
                // Layouts and updates still queued are done before the picture.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                QVERIFY(dialog.grab().save(QDir(shots).filePath(page + QStringLiteral(".png"))));
            }
        }

        // The engine sends the stored message: CAN FD frames on CAN 2.
        auto sentByDevice = [&receivedLock, &received] {
            QMutexLocker lock(&receivedLock);
            for (const QByteArray &bytes : qAsConst(received)) {
                const XBusFrame frame(bytes, false);
                // The data is compared by its first three bytes only, so bytes following them do
                // not matter.
                if (frame.isValid() && frame.busId() == BusCan2 && frame.isFd() && frame.id() == 0x7DF
                    && frame.data().startsWith(QByteArray::fromHex("020100")))
                    return true;
            }
            return false;
        };
        // The lambda runs again at each poll and scans the whole record under the lock.
        QTRY_VERIFY_WITH_TIMEOUT(sentByDevice(), kTimeout);

        // A second Apply without changes writes nothing for these pages but
        // the slave tables and the address, and reads the same back.
        QSignalSpy sent(&project, &Project::sigSendRawData);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
        // The spy is read right after the slot returns, so it holds what the Apply sent during
        // that call.
        for (const QList<QVariant> &call : qAsConst(sent)) {
            const QByteArray f = call.at(0).toByteArray();
            const quint8 op = f.size() > 1 ? quint8(f.at(1)) : 0;
            // Only frames of more than three bytes count: with first byte 0x08 and second 0xD1, a
            // frame of three bytes passes and one of four fails the test.
            const bool filterOrCyclic = quint8(f.at(0)) == 0x08 && f.size() > 3
                                        && ((op >= 0xD0 && op <= 0xDE) || (op >= 0x70 && op <= 0x7F));
            QVERIFY2(!filterOrCyclic, f.toHex(' ').constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledIp), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(lin2->rowCount(), 2, kTimeout);
        QCOMPARE(rowText(lin2, 1), linRows.at(1));
        QCOMPARE(widgetValues(&dialog, isotp), isotp);
        QCOMPARE(rowText(cyclic, 3), cyclicRow);
        QCOMPARE(widgetValues(&dialog, ip), ip);
    }
    // Checked after the inner scope, when dialog and project are gone; an empty string is the
    // expected result.
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(DeviceConfigPagesEngineTest);

#include "tst_deviceconfig_pages_engine.moc"
