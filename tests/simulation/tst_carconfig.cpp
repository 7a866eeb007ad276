/*
 * Exercises the car configuration file functions and the settings dialog built on them, with Qt
 * Test. The file tests feed XML or INI bytes to the readers, writer and merger and compare the
 * resulting parameter set as one line of text. The dialog tests follow a user's path: load a file,
 * change a combo box, press a button, then read back what is on disk. Data slots supply the rows
 * that the test slot of the same name fetches. Tests in which the default "config.ini" could
 * appear move the process into a temporary folder first and restore the previous one afterwards,
 * because that path is relative.
 */
#include "peertools.h"
#include "testregistry.h"
#include "unusablepaths.h"

#include <simulation/carconfigdialog.h>
#include <simulation/carconfigparam.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A set as one text: "number|itemName|values|infos|current" per
// parameter, by key, "key=" in front, ";" between.
QString describe(const CarConfigParamSet &params)
{
    QStringList parts;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // The key goes in by itself; the five texts then go in with one multi-argument call, which
        // replaces its markers in a single pass. A "%1" inside an item name is therefore not taken
        // for a marker. The result for a door lock parameter is "12=12|Door locks|0,1|Off,On|1".
        parts.append(QStringLiteral("%1=%2|%3|%4|%5|%6")
                         .arg(it.key())
                         .arg(it->number, it->itemName, it->values.join(QLatin1Char(',')),
                              it->infos.join(QLatin1Char(',')), it->currentValue));
    }
    return parts.join(QLatin1Char(';'));
}

QString variable(const QString &name, const QString &attributes, const QString &entries)
{
    // Nothing is escaped here, so a caller passes text that is already valid inside XML, such as
    // "CC6_A&amp;B". That also lets rows put in broken or unknown entities on purpose.
    return QStringLiteral("<variable name=\"%1\" %2>%3</variable>").arg(name, attributes, entries);
}

QString entry(const QString &value, const QString &description)
{
    return QStringLiteral("<valuetableentry value=\"%1\" description=\"%2\"/>")
        .arg(value, description);
}

QString document(const QString &body)
{
    // The body is joined by plain concatenation, so a percent sign in it keeps its meaning as
    // text. The declaration names no encoding, which suits the UTF-8 that callers convert to; the
    // UTF-16 test swaps it out.
    return QStringLiteral("<?xml version=\"1.0\"?><systemvariables><namespace name=\"CarConfig\">")
        + body + QStringLiteral("</namespace></systemvariables>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // True means the file took the full byte count. The file object closes when the function
    // returns, so the bytes are flushed before the caller opens the path again.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray contentsOf(const QString &path)
{
    // Opened without text translation, so that carriage returns and byte-order marks reach the
    // comparisons unchanged. On failure a readable text is returned instead of an empty array, so
    // a file that cannot be opened does not pass for an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

QList<QGroupBox *> groupBoxes(const CarConfigDialog &dialog)
{
    // Looks at the live widget tree, not at the dialog's parameter set. Since the tests call this
    // straight after loadFile, without running the event loop, groups of an earlier load must
    // already be out of the tree by then. The list follows the order of the child widgets, which
    // the title comparisons rely on.
    QScrollArea *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    return area && area->widget() ? area->widget()->findChildren<QGroupBox *>()
                                  : QList<QGroupBox *>();
}

// The value and description boxes of a parameter's group.
QPair<QComboBox *, QComboBox *> boxesOf(const CarConfigDialog &dialog, const QString &number)
{
    // A group is recognised by its first box, whose object name is the parameter's number; the
    // second box then holds the descriptions. A group with another number of boxes is passed over.
    for (QGroupBox *group : groupBoxes(dialog)) {
        const QList<QComboBox *> boxes = group->findChildren<QComboBox *>();
        if (boxes.size() == 2 && boxes.at(0)->objectName() == number)
            return {boxes.at(0), boxes.at(1)};
    }
    // Callers that expect a missing group test for null; the others use the pointers directly and
    // so depend on the parameter being loaded.
    return {nullptr, nullptr};
}

// Eleven lines, a count that a line-ending test below uses as its lower bound. "currentIndex"
// holds the text of the chosen value, not a position. Group 40 has no array at all, which gives
// the case of a parameter without values.
const char *const kExampleIni = "[12]\n"
                                "itemName=Door locks\n"
                                "currentIndex=1\n"
                                "Array\\size=2\n"
                                "Array\\1\\Value=0\n"
                                "Array\\1\\Info=Off\n"
                                "Array\\2\\Value=1\n"
                                "Array\\2\\Info=On\n"
                                "[40]\n"
                                "itemName=Trailer\n"
                                "currentIndex=0\n";

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a "_data" slot before
// its test. The tests up to the byte-order mark one work on CarConfigFile without widgets; those
// from formOfTheDialog on use a CarConfigDialog and need a GUI application. Each test makes its
// own files, so none depends on what another left behind.
class CarConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void xmlReading_data();
    void xmlReading();
    void hostileXmlIsRefusedQuickly_data();
    void hostileXmlIsRefusedQuickly();
    void utf16FileIsRead();
    void formatByEnding_data();
    void formatByEnding();
    void paramValue_data();
    void paramValue();
    void iniReading_data();
    void iniReading();
    void writtenIniReadsBackInPython();
    void writtenIniReadsBackInQt();
    void pathsThatAreNoFilesAreRefusedAtOnce_data();
    void pathsThatAreNoFilesAreRefusedAtOnce();
    void mergingReplacesOnlyTheSetsGroups_data();
    void mergingReplacesOnlyTheSetsGroups();
    void iniWithAByteOrderMarkKeepsOneGroupPerParameter_data();
    void iniWithAByteOrderMarkKeepsOneGroupPerParameter();

    void formOfTheDialog();
    void groupPerParameterWithTiedBoxes();
    void choosingADescriptionChoosesTheValue();
    void unknownCurrentValueShowsFirstButKeepsIt();
    void emptyValueListShowsEmptyBoxes();
    void secondLoadReplacesTheContents();
    void failedLoadEmptiesTheDialogAndSaysWhy();
    void okWritesConfigIniInTheWorkingDirectory();
    void okWritesBackIntoTheLoadedIni();
    void okKeepsTheLoadedIniLineEndsAndMark_data();
    void okKeepsTheLoadedIniLineEndsAndMark();
    void okOnAnUnwritableFileKeepsTheDialogOpen();
    void okAfterASecondLoad_data();
    void okAfterASecondLoad();
    void okBeforeAnyLoadWritesNothing();
    void configIniOfAnotherToolKeepsItsGroups_data();
    void configIniOfAnotherToolKeepsItsGroups();
    void groupsOfAnotherToolAreNeitherListedNorLost_data();
    void groupsOfAnotherToolAreNeitherListedNorLost();
    void filesThatAreNoIniAreRefusedWithTheReason_data();
    void filesThatAreNoIniAreRefusedWithTheReason();
    void cancelClosesAndKeepsTheChoices();
    void screenshot();
};

void CarConfigTest::xmlReading_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // The start value and the default differ, so that the two rows using this variable show which
    // attribute was read: "startValue" gives 1, "default" gives 0.
    const QString doorLocks = variable(QStringLiteral("CC12_Door locks"),
                                       QStringLiteral("startValue=\"1\" default=\"0\""),
                                       QStringLiteral("<valuetable>") + entry("0", "Off")
                                           + entry("1", "On") + QStringLiteral("</valuetable>"));
    QTest::newRow("example, start value") << document(doorLocks) << "startValue" << true
                                          << "12=12|Door locks|0,1|Off,On|1";
    QTest::newRow("example, default") << document(doorLocks) << "default" << true
                                      << "12=12|Door locks|0,1|Off,On|0";
    // The part before the underscore loses its first two characters whatever they are: "AB7"
    // becomes "7".
    QTest::newRow("underscore without CC drops two characters anyway")
        << document(variable("AB7_Light", "startValue=\"0\"", QString())) << "startValue"
        << true << "7=7|Light|||0";
    // Without an underscore there is no separate name, so what is left after "CC" serves as both
    // number and item name: "99=99|99".
    QTest::newRow("no underscore: number is item name")
        << document(variable("CC99", "startValue=\"2\"", QString())) << "startValue" << true
        << "99=99|99|||2";
    // A name that follows neither pattern is left out without making the read fail: ok is true and
    // the set is empty.
    QTest::newRow("neither CC nor underscore is skipped")
        << document(variable("Speed", "startValue=\"2\"", QString())) << "startValue" << true
        << "";
    // The split is at the first underscore, so "Seat_heating" stays in one piece. With no
    // attributes given, the current value is empty too.
    QTest::newRow("item name keeps later underscores")
        << document(variable("CC5_Seat_heating", "", QString())) << "startValue" << true
        << "5=5|Seat_heating|||";
    QTest::newRow("missing attributes read empty")
        << document(QStringLiteral("<variable><valuetableentry/></variable>")) << "startValue"
        << true << "";
    // "x1" is no decimal number, so the key becomes 0 while the number field keeps the original
    // text. The merge test further down builds the same kind of parameter with "abc".
    QTest::newRow("number not decimal goes under 0")
        << document(variable("CCx1_Odd", "", QString())) << "startValue" << true
        << "0=x1|Odd|||";
    // Both names give key 4. The later variable replaces the earlier one as a whole, name and
    // current value together.
    QTest::newRow("later duplicate wins")
        << document(variable("CC4_First", "startValue=\"1\"", QString())
                    + variable("CC4_Second", "startValue=\"2\"", QString()))
        << "startValue" << true << "4=4|Second|||2";
    // The reader does not convert values. "0x10" stays as written and matches the entry of the
    // same text; turning text into a number is left to paramValue.
    QTest::newRow("hex value kept as text")
        << document(variable("CC8_Mode", "startValue=\"0x10\"", entry("0x10", "Sixteen")))
        << "startValue" << true << "8=8|Mode|0x10|Sixteen|0x10";
    // The entries need no particular parent element: one sits two levels down, the other directly
    // in the variable, and they are listed in document order.
    QTest::newRow("entries at any depth")
        << document(variable("CC2_Deep", "",
                             QStringLiteral("<a><b>") + entry("5", "Five")
                                 + QStringLiteral("</b></a>") + entry("6", "Six")))
        << "startValue" << true << "2=2|Deep|5,6|Five,Six|";
    // Number 30 comes first in the document and 3 first in the result, so the order is that of the
    // numeric key. The row also shows that no "systemvariables" root is required.
    QTest::newRow("variables anywhere, in key order")
        << QStringLiteral("<root><x><variable name=\"CC30_B\"/></x><variable name=\"CC3_A\"/></root>")
        << "startValue" << true << "3=3|A|||;30=30|B|||";
    // Outer and inner variable share key 1, so one entry remains. It is the inner one, with its
    // own entry "2|b" and without the "1|a" that stands before it in the outer variable.
    QTest::newRow("nested variable: entries go to both, inner replaces outer")
        << document(variable("CC1_Outer", "",
                             entry("1", "a") + variable("CC1_Inner", "", entry("2", "b"))))
        << "startValue" << true << "1=1|Inner|2|b|";
    QTest::newRow("entities of XML itself are read")
        << document(variable("CC6_A&amp;B", "", entry("1", "&lt;on&gt;"))) << "startValue"
        << true << "6=6|A&B|1|<on>|";
    // Cutting ten characters removes "variables>" from the final end tag. The variable itself was
    // complete by then, so the row proves that parameters already collected are thrown away when
    // the document turns out to be broken.
    QTest::newRow("not well-formed gives nothing")
        << document(variable("CC1_A", "", QString())).chopped(10) << "startValue" << false << "";
    QTest::newRow("mismatched tags give nothing")
        << QStringLiteral("<a><variable name=\"CC1_A\"></a></variable>") << "startValue"
        << false << "";
    // No bytes at all is an error for XML, unlike an INI file of comments, which reads as an empty
    // set.
    QTest::newRow("empty document") << QString() << "startValue" << false << "";
    QTest::newRow("unknown entity gives nothing")
        << document(variable("CC1_&foo;", "", QString())) << "startValue" << false << "";
    // The entity would merely expand to "x"; the declaration is refused because it is there, not
    // because of its size.
    QTest::newRow("document type declaration refused")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY a \"x\">]><r><variable name=\"CC1_&a;\"/></r>")
        << "startValue" << false << "";
}

void CarConfigTest::xmlReading()
{
    QFETCH(QString, xml);
    QFETCH(QString, attribute);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const CarConfigFile::Result result = CarConfigFile::readXml(xml.toUtf8(), attribute);
    QCOMPARE(result.ok, ok);
    // Holds the rule that an error text is given exactly when the read failed, so a caller may
    // test either of the two.
    QCOMPARE(result.error.isEmpty(), ok);
    QCOMPARE(describe(result.params), expected);
}

void CarConfigTest::hostileXmlIsRefusedQuickly_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("reason");

    // Each level refers ten times to the one below, so "&lol9;" would expand to a thousand million
    // copies of "lol", about 3 GB of text. The expected reason names the document type, which
    // means the refusal comes from the declaration and not from running out of room.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                      .arg(i)
                      .arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10))
                      .toUtf8();
    }
    // The loop gives the first level references to "lol0", but the base entity is declared as
    // "lol"; this ties the chain to it.
    laughs.replace("&lol0;", "&lol;");
    laughs += "]><lolz><variable name=\"CC1_&lol9;\"/></lolz>";
    QTest::newRow("billion laughs") << laughs << "document type";

    // Roughly 2 MB in one single tag, which fits the 4 MB reserved below. The expected reason is
    // the length of the tag, a different limit from the attribute count tested next.
    QByteArray attributes = "<r><variable name=\"CC1_A\"";
    attributes.reserve(4 * 1024 * 1024);
    for (int i = 0; i < 200000; ++i)
        attributes.append(" a").append(QByteArray::number(i)).append("=\"\"");
    attributes += "/></r>";
    QTest::newRow("a tag of 200000 attributes") << attributes << "longer than";

    // Three hundred attributes take little more than 2 KB. This is short enough that the count of
    // attributes, not the length of the tag, is the reason given.
    QByteArray manyAttributes = "<r><variable";
    for (int i = 0; i < 300; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "=\"\"";
    manyAttributes += "/></r>";
    QTest::newRow("a tag of 300 attributes") << manyAttributes << "attributes";

    // A hundred thousand start tags and no end tag. The document is also not well-formed, but the
    // reason expected is the nesting, so the depth limit has to act before the end of the data is
    // reached.
    QTest::newRow("deep nesting") << QByteArray("<a>").repeated(100000) << "nested";
}

void CarConfigTest::hostileXmlIsRefusedQuickly()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, reason);
    const CarConfigFile::Result result = CarConfigFile::readXml(xml, QStringLiteral("startValue"));
    QVERIFY(!result.ok);
    // The reason is matched as a fragment, which ties each row to the limit it is meant for; a
    // refusal on other grounds would fail here.
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(result.params.isEmpty());
}

void CarConfigTest::utf16FileIsRead()
{
    // Two letters outside ASCII, one in the name and one in a description, make a wrong decoding
    // visible in the comparison.
    QString xml = document(variable(QStringLiteral("CC9_T\u00fcren"), "default=\"1\"", entry("1", "\u00d6n")));
    // The declaration has to agree with the bytes, which are encoded as UTF-16 below.
    xml.replace(QStringLiteral("<?xml version=\"1.0\"?>"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    QTextCodec *codec = QTextCodec::codecForName("UTF-16LE");
    // The mark FF FE at the start tells the parser that the low byte of each unit comes first.
    const QByteArray bytes = QByteArray("\xff\xfe") + codec->fromUnicode(xml);
    const CarConfigFile::Result result = CarConfigFile::readXml(bytes, QStringLiteral("default"));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(describe(result.params), QStringLiteral("9=9|T\u00fcren|1|\u00d6n|1"));
}

void CarConfigTest::formatByEnding_data()
{
    // The enum travels through the data table as an int, which needs no meta-type declaration.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::newRow("ini") << "/a/b.ini" << int(CarConfigFile::Format::Ini);
    // Only the end of the path counts, so the ".carconfig" in the middle has no say.
    QTest::newRow("ini wins over what precedes") << "x.carconfig.ini" << int(CarConfigFile::Format::Ini);
    // The comparison is with "ini" without its dot, so a file called just "mini" is treated as an
    // INI file.
    QTest::newRow("any name ending in ini") << "mini" << int(CarConfigFile::Format::Ini);
    QTest::newRow("xlsx") << "c.xlsx" << int(CarConfigFile::Format::Xlsx);
    QTest::newRow("vsysvar") << "c.vsysvar" << int(CarConfigFile::Format::VsysVar);
    QTest::newRow("carconfig") << "c.carconfig" << int(CarConfigFile::Format::CarConfig);
    // An upper-case ending is not recognised and gives None. For the dialog that means an empty
    // set rather than an error.
    QTest::newRow("case-sensitive") << "c.CARCONFIG" << int(CarConfigFile::Format::None);
    QTest::newRow("other") << "c.xml" << int(CarConfigFile::Format::None);
}

void CarConfigTest::formatByEnding()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    QCOMPARE(int(CarConfigFile::formatOf(path)), format);
}

void CarConfigTest::paramValue_data()
{
    // "current" is the stored text of the parameter with number 12, and "asked" the number looked
    // up. Zero is the answer in each row where no number can be given, so a caller cannot tell
    // such a case from a chosen value of 0.
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("current");
    QTest::addColumn<uint>("asked");
    QTest::addColumn<uint>("expected");
    const QStringList values{"0", "1", "3", "300", "0x10", "-1"};
    QTest::newRow("chosen value") << values << "3" << 12u << 3u;
    // The value is not cut down to a byte here: 300 comes back as 300, not as 44.
    QTest::newRow("above 255 is whole here") << values << "300" << 12u << 300u;
    QTest::newRow("not among the values") << values << "2" << 12u << 0u;
    // The text is among the values, but it is converted as decimal, so "0x10" yields 0 and not 16.
    QTest::newRow("hex text") << values << "0x10" << 12u << 0u;
    QTest::newRow("negative text") << values << "-1" << 12u << 0u;
    QTest::newRow("missing parameter") << values << "3" << 13u << 0u;
    QTest::newRow("empty value list") << QStringList() << "" << 12u << 0u;
    // The current text must equal one of the listed values character for character; the leading
    // space in " 3" is enough to miss "3".
    QTest::newRow("exact text only") << values << " 3" << 12u << 0u;
}

void CarConfigTest::paramValue()
{
    QFETCH(QStringList, values);
    QFETCH(QString, current);
    QFETCH(uint, asked);
    QFETCH(uint, expected);
    CarConfigParamSet params;
    // The values double as descriptions, since the lookup under test returns a number and the
    // descriptions do not matter to these rows.
    params.insert(12, {QStringLiteral("12"), QStringLiteral("P"), values, values, current});
    QCOMPARE(CarConfigFile::paramValue(params, asked), expected);
}

void CarConfigTest::iniReading_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");
    // QSettings reads what it can of any file; groups without keys do not
    // exist for it.
    QTest::newRow("example") << QByteArray(kExampleIni)
                             << "12=12|Door locks|0,1|Off,On|1;40=40|Trailer|||0" << true;
    // The number is taken from the group's name, so it is present even when the group has none of
    // the expected keys.
    QTest::newRow("missing keys read empty") << QByteArray("[7]\nother=1\n") << "7=7||||" << true;
    // A parameter's group is named by its number: other groups are another
    // tool's, which the writer keeps as they are.
    QTest::newRow("a group not named by a number is no parameter")
        << QByteArray("[abc]\nitemName=X\n[12]\nitemName=Door locks\n") << "12=12|Door locks|||"
        << true;
    // One more than 4294967295, the largest number that 32 unsigned bits hold. The group is passed
    // over and the read still succeeds.
    QTest::newRow("a number beyond 32 bits is no parameter")
        << QByteArray("[4294967296]\nitemName=X\n") << "" << true;
    QTest::newRow("a connection group alone is no parameter")
        << QByteArray("[Connection]\nhost=10.0.0.2\nport=13400\n") << "" << true;
    // The size is a claim made by the file. Reserving or looping over two thousand million entries
    // would exhaust memory or time, so the list must end with the one pair that exists.
    QTest::newRow("huge stated array size makes no huge list")
        << QByteArray("[1]\nArray\\size=2000000000\nArray\\1\\Value=4\nArray\\1\\Info=Four\n")
        << "1=1||4|Four|" << true;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would already end.
    QTest::newRow("binary data is refused") << QByteArray("\x00\x01[\x02garbage", 11) << "" << false;
    QTest::newRow("a line of free text among groups is read past")
        << QByteArray("[7]\nfolded on request\nitemName=Mirror\n") << "7=7|Mirror|||" << true;
    // A file without any group or key is accepted as long as its lines are comments or blank;
    // plain prose is refused, as a later test shows.
    QTest::newRow("comments and blank lines alone are an empty INI")
        << QByteArray("; nothing yet\n\n# nor here\n") << "" << true;
    // The bytes are spelled out as UTF-8, and the expected text is decoded from the same bytes, so
    // the row does not depend on the encoding of the source file.
    QTest::newRow("UTF-8 descriptions")
        << QByteArray("[2]\nitemName=T\xc3\xbcren\nArray\\size=1\nArray\\1\\Value=1\nArray\\1\\Info=\xc3\x96n\n")
        << QString::fromUtf8("2=2|T\xc3\xbcren|1|\xc3\x96n|") << true;
}

void CarConfigTest::iniReading()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("set.ini"));
    QVERIFY(writeFile(path, ini));
    const CarConfigFile::Result result = CarConfigFile::readIni(path);
    QCOMPARE(result.ok, ok);
    QCOMPARE(describe(result.params), expected);
}

void CarConfigTest::writtenIniReadsBackInPython()
{
    // A second parser, unrelated to Qt, shows that the file is ordinary INI and not just something
    // QSettings can read back. Machines without it skip the test.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    CarConfigParamSet params;
    params.insert(12, {"12", "Door locks", {"0", "1"}, {"Off", "On"}, "1"});
    // The last description has a letter outside ASCII, to check that the file is written as UTF-8.
    params.insert(3, {"3", "Steering side", {"1", "2", "3"},
                      {"Left hand drive", "Right hand drive", QString::fromUtf8("Mitte (\xc3\xa4)")},
                      "2"});
    params.insert(40, {"40", "Trailer", {}, {}, "0"});
    QVERIFY(CarConfigFile::writeIni(path, params));

    QProcess process;
    // Two defaults of the Python parser would get in the way: it treats percent signs as
    // references to other keys, and it turns key names into lower case, so "itemName" would no
    // longer be found. The result comes back as JSON, in which letters outside ASCII are escaped
    // by default, so the console's encoding does not matter.
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import configparser, json, sys\n"
                                          "c = configparser.ConfigParser(interpolation=None)\n"
                                          "c.optionxform = str\n"
                                          "c.read(sys.argv[1], encoding='utf-8')\n"
                                          "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n"),
                           path});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QJsonObject sections = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // QJsonObject lists its keys sorted as text, hence "12" before "3". This says nothing about
    // the order of the groups in the file.
    QCOMPARE(sections.keys(), QStringList({"12", "3", "40"}));
    const QJsonObject steering = sections.value("3").toObject();
    QCOMPARE(steering.value("itemName").toString(), QStringLiteral("Steering side"));
    // Here value and position differ: the values are 1, 2, 3, and "2" is the chosen value, whose
    // position counted from 0 would be 1.
    QCOMPARE(steering.value("currentIndex").toString(), QStringLiteral("2"));
    QCOMPARE(steering.value("Array\\size").toString(), QStringLiteral("3"));
    QCOMPARE(steering.value("Array\\1\\Value").toString(), QStringLiteral("1"));
    // Array entries are counted from 1, as QSettings does, so the third description is under
    // "Array\3\Info".
    QCOMPARE(steering.value("Array\\3\\Info").toString(), QString::fromUtf8("Mitte (\xc3\xa4)"));
    const QJsonObject trailer = sections.value("40").toObject();
    // An empty value list is written as a size of 0, not left out.
    QCOMPARE(trailer.value("Array\\size").toString(), QStringLiteral("0"));
    QCOMPARE(trailer.value("currentIndex").toString(), QStringLiteral("0"));
}

void CarConfigTest::writtenIniReadsBackInQt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("again.ini"));
    // An earlier set in the same file must not come back.
    CarConfigParamSet earlier;
    // Number 99 does not occur in the second set. Groups named by a number count as belonging to a
    // former set, so the second write has to remove it.
    earlier.insert(99, {"99", "Gone", {"1"}, {"One"}, "1"});
    QVERIFY(CarConfigFile::writeIni(path, earlier));
    const CarConfigFile::Result example = CarConfigFile::readXml(
        document(variable("CC12_Door locks", "startValue=\"1\"", entry("0", "Off") + entry("1", "On")))
            .toUtf8(),
        QStringLiteral("startValue"));
    QVERIFY(CarConfigFile::writeIni(path, example.params));
    const CarConfigFile::Result back = CarConfigFile::readIni(path);
    QVERIFY(back.ok);
    // Comparing the two descriptions covers the full round trip from XML to a set, to the INI
    // file, and back to a set.
    QCOMPARE(describe(back.params), describe(example.params));
}

void CarConfigTest::pathsThatAreNoFilesAreRefusedAtOnce_data()
{
    // The common rows come from the shared helper; the row added here has a path whose reading
    // fails.
    UnusablePaths::addRows();
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

// Each reader of the car configuration: the XML kinds and the INI file.
void CarConfigTest::pathsThatAreNoFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Going through load, with a suffix for each reader, also checks that no kind of file reaches
    // its parser by a way around these checks.
    for (const char *suffix : {"carconfig", "vsysvar", "ini"}) {
        // The size passed is one byte above the reader's limit, the smallest that has to be
        // refused as too large.
        const QString path = UnusablePaths::make(dir, kind, QStringLiteral("car.%1").arg(QLatin1String(suffix)),
                                                 CarConfigFile::MaxFileSize + 1);
        QVERIFY(!path.isEmpty());
        // Must be set up before load is called, because a load that blocks would never get to a
        // later line. It lives until the end of the loop body.
        const UnusablePaths::HangWatchdog watchdog(path);
        const CarConfigFile::Result result = CarConfigFile::load(path);
        // Asked before the result is looked at, so that a hang is reported as one and not as a
        // wrong error text.
        QVERIFY(!watchdog.fired());
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        QVERIFY(result.params.isEmpty());
    }
}

void CarConfigTest::mergingReplacesOnlyTheSetsGroups_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("merged");
    // The set written holds "12" and "abc"; its text stands as "<set>".
    QTest::newRow("no file yet") << QByteArray() << QByteArray("<set>");
    // Three groups go for two reasons: "12" and "abc" are numbers of the set being written, while
    // "7" is not in it but is named by a number and so counts as left over from an earlier set.
    QTest::newRow("the set's own and an earlier set's groups go")
        << QByteArray("[12]\nitemName=A\n[7]\nitemName=B\n[abc]\nx=1\n") << QByteArray("<set>");
    // The kept lines close up in their old order, and the set goes to the end of the file, not to
    // the place where "[12]" was.
    QTest::newRow("other groups, keys outside groups and comments stay as they are")
        << QByteArray("top=1\n; the tool's\n[General]\nlanguage=de\n[12]\nitemName=A\n[Connection]\n"
                      "ports=13400,13401\n")
        << QByteArray("top=1\n; the tool's\n[General]\nlanguage=de\n[Connection]\nports=13400,13401\n<set>");
    QTest::newRow("a group of another tool named like a set's number, not a number, stays")
        << QByteArray("[12a]\nx=1\n") << QByteArray("[12a]\nx=1\n<set>");
    // The part before the slash or backslash decides. Keeping "[12\Array]" would leave old array
    // entries that mix with those of the new group 12.
    QTest::newRow("a subgroup's section belongs to its group")
        << QByteArray("[Tool]\nx=1\n[12\\Array]\n1\\Value=3\n[12/Array]\n2\\Value=4\n")
        << QByteArray("[Tool]\nx=1\n<set>");
    // "%31%32" and "%U0031%U0032" are both escaped forms of "12", and "%61bc" is "abc". Compared
    // undecoded, these groups would stay and come back beside the new ones under the same name.
    QTest::newRow("escaped section names are read as QSettings reads them")
        << QByteArray("[%31%32]\nx=1\n[%U0031%U0032]\ny=1\n[%61bc]\nz=1\n[Keep]\n")
        << QByteArray("[Keep]\n<set>");
    QTest::newRow("spaces around a header")
        << QByteArray("[Tool]\n  [ 12 ]  \nx=1\n") << QByteArray("[Tool]\n<set>");
    // The single backslash at the end of the line joins the next line to the value, so "[12]" is
    // part of the path here. Treating it as a header would cut the other tool's value in two.
    QTest::newRow("a value going on in the next line is no header")
        << QByteArray("[Tool]\npath=a\\\n[12]\n") << QByteArray("[Tool]\npath=a\\\n[12]\n<set>");
    // Two backslashes are one escaped backslash, so the line ends there and "[12]" is a real
    // header. An even count ends the value, an odd count continues it.
    QTest::newRow("an escaped backslash at the end does not go on")
        << QByteArray("[Tool]\npath=a\\\\\n[12]\nx=1\n") << QByteArray("[Tool]\npath=a\\\\\n<set>");
    // Two line endings are needed: the first is swallowed by the continuation, the second ends the
    // value. With just one, the first line of the set would become part of the path.
    QTest::newRow("a last value going on gets a line of its own before the set")
        << QByteArray("[Tool]\npath=a\\") << QByteArray("[Tool]\npath=a\\\n\n<set>");
    QTest::newRow("a last line without its ending gets one")
        << QByteArray("[Tool]\nx=1") << QByteArray("[Tool]\nx=1\n<set>");
    // The three bytes of the mark are neither dropped nor moved when the group after them goes.
    QTest::newRow("Windows line endings and a byte-order mark stay")
        << QByteArray("\xef\xbb\xbf[Tool]\r\nx=1\r\n[12]\r\nitemName=A\r\n")
        << QByteArray("\xef\xbb\xbf[Tool]\r\nx=1\r\n<set>");
    QTest::newRow("lines ended by a lone carriage return, as QSettings reads them")
        << QByteArray("[Tool]\rx=1\r[12]\ritemName=A\r") << QByteArray("[Tool]\rx=1\r<set>");
    QTest::newRow("the line ending is that of the lines kept")
        << QByteArray("[12]\nA=1\n[Tool]\r\nx=1\r\n") << QByteArray("[Tool]\r\nx=1\r\n<set>");
    // The same two endings as above, but in the file's own kind: a lone carriage return is there
    // already, and one more is added.
    QTest::newRow("a value going on past a lone carriage return at the end")
        << QByteArray("[Tool]\npath=a\\\r") << QByteArray("[Tool]\npath=a\\\r\r<set>");
    QTest::newRow("the general group stays")
        << QByteArray("[%General]\nx=1\n[general]\ny=2\n") << QByteArray("[%General]\nx=1\n[general]\ny=2\n<set>");
}

void CarConfigTest::mergingReplacesOnlyTheSetsGroups()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, merged);
    CarConfigParamSet params;
    params.insert(12, {"12", "A", {}, {}, "1"});
    // The key is 0 while the number text is "abc", as the XML reader stores a number that is not
    // decimal. Groups are matched by that text, not by the key.
    params.insert(0, {"abc", "B", {}, {}, "1"});
    // The text to add is passed in ready made, so a short marker is enough to see where it lands,
    // and no file is needed.
    QCOMPARE(CarConfigFile::mergeIni(existing, "<set>", params), merged);
}

void CarConfigTest::iniWithAByteOrderMarkKeepsOneGroupPerParameter_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<quint32>("changed");
    // Group 3 stands directly behind the mark, group 12 after the other tool's group. Whichever
    // value changes, the first header is the one that the mark could hide.
    QTest::newRow("Windows line endings, the first group changed") << QByteArray("\r\n") << 3u;
    QTest::newRow("Unix line endings, the first group changed") << QByteArray("\n") << 3u;
    QTest::newRow("Windows line endings, a later group changed") << QByteArray("\r\n") << 12u;
    QTest::newRow("Unix line endings, a later group changed") << QByteArray("\n") << 12u;
}

// A car.ini saved "UTF-8 with BOM" whose first group is a parameter, loaded,
// one value changed, written back: one group per parameter, the other
// tool's group as it was, the mark and the file's line endings kept.
void CarConfigTest::iniWithAByteOrderMarkKeepsOneGroupPerParameter()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(quint32, changed);
    const QByteArray byteOrderMark("\xef\xbb\xbf");
    // Built with the same line ending as the whole file, so that it can be searched for byte for
    // byte after the write.
    const QByteArray tool = QByteArray("[Tool]\nnote=keep me\n").replace("\n", lineEnd);
    const QByteArray original =
        byteOrderMark
        + QByteArray("[3]\nitemName=Steering side\ncurrentIndex=1\nArray\\size=2\nArray\\1\\Value=1\n"
                     "Array\\1\\Info=Left\nArray\\2\\Value=2\nArray\\2\\Info=Right\n")
              .replace("\n", lineEnd)
        + tool
        + QByteArray(kExampleIni).replace("\n", lineEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.ini"));
    QVERIFY(writeFile(path, original));

    CarConfigFile::Result loaded = CarConfigFile::readIni(path);
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(describe(loaded.params), QStringLiteral("3=3|Steering side|1,2|Left,Right|1;"
                                                     "12=12|Door locks|0,1|Off,On|1;40=40|Trailer|||0"));
    // A reference into the set, so the new value is in what writeIni receives.
    CarConfigParam &param = loaded.params[changed];
    // Picks a value other than the current one. For group 3 the current "1" is at position 0, so
    // position 1 gives "2"; for group 12 the current "1" is at position 1, so position 0 gives
    // "0".
    param.currentValue = param.values.value(param.values.indexOf(param.currentValue) == 0 ? 1 : 0);
    QVERIFY(CarConfigFile::writeIni(path, loaded.params));

    const QByteArray written = contentsOf(path);
    // The mark must be at the very start and nowhere else; a second one in the middle would become
    // part of a group or key name. Skipping 3 bytes skips the mark itself.
    QVERIFY2(written.startsWith(byteOrderMark) && !written.mid(3).contains(byteOrderMark), written.constData());
    // If the mark kept the first header from being recognised, the old group 3 would stay and the
    // new one would be added, giving a count of 2.
    for (const char *header : {"[3]", "[12]", "[40]", "[Tool]"})
        QVERIFY2(written.count(header) == 1, qPrintable(QStringLiteral("%1 in\n%2").arg(
                                                 QLatin1String(header), QString::fromUtf8(written))));
    QVERIFY2(written.contains(tool), written.constData());
    const int lines = written.count('\n');
    // With Windows endings the number of pairs equals the number of line feeds, and the next check
    // rules out further lone carriage returns. With Unix endings both counts are 0.
    QCOMPARE(written.count("\r\n"), lineEnd == "\r\n" ? lines : 0);
    QCOMPARE(written.count('\r'), lineEnd == "\r\n" ? lines : 0);
    QCOMPARE(describe(CarConfigFile::readIni(path).params), describe(loaded.params));
}

void CarConfigTest::formOfTheDialog()
{
    CarConfigDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Car Config---Settings"));
    QCOMPARE(dialog.size(), QSize(425, 634));
    QVERIFY(dialog.isSizeGripEnabled());
    QVERIFY(!dialog.isModal());
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    // A resizable content widget follows the width of the scroll area, so the groups inside are
    // laid out again when the dialog is resized.
    QVERIFY(area && area->widgetResizable());
    QCOMPARE(area->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Before a load the target is the default name without a folder, which resolves against the
    // working directory at the time of writing.
    QCOMPARE(dialog.settingsPath(), QStringLiteral("config.ini"));
}

void CarConfigTest::groupPerParameterWithTiedBoxes()
{
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    QStringList titles;
    for (QGroupBox *group : groupBoxes(dialog))
        titles.append(group->title());
    // The order is by number, 3 before 12; sorted as text it would be the other way round.
    QCOMPARE(titles, QStringList({"3 - Steering side", "12 - Door locks"}));
    auto boxes = boxesOf(dialog, QStringLiteral("3"));
    QVERIFY(boxes.first && boxes.second);
    QCOMPARE(boxes.first->maximumWidth(), 60);
    QCOMPARE(boxes.second->maximumWidth(), 480);
    QCOMPARE(boxes.first->currentText(), QStringLiteral("2"));
    QCOMPARE(boxes.second->currentText(), QStringLiteral("Right hand drive"));
    QCOMPARE(dialog.paramValue(3), 2u);

    // Position 2 is the third entry. Changing one box has to move the other and update the stored
    // value at once, without OK being pressed.
    boxes.first->setCurrentIndex(2);
    QCOMPARE(boxes.second->currentText(), QStringLiteral("Centre"));
    QCOMPARE(dialog.params().value(3).currentValue, QStringLiteral("3"));
    QCOMPARE(dialog.paramValue(3), 3u);
}

void CarConfigTest::choosingADescriptionChoosesTheValue()
{
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    const auto boxes = boxesOf(dialog, QStringLiteral("12"));
    QVERIFY(boxes.second);
    // The same tie in the other direction: the change starts in the description box and reaches
    // the value box and the set.
    boxes.second->setCurrentIndex(0);
    QCOMPARE(boxes.first->currentText(), QStringLiteral("0"));
    QCOMPARE(dialog.params().value(12).currentValue, QStringLiteral("0"));
}

void CarConfigTest::unknownCurrentValueShowsFirstButKeepsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.carconfig"));
    // The current value 7 comes from the "default" attribute, which is the one read for a
    // ".carconfig" file, and is not among the entries 1 and 2.
    QVERIFY(writeFile(path, document(variable("CC5_Odd", "default=\"7\"",
                                              entry("1", "One") + entry("2", "Two")))
                                .toUtf8()));
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    const auto boxes = boxesOf(dialog, QStringLiteral("5"));
    QVERIFY(boxes.first);
    QCOMPARE(boxes.first->currentText(), QStringLiteral("1"));
    QCOMPARE(boxes.second->currentText(), QStringLiteral("One"));
    // The boxes can show nothing but a listed entry, so they show the first, but filling them must
    // not count as a choice. The set still says 7, and the numeric lookup gives 0 because 7 is not
    // a listed value.
    QCOMPARE(dialog.params().value(5).currentValue, QStringLiteral("7"));
    QCOMPARE(dialog.paramValue(5), 0u);
    // A real choice by the user does replace the unknown value.
    boxes.second->setCurrentIndex(1);
    QCOMPARE(dialog.paramValue(5), 2u);
}

void CarConfigTest::emptyValueListShowsEmptyBoxes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.ini"));
    QVERIFY(writeFile(path, kExampleIni));
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    const auto boxes = boxesOf(dialog, QStringLiteral("40"));
    QVERIFY(boxes.first && boxes.second);
    // The parameter is still shown, with two empty boxes, so the user sees that it exists although
    // there is nothing to choose.
    QCOMPARE(boxes.first->count(), 0);
    QCOMPARE(boxes.second->count(), 0);
    QCOMPARE(dialog.paramValue(40), 0u);
}

void CarConfigTest::secondLoadReplacesTheContents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.carconfig"));
    QVERIFY(writeFile(path, document(variable("CC77_Only", "default=\"1\"", entry("1", "On")))
                                .toUtf8()));
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    QCOMPARE(groupBoxes(dialog).size(), 2);
    QVERIFY(dialog.loadFile(path));
    QCOMPARE(groupBoxes(dialog).size(), 1);
    QCOMPARE(groupBoxes(dialog).first()->title(), QStringLiteral("77 - Only"));
    // Parameter 12 came from the first file. The lookup gives 0 for it now, which shows that the
    // set was replaced and not added to.
    QCOMPARE(dialog.paramValue(12), 0u);
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("loadError")));
}

void CarConfigTest::failedLoadEmptiesTheDialogAndSaysWhy()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.vsysvar"));
    // Two elements are left open, so the reader reports an error after it has already seen a
    // variable.
    QVERIFY(writeFile(broken, "<systemvariables><variable name=\"CC1_A\">"));
    const QString other = dir.filePath(QStringLiteral("table.xlsx"));
    QVERIFY(writeFile(other, "PK"));

    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    QVERIFY(!dialog.loadFile(broken));
    // The old contents go as well when a load fails. Otherwise the dialog would show the values of
    // the first file under the impression that they came from the second.
    QVERIFY(dialog.params().isEmpty());
    QVERIFY(groupBoxes(dialog).isEmpty());
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("loadError"));
    QVERIFY(label);
    QVERIFY2(label->text().contains(QStringLiteral("broken.vsysvar")), qPrintable(label->text()));

    QVERIFY(!dialog.loadFile(dir.filePath(QStringLiteral("missing.carconfig"))));
    QVERIFY(dialog.params().isEmpty());

    // An ending that names nothing readable: empty, and no error.
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    // The ending decides before the contents are looked at: loadFile returns true, yet the dialog
    // is emptied. A caller therefore cannot take true to mean that parameters were read.
    QVERIFY(dialog.loadFile(other));
    QVERIFY(dialog.params().isEmpty());
    QVERIFY(groupBoxes(dialog).isEmpty());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("loadError")));

    // An empty path changes nothing.
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    // This covers a file dialog that was cancelled and returned no path: the load succeeds and the
    // two parameters stay.
    QVERIFY(dialog.loadFile(QString()));
    QCOMPARE(dialog.params().size(), 2);
}

void CarConfigTest::okWritesConfigIniInTheWorkingDirectory()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The default target is relative, so the process has to be in the temporary folder when OK is
    // pressed, or "config.ini" would land wherever the tests were started.
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        CarConfigDialog dialog;
        // Shown first, so that being hidden after the click is the effect of OK and not the
        // initial state.
        dialog.show();
        QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
        boxesOf(dialog, QStringLiteral("12")).first->setCurrentIndex(0);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());
    }
    QDir::setCurrent(previous);
    // The absolute path is used here because the working directory has already been put back.
    const CarConfigFile::Result back = CarConfigFile::readIni(dir.filePath("config.ini"));
    QVERIFY(back.ok);
    QCOMPARE(describe(back.params),
             QStringLiteral("3=3|Steering side|1,2,3|Left hand drive,Right hand drive,Centre|2;"
                            "12=12|Door locks|0,1|Off,On|0"));
}

void CarConfigTest::okWritesBackIntoTheLoadedIni()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vehicle.ini"));
    QVERIFY(writeFile(path, kExampleIni));
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    // Loading an INI file makes it the target of OK, in place of "config.ini".
    QCOMPARE(dialog.settingsPath(), path);
    boxesOf(dialog, QStringLiteral("12")).second->setCurrentIndex(0);
    // A click on the button works without the dialog being shown, since it goes straight to the
    // button and not through the window system.
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    const CarConfigFile::Result back = CarConfigFile::readIni(path);
    // The parameter that was not touched is written too, including number 40 with its empty value
    // list.
    QCOMPARE(describe(back.params),
             QStringLiteral("12=12|Door locks|0,1|Off,On|0;40=40|Trailer|||0"));
}

void CarConfigTest::okKeepsTheLoadedIniLineEndsAndMark_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("byteOrderMark");
    QTest::addColumn<bool>("otherToolsGroup");
    const QList<QPair<const char *, QByteArray>> endings = {
        {"CRLF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    // Three line endings, with and without a mark, with and without a foreign group, make twelve
    // rows.
    for (const auto &ending : endings) {
        for (bool mark : {false, true}) {
            for (bool other : {false, true}) {
                QTest::addRow("%s, %s, %s", ending.first, mark ? "byte-order mark" : "no mark",
                              other ? "another tool's group" : "parameter groups only")
                    << ending.second << mark << other;
            }
        }
    }
}

// A car.ini saved by whatever editor, loaded, a value changed and OK
// pressed: every line ends as the file's did, the mark stays where it was,
// another tool's group stays byte for byte.
void CarConfigTest::okKeepsTheLoadedIniLineEndsAndMark()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, byteOrderMark);
    QFETCH(bool, otherToolsGroup);
    const QByteArray mark("\xef\xbb\xbf");
    const QByteArray tool = QByteArray("[Tool]\nnote=keep me\n").replace("\n", lineEnd);
    QByteArray parameters(kExampleIni);
    const int secondGroup = parameters.indexOf("[40]");
    // Put between the two parameter groups, so that the groups on both sides of it are replaced
    // and it alone must survive.
    if (otherToolsGroup)
        parameters.insert(secondGroup, "[Tool]\nnote=keep me\n");
    // The replacement changes the array in place, and it covers the inserted group too, so that
    // group matches the text searched for later.
    const QByteArray original = (byteOrderMark ? mark : QByteArray()) + parameters.replace("\n", lineEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.ini"));
    QVERIFY(writeFile(path, original));

    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    boxesOf(dialog, QStringLiteral("12")).second->setCurrentIndex(0);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY2(!dialog.isVisible(), qPrintable(dialog.saveMessage()));

    const QByteArray written = contentsOf(path);
    QCOMPARE(written.startsWith(mark), byteOrderMark);
    QCOMPARE(written.count(mark), byteOrderMark ? 1 : 0);
    QCOMPARE(written.contains(tool), otherToolsGroup);
    // Counts whole endings. For CRLF a stray "\n" or "\r" would make one of the next two counts
    // larger than this one; for the single-character endings the other character must not occur at
    // all.
    const int lines = written.count(lineEnd);
    QCOMPARE(written.count('\n'), lineEnd.contains('\n') ? lines : 0);
    QCOMPARE(written.count('\r'), lineEnd.contains('\r') ? lines : 0);
    // The example has eleven lines. Without this bound, a file in which the expected ending did
    // not occur at all could satisfy the equal counts with zeros.
    QVERIFY(lines >= 11);
    QVERIFY2(written.endsWith(lineEnd), written.constData());
    QCOMPARE(describe(CarConfigFile::readIni(path).params),
             QStringLiteral("12=12|Door locks|0,1|Off,On|0;40=40|Trailer|||0"));
}

void CarConfigTest::okOnAnUnwritableFileKeepsTheDialogOpen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.ini"));
    QVERIFY(writeFile(path, kExampleIni));
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    // A folder where the file was: no one can write it, not even root.
    QVERIFY(QFile::remove(path));
    // The load has succeeded before this, so the dialog already has the path as its target and the
    // failure arises in the write alone.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked.ini")));
    dialog.show();
    boxesOf(dialog, QStringLiteral("12")).first->setCurrentIndex(0);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The dialog stays open so that the user's choices are not lost with the failed write; the
    // message must be visible in it, not merely stored.
    QVERIFY(dialog.isVisible());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY2(dialog.saveMessage().contains(QStringLiteral("Cannot write locked.ini")),
             qPrintable(dialog.saveMessage()));
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("saveMessage"))->isVisible());
}

void CarConfigTest::okAfterASecondLoad_data()
{
    QTest::addColumn<QString>("second"); // how the second file is made
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("message");  // what OK says; empty: it hides
    QTest::addColumn<QString>("userFile"); // the user's car.ini after OK
    QTest::addColumn<QString>("secondFile"); // the second file after OK, when it is an INI read back

    // The example file as it was loaded. A row that expects this text says that OK left the user's
    // file alone.
    const QString user = QStringLiteral("12=12|Door locks|0,1|Off,On|1;40=40|Trailer|||0");
    QTest::newRow("unreadable INI") << "unreadable" << "colleague.ini" << false
                                    << "Nothing was written: Cannot read" << user << QString();
    QTest::newRow("INI larger than the reader takes") << "sparse" << "colleague.ini" << false
                                                      << "is too large" << user << QString();
    QTest::newRow("broken XML") << "broken" << "colleague.vsysvar" << false
                                << "Nothing was written: Cannot read colleague.vsysvar" << user << QString();
    // The load itself reports success, but nothing was read. Writing then would replace the
    // parameter groups of the user's file with an empty set, so OK has to refuse.
    QTest::newRow("file of no format read") << "empty" << "colleague.xlsx" << true
                                            << "Nothing was written: no car configuration was read from colleague.xlsx"
                                            << user << QString();
    // The second INI becomes the file written; the user's stays as it was.
    QTest::newRow("INI with a free-text line") << "freetext" << "colleague.ini" << true << QString() << user
                                               << "7=7|Mirror|0,1|Out,Folded|0";
    QTest::newRow("good INI") << "goodini" << "colleague.ini" << true << QString() << user
                              << "7=7|Mirror|0,1|Out,Folded|0";
    // A set read from XML goes into the INI loaded before.
    QTest::newRow("good XML") << "goodxml" << "colleague.vsysvar" << true << QString()
                              << "3=3|Steering side|1,2,3|Left hand drive,Right hand drive,Centre|2;"
                                 "12=12|Door locks|0,1|Off,On|0"
                              << QString();
}

// The user's own INI is loaded first, then a colleague's file, and OK is
// pressed after a value was chosen.
void CarConfigTest::okAfterASecondLoad()
{
    QFETCH(QString, second);
    QFETCH(QString, name);
    QFETCH(bool, loads);
    QFETCH(QString, message);
    QFETCH(QString, userFile);
    QFETCH(QString, secondFile);

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Restores the working directory on the early return of a failed check as well. It is declared
    // after the temporary folder and so runs before that folder is removed.
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    const QString userPath = dir.filePath(QStringLiteral("car.ini"));
    QVERIFY(writeFile(userPath, kExampleIni));

    QString path = dir.filePath(name);
    const QByteArray mirror = "[7]\nitemName=Mirror\ncurrentIndex=1\nArray\\size=2\n"
                              "Array\\1\\Value=0\nArray\\1\\Info=Out\nArray\\2\\Value=1\n"
                              "Array\\2\\Info=Folded\n";
    if (second == QLatin1String("unreadable") || second == QLatin1String("sparse"))
        path = UnusablePaths::make(dir, second, name, CarConfigFile::MaxFileSize + 1);
    else if (second == QLatin1String("broken"))
        QVERIFY(writeFile(path, "<systemvariables><variable name=\"CC1_A\">"));
    else if (second == QLatin1String("empty"))
        QVERIFY(writeFile(path, "PK"));
    else if (second == QLatin1String("freetext"))
        QVERIFY(writeFile(path, QByteArray(mirror).replace("currentIndex", "folded on request\ncurrentIndex")));
    else if (second == QLatin1String("goodini"))
        QVERIFY(writeFile(path, mirror));
    else
        QVERIFY(QFile::copy(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar")), path));
    QVERIFY(!path.isEmpty());

    CarConfigDialog dialog;
    dialog.show();
    QVERIFY(dialog.loadFile(userPath));
    QCOMPARE(dialog.loadFile(path), loads);
    // After a failed load or a file of no known format there is no group left, the lookup gives
    // null and no choice is made. Otherwise the parameter is 12 for the XML set and 7 for the
    // colleague's INI.
    if (QComboBox *box = boxesOf(dialog, loads && second != QLatin1String("goodxml") ? "7" : "12").first)
        box->setCurrentIndex(0);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(describe(CarConfigFile::readIni(userPath).params), userFile);
    // Stricter than comparing the parameters: an untouched file has to be the same byte for byte.
    // The XML row is exempt, since its expected text starts with "3=".
    if (userFile.startsWith(QLatin1String("12=")))
        QCOMPARE(contentsOf(userPath), QByteArray(kExampleIni));
    if (!secondFile.isEmpty())
        QCOMPARE(describe(CarConfigFile::readIni(path).params), secondFile);
    // The dialog stays open exactly when there is a message to read.
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    QVERIFY2(message.isEmpty() ? dialog.saveMessage().isEmpty() : dialog.saveMessage().contains(message),
             qPrintable(dialog.saveMessage()));
    // A refused write must not fall back on the default file, nor may a successful one leave a
    // second copy there.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.ini"))));
}

void CarConfigTest::okBeforeAnyLoadWritesNothing()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    CarConfigDialog dialog;
    dialog.show();
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    // An untouched dialog has an empty set. Writing that would create a file without parameters,
    // or strip the parameters from an existing one.
    QVERIFY2(dialog.saveMessage().startsWith(QStringLiteral("Nothing was written")), qPrintable(dialog.saveMessage()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.ini"))));
}

void CarConfigTest::configIniOfAnotherToolKeepsItsGroups_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("Unix") << QByteArray("\n") << QByteArray();
    QTest::newRow("Windows editor") << QByteArray("\r\n") << QByteArray("\xef\xbb\xbf");
}

// With no INI loaded the set goes to "config.ini" in the working folder,
// which another tool may keep its settings in.
void CarConfigTest::configIniOfAnotherToolKeepsItsGroups()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    // The group has a comment, a list with a comma and a quoted text with a comma, which would be
    // easy to alter if the file were read and written again key by key.
    QByteArray tool = start
        + QByteArray("; flashing tool settings\n[General]\nlanguage=de\n[Connection]\nhost=10.0.0.2\n"
                     "ports=13400,13401\nname=\"bench, left\"\n");
    tool.replace("\n", lineEnd);
    // Named by a number, so it counts as a former set and is expected to disappear, unlike the
    // groups before it.
    QByteArray earlierSet("[99]\nitemName=Gone\ncurrentIndex=1\n");
    earlierSet.replace("\n", lineEnd);
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(writeFile(path, tool + earlierSet));

    CarConfigDialog dialog;
    dialog.show();
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY2(!dialog.isVisible(), qPrintable(dialog.saveMessage()));

    const QByteArray written = contentsOf(path);
    // The other tool's part is compared as bytes, mark and comment included, and must still be at
    // the front with the new set behind it.
    QVERIFY2(written.startsWith(tool), written.constData());
    // Each line feed must belong to an ending of the file's own kind; with "\r\n" a bare "\n" from
    // the new set would make the counts differ.
    QCOMPARE(written.count('\n'), written.count(lineEnd));
    QSettings settings(path, QSettings::IniFormat);
    // QSettings returns keys of the "[General]" section without a group in front. The checks that
    // follow read the settings as a tool based on QSettings would see them.
    QCOMPARE(settings.value(QStringLiteral("language")).toString(), QStringLiteral("de"));
    QCOMPARE(settings.value(QStringLiteral("Connection/ports")).toStringList(), QStringList({"13400", "13401"}));
    // The quotes keep the comma as part of one text, while the unquoted ports above are a list of
    // two.
    QCOMPARE(settings.value(QStringLiteral("Connection/name")).toString(), QStringLiteral("bench, left"));
    QCOMPARE(describe(CarConfigFile::readIni(path).params),
             QStringLiteral("3=3|Steering side|1,2,3|Left hand drive,Right hand drive,Centre|2;"
                            "12=12|Door locks|0,1|Off,On|1"));
}

void CarConfigTest::groupsOfAnotherToolAreNeitherListedNorLost_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QByteArray>("foreign");
    QTest::addColumn<QStringList>("listed");
    const QByteArray connection("[Connection]\nhost=10.0.0.2\nport=13400\n");
    // Once the alphabetically last of them was written back in its place
    // as an empty parameter.
    QTest::newRow("beside the parameters")
        << QByteArray(kExampleIni) << QByteArray("[Connection]\nhost=10.0.0.2\nport=13400\n"
                                                 "[zLast]\nnote=keep me\n")
        << QStringList{"12 - Door locks", "40 - Trailer"};
    // With no parameter in the file the load still succeeds, and OK writes an empty set without
    // harm to the group.
    QTest::newRow("a connection group alone") << QByteArray() << connection << QStringList();
    QTest::newRow("before the parameters, with a general key and a comment")
        << QByteArray(kExampleIni) << QByteArray("; bench\nlanguage=de\n[Bench]\nname=left\n")
        << QStringList{"12 - Door locks", "40 - Trailer"};
    // Digits alone are not enough: 99999999999 is above the 32-bit limit of 4294967295, so the
    // group is treated as another tool's and kept.
    QTest::newRow("named like a number too long for a parameter")
        << QByteArray(kExampleIni) << QByteArray("[99999999999]\nserial=7\n")
        << QStringList{"12 - Door locks", "40 - Trailer"};
}

// Load Cfg on a car.ini that another tool shares, then OK: the other
// tool's groups are not shown, and stay as they were.
void CarConfigTest::groupsOfAnotherToolAreNeitherListedNorLost()
{
    QFETCH(QByteArray, parameters);
    QFETCH(QByteArray, foreign);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.ini"));
    // The row whose text starts with a comment has a key outside any group. It must come first in
    // the file, since after the parameters that key would belong to group 40.
    const bool foreignFirst = foreign.startsWith(';');
    QVERIFY(writeFile(path, foreignFirst ? foreign + parameters : parameters + foreign));

    CarConfigDialog dialog;
    dialog.show();
    QVERIFY(dialog.loadFile(path));
    QStringList titles;
    for (QGroupBox *group : groupBoxes(dialog))
        titles.append(group->title());
    QCOMPARE(titles, listed);
    // What is shown and what is stored must agree, so a foreign group cannot hide in the set and
    // be written out as a parameter.
    QCOMPARE(dialog.params().keys().size(), listed.size());
    if (QComboBox *box = boxesOf(dialog, QStringLiteral("12")).first)
        box->setCurrentIndex(0);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY2(!dialog.isVisible(), qPrintable(dialog.saveMessage()));

    const QByteArray written = contentsOf(path);
    QVERIFY2(written.contains(foreign), written.constData());
    QSettings reread(path, QSettings::IniFormat);
    {
        // The foreign part alone, in a file of its own, gives the reference values. This catches a
        // case that the byte search misses: the text is intact, but something placed before it
        // changes how its keys are read.
        const QString original = dir.filePath(QStringLiteral("foreign.ini"));
        QVERIFY(writeFile(original, foreign));
        QSettings kept(original, QSettings::IniFormat);
        for (const QString &key : kept.allKeys())
            QCOMPARE(reread.value(key).toString(), kept.value(key).toString());
    }
    QCOMPARE(describe(CarConfigFile::readIni(path).params),
             parameters.isEmpty() ? QString()
                                  : QStringLiteral("12=12|Door locks|0,1|Off,On|0;40=40|Trailer|||0"));
}

void CarConfigTest::filesThatAreNoIniAreRefusedWithTheReason_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The literal is split because "E" is a hexadecimal digit and would be taken into the escape
    // before it. The byte reported is 0x02, so 0x7f at the start does not count as binary.
    QTest::newRow("a binary file") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00", 9)
                                   << "it holds binary data (byte 0x02 on line 1)";
    QTest::newRow("a zip archive") << QByteArray("PK\x03\x04\x14\x00", 6)
                                   << "it holds binary data (byte 0x03 on line 1)";
    // The length of 23 is 6 for the first line, 12 for the second and 5 for the third, which has
    // the zero byte in its middle. The line number in the message counts from 1.
    QTest::newRow("a NUL on a later line")
        << QByteArray("[12]\r\nitemName=A\r\nx\x00y\r\n", 23) << "byte 0x00 on line 3";
    // In this encoding "[" is followed by a zero byte, and that is what gets reported; the mark at
    // the start does not make the file acceptable as UTF-16.
    QTest::newRow("INI text in UTF-16") << QByteArray("\xff\xfe[\x00" "1\x00]\x00", 8)
                                        << "byte 0x00 on line 1";
    // There is no binary byte here, so the refusal rests on the other rule: at least one line has
    // to be a group or a key with a value.
    QTest::newRow("free text only")
        << QByteArray("These are my notes\nabout the car\n")
        << "none of its lines is a [group] or a key=value";
}

// Read (Load Cfg) and written into (OK after a set was read elsewhere): the
// file is refused, says why, and stays as it was.
void CarConfigTest::filesThatAreNoIniAreRefusedWithTheReason()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.ini"));
    QVERIFY(writeFile(path, bytes));

    const CarConfigFile::Result result = CarConfigFile::readIni(path);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(QStringLiteral("Cannot read car.ini: it is no INI file: ")),
             qPrintable(result.error));
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));

    CarConfigDialog dialog;
    dialog.show();
    QVERIFY(!dialog.loadFile(path));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("loadError"));
    QVERIFY(label);
    // The dialog shows the reader's own text unchanged, so the reason is worded in one place.
    QCOMPARE(label->text(), result.error);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The refused file has not become a target with contents to save, so OK leaves the dialog
    // open.
    QVERIFY(dialog.isVisible());

    QString error;
    CarConfigParamSet set;
    set.insert(12, {"12", "Door locks", {"0", "1"}, {"Off", "On"}, "1"});
    // Writing merges into what the file already holds, so the same check applies before anything
    // is replaced. Without it, choosing the wrong file would turn a binary into a damaged one.
    QVERIFY(!CarConfigFile::writeIni(path, set, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write car.ini: it is no INI file: ")), qPrintable(error));
    QCOMPARE(contentsOf(path), bytes);
}

void CarConfigTest::cancelClosesAndKeepsTheChoices()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    CarConfigDialog dialog;
    dialog.show();
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    boxesOf(dialog, QStringLiteral("12")).first->setCurrentIndex(0);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QDir::setCurrent(previous);
    QVERIFY(!dialog.isVisible());
    // A choice goes into the set at the moment it is made. Cancel closes the dialog and skips the
    // write, but it does not take the choice back, so a later lookup gives the new value.
    QCOMPARE(dialog.params().value(12).currentValue, QStringLiteral("0"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.ini"))));
}

void CarConfigTest::screenshot()
{
    // Off unless the variable names a folder, because the pictures are for a person to look at and
    // nothing is compared with them.
    const QString target = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (target.isEmpty())
        QSKIP("set CORVANE_SCREENSHOT_DIR to keep a picture of the dialog");
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"))));
    dialog.show();
    // Waits until the window system has shown the window, so that the picture is of the laid-out
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.grab().save(QDir(target).filePath(QStringLiteral("carconfigdialog.png"))));
    // OK after a load that failed.
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("colleague.vsysvar"));
    QVERIFY(writeFile(broken, "<systemvariables><variable name=\"CC1_A\">"));
    QVERIFY(!dialog.loadFile(broken));
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The second picture has both messages: why the load failed and that OK wrote nothing.
    QVERIFY(dialog.grab().save(QDir(target).filePath(QStringLiteral("carconfigdialog-nothing-written.png"))));
}

// Registers the class with the shared test runner. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit,
// after the class definition.
CORVANE_TEST_CLASS(CarConfigTest);

#include "tst_carconfig.moc"
