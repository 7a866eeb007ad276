/*
 * Checks the parts of the diagnostic window's behaviour that are plain functions or small state
 * objects: parsing menu texts, splitting a read-DID response, launch and stop, transport ids,
 * copied trace text and trace scrolling. Most tests are tables, where a _data slot lists inputs
 * with expected results and the slot of the same name runs them. Output records are often filled
 * with old values first, so that a parser which leaves a field untouched is caught. A transport is
 * given as a number, 0 for ISO-TP and 1 for DoIP. The split of a read-DID response is tested
 * twice, without and with known data lengths, since a length can settle what the bytes alone leave
 * open.
 */
#include "testregistry.h"

#include <diagnostics/diagnosticrunstate.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/readdidvalues.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreetext.h>
#include <diagnostics/transportids.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracefollower.h>

#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using Click = DiagnosticRunState::Click;
// Needed so that Click can be a test data column and be fetched again; it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Click)

// DID, length of its data.
using DidLengths = QList<QPair<int, int>>;

namespace {

// The value is filled on purpose: a DID missing from the answer must come back with an empty
// value, and an entry left untouched would still read "stale".
QList<DidEntry> didList(const QList<int> &ids)
{
    QList<DidEntry> entries;
    for (int id : ids) {
        DidEntry entry;
        entry.did = quint16(id);
        entry.value = QStringLiteral("stale");
        entries.append(entry);
    }
    return entries;
}

} // namespace

// What the diagnostic window decides without a widget: menu texts, the
// values of a read-DID response, launch and stop, id stamping, the trace's
// copied text and scrolling.
class DiagnosticWindowLogicTest : public QObject
{
    Q_OBJECT

private slots:
    void standardMenuText_data();
    void standardMenuText();
    void everyStandardEntryParses();
    void cddMenuText_data();
    void cddMenuText();
    void groupDelay_data();
    void groupDelay();
    void readDidValuesAreFoundOnByteBoundaries_data();
    void readDidValuesAreFoundOnByteBoundaries();
    void readDidValuesAreSplitByKnownLengths_data();
    void readDidValuesAreSplitByKnownLengths();
    void launchAndStop_data();
    void launchAndStop();
    void launchLabelComesBackOnStop();
    void launchButtons_data();
    void launchButtons();
    void stampingFollowsTheTransport_data();
    void stampingFollowsTheTransport();
    void copiedSelectionText_data();
    void copiedSelectionText();
    void traceScrollsOncePerTurn();
};

void DiagnosticWindowLogicTest::standardMenuText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QString>("name");

    // The text is a marker character, two hex digits, a dash and the name. A row with an empty
    // name stands for a text the parser refuses.
    QTest::newRow("session control") << "$10 - Diagnostic Session Control" << 0x10
                                     << "Diagnostic Session Control";
    QTest::newRow("slash in name") << "$2F - Input/Output Control By Identifier" << 0x2F
                                   << "Input/Output Control By Identifier";
    QTest::newRow("function block") << "@FE - Delay" << 0xFE << "Delay";
    QTest::newRow("extra blanks simplified") << "  $3E   -   Tester Present " << 0x3E
                                             << "Tester Present";
    // The name ends at the second dash, and the blank before that dash stays, hence the trailing
    // blank in the expected name. A standard name therefore cannot hold a dash; the CDD texts
    // below can.
    QTest::newRow("further dash cuts the name") << "$31 - Routine - Control" << 0x31 << "Routine ";
    QTest::newRow("no id") << "$ - Nothing" << 0 << "";
    QTest::newRow("id not hex") << "$XY - Nothing" << 0 << "";
    // The id must be refused rather than cut to its low byte, which would turn 0x110 into the
    // valid service 0x10.
    QTest::newRow("id wider than a byte") << "$110 - Wraps" << 0 << "";
    QTest::newRow("negative id") << "$-1 - Odd" << 0 << "";
    QTest::newRow("no dash") << "$10 Diagnostic Session Control" << 0 << "";
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("dash only") << "-" << 0 << "";
    // The id is still stored although the parser returns false, so callers must go by the return
    // value and not by a nonzero id.
    QTest::newRow("nothing after dash") << "$10 -" << 0x10 << "";
}

void DiagnosticWindowLogicTest::standardMenuText()
{
    QFETCH(QString, text);
    QFETCH(int, serviceId);
    QFETCH(QString, name);
    ServiceRecord record;
    // Old values go in first because a refused text must also reset the record: apart from
    // "nothing after dash", the refused rows expect id 0 and an empty name.
    record.serviceId = 0x99;
    record.name = QStringLiteral("old");
    QCOMPARE(parseStandardMenuText(text, record), !name.isEmpty());
    QCOMPARE(int(record.serviceId), serviceId);
    QCOMPARE(record.name, name);
    QVERIFY(record.rawData.isEmpty());
}

void DiagnosticWindowLogicTest::everyStandardEntryParses()
{
    UdsAddServiceMenu menu;
    // Adding a service to the menu, or taking one out, means changing this number.
    QCOMPARE(menu.serviceActions().size(), 30);
    // Names and ids are parallel lists, so an insertion in one needs the same position in the
    // other. Empty names are skipped, which lets a list position exist without a service.
    for (int i = 0; i < standardServiceNames.size(); ++i) {
        if (standardServiceNames.at(i).isEmpty())
            continue;
        ServiceRecord record;
        QVERIFY2(parseStandardMenuText(standardServiceNames.at(i), record),
                 qPrintable(standardServiceNames.at(i)));
        QCOMPARE(int(record.serviceId), standardServiceIds.at(i));
        // The first six characters are the marker, two digits, blank, dash and blank: "$10 -
        // Diagnostic Session Control" leaves "Diagnostic Session Control".
        QCOMPARE(record.name, standardServiceNames.at(i).mid(6));
    }
}

void DiagnosticWindowLogicTest::cddMenuText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QByteArray>("rawData");
    QTest::addColumn<QString>("name");

    // The first byte becomes the service id; the bytes after it stay hex text with the blanks
    // removed. "22 F1 90" gives 0x22 and the four characters F190, not two raw bytes.
    QTest::newRow("read DID") << "22 F1 90 - VIN" << 0x22 << QByteArray("F190") << "VIN";
    QTest::newRow("session without bytes") << "10 - Default Session" << 0x10 << QByteArray()
                                           << "Default Session";
    // Only the first dash separates the bytes from the name, so later ones belong to the name,
    // unlike in the standard menu texts.
    QTest::newRow("name with dash") << "31 01 02 03 - Start - Long Check" << 0x31
                                    << QByteArray("010203") << "Start - Long Check";
    // This one text is matched as a whole and needs neither bytes nor a dash.
    QTest::newRow("raw value") << "Create raw value" << 0xFF << QByteArray() << "Create raw value";
    QTest::newRow("raw value is case-sensitive") << "create raw value" << 0 << QByteArray() << "";
    QTest::newRow("no dash") << "22 F1 90 VIN" << 0 << QByteArray() << "";
    QTest::newRow("dash first") << "- VIN" << 0 << QByteArray() << "";
    QTest::newRow("id not hex") << "ZZ F1 - VIN" << 0 << QByteArray() << "";
    QTest::newRow("id wider than a byte") << "1022 - VIN" << 0 << QByteArray() << "";
    // A text with an incomplete or unreadable byte is refused as a whole, not shortened to the
    // bytes that can be read.
    QTest::newRow("half byte") << "22 F1 9 - VIN" << 0x22 << QByteArray() << "";
    QTest::newRow("bytes not hex") << "22 G1 90 - VIN" << 0x22 << QByteArray() << "";
    QTest::newRow("no name") << "22 F1 90 -" << 0x22 << QByteArray("F190") << "";
    QTest::newRow("empty") << "" << 0 << QByteArray() << "";
}

void DiagnosticWindowLogicTest::cddMenuText()
{
    QFETCH(QString, text);
    QFETCH(int, serviceId);
    QFETCH(QByteArray, rawData);
    QFETCH(QString, name);
    ServiceRecord record;
    // Old bytes go in first, so the row without bytes proves that rawData is emptied.
    record.rawData = "AA";
    QCOMPARE(parseCddMenuText(text, record), !name.isEmpty());
    QCOMPARE(record.name, name);
    // After a refusal only the name is specified. The id and bytes listed in refused rows are not
    // compared, so nothing should rely on them.
    if (!name.isEmpty()) {
        QCOMPARE(int(record.serviceId), serviceId);
        QCOMPARE(record.rawData, rawData);
    }
}

void DiagnosticWindowLogicTest::groupDelay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delay");

    QTest::newRow("number") << "250" << 250;
    QTest::newRow("zero") << "0" << 0;
    // Text that is no decimal int gives 0. That holds for "0x10", where the x ends the number, and
    // for 99999999999, which is beyond the int range.
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("hex is not decimal") << "0x10" << 0;
    // The answer is -1 for any negative number tried here, not the number itself, so a caller can
    // tell it from a real delay of 0.
    QTest::newRow("negative keeps the delay") << "-5" << -1;
    QTest::newRow("too large") << "99999999999" << 0;
}

void DiagnosticWindowLogicTest::groupDelay()
{
    QFETCH(QString, text);
    QFETCH(int, delay);
    QCOMPARE(groupDelayFromText(text), delay);
}

void DiagnosticWindowLogicTest::readDidValuesAreFoundOnByteBoundaries_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QList<int>>("dids");
    QTest::addColumn<QStringList>("values");
    // Per DID: empty where the value is certain, else the other reading its
    // note must name.
    QTest::addColumn<QStringList>("otherReadings");

    // After the SID 62 come two bytes of DID and its data, again and again: F190 with 4142, then
    // F191 with 43. F192 does not occur and stays empty.
    QTest::newRow("two found, third missing")
        << QByteArray::fromHex("62F1904142F19143") << QList<int>{0xF190, 0xF191, 0xF192}
        << QStringList{"4142", "43", ""} << QStringList{"", "", ""};
    QTest::newRow("one DID to the end") << QByteArray::fromHex("62F190434F52") << QList<int>{0xF190}
                                        << QStringList{"434F52"} << QStringList{""};
    // The search starts behind the SID. Starting at the first byte would find 62F1 there and take
    // the rest as its data.
    QTest::newRow("DID inside the SID is not matched")
        << QByteArray::fromHex("62F1900102") << QList<int>{0x62F1, 0xF190}
        << QStringList{"", "0102"} << QStringList{"", ""};
    // The hex text contains F190, but half a byte off: the bytes are 0F 19 00 00. Searching the
    // text instead of the bytes would match wrongly.
    QTest::newRow("DID across bytes is not matched")
        << QByteArray::fromHex("620F190000") << QList<int>{0xF190} << QStringList{""} << QStringList{""};
    // The answer begins with F190: F191 was left out, and its bytes are
    // F190's data.
    QTest::newRow("answer in another order is read from its front")
        << QByteArray::fromHex("62F1900100F1910200") << QList<int>{0xF191, 0xF190}
        << QStringList{"", "0100F1910200"} << QStringList{"", ""};
    // Ending F190 at the first F191 would leave it without data. The split goes to the second F191
    // instead, and as an empty value does not count as another reading, no note is written.
    QTest::newRow("value beginning with the next DID's bytes keeps them")
        << QByteArray::fromHex("62F190F191F19199") << QList<int>{0xF190, 0xF191}
        << QStringList{"F191", "99"} << QStringList{"", ""};
    // The first 0102 directly follows the DID 0101 and would leave it empty, so it counts as data.
    // The second one is the real DID, which gives 01020005 and 0007.
    QTest::newRow("value holding the next DID's bytes")
        << QByteArray::fromHex("6201010102000501020007") << QList<int>{0x0101, 0x0102}
        << QStringList{"01020005", "0007"} << QStringList{"", ""};
    QTest::newRow("DID left out between two found")
        << QByteArray::fromHex("620101AA0103BB") << QList<int>{0x0101, 0x0102, 0x0103}
        << QStringList{"AA", "", "BB"} << QStringList{"", "", ""};
    // 0102 occurs twice with data before it each time, so both splits are possible. The earliest
    // is used, AA and BB0102CC, and the notes name the later one, AA 01 02 BB and CC.
    QTest::newRow("the next DID's bytes twice: both splits told")
        << QByteArray::fromHex("620101AA0102BB0102CC") << QList<int>{0x0101, 0x0102}
        << QStringList{"AA", "BB0102CC"} << QStringList{"AA 01 02 BB", "CC"};
    QTest::newRow("the last DID's bytes twice: told")
        << QByteArray::fromHex("620101AA0102BB0103CC0103DD") << QList<int>{0x0101, 0x0102, 0x0103}
        << QStringList{"AA", "BB", "CC0103DD"} << QStringList{"", "BB 01 03 CC", "DD"};
    // 0103 is preceded by CC in either split and keeps DD, so only the first two entries differ
    // and get a note.
    QTest::newRow("only the splits that differ are told")
        << QByteArray::fromHex("620101AA0102BB0102CC0103DD") << QList<int>{0x0101, 0x0102, 0x0103}
        << QStringList{"AA", "BB0102CC", "DD"} << QStringList{"AA 01 02 BB", "CC", ""};
    // The bytes after 7F happen to equal the DID 2231. Only a response that starts with 62 may be
    // searched.
    QTest::newRow("negative response fills nothing")
        << QByteArray::fromHex("7F2231") << QList<int>{0x2231} << QStringList{""} << QStringList{""};
    QTest::newRow("empty response") << QByteArray() << QList<int>{0xF190} << QStringList{""}
                                    << QStringList{""};
    QTest::newRow("SID only") << QByteArray::fromHex("62") << QList<int>{0xF190} << QStringList{""}
                              << QStringList{""};
    QTest::newRow("empty value") << QByteArray::fromHex("62F190") << QList<int>{0xF190}
                                 << QStringList{""} << QStringList{""};
    QTest::newRow("no DIDs") << QByteArray::fromHex("62F19041") << QList<int>{} << QStringList{}
                             << QStringList{};
}

void DiagnosticWindowLogicTest::readDidValuesAreFoundOnByteBoundaries()
{
    QFETCH(QByteArray, response);
    QFETCH(QList<int>, dids);
    QFETCH(QStringList, values);
    QFETCH(QStringList, otherReadings);
    QList<DidEntry> stale = didList(dids);
    // Notes start out filled as well, so a certain value must also clear the note of an earlier
    // answer.
    for (DidEntry &entry : stale)
        entry.note = QStringLiteral("stale");
    const QList<DidEntry> entries = readDidValues(response, stale);
    QCOMPARE(entries.size(), dids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(int(entries.at(i).did), dids.at(i));
        QCOMPARE(entries.at(i).value, values.at(i));
        if (otherReadings.at(i).isEmpty()) {
            QCOMPARE(entries.at(i).note, QString());
        } else {
            // The other reading stands at the end of the note, so the test pins the start and the
            // end of the text and leaves the words between them free.
            QVERIFY2(entries.at(i).note.endsWith(otherReadings.at(i)), qPrintable(entries.at(i).note));
            QVERIFY(entries.at(i).note.startsWith(QStringLiteral("Split uncertain")));
        }
    }
}

void DiagnosticWindowLogicTest::readDidValuesAreSplitByKnownLengths_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QList<int>>("dids");
    // DID, length of its data; DIDs not named have no known length.
    QTest::addColumn<DidLengths>("lengths");
    QTest::addColumn<QStringList>("values");
    // Empty: no entry has a note; else each entry's note.
    QTest::addColumn<QStringList>("notes");

    // Builds the exact note expected when the data end before the described length is reached. The
    // wording is compared in full, so a change to the text in the code needs the same change here.
    const auto cutShort = [](int described, int size) {
        return QStringLiteral("Split uncertain: the description gives this DID %1 byte(s), the answer ends after "
                              "%2; by the description it also reads as data the answer cuts short")
            .arg(described)
            .arg(size);
    };

    // The bytes are 62, then 0101 with 01 02 00 05, then 0102 with 00 07. The first value starts
    // with the id of the second DID, so a plain search for 0102 meets it too early.
    const QByteArray crossed = QByteArray::fromHex("6201010102000501020007");
    QTest::newRow("both known, each holding the other's id")
        << crossed << QList<int>{0x0101, 0x0102} << DidLengths{{0x0101, 4}, {0x0102, 2}}
        << QStringList{"01020005", "0007"} << QStringList();
    // One length is enough here: four bytes after 0101 the next DID stands in its place, and the
    // last DID takes what is left.
    QTest::newRow("first known, second unknown")
        << crossed << QList<int>{0x0101, 0x0102} << DidLengths{{0x0101, 4}}
        << QStringList{"01020005", "0007"} << QStringList();
    QTest::newRow("first unknown runs to the next DID")
        << QByteArray::fromHex("62F1904142F19143") << QList<int>{0xF190, 0xF191}
        << DidLengths{{0xF191, 1}} << QStringList{"4142", "43"} << QStringList();
    // After the four bytes of 0101 comes 0102, not 0103. The missing DID stays empty and the one
    // after it is still read.
    QTest::newRow("a DID the ECU left out is passed over")
        << crossed << QList<int>{0x0101, 0x0103, 0x0102}
        << DidLengths{{0x0101, 4}, {0x0103, 1}, {0x0102, 2}} << QStringList{"01020005", "", "0007"} << QStringList();
    // 0102 should have two bytes, but the answer ends after one. The 00 is kept and the note gives
    // both numbers, 2 and 1.
    QTest::newRow("data cut short keep their bytes, noted")
        << QByteArray::fromHex("62010101020005010200") << QList<int>{0x0101, 0x0102}
        << DidLengths{{0x0101, 4}, {0x0102, 2}} << QStringList{"01020005", "00"}
        << QStringList{QString(), cutShort(2, 1)};
    // The two bytes after 0101 equal the next DID in the list. They are still taken as data of
    // 0101, since four bytes were described, and 0102 counts as missing.
    QTest::newRow("first cut short, nothing after it: keeps its bytes, noted")
        << QByteArray::fromHex("6201010102") << QList<int>{0x0101, 0x0102}
        << DidLengths{{0x0101, 4}, {0x0102, 2}} << QStringList{"0102", ""}
        << QStringList{cutShort(4, 2), QString()};
    // The description says two bytes, but seven follow and none of them starts another DID. All
    // seven are shown, so a wrong description never costs data.
    QTest::newRow("a length the answer does not fit hides no data")
        << QByteArray::fromHex("62F190434F5256414E45") << QList<int>{0xF190} << DidLengths{{0xF190, 2}}
        << QStringList{"434F5256414E45"} << QStringList();
    // Two bytes after F190 stand 43 44, not F191, so the length cannot be right. The value then
    // runs to the F191 that does follow, which gives four bytes.
    QTest::newRow("a length too short runs on to the next DID")
        << QByteArray::fromHex("62F19041424344F19145") << QList<int>{0xF190, 0xF191}
        << DidLengths{{0xF190, 2}, {0xF191, 1}} << QStringList{"41424344", "45"} << QStringList();
    // The largest int. Adding a position in the answer to it would overflow, so the length has to
    // be compared with the bytes left instead.
    QTest::newRow("a length past any answer keeps the bytes, noted")
        << QByteArray::fromHex("62F1904142") << QList<int>{0xF190} << DidLengths{{0xF190, 0x7FFFFFFF}}
        << QStringList{"4142"} << QStringList{cutShort(0x7FFFFFFF, 2)};
    // The length of the second DID decides: taking 0102 right after 0101 would leave it five
    // bytes, while the later one leaves exactly two.
    QTest::newRow("unknown before known: value begins with the next DID's bytes")
        << QByteArray::fromHex("62010101020501020007") << QList<int>{0x0101, 0x0102}
        << DidLengths{{0x0102, 2}} << QStringList{"010205", "0007"} << QStringList();
    // The same bytes as in the table without lengths, where the split was uncertain. Four bytes
    // for 0101 settle it, the value changes from AA to AA0102BB and the note goes away.
    QTest::newRow("known lengths split where the bytes alone could not")
        << QByteArray::fromHex("620101AA0102BB0102CC") << QList<int>{0x0101, 0x0102}
        << DidLengths{{0x0101, 4}} << QStringList{"AA0102BB", "CC"} << QStringList();
    QTest::newRow("negative response fills nothing")
        << QByteArray::fromHex("7F2231") << QList<int>{0x0101} << DidLengths{{0x0101, 1}}
        << QStringList{""} << QStringList();
}

void DiagnosticWindowLogicTest::readDidValuesAreSplitByKnownLengths()
{
    QFETCH(QByteArray, response);
    QFETCH(QList<int>, dids);
    // The type needs its one-word alias here: the comma inside QPair<int, int> would split the
    // macro's arguments.
    QFETCH(DidLengths, lengths);
    QFETCH(QStringList, values);
    QFETCH(QStringList, notes);
    QHash<quint16, int> known;
    for (const QPair<int, int> &length : lengths)
        known.insert(quint16(length.first), length.second);
    const QList<DidEntry> entries = readDidValues(response, didList(dids), known);
    QCOMPARE(entries.size(), dids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).value, values.at(i));
        // An empty list in the row means that no entry may have a note, so an unexpected one fails
        // here.
        QCOMPARE(entries.at(i).note, notes.isEmpty() ? QString() : notes.at(i));
    }
}

void DiagnosticWindowLogicTest::launchAndStop_data()
{
    QTest::addColumn<bool>("idle");
    QTest::addColumn<int>("transport");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("button");
    QTest::addColumn<Click>("click");
    QTest::addColumn<bool>("idleAfter");

    QTest::newRow("launch on ISO-TP with a device") << true << 0 << true << true << Click::Launch
                                                    << false;
    // A refusal leaves the state idle. Only ISO-TP asks for a device, as the DoIP row below
    // launches without one.
    QTest::newRow("launch on ISO-TP without a device is refused") << true << 0 << false << true
                                                                  << Click::Refused << true;
    QTest::newRow("launch on DoIP needs no device") << true << 1 << false << true << Click::Launch
                                                    << false;
    // Stopping must not ask for a device; otherwise a run whose device was unplugged could not be
    // ended.
    QTest::newRow("stop on ISO-TP after the device went") << false << 0 << false << true
                                                          << Click::Stop << true;
    QTest::newRow("stop on ISO-TP") << false << 0 << true << true << Click::Stop << true;
    QTest::newRow("stop on DoIP") << false << 1 << false << true << Click::Stop << true;
    // Transport and device would allow a launch here, so it is the missing button alone that makes
    // the click ignored.
    QTest::newRow("not a button") << true << 1 << true << false << Click::Ignored << true;
}

void DiagnosticWindowLogicTest::launchAndStop()
{
    QFETCH(bool, idle);
    QFETCH(int, transport);
    QFETCH(bool, connected);
    QFETCH(bool, button);
    QFETCH(Click, click);
    QFETCH(bool, idleAfter);
    DiagnosticRunState state;
    // A running state is reached by a real launch. It uses DoIP with a device so that it succeeds
    // whatever transport the row tests.
    if (!idle)
        QCOMPARE(state.click(true, QStringLiteral("Launch"), 1, true), Click::Launch);
    // While a run is on, the button shows the stop text, so the second click passes that text, as
    // the window would.
    const QString text = idle ? QStringLiteral("Launch") : DiagnosticRunState::stopText();
    QCOMPARE(state.click(button, text, transport, connected), click);
    QCOMPARE(state.isIdle(), idleAfter);
}

void DiagnosticWindowLogicTest::launchLabelComesBackOnStop()
{
    DiagnosticRunState state;
    QVERIFY(state.launchLabel().isEmpty());
    // The label is remembered as it stands, blanks included, so the button can get back exactly
    // its old text after the stop text has replaced it.
    QCOMPARE(state.click(true, QStringLiteral(" Launch Group "), 0, true), Click::Launch);
    QCOMPARE(state.click(true, DiagnosticRunState::stopText(), 0, true), Click::Stop);
    QCOMPARE(state.launchLabel(), QStringLiteral(" Launch Group "));
    QCOMPARE(state.click(true, QStringLiteral("Launch"), 0, true), Click::Launch);
    // A run that ends by itself leaves the same state as a stop click: idle, with the label still
    // there to be restored.
    state.runEnded();
    QVERIFY(state.isIdle());
    QCOMPARE(state.launchLabel(), QStringLiteral("Launch"));
    // A refused launch changes nothing.
    QCOMPARE(state.click(true, QStringLiteral(" Launch Group "), 0, false), Click::Refused);
    QCOMPARE(state.launchLabel(), QStringLiteral("Launch"));

    QVERIFY(DiagnosticRunState::forcesIsoTpParameters(0));
    QVERIFY(!DiagnosticRunState::forcesIsoTpParameters(1));
    // The second argument switches tester present on, yet 0x3E never gets it alongside, since that
    // service is itself Tester Present.
    QVERIFY(DiagnosticRunState::runsTesterPresent(0, true));
    QVERIFY(!DiagnosticRunState::runsTesterPresent(0, false));
    QVERIFY(!DiagnosticRunState::runsTesterPresent(0x3E, true));
    QVERIFY(DiagnosticRunState::closesConnectionAtEnd(1));
    QVERIFY(!DiagnosticRunState::closesConnectionAtEnd(0));
}

void DiagnosticWindowLogicTest::launchButtons_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // Id 0 stands for a group, which has its own button name and text. Otherwise the name ends in
    // the id as upper-case hex.
    QTest::newRow("group") << 0 << "pbLaunchGroupServices" << "Launch Group";
    QTest::newRow("session") << 0x10 << "pbLaunchService0x10" << "Launch";
    QTest::newRow("write memory") << 0x3D << "pbLaunchService0x3D" << "Launch";
    QTest::newRow("customized") << 0xFF << "pbLaunchService0xFF" << "Launch";
    // An id without a page gives an empty name and text rather than a made-up name that no widget
    // has.
    QTest::newRow("placeholder") << 3 << "" << "";
    QTest::newRow("unknown") << 0x99 << "" << "";
}

void DiagnosticWindowLogicTest::launchButtons()
{
    QFETCH(int, serviceId);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(DiagnosticRunState::launchButtonName(serviceId), name);
    QCOMPARE(DiagnosticRunState::launchButtonText(serviceId), text);
}

void DiagnosticWindowLogicTest::stampingFollowsTheTransport_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<bool>("customized");
    QTest::addColumn<uint>("requestId");
    QTest::addColumn<uint>("responseId");

    QTest::newRow("ISO-TP") << 0 << false << 0x7E0u << 0x7E8u;
    // A typed id protects only the request id; the response id is still replaced by that of the
    // transport.
    QTest::newRow("ISO-TP keeps a typed request id") << 0 << true << 0x123u << 0x7E8u;
    // With DoIP the request id is the target address, set to 0x1001 in the test. The response id
    // 0x0E80 is not set there.
    QTest::newRow("DoIP") << 1 << false << 0x1001u << 0x0E80u;
    QTest::newRow("DoIP keeps a typed request id") << 1 << true << 0x123u << 0x0E80u;
    QTest::newRow("unknown transport leaves the ids") << 2 << false << 0x123u << 0x456u;
}

void DiagnosticWindowLogicTest::stampingFollowsTheTransport()
{
    QFETCH(int, transport);
    QFETCH(bool, customized);
    QFETCH(uint, requestId);
    QFETCH(uint, responseId);
    ISO15765Config isoTp;
    isoTp.txFcId = 0x7E0;
    isoTp.rxId = 0x7E8;
    DoIPClient doip(nullptr, 0);
    doip.setTargetAddress(0x1001);
    UdsTesterPresent service(nullptr);
    // These ids differ from those of both transports, so the result shows which id was replaced
    // and which was left.
    service.setRequestId(0x123);
    service.setResponseId(0x456);
    service.setRequestIdCustomized(customized);
    applyTransportIds(&service, transportIds(transport, &isoTp, &doip));
    QCOMPARE(service.requestId(), requestId);
    QCOMPARE(service.responseId(), responseId);

    // Groups carry no ids; a missing record gives none.
    QVERIFY(!transportIds(0, nullptr, &doip).valid);
    QVERIFY(!transportIds(1, &isoTp, nullptr).valid);
    GroupServiceObject group(QStringLiteral("G"), 0);
    // Nothing is compared afterwards; the call just has to cope with an object that has no ids to
    // set.
    applyTransportIds(&group, transportIds(transport, &isoTp, &doip));
}

void DiagnosticWindowLogicTest::copiedSelectionText_data()
{
    QTest::addColumn<QList<QPoint>>("cells"); // (column, row) in selection order
    QTest::addColumn<QString>("text");

    QTest::newRow("two rows of three cells")
        << QList<QPoint>{{0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}
        << "r1c0\tr1c1\tr1c2\nr2c0\tr2c1\tr2c2";
    // The cells come in reverse but are copied in table order, by row and then by column. Row 1 is
    // not selected and leaves no blank line between the others.
    QTest::newRow("selected bottom-up") << QList<QPoint>{{1, 2}, {0, 2}, {1, 0}, {0, 0}}
                                        << "r0c0\tr0c1\nr2c0\tr2c1";
    QTest::newRow("one cell") << QList<QPoint>{{3, 0}} << "r0c3";
    QTest::newRow("nothing") << QList<QPoint>{} << "";
}

void DiagnosticWindowLogicTest::copiedSelectionText()
{
    QFETCH(QList<QPoint>, cells);
    QFETCH(QString, text);
    QStandardItemModel model(3, 4);
    for (int row = 0; row < 3; ++row) {
        // The cell text names its own row and column, so a swapped or misplaced cell can be read
        // from the result. The model takes ownership of the items.
        for (int column = 0; column < 4; ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
    }
    QModelIndexList indexes;
    // The points hold the column in x and the row in y, while index() takes the row first.
    for (const QPoint &cell : cells)
        indexes << model.index(cell.y(), cell.x());
    QCOMPARE(traceSelectionText(indexes), text);
}

void DiagnosticWindowLogicTest::traceScrollsOncePerTurn()
{
    QStandardItemModel model(0, 2);
    QTableView view;
    view.setModel(&model);
    view.resize(200, 100);
    // The small view has to be shown to get a real scroll range for the fifty rows.
    view.show();
    // Declared after the view, so it is destroyed before the view it points to.
    UdsTraceFollower follower(&view);
    for (int i = 0; i < 50; ++i) {
        model.appendRow({new QStandardItem(QString::number(i)), new QStandardItem()});
        follower.follow();
    }
    // The loop never returned to the event loop, so fifty calls have left one pending request and
    // no scroll yet.
    QVERIFY(follower.isPending());
    QCOMPARE(follower.scrollCount(), 0);
    // Waiting runs the event loop, which is where the pending scroll happens. The count of 1
    // afterwards shows that the calls were merged.
    QTRY_VERIFY_WITH_TIMEOUT(!follower.isPending(), kTryTimeoutMs);
    QCOMPARE(follower.scrollCount(), 1);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Without a scroll range, value and maximum would both be 0 and the comparison above would
    // prove nothing.
    QVERIFY(view.verticalScrollBar()->maximum() > 0);
}

CORVANE_TEST_CLASS(DiagnosticWindowLogicTest);

#include "tst_diagnosticwindowlogic.moc"
