/*
 * Launches the requests built on the window's pages to the ECU of a running bus engine and checks
 * them twice. launchedRequestIsThePreview edits a page, launches the service and compares the
 * trace with the preview and the expected kind of answer. It then stores the request together with
 * a PageReading's tokens, which are worked out from the widgets and not from the bytes.
 * scapyReadsWhatThePagesShow finally has Scapy decode the stored requests and looks for those
 * tokens. The rows share one window and one ECU, so their order matters, and the decoder test has
 * to come after them.
 */
#include "diagnosticwindowenginerig.h"
#include "diagnosticwindowpagerig.h"
#include "scapyuds.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

// What a peer's decoder must read in the request, taken from the page.
using PageReading = std::function<QStringList(QWidget *)>;
// Makes the callable usable as a test data column. The macro has to stand outside any namespace
// and before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(PageReading)

using namespace PageRig;

namespace {

const int RunTimeout = 30000;

int indexOf(QWidget *root, const char *combo)
{
    return widget<QComboBox>(root, combo)->currentIndex();
}

bool isChecked(QWidget *root, const char *button)
{
    return widget<QAbstractButton>(root, button)->isChecked();
}

QString field(const char *name, int value)
{
    return QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value);
}

// The session list starts at type 1, so the index is shifted by one: item 2 reads as
// diagnosticSessionType=3.
PageReading sessionReading()
{
    return [](QWidget *root) {
        return QStringList{QStringLiteral("UDS_DSC"),
                           field("diagnosticSessionType", indexOf(root, "cmbDiagSession0x10") + 1)};
    };
}

PageReading testerPresentReading()
{
    return [](QWidget *root) {
        // The suppress box is bit 7 of the same byte, and field() writes decimal numbers: item 0
        // with the box ticked gives subFunction=128.
        const int suppress = isChecked(root, "ckSuppressPosRes0x3E") ? 0x80 : 0;
        return QStringList{QStringLiteral("UDS_TP"),
                           field("subFunction", indexOf(root, "cmbSubFunction0x3E") | suppress)};
    };
}

// The seed/key field holds the data record of a seed request and the key
// of a key request.
PageReading securityAccessReading()
{
    return [](QWidget *root) {
        // Here the index is the access type itself, without the shift the session list needs.
        const int type = indexOf(root, "cmbAccessType0x27");
        const int suppress = isChecked(root, "ckSuppressPosRes0x27") ? 0x80 : 0;
        QStringList tokens{QStringLiteral("UDS_SA"), field("securityAccessType", type | suppress)};
        const QByteArray bytes = bytesFromHexString(widget<QLineEdit>(root, "leSeedAndKey0x27")->text());
        if (!bytes.isEmpty()) {
            // Odd types request a seed and even ones send a key: type 1 with "11 22" expects
            // securityAccessDataRecord=1122, type 2 expects securityKey=1122.
            tokens << (type % 2 ? QStringLiteral("securityAccessDataRecord=") : QStringLiteral("securityKey="))
                    + QString::fromLatin1(bytes.toHex());
        }
        return tokens;
    };
}

// The peer splits the communication type into the network number's two
// halves and the message bits.
PageReading communicationReading()
{
    return [](QWidget *root) {
        // The network number fills four bits: 0 for all networks, 15 for this one, and otherwise
        // the list index plus one, so index 2 means network 3.
        int network = 0;
        if (isChecked(root, "rbThisNetwork0x28"))
            network = 15;
        else if (isChecked(root, "rbSpecificNetwork0x28"))
            network = indexOf(root, "cbSpecificNetwork0x28") + 1;
        // Normal messages are bit 0 and network management bit 1; both together give 3, the low
        // digit of the 0x33, 0xF3 and 0x03 rows.
        const int messages = (isChecked(root, "cbNormalComm0x28") ? 1 : 0)
            | (isChecked(root, "cbNetworkManagement0x28") ? 2 : 0);
        // The upper two network bits go to communicationType0 and the lower two to
        // communicationType1: network 3 gives 0 and 3, network 15 gives 3 and 3.
        return QStringList{QStringLiteral("UDS_CC"), field("controlType", indexOf(root, "cmbControlType0x28")),
                           field("communicationType0", network >> 2),
                           field("communicationType1", network & 3), field("communicationType2", messages)};
    };
}

// One launched row kept for the decoder test. The decoded list holds the tokens the page asks for,
// not the decoder's output, and the tag only names the row in a failure message.
struct Launched
{
    QString tag;
    QByteArray request;
    QStringList decoded;
};

} // namespace

// The page's edits launched from the window over ISO 15765-2 to the ECU of
// our bus engine: what goes on the wire is exactly what the preview shows,
// and a peer's decoder reads in it what the page shows.
class DiagnosticWindowWiringEngineTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launchedRequestIsThePreview_data();
    void launchedRequestIsThePreview();
    void scapyReadsWhatThePagesShow();

private:
    void addAndPress(const QString &menuText);

    // Filled row by row by launchedRequestIsThePreview and read by the slot declared after it. Qt
    // Test runs slots in declaration order, so swapping the two would leave this list empty when
    // it is read.
    QList<Launched> m_launched;
};

void DiagnosticWindowWiringEngineTest::initTestCase()
{
    startEngine();
    // A failed check inside a called function returns only from that function, so the caller has
    // to ask before it goes on.
    if (QTest::currentTestFailed())
        return;
    // The ECU's ids; the last row moves the settings' request id away.
    openEcuWindow(QString::number(EcuTable::PhysicalRequestId, 16), QString::number(EcuTable::ResponseId, 16));
}

void DiagnosticWindowWiringEngineTest::cleanupTestCase()
{
    // The cyclic sender is stopped before the engine, so that its timer does not fire while the
    // engine shuts down.
    if (testerPresentCyclicInstance) {
        testerPresentCyclicInstance->stopTimer();
        testerPresentCyclicInstance->setEnabled(false);
    }
    stopEngine();
}

// Adds a service from the menu list and presses its tree row by emitting the views' signals
// directly, so no mouse position or visible layout is needed.
void DiagnosticWindowWiringEngineTest::addAndPress(const QString &menuText)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(list);
    const QList<QListWidgetItem *> items = list->findItems(menuText, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    ServiceTreeItem *group = m_window->serviceModel()->groupItems().first();
    // The new service is the second to last child, since another item stays at the end of the
    // group: with three children it is index 1.
    ServiceTreeItem *item = group->child(group->childCount() - 2);
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(m_window->serviceModel()->indexOfItem(item));
    // Confirms that the press arrived and that the child picked above is the service whose page
    // the edit will change.
    QCOMPARE(m_window->currentService(), item->service());
}

// The reading column is stored as a callable because the page it reads exists only once the row
// runs.
void DiagnosticWindowWiringEngineTest::launchedRequestIsThePreview_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<QString>("page");
    QTest::addColumn<PageReading>("reading");
    // The ECU's answer: "positive", "negative" or "none" (no response asked).
    QTest::addColumn<QString>("reply");

    const QString session = QStringLiteral("$10 - Diagnostic Session Control");
    const QString tester = QStringLiteral("$3E - Tester Present");
    const QString security = QStringLiteral("$27 - Security Access");
    const QString communication = QStringLiteral("$28 - Communication Control");

    // In the order the ECU needs: the extended session unlocks the others,
    // and the default session comes last.
    QTest::newRow("session item 2") << session << chooseIndex("cmbDiagSession0x10", 2) << "0x10"
                                    << sessionReading() << "positive";
    QTest::newRow("functional addressing") << tester << check("rbFunctionalRequest0x3E") << "0x3E"
                                           << testerPresentReading() << "positive";
    QTest::newRow("suppress refill") << tester << check("ckSuppressPosRes0x3E") << "0x3E"
                                     << testerPresentReading() << "none";
    // A seed request without a data record is expected to succeed, while the next two rows send 11
    // 22 as record and as key and expect a refusal.
    QTest::newRow("seed on access type 1")
        << security << steps({chooseIndex("cmbAccessType0x27", 1), typeLine("leSeedAndKey0x27", QString())})
        << "0x27" << securityAccessReading() << "positive";
    // Edits the ECU refuses still go out as the preview shows them.
    QTest::newRow("seed record on access type 1")
        << security << steps({chooseIndex("cmbAccessType0x27", 1), typeLine("leSeedAndKey0x27", QStringLiteral("11 22"))})
        << "0x27" << securityAccessReading() << "negative";
    QTest::newRow("key on access type 2")
        << security << steps({chooseIndex("cmbAccessType0x27", 2), typeLine("leSeedAndKey0x27", QStringLiteral("11 22"))})
        << "0x27" << securityAccessReading() << "negative";
    // Item 4 means session type 5, which this ECU is expected to refuse. The refusal must not cost
    // the extended session the communication rows rely on.
    QTest::newRow("session item 4") << session << chooseIndex("cmbDiagSession0x10", 4) << "0x10"
                                    << sessionReading() << "negative";
    // Shared by the three communication rows, so that they differ only in the network half of the
    // byte.
    const PageEdit bothMessages = steps({check("cbNormalComm0x28"), check("cbNetworkManagement0x28")});
    QTest::newRow("communication 0x33")
        << communication
        << steps({bothMessages, chooseIndex("cbSpecificNetwork0x28", 2), check("rbSpecificNetwork0x28")})
        << "0x28" << communicationReading() << "positive";
    QTest::newRow("communication 0xF3") << communication << steps({bothMessages, check("rbThisNetwork0x28")})
                                        << "0x28" << communicationReading() << "positive";
    // This network is chosen first, so that choosing all networks is a real change: the upper
    // digit has to fall from F back to 0.
    QTest::newRow("communication 0x03")
        << communication << steps({bothMessages, check("rbThisNetwork0x28"), check("rbAllNetworks0x28")})
        << "0x28" << communicationReading() << "positive";
    QTest::newRow("session item 0") << session << chooseIndex("cmbDiagSession0x10", 0) << "0x10"
                                    << sessionReading() << "positive";
    // Last: the settings then send where the ECU does not listen, and only
    // the id typed on the page reaches it.
    const PageEdit settingsElsewhere = [](QWidget *root) {
        // The root passed in is the window, while this field is looked up in its settings dialog,
        // hence the cast.
        auto *edit = qobject_cast<DiagnosticWindow *>(root)->settingDialog()->findChild<QLineEdit *>(
            QStringLiteral("leTxReqId"));
        edit->setText(QStringLiteral("7E5"));
        // setText alone does not emit editingFinished, so the signal is sent by hand to make the
        // dialog take the id.
        emit edit->editingFinished();
    };
    // The settings are moved first and the id typed afterwards. Without the typed id the request
    // would go out on 7E5 and get no answer.
    QTest::newRow("typed request id") << tester
                                      << steps({settingsElsewhere, typeLine("leReqId0x3E", QStringLiteral("0x7E0"))})
                                      << "0x3E" << testerPresentReading() << "positive";
}

void DiagnosticWindowWiringEngineTest::launchedRequestIsThePreview()
{
    QFETCH(QString, menu);
    QFETCH(PageEdit, edit);
    QFETCH(QString, page);
    QFETCH(PageReading, reading);
    QFETCH(QString, reply);

    addAndPress(menu);
    edit(m_window.get());
    const QString preview =
        m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay") + page)->toPlainText();
    // The first blank separates the id from the bytes: "7E0 3E 80" splits into 7E0 and 3E 80. A
    // position of 0 would mean an empty id, so it has to be greater.
    const int blank = preview.indexOf(QLatin1Char(' '));
    QVERIFY2(blank > 0, qPrintable(preview));
    const QString previewId = preview.left(blank);
    const QString previewBytes = preview.mid(blank + 1);

    launchAndWait(QStringLiteral("pbLaunchService") + page, RunTimeout);
    if (QTest::currentTestFailed())
        return;

    // The trace has to hold this launch only, because the comparison below allows exactly one sent
    // row.
    UdsTraceModel *trace = m_window->traceModel();
    QStringList sent;
    QStringList received;
    QStringList receivedData;
    for (int row = 0; row < trace->rowCount(); ++row) {
        const QString dir = trace->index(row, UdsTraceModel::DirColumn).data().toString();
        const QString state = trace->index(row, UdsTraceModel::StateColumn).data().toString();
        const QString id = trace->index(row, UdsTraceModel::IdColumn).data().toString();
        const QString data = trace->index(row, UdsTraceModel::DataColumn).data().toString();
        if (dir == QLatin1String("TX"))
            sent << id + QLatin1Char(' ') + data;
        else if (dir == QLatin1String("RX"))
            received << state + QLatin1Char(' ') + data;
        if (dir == QLatin1String("RX"))
            receivedData << data;
    }
    // The trace writes the id in lower case with a prefix and the preview in upper case without,
    // so "7E0 3E 80" is expected as "0x7e0 3E 80".
    QCOMPARE(sent, QStringList{QStringLiteral("0x") + previewId.toLower() + QLatin1Char(' ') + previewBytes});
    const QByteArray request = QByteArray::fromHex(previewBytes.toLatin1());
    const QString sid = QString::number(quint8(request.at(0)), 16).toUpper();
    if (reply == QLatin1String("positive")) {
        // A positive UDS response repeats the service id plus 0x40: 0x10 is answered with 50 and
        // 0x3E with 7E.
        const QString positive = QString::number(quint8(request.at(0)) + 0x40, 16).toUpper();
        QCOMPARE(received.size(), 1);
        QVERIFY2(received.first().startsWith(QStringLiteral("Success ") + positive), qPrintable(received.first()));
    } else if (reply == QLatin1String("negative")) {
        QCOMPARE(receivedData.size(), 1);
        // A negative response starts with 7F and the refused service id unchanged, for example 7F
        // 27.
        QVERIFY2(receivedData.first().startsWith(QStringLiteral("7F ") + sid), qPrintable(receivedData.first()));
    } else {
        // At most the note that no response was asked for, without bytes.
        for (const QString &data : qAsConst(receivedData))
            QVERIFY2(data.isEmpty(), qPrintable(data));
    }
    // Reached only when the checks above passed, since a failed one returns early. The page still
    // shows this service, so the reading belongs to the bytes stored beside it.
    m_launched.append({QString::fromLatin1(QTest::currentDataTag()),
                       QByteArray::fromHex(previewBytes.toLatin1()), reading(m_window.get())});
}

void DiagnosticWindowWiringEngineTest::scapyReadsWhatThePagesShow()
{
    QString missing;
    const QString python = ScapyUds::python(&missing);
    // Without a usable Python the test is skipped with the reason given in missing, and does not
    // count as a failure.
    if (python.isEmpty())
        QSKIP(qPrintable(missing));
    // An empty list would let the loop below pass without comparing anything, for example when
    // this slot is run on its own.
    QVERIFY(!m_launched.isEmpty());

    QList<QByteArray> requests;
    for (const Launched &launched : qAsConst(m_launched))
        requests.append(launched.request);
    QList<QByteArray> lines;
    ScapyUds::decode(python, requests, lines);
    if (QTest::currentTestFailed())
        return;
    // Lines and requests are paired by position, so the decoder has to return one line for each
    // request in the same order.
    QCOMPARE(lines.size(), m_launched.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Tokens are compared as whole words, so communicationType2=3 is not satisfied by a longer
        // number. Other fields the decoder prints are ignored.
        const QStringList seen = QString::fromLatin1(lines.at(i)).split(QLatin1Char(' '));
        for (const QString &token : m_launched.at(i).decoded) {
            QVERIFY2(seen.contains(token), qPrintable(QStringLiteral("%1 (%2): %3 lacks %4")
                                                          .arg(m_launched.at(i).tag,
                                                               QString::fromLatin1(m_launched.at(i).request.toHex(' ')),
                                                               QString::fromLatin1(lines.at(i)), token)));
        }
    }
}

CORVANE_TEST_CLASS(DiagnosticWindowWiringEngineTest);
#include "tst_diagnosticwindowwiringengine.moc"
