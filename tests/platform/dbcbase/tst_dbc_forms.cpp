// One number in both identifier forms: an 11-bit and a 29-bit frame of the
// same number are two messages, looked up by number and form together.
#include "peertools.h"
#include "testregistry.h"

#include <DBCHelper.h>
#include <Vector/DBC.h>

#include <QtTest>

using namespace Vector::DBC;

class DbcFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothFormsOfOneNumberAreKept();
    void lookupTakesNumberAndForm_data();
    void lookupTakesNumberAndForm();
    void canmatrixDecodesEachFormAlike();

private:
    File m_file;
};

void DbcFormsTest::initTestCase()
{
    QCOMPARE(m_file.load(CorvaneTest::dataPath(QStringLiteral("forms.dbc"))), int(File::Ok));
    QVERIFY(m_file.warnings().isEmpty());
}

void DbcFormsTest::bothFormsOfOneNumberAreKept()
{
    const Network &network = m_file.network;
    QCOMPARE(network.messages.keys(), (QList<unsigned>{0x100, 0x80000100, 0x80000123}));
    const Message *shortForm = network.findMsgByID(0x100, false);
    const Message *longForm = network.findMsgByID(0x100, true);
    QVERIFY(shortForm && longForm);
    QVERIFY(!shortForm->extended);
    QVERIFY(longForm->extended);
    QCOMPARE(shortForm->signalMap.keys(), (QStringList{"Level", "Short"}));
    QCOMPARE(longForm->signalMap.keys(), (QStringList{"Long", "Mode"}));

    // Statements that name a message by its file number reach the right one.
    QCOMPARE(shortForm->comment, QStringLiteral("the 11-bit frame"));
    QCOMPARE(longForm->comment, QStringLiteral("the 29-bit frame"));
    QCOMPARE(longForm->findSignalByName(QStringLiteral("Long"))->comment,
             QStringLiteral("of the 29-bit frame"));
    const QByteArray zeros(4, '\0');
    const auto *data = reinterpret_cast<const unsigned char *>(zeros.constData());
    QCOMPARE(DBCHelper::getMessageCycleTime(shortForm, &m_file.network, data), 100);
    QCOMPARE(DBCHelper::getMessageCycleTime(longForm, &m_file.network, data), 200);
    QCOMPARE(shortForm->findSignalByName(QStringLiteral("Short"))->valueDescriptions.value(1),
             QStringLiteral("One"));
    QCOMPARE(longForm->findSignalByName(QStringLiteral("Mode"))->valueDescriptions.value(1),
             QStringLiteral("On"));
}

void DbcFormsTest::lookupTakesNumberAndForm_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("name"); // empty: no message

    QTest::newRow("11-bit 0x100") << 0x100u << false << "ShortForm";
    QTest::newRow("29-bit 0x100") << 0x100u << true << "LongForm";
    QTest::newRow("29-bit 0x123") << 0x123u << true << "LowExtended";
    QTest::newRow("11-bit 0x123 is another frame") << 0x123u << false << "";
    QTest::newRow("the file's own number is no identifier") << 0x80000100u << true << "";
    QTest::newRow("a number above 0x7FF has only the 29-bit form") << 0x800u << false << "";
}

void DbcFormsTest::lookupTakesNumberAndForm()
{
    QFETCH(unsigned, id);
    QFETCH(bool, extended);
    QFETCH(QString, name);
    const Message *message = m_file.network.findMsgByID(id, extended);
    QCOMPARE(message ? message->name : QString(), name);
}

// python3-canmatrix reads the same file: each frame, in its form, decodes
// to the same signals and values.
void DbcFormsTest::canmatrixDecodesEachFormAlike()
{
    QString skipReason;
    const QString python = PeerTools::pythonWithCanmatrix(&skipReason);
    if (python.isEmpty())
        QSKIP(qPrintable(skipReason));

    struct Frame
    {
        unsigned id;
        bool extended;
        QByteArray data;
    };
    const QVector<Frame> frames{{0x100, false, QByteArray::fromHex("0164")},
                                {0x100, true, QByteArray::fromHex("34120100")},
                                {0x123, true, QByteArray::fromHex("ff0f")},
                                {0x123, false, QByteArray::fromHex("ff0f")}};
    QByteArray input;
    for (const Frame &f : frames)
        input += QByteArray::number(f.id) + (f.extended ? " 1 " : " 0 ") + f.data.toHex() + '\n';
    QString error;
    const QByteArray decoded = PeerTools::runPythonOnInput(
        python,
        {CorvaneTest::dataPath(QStringLiteral("canmatrix_decode.py")),
         CorvaneTest::dataPath(QStringLiteral("forms.dbc"))},
        input, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QVector<QMap<QString, double>> theirs(frames.size());
    QVector<bool> missing(frames.size(), false);
    for (const QByteArray &line : decoded.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2 && parts[0] == "missing")
            missing[parts[1].toInt()] = true;
        else if (parts.size() == 4)
            theirs[parts[0].toInt()].insert(QString::fromUtf8(parts[1]), parts[2].toDouble());
    }
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        const Message *message = m_file.network.findMsgByID(f.id, f.extended);
        QCOMPARE(message == nullptr, missing.at(i));
        QMap<QString, double> ours;
        if (message) {
            const auto *data = reinterpret_cast<const unsigned char *>(f.data.constData());
            for (const Signal &s : message->signalMap) {
                double value = 0;
                QVERIFY(s.processAsDouble(data, f.data.size(), value));
                ours.insert(s.name, value);
            }
        }
        QCOMPARE(ours, theirs.at(i));
    }
}

CORVANE_TEST_CLASS(DbcFormsTest);
#include "tst_dbc_forms.moc"
