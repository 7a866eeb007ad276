/*
 * Drives the diagnostic window through its named widgets and checks what each edit does to the
 * service behind the page. A typical test adds and presses a service through the rig, notes its
 * state, runs a PageEdit against the window and compares the service, the preview text or the tree
 * row with what it expects. A PageEdit is a callable that takes a root widget, so the data slots
 * can store edits as table columns and the test slots run them later. The negative tests use the
 * same editors while another page is shown, or without a selection, and expect the noted state
 * back.
 */
#include "diagnosticwindowpagerig.h"
#include "testregistry.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <device/hextext.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace PageRig;

namespace {

const QString SecurityAccess = QStringLiteral("$27 - Security Access");
const QString FuncBlock = QStringLiteral("@FC - Security Access Function Block");

} // namespace

// The editors every page shares, the security-access page and the block's
// access-type pair: each edit reaches the pressed service, its preview and
// its tree row, and never a service the edited page does not show.
class DiagnosticWindowWiringTest : public DiagnosticWindowPageRig
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot named like a test plus _data first and then runs that test once for
    // each row it made, so the two names have to stay in step.
    void edits_data();
    void edits();
    void typedRequestIdOutlivesSettingsChange();
    void nameEdits_data();
    void nameEdits();
    void suppressRefillsThePage();
    void accessTypeChangeShowsTheOtherField();
    void funcBlockPair_data();
    void funcBlockPair();
    void funcBlockTypeOutsideListNeverWritten();
    void editsOutsideTheShownPageChangeNothing_data();
    void editsOutsideTheShownPageChangeNothing();
    void readDidTableHasItsModel();

private:
    // The name has to belong to a QPlainTextEdit inside the window, because the result of
    // findChild is used without a check.
    QString preview(const QString &name) const
    {
        return m_window->findChild<QPlainTextEdit *>(name)->toPlainText();
    }
};

// A row states only what its edit should change; the other columns hold the markers below, and
// edits() fills those in from the service's state before the edit.
void DiagnosticWindowWiringTest::edits_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<QString>("previewName");
    // Empty: the request as it was before the edit.
    QTest::addColumn<QByteArray>("request");
    // -1: the request id as it was.
    QTest::addColumn<qint64>("requestId");
    // Rows that leave the addressing alone expect true, so a newly added service has to start with
    // physical addressing.
    QTest::addColumn<bool>("physical");

    const QString tester = QStringLiteral("$3E - Tester Present");
    // typeLine only builds the callable here. The field is looked up when edits() runs it, by
    // which time the service has been added and its page is shown.
    QTest::newRow("typed request id 7e0") << tester << typeLine("leReqId0x3E", "7e0") << "pteRawDataDisplay0x3E"
                                          << QByteArray() << qint64(0x7E0) << true;
    QTest::newRow("typed request id 0x7E0") << tester << typeLine("leReqId0x3E", "0x7E0")
                                            << "pteRawDataDisplay0x3E" << QByteArray() << qint64(0x7E0) << true;
    // This id needs more than 11 bits, so a field that accepts only standard CAN ids would fail
    // here.
    QTest::newRow("29-bit request id") << tester << typeLine("leReqId0x3E", "18DA10F1")
                                       << "pteRawDataDisplay0x3E" << QByteArray() << qint64(0x18DA10F1) << true;
    // With -1 in the id column the row also expects the id not to be marked as customized, so a
    // refused text must leave no trace at all.
    QTest::newRow("a G is ignored") << tester << typeLine("leReqId0x3E", "7G0") << "pteRawDataDisplay0x3E"
                                    << QByteArray() << qint64(-1) << true;
    // A blank makes the whole id invalid, whereas in the seed field below it separates bytes, as
    // in "11 22".
    QTest::newRow("blanks inside are ignored") << tester << typeLine("leReqId0x3E", "7E 0")
                                               << "pteRawDataDisplay0x3E" << QByteArray() << qint64(-1) << true;
    // The text is 33 bits long. Cutting it to 32 would give FFFFFFFF, so the row tells a refused
    // value from a truncated one.
    QTest::newRow("past 32 bits is ignored") << tester << typeLine("leReqId0x3E", "1FFFFFFFF")
                                             << "pteRawDataDisplay0x3E" << QByteArray() << qint64(-1) << true;
    QTest::newRow("empty request id is ignored") << tester << typeLine("leReqId0x3E", "")
                                                 << "pteRawDataDisplay0x3E" << QByteArray() << qint64(-1) << true;
    // The addressing is a flag beside the request: neither the bytes nor the shown id move with
    // it.
    QTest::newRow("functional addressing keeps the preview")
        << "$31 - Routine Control" << check("rbFunctionalRequest0x31") << "pteRawDataDisplay0x31" << QByteArray()
        << qint64(-1) << false;
    QTest::newRow("physical again") << "$31 - Routine Control"
                                    << both(check("rbFunctionalRequest0x31"), check("rbPhysicalRequest0x31"))
                                    << "pteRawDataDisplay0x31" << QByteArray() << qint64(-1) << true;
    // The suppress flag is bit 7 of the sub-function: session 0x01 with 0x80 set gives 0x81, hence
    // 10 81.
    QTest::newRow("suppress on session 1") << "$10 - Diagnostic Session Control" << check("ckSuppressPosRes0x10")
                                           << "pteRawDataDisplay0x10" << QByteArray::fromHex("1081") << qint64(-1)
                                           << true;
    // Clearing the box must remove only bit 7, so 0x81 goes back to 0x01 and the session stays.
    QTest::newRow("suppress on and off") << "$10 - Diagnostic Session Control"
                                         << both(check("ckSuppressPosRes0x10"), check("ckSuppressPosRes0x10", false))
                                         << "pteRawDataDisplay0x10" << QByteArray::fromHex("1001") << qint64(-1)
                                         << true;
    // The access type has to be chosen before the text is typed, because the type decides whether
    // the text is stored as the seed request's data record or as the key.
    QTest::newRow("seed on access type 1")
        << SecurityAccess << both(chooseIndex("cmbAccessType0x27", 1), typeLine("leSeedAndKey0x27", "11 22"))
        << "pteRawDataDisplay0x27" << QByteArray::fromHex("27011122") << qint64(-1) << true;
    QTest::newRow("key on access type 2")
        << SecurityAccess << both(chooseIndex("cmbAccessType0x27", 2), typeLine("leSeedAndKey0x27", "11 22"))
        << "pteRawDataDisplay0x27" << QByteArray::fromHex("27021122") << qint64(-1) << true;
    // Type 2 stores 33 as the key. Under type 0 the text 11 22 is dropped, but the stored key is
    // still sent behind the new type, which gives 27 00 33.
    QTest::newRow("access type 0 ignores the text")
        << SecurityAccess
        << both(both(chooseIndex("cmbAccessType0x27", 2), typeLine("leSeedAndKey0x27", "33")),
                both(chooseIndex("cmbAccessType0x27", 0), typeLine("leSeedAndKey0x27", "11 22")))
        << "pteRawDataDisplay0x27" << QByteArray::fromHex("270033") << qint64(-1) << true;
    // Unlike an empty request id, an empty seed text is a valid edit: it clears the AB typed
    // before, and only 27 03 remains.
    QTest::newRow("emptied seed sends none")
        << SecurityAccess
        << both(both(chooseIndex("cmbAccessType0x27", 3), typeLine("leSeedAndKey0x27", "0xAB")),
                typeLine("leSeedAndKey0x27", ""))
        << "pteRawDataDisplay0x27" << QByteArray::fromHex("2703") << qint64(-1) << true;
    // An odd number of digits is filled up at the front: 123 becomes 01 23, not 12 30 or 12 03.
    QTest::newRow("odd seed text 123") << SecurityAccess
                                       << both(chooseIndex("cmbAccessType0x27", 1), typeLine("leSeedAndKey0x27", "123"))
                                       << "pteRawDataDisplay0x27" << QByteArray::fromHex("27010123") << qint64(-1)
                                       << true;
    // This text must leave the request as it was. In the next row 44 00 is taken over, and the 12
    // 3 behind it is not sent.
    QTest::newRow("download 44 0 keeps its parameters") << "$34 - Request Download" << typeText("pteRawData0x34", "44 0")
                                                        << "pteRawDataDisplay0x34" << QByteArray() << qint64(-1) << true;
    // Both lengths 0: the service takes the two format bytes only.
    QTest::newRow("download 44 00 12 3") << "$34 - Request Download" << typeText("pteRawData0x34", "44 00 12 3")
                                         << "pteRawDataDisplay0x34" << QByteArray::fromHex("344400") << qint64(-1)
                                         << true;
    // The raw data field is expected to turn this text into the two bytes 00 12, not into the
    // single byte 12. The transfer data row below expects the same pair.
    QTest::newRow("0x12 on transfer exit") << "$37 - Request Transfer Exit" << typeText("pteRawData0x37", "0x12")
                                           << "pteRawDataDisplay0x37" << QByteArray::fromHex("370012") << qint64(-1)
                                           << true;
    QTest::newRow("0x12 on transfer data, padded") << "$36 - Transfer Data" << typeText("pteRawData0x36", "0x12")
                                                   << "pteRawDataDisplay0x36" << QByteArray::fromHex("360012")
                                                   << qint64(-1) << true;
}

// Each row checks the bytes, the id, its customized mark, the addressing and the preview together,
// so an edit that reaches the right value but also disturbs another one fails.
void DiagnosticWindowWiringTest::edits()
{
    QFETCH(QString, menu);
    QFETCH(PageEdit, edit);
    QFETCH(QString, previewName);
    QFETCH(QByteArray, request);
    QFETCH(qint64, requestId);
    QFETCH(bool, physical);

    auto *service = qobject_cast<UdsServiceObject *>(addAndPress(menu));
    QVERIFY(service);
    // These values must be read before the edit runs, since rows without an expected request or id
    // are compared with them.
    const QByteArray before = service->rawData();
    const quint32 idBefore = service->requestId();
    const QString previewBefore = preview(previewName);
    edit(m_window.get());

    const QByteArray expectedRequest = request.isEmpty() ? before : request;
    // The sign is tested before the cast, because -1 cast to quint32 would become 0xFFFFFFFF and
    // look like a real id.
    const quint32 expectedId = requestId < 0 ? idBefore : quint32(requestId);
    QCOMPARE(hexByteString(service->rawData()), hexByteString(expectedRequest));
    QCOMPARE(service->requestId(), expectedId);
    // An id counts as customized exactly in the rows that expect a typed id to be accepted.
    QCOMPARE(service->isRequestIdCustomized(), requestId >= 0);
    QCOMPARE(service->isPhysicalRequest(), physical);
    // The preview is the id in upper-case hex without prefix or padding, a blank, then the spaced
    // bytes: id 0x7E0 with bytes 3E 80 reads "7E0 3E 80".
    const QString expectedPreview =
        QString::number(expectedId, 16).toUpper() + QLatin1Char(' ') + hexByteString(expectedRequest);
    QCOMPARE(preview(previewName), expectedPreview);
    // Comparing with the old text as well shows that the preview was already right before the
    // edit, and was not first filled by it.
    if (request.isEmpty() && requestId < 0)
        QCOMPARE(preview(previewName), previewBefore);
}

// A request id typed on a page stays when the settings' ids change; the
// other services take the new one.
void DiagnosticWindowWiringTest::typedRequestIdOutlivesSettingsChange()
{
    auto *typed = qobject_cast<UdsServiceObject *>(addAndPress(QStringLiteral("$22 - Read Data By Identifier")));
    auto *other = qobject_cast<UdsServiceObject *>(addAndPress(QStringLiteral("$3E - Tester Present")));
    QVERIFY(typed && other);
    // Adding the second service left that one pressed, so the first has to be pressed again before
    // its field is edited. The next check confirms that child 0 is the one meant.
    press(m_window->currentGroupItem()->child(0));
    QCOMPARE(m_window->currentService(), typed);
    typeLine("leReqId0x22", "7e0")(m_window.get());
    QCOMPARE(typed->requestId(), 0x7E0u);

    // The dialog is the root here instead of the window. The edit has to reach services that
    // already exist, not only those added later.
    typeLine("leTxReqId", "7E5")(m_window->settingDialog());
    typeLine("leRxId", "7ED")(m_window->settingDialog());
    QCOMPARE(other->requestId(), 0x7E5u);
    QCOMPARE(typed->requestId(), 0x7E0u);
    // The response id is the transport's in both.
    QCOMPARE(typed->responseId(), 0x7EDu);
    QCOMPARE(other->responseId(), 0x7EDu);
    // The blank after 7E0 is part of the check, so a longer id that merely begins with these
    // digits does not pass.
    QVERIFY2(preview("pteRawDataDisplay0x22").startsWith(QLatin1String("7E0 ")),
             qPrintable(preview("pteRawDataDisplay0x22")));
}

// The group column chooses which of the two name fields is edited, and renamed says whether the
// name and the row are expected to follow.
void DiagnosticWindowWiringTest::nameEdits_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("renamed");

    QTest::newRow("service renamed") << false << "Extended session" << true;
    QTest::newRow("service: empty name ignored") << false << "" << false;
    QTest::newRow("group renamed") << true << "Flash sequence" << true;
    QTest::newRow("group: empty name ignored") << true << "" << false;
}

// The name field renames the service (or the group) and its tree row at
// once; an emptied field changes neither.
void DiagnosticWindowWiringTest::nameEdits()
{
    QFETCH(bool, group);
    QFETCH(QString, text);
    QFETCH(bool, renamed);

    ServiceObject *service = addAndPress(QStringLiteral("$10 - Diagnostic Session Control"));
    ServiceTreeItem *item = m_window->currentItem();
    if (group) {
        // For a group row the service just added is no longer the subject: after the press,
        // service points to the one behind the group's own item.
        item = m_window->currentGroupItem();
        press(item);
        service = m_window->currentService();
    }
    QVERIFY(service && item);
    const QString before = service->name();
    // This index is read again after the edit, so a rename has to leave the row where it is.
    const QModelIndex index = m_window->serviceModel()->indexOfItem(item);
    const QString rowBefore = index.data().toString();
    // The row may show more than the name, so the checks look for the name inside its text instead
    // of comparing the whole.
    QVERIFY(rowBefore.contains(before));
    // The spy is created after adding and pressing, so that only changes caused by the edit are
    // counted.
    QSignalSpy repaint(m_window->serviceModel(), &QAbstractItemModel::dataChanged);

    typeLine(group ? QStringLiteral("leGroupServiceName") : QStringLiteral("leServiceName0x10"), text)(m_window.get());
    QCOMPARE(service->name(), renamed ? text : before);
    if (renamed) {
        QVERIFY2(index.data().toString().contains(text), qPrintable(index.data().toString()));
        // One signal is expected, with the same index as its first and last cell: only the renamed
        // row is repainted.
        QCOMPARE(repaint.count(), 1);
        QCOMPARE(repaint.first().at(0).toModelIndex(), index);
        QCOMPARE(repaint.first().at(1).toModelIndex(), index);
    } else {
        QCOMPARE(index.data().toString(), rowBefore);
        QCOMPARE(repaint.count(), 0);
    }
}

// Suppressing the positive response shows the whole page again from the
// service: a field changed but never finished shows the service's value.
void DiagnosticWindowWiringTest::suppressRefillsThePage()
{
    ServiceObject *service = addAndPress(QStringLiteral("$3E - Tester Present"));
    auto *name = m_window->findChild<QLineEdit *>(QStringLiteral("leServiceName0x3E"));
    auto *requestId = m_window->findChild<QLineEdit *>(QStringLiteral("leReqId0x3E"));
    const QString idText = requestId->text();
    // setText does not emit editingFinished, so the service never receives this text or the id
    // below. That is what makes both fields differ from the service until the refill.
    name->setText(QStringLiteral("half typed"));
    requestId->setText(QStringLiteral("123"));
    check("ckSuppressPosRes0x3E")(m_window.get());
    // Setting bit 7 on sub-function 0x00 gives 0x80. Neither half-typed text may have reached the
    // request.
    QCOMPARE(hexByteString(service->rawData()), QStringLiteral("3E 80"));
    QCOMPARE(name->text(), service->name());
    QCOMPARE(requestId->text(), idText);
    QVERIFY(preview("pteRawDataDisplay0x3E").endsWith(QLatin1String(" 3E 80")));
}

// A new access type shows what the service holds for it: the key stored
// for a key request, not the seed record just typed.
void DiagnosticWindowWiringTest::accessTypeChangeShowsTheOtherField()
{
    auto *service = qobject_cast<UdsSecurityAccess *>(addAndPress(SecurityAccess));
    QVERIFY(service);
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("leSeedAndKey0x27"));
    // Looked up as a plain QWidget because only its visibility is checked, whatever kind of input
    // it is.
    auto *size = m_window->findChild<QWidget *>(QStringLiteral("spSizeOfKeyAndSeed0x27"));
    chooseIndex("cmbAccessType0x27", 1)(m_window.get());
    typeLine("leSeedAndKey0x27", "11 22")(m_window.get());
    chooseIndex("cmbAccessType0x27", 2)(m_window.get());
    QCOMPARE(service->accessType(), quint8(2));
    // No key has been stored yet, so the field is empty, while the record typed under type 1 is
    // still held by the service and returns when type 1 is chosen again.
    QCOMPARE(field->text(), QString());
    QCOMPARE(hexByteString(service->securityAccessDataRecord()), QStringLiteral("11 22"));
    chooseIndex("cmbAccessType0x27", 1)(m_window.get());
    QCOMPARE(field->text(), QStringLiteral("11 22"));
    // Type 0 has no field of its own, so the text is empty although the record 11 22 is still
    // stored.
    chooseIndex("cmbAccessType0x27", 0)(m_window.get());
    QCOMPARE(field->text(), QString());
    // The size is not asked for on this page.
    QVERIFY(size && size->isHidden());
}

// Item n of either list stands for the pair 2n + 1 and 2n + 2: item 2 gives request seed 0x05 and
// send key 0x06.
void DiagnosticWindowWiringTest::funcBlockPair_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("requestSeed");

    QTest::newRow("send key item 2") << "cmbAccessTypeSendKey0xFC" << "cmbAccessTypeReqSeed0xFC" << 2 << 0x05;
    QTest::newRow("request seed item 2") << "cmbAccessTypeReqSeed0xFC" << "cmbAccessTypeSendKey0xFC" << 2 << 0x05;
    // Item 62 gives 2 * 62 + 1 = 125, which is 0x7D, with the key at 0x7E. Both still lie below
    // bit 7, the suppress flag.
    QTest::newRow("request seed last item") << "cmbAccessTypeReqSeed0xFC" << "cmbAccessTypeSendKey0xFC" << 62 << 0x7D;
}

// Either list of the pair moves the other and gives the block its pair of
// access types.
void DiagnosticWindowWiringTest::funcBlockPair()
{
    QFETCH(QString, combo);
    QFETCH(QString, partner);
    QFETCH(int, index);
    QFETCH(int, requestSeed);

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress(FuncBlock));
    QVERIFY(block);
    auto *edited = m_window->findChild<QComboBox *>(combo);
    auto *other = m_window->findChild<QComboBox *>(partner);
    // QOverload picks the int version of the signal, which Qt 5 also offers with a text argument.
    QSignalSpy moves(other, QOverload<int>::of(&QComboBox::currentIndexChanged));
    edited->setCurrentIndex(index);
    QCOMPARE(other->currentIndex(), index);
    // Each list moves the other, so exactly one change is expected here: the answering update must
    // not bounce the partner again.
    QCOMPARE(moves.count(), 1);
    QCOMPARE(int(block->accessType()), requestSeed);
    QList<int> steps;
    for (UdsSecurityAccess *step : block->findChildren<UdsSecurityAccess *>())
        steps.append(step->accessType());
    // Sorting makes the check independent of the order in which the block holds its steps. The
    // comparison also requires exactly two of them, seed request and key.
    std::sort(steps.begin(), steps.end());
    QCOMPARE(steps, (QList<int>{requestSeed, requestSeed + 1}));
}

// A block whose access type no item shows keeps it, whatever the lists do
// without a selection.
void DiagnosticWindowWiringTest::funcBlockTypeOutsideListNeverWritten()
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress(FuncBlock));
    QVERIFY(block);
    // Set on the block directly, since the highest request seed the lists offer is 0x7D and no
    // item leads to 0x81.
    block->setAccessType(0x81);
    const QByteArray before = block->rawData();
    auto *requestSeed = m_window->findChild<QComboBox *>(QStringLiteral("cmbAccessTypeReqSeed0xFC"));
    auto *sendKey = m_window->findChild<QComboBox *>(QStringLiteral("cmbAccessTypeSendKey0xFC"));
    // Clearing one list clears the other, and neither may write. Under the item rule, index -1
    // would give 2 * -1 + 1 = -1, which is 0xFF as a byte.
    requestSeed->setCurrentIndex(-1);
    QCOMPARE(sendKey->currentIndex(), -1);
    sendKey->setCurrentIndex(-1);
    QCOMPARE(int(block->accessType()), 0x81);
    QCOMPARE(block->rawData(), before);
    // Both values lie outside a byte. Cut to eight bits they would become 0xFF and 0x00, so they
    // must be refused before any narrowing.
    m_window->setFuncBlockAccessType(-1);
    m_window->setFuncBlockAccessType(0x100);
    QCOMPARE(int(block->accessType()), 0x81);

    auto *access = qobject_cast<UdsSecurityAccess *>(addAndPress(SecurityAccess));
    const QByteArray accessBefore = access->rawData();
    // Without a chosen access type there is nothing to file the text under, so neither the cleared
    // list nor the typed 11 may alter the request.
    chooseIndex("cmbAccessType0x27", -1)(m_window.get());
    typeLine("leSeedAndKey0x27", "11")(m_window.get());
    QCOMPARE(access->rawData(), accessBefore);
}

// Crosses nine edits with three shown pages. One pair is left out, so 26 rows result.
void DiagnosticWindowWiringTest::editsOutsideTheShownPageChangeNothing_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<PageEdit>("edit");

    // These editors belong to the pages 0x10, 0x27 and 0xFC and to the group. A page added to the
    // shown list must not be one of these, or its edits would rightly take effect.
    const QList<QPair<const char *, PageEdit>> edits = {
        {"request id", typeLine("leReqId0x10", "7e0")},
        {"service name", typeLine("leServiceName0x10", "renamed")},
        {"group name", typeLine("leGroupServiceName", "renamed")},
        {"functional", check("rbFunctionalRequest0x10")},
        {"suppress", check("ckSuppressPosRes0x10")},
        {"suppress on the block page", check("ckSuppressPosRes0xFC")},
        {"access type", chooseIndex("cmbAccessType0x27", 3)},
        {"seed", both(chooseIndex("cmbAccessType0x27", 1), typeLine("leSeedAndKey0x27", "11 22"))},
        {"block pair", chooseIndex("cmbAccessTypeSendKey0xFC", 4)},
    };
    const QList<QPair<const char *, QString>> shown = {
        {"group", QString()},
        {"reset", QStringLiteral("$11 - ECUReset")},
        {"customized", QStringLiteral("$FF - Customized Service")},
    };
    for (const auto &page : shown) {
        for (const auto &edit : edits) {
            // The group page's own field renames the group (nameEdits).
            if (page.second.isEmpty() && QByteArray(edit.first) == "group name")
                continue;
            // addRow formats its name like printf, for example "seed while reset is shown", which
            // keeps the combined row names distinct.
            QTest::addRow("%s while %s is shown", edit.first, page.first) << page.second << edit.second;
        }
    }
}

// The group, or a service of another page, takes nothing from editors of
// pages it does not show: no name, id, flag or access type.
void DiagnosticWindowWiringTest::editsOutsideTheShownPageChangeNothing()
{
    QFETCH(QString, shown);
    QFETCH(PageEdit, edit);

    ServiceObject *service = nullptr;
    if (shown.isEmpty()) {
        // The group is not added from the menu: the window has to hold one already, and pressing
        // it shows its page.
        press(m_window->serviceModel()->groupItems().first());
        service = m_window->currentService();
    } else {
        service = addAndPress(shown);
    }
    QVERIFY(service);
    // The service behind the shown page need not be a UDS one. The cast then gives null, and only
    // the name and the raw request are compared.
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    const QString name = service->name();
    const QByteArray request = service->rawData();
    const quint32 id = uds ? uds->requestId() : 0;
    const bool physical = uds && uds->isPhysicalRequest();
    const bool suppress = uds && uds->suppressPosRes();

    // The edited widgets exist in the window although their page is not shown, so the edit does
    // run and its signals reach the window.
    edit(m_window.get());
    QCOMPARE(service->name(), name);
    QCOMPARE(service->rawData(), request);
    if (uds) {
        QCOMPARE(uds->requestId(), id);
        // No id was typed for this service, so any mark here would come from an editor of another
        // page.
        QCOMPARE(uds->isRequestIdCustomized(), false);
        QCOMPARE(uds->isPhysicalRequest(), physical);
        QCOMPARE(uds->suppressPosRes(), suppress);
    }
}

// No service is added in this test, so the table needs its model before a $22 page is ever
// pressed.
void DiagnosticWindowWiringTest::readDidTableHasItsModel()
{
    auto *table = m_window->findChild<QTableView *>(QStringLiteral("tblViewDataIdentifierList0x22"));
    QVERIFY(table);
    auto *model = qobject_cast<QStandardItemModel *>(table->model());
    QVERIFY(model);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Index"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Value"));
}

CORVANE_TEST_CLASS(DiagnosticWindowWiringTest);
#include "tst_diagnosticwindowwiring.moc"
