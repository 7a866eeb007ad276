// The statements a file has most of (signals, attribute values, value
// descriptions) read alike however they are written: on one line with plain
// names, numbers and texts, or split over lines, with signs, exponents,
// escapes and letters beyond ASCII.
#include "testregistry.h"

#include <Vector/DBC.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace Vector::DBC;

namespace {

// Gives "-" where the map has no X, so a value that was not set differs from one that is empty.
// Texts come out in quotes and numbers bare, which lets a row tell the number 5 from the text
// "5ms". Quotes inside a text are not escaped again: a"b prints as "a"b".
QString describeValue(const AttributeValues &values)
{
    const auto it = values.constFind(QStringLiteral("X"));
    if (it == values.constEnd())
        return QStringLiteral("-");
    return it->isText ? QLatin1Char('"') + it->text + QLatin1Char('"') : QString::number(it->number);
}

// What the reader made of signal S of message 1 and of attribute X, and
// what it warned of.
QString describe(const File &file)
{
    // Both lookups may give null. A missing message leads to "no S" and leaves out the message
    // parts, so a row that reads wrongly fails with a readable text instead of a crash.
    const Message *message = file.network.findMsgByID(1, false);
    const Signal *signal = message ? message->findSignalByName(QStringLiteral("S")) : nullptr;
    QStringList parts;
    if (signal) {
        QStringList values;
        // Follows the map's own order, not the order in the file: "1 On 0 Off" is expected as
        // "0:Off 1:On".
        for (auto it = signal->valueDescriptions.constBegin(); it != signal->valueDescriptions.constEnd(); ++it)
            values << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        // arg() prints a double with six significant digits, so 12345678901234567890 shows as
        // 1.23457e+19. Differences beyond the sixth digit don't show in these rows.
        parts << QStringLiteral("S %1|%2 (%3,%4) [%5|%6]")
                     .arg(signal->startBit)
                     .arg(signal->bitSize)
                     .arg(signal->factor)
                     .arg(signal->offset)
                     .arg(signal->minimum)
                     .arg(signal->maximum)
              << QStringLiteral("unit ") + signal->unit << QStringLiteral("to ") + signal->receivers.join(QLatin1Char(','))
              << QStringLiteral("values ") + values.join(QLatin1Char(' '))
              << QStringLiteral("signal X ") + describeValue(signal->attributeValues);
    } else {
        parts << QStringLiteral("no S");
    }
    // The names of all signals are listed as well, so a statement that made an extra signal by
    // mistake would show up here.
    if (message)
        parts << QStringLiteral("message X ") + describeValue(message->attributeValues)
              << QStringLiteral("signals ") + message->signalMap.keys().join(QLatin1Char(','));
    parts << QStringLiteral("network X ") + describeValue(file.network.attributeValues);
    for (const QString &warning : file.warnings())
        parts << QStringLiteral("warning ") + warning.section(QStringLiteral(": "), 1);
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Each row writes one small file, loads it and compares the text from describe() with the expected
// one. Rows that differ only in writing share the same expected text.
class DbcWritingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then the other
    // runs once for each row.
    void everyWayOfWritingReadsAlike_data();
    void everyWayOfWritingReadsAlike();
};

void DbcWritingTest::everyWayOfWritingReadsAlike_data()
{
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<QString>("read");

    // The reading of the plain signal, ending in the "-" of its attribute X. Rows below cut this
    // text at its last character or at "values" and append their own ending, so its wording and
    // order must match describe().
    const QString plainSignal = QStringLiteral("S 0|8 (1,0) [0|255]; unit km/h; to B,C; values ; signal X -");
    // Follows plainSignal when message and network have no X and S is the one signal of the
    // message.
    const QString rest = QStringLiteral("; message X -; signals S; network X -");

    // Signals.
    QTest::newRow("signal, plain") << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B,C\n")
                                   << plainSignal + rest;
    // Blanks around every mark and a line end of "\r\n" must change nothing; a '\r' taken for text
    // would turn up in the receivers.
    QTest::newRow("signal, blanks and tabs")
        << QByteArray(" SG_ S :\t0 | 8 @1+ ( 1 , 0 )\t[ 0 | 255 ]  \"km/h\"  B , C  \r\n") << plainSignal + rest;
    QTest::newRow("signal, split over lines") << QByteArray(" SG_ S : 0|8@1+\n (1,0)\n [0|255] \"km/h\" B,C\n")
                                              << plainSignal + rest;
    QTest::newRow("signal, receivers on the next line are none")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\"\n B,C\n")
        << QStringLiteral("S 0|8 (1,0) [0|255]; unit km/h; to ; values ; signal X -") + rest
               + QStringLiteral("; warning line 5: skipped B: unknown statement 'B'");
    QTest::newRow("signal, receivers by blanks")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B C\n") << plainSignal + rest;
    // Unlike a bare name, a comma at the start of a later line carries the list on. The reader
    // therefore has to look past the line end before it closes the list.
    QTest::newRow("signal, a comma on the next line joins its name to the receivers")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B\n ,C\n") << plainSignal + rest;
    QTest::newRow("signal, a comma after blank lines")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B\n\n\t, C\n") << plainSignal + rest;
    // The receivers stop at BA_ although it stands on the same line, and the statement is then
    // read as usual: the network gets X = 5.
    QTest::newRow("signal, a statement on the receivers' line")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B,C BA_ \"X\" 5;\n")
        << plainSignal + QStringLiteral("; message X -; signals S; network X 5");
    QTest::newRow("signal, a statement's word ends the receivers")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B,C BU_\n") << plainSignal + rest
               + QStringLiteral("; warning line 4: skipped BU_: line 5: expected ':' in BU_, found end of file");
    // A comma carries on only a list that has begun. With no receiver before it, it is left over
    // as unexpected text.
    QTest::newRow("signal, no receivers, a comma on the next line")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\"\n,\n")
        << QStringLiteral("S 0|8 (1,0) [0|255]; unit km/h; to ; values ; signal X -") + rest
               + QStringLiteral("; warning line 5: skipped text: unexpected ','");
    // Vector__XXX stands for no receiver, so the list comes out empty instead of holding that
    // name.
    QTest::newRow("signal, Vector__XXX") << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" Vector__XXX\n")
                                         << QStringLiteral("S 0|8 (1,0) [0|255]; unit km/h; to ; values ; signal X -")
                                                + rest;
    // The two bytes are ä in UTF-8. The comma also ends the escape \xa4 for the compiler: a hex
    // digit right behind it would be taken into the escape.
    QTest::newRow("signal, receiver beyond ASCII")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B\xc3\xa4,C\n")
        << QStringLiteral("S 0|8 (1,0) [0|255]; unit km/h; to B\u00e4,C; values ; signal X -") + rest;
    QTest::newRow("signal, unit with an escaped quote")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"in\\\"\" B,C\n")
        << QStringLiteral("S 0|8 (1,0) [0|255]; unit in\"; to B,C; values ; signal X -") + rest;
    // A leading plus and both forms of exponent are numbers: -1e1 is -10, -1.5E2 is -150 and
    // 2.5e+2 is 250.
    QTest::newRow("signal, signed numbers and exponents")
        << QByteArray(" SG_ S : +0|8@1+ (+0.5,-1e1) [-1.5E2|2.5e+2] \"km/h\" B,C\n")
        << QStringLiteral("S 0|8 (0.5,-10) [-150|250]; unit km/h; to B,C; values ; signal X -") + rest;
    // The maximum has 20 digits and is above 2^63 - 1, so reading it by way of a signed 64-bit
    // integer would spoil it.
    QTest::newRow("signal, many digits")
        << QByteArray(" SG_ S : 0|8@1+ (0.1000000000000000055511,0) [0|12345678901234567890] \"km/h\" B,C\n")
        << QStringLiteral("S 0|8 (0.1,0) [0|1.23457e+19]; unit km/h; to B,C; values ; signal X -") + rest;
    // The first signal of a name stays. The second one starts at bit 8, so the expected 0|8 shows
    // that it replaced nothing.
    QTest::newRow("signal, a second one of the name")
        << QByteArray(" SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B,C\n SG_ S : 8|8@1+ (1,0) [0|255] \"\" B\n")
        << plainSignal + rest + QStringLiteral("; warning line 5: message M has a second signal S: left out");

    const QByteArray signal = " SG_ S : 0|8@1+ (1,0) [0|255] \"km/h\" B,C\n";
    // Attribute values.
    QTest::newRow("attribute, plain") << signal + "BA_ \"X\" BO_ 1 5;\n"
                                      << plainSignal + QStringLiteral("; message X 5; signals S; network X -");
    // Takes the last "-" off plainSignal and puts the value of X in its place. No definition of X
    // is in the file: the quotes alone make it a text.
    QTest::newRow("attribute of a signal") << signal + "BA_ \"X\" SG_ 1 S \"on\";\n"
                                           << plainSignal.left(plainSignal.size() - 1) + QStringLiteral("\"on\"")
                                                  + rest;
    // A bare word is kept as a text and not turned into a number or a truth value.
    QTest::newRow("attribute, a name for a value") << signal + "BA_ \"X\" BO_ 1 True;\n"
                                                   << plainSignal + QStringLiteral("; message X \"True\"; signals S; network X -");
    QTest::newRow("attribute, split over lines") << signal + "BA_ \"X\"\n BO_ 1\n 5\n;\n"
                                                 << plainSignal + QStringLiteral("; message X 5; signals S; network X -");
    QTest::newRow("attribute, exponent") << signal + "BA_ \"X\" 1e3;\n"
                                         << plainSignal + QStringLiteral("; message X -; signals S; network X 1000");
    QTest::newRow("attribute, signs") << signal + "BA_ \"X\" BO_ +1 +5;\n"
                                      << plainSignal + QStringLiteral("; message X 5; signals S; network X -");
    QTest::newRow("attribute, escaped text") << signal + "BA_ \"X\" \"a\\\"b\";\n"
                                             << plainSignal + QStringLiteral("; message X -; signals S; network X \"a\"b\"");
    // 5ms is taken whole as a text. Reading the 5 as a number would leave "ms" behind as a stray
    // word.
    QTest::newRow("attribute, number run into a name") << signal + "BA_ \"X\" BO_ 1 5ms;\n"
                                                        << plainSignal + QStringLiteral("; message X \"5ms\"; signals S; network X -");
    QTest::newRow("attribute, no closing ';'") << signal + "BA_ \"X\" BO_ 1 5\nBA_ \"Y\" 1;\n"
                                               << plainSignal + QStringLiteral("; message X 5; signals S; network X -")
                                                      + QStringLiteral("; warning line 5: BA_ has no closing ';'");
    // Neither message 7 nor signal T of message 1 exists. Both values are dropped without a
    // warning, and none of them ends up at the network.
    QTest::newRow("attribute of no object") << signal + "BA_ \"X\" BO_ 7 5;\nBA_ \"X\" SG_ 1 T 5;\n"
                                            << plainSignal + rest;

    // Value descriptions.
    QTest::newRow("values, plain") << signal + "VAL_ 1 S 1 \"On\" 0 \"Off\" ;\n"
                                   << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                          + QStringLiteral("values 0:Off 1:On; signal X -") + rest;
    QTest::newRow("values, split over lines and signed")
        << signal + "VAL_ 1 S +1 \"On\"\n -1 \"SNA\"\n;\n"
        << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
               + QStringLiteral("values -1:SNA 1:On; signal X -") + rest;
    // Decimal values are rounded to the nearest whole number: 1.6 gives 2, where cutting it off
    // would give 1.
    QTest::newRow("values, a decimal value") << signal + "VAL_ 1 S 1.6 \"Two\" ;\n"
                                             << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                                    + QStringLiteral("values 2:Two; signal X -") + rest;
    // A line feed inside the quotes belongs to the text and does not end it.
    QTest::newRow("values, a text over two lines") << signal + "VAL_ 1 S 1 \"O\nn\" ;\n"
                                                   << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                                          + QStringLiteral("values 1:O\nn; signal X -") + rest;
    QTest::newRow("values, value run into its text") << signal + "VAL_ 1 S 1\"On\";\n"
                                                     << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                                            + QStringLiteral("values 1:On; signal X -") + rest;
    QTest::newRow("values, the last of a value wins") << signal + "VAL_ 1 S 1 \"A\" 1 \"B\" ;\n"
                                                      << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                                             + QStringLiteral("values 1:B; signal X -") + rest;
    QTest::newRow("values, no closing ';'")
        << signal + "VAL_ 1 S 1 \"On\"\nBA_ \"Y\" 1;\n"
        << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
               + QStringLiteral("values 1:On; signal X -") + rest + QStringLiteral("; warning line 5: VAL_ has no closing ';'");
    // The value is above 2^63 - 1. It drops the whole statement with a warning instead of being
    // held at the limit or wrapping round.
    QTest::newRow("values, more digits than a value holds")
        << signal + "VAL_ 1 S 66666666666666666666 \"x\" ;\n"
        << plainSignal + rest + QStringLiteral("; warning line 5: skipped VAL_: bad value 66666666666666666666");
    // 9223372036854775807 is 2^63 - 1, the largest key there is. Read by way of a double it would
    // lose its last digits.
    QTest::newRow("values, the most digits a value holds")
        << signal + "VAL_ 1 S -999999999999999999 \"x\" 9223372036854775807 \"y\" ;\n"
        << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
               + QStringLiteral("values -999999999999999999:x 9223372036854775807:y; signal X -") + rest;
    QTest::newRow("values, escaped text") << signal + "VAL_ 1 S 1 \"\\\"On\\\"\" ;\n"
                                          << plainSignal.left(plainSignal.indexOf(QStringLiteral("values")))
                                                 + QStringLiteral("values 1:\"On\"; signal X -") + rest;
}

void DbcWritingTest::everyWayOfWritingReadsAlike()
{
    QFETCH(QByteArray, statements);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("writing.dbc"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("VERSION \"\"\nBU_: A B C\nBO_ 1 M: 8 A\n" + statements);
    // Closed before loading, because the reader opens the path itself and would miss bytes still
    // in the buffer.
    out.close();
    File file;
    // Rows that expect warnings must load with Ok too: a skipped statement does not make the load
    // fail.
    QCOMPARE(file.load(path), int(File::Ok));
    QCOMPARE(describe(file), read);
}

CORVANE_TEST_CLASS(DbcWritingTest);
#include "tst_dbc_writing.moc"
