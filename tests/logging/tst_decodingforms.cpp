// A log's frames decoded by the offline viewer and by the conversion to
// CSV: an 11-bit and a 29-bit frame of one number each take the signals of
// their own message.
#include "logviewhelpers.h"
#include "testregistry.h"

#include <logging/logtocsvconvertor.h>
#include <logging/logviewmodel.h>
#include <project/databasemanager.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogViewTest;

namespace {

// Both forms of 0x123 and of 0x100, each with signals of its own.
const QByteArray kDbc = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Engine Dash\n\n"
                        "BO_ 291 ShortForm: 1 Engine\n"
                        " SG_ Level : 0|8@1+ (1,0) [0|255] \"\" Dash\n\n"
                        "BO_ 2147483939 LongForm: 2 Engine\n"
                        " SG_ Counter : 0|16@1+ (1,0) [0|65535] \"\" Dash\n\n"
                        "BO_ 256 PairShort: 1 Engine\n"
                        " SG_ ShortValue : 0|8@1+ (2,0) [0|510] \"\" Dash\n\n"
                        "BO_ 2147483904 PairLong: 1 Engine\n"
                        " SG_ LongValue : 0|8@1+ (3,0) [0|765] \"\" Dash\n";

// One frame of each, 0x0A in every byte, 1 ms apart.
const QByteArray kLog = "date Mon Dec 14 03:00:00.000 am 2026\n"
                        "base hex  timestamps absolute\n"
                        "Begin Triggerblock Mon Dec 14 03:00:00.000 am 2026\n"
                        "   0.001000 1  123             Rx   d 1 0A\n"
                        "   0.002000 1  123x            Rx   d 2 0A 0A\n"
                        "   0.003000 1  100             Rx   d 1 0A\n"
                        "   0.004000 1  100x            Rx   d 1 0A\n"
                        "End TriggerBlock\n";

// What one frame of the log must decode to: its message, that message's only signal, and the
// signal's value as text.
struct Decoded
{
    const char *name;
    const char *signal;
    const char *value;
};
// In the order of the log's frames, since both tests use one index for the two. Every data byte is
// 0x0A, so the signals give 10, 0x0A0A = 2570, 10 * 2 = 20 and 10 * 3 = 30. The names and values
// all differ, so a frame decoded with the other form's message cannot pass. In the DBC the 29-bit
// form has the top bit set: 2147483939 is 0x80000000 + 291.
const Decoded kDecoded[] = {{"ShortForm", "Level", "10"},
                            {"LongForm", "Counter", "2570"},
                            {"PairShort", "ShortValue", "20"},
                            {"PairLong", "LongValue", "30"}};

// The conversion's rows: every field quoted, none holding a comma.
QList<QStringList> readCsv(const QString &path)
{
    QList<QStringList> rows;
    QFile file(path);
    // A file that cannot be opened gives no rows, which the caller's row count then reports.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    while (!file.atEnd()) {
        QStringList row;
        // The line end is trimmed first, so that the last field also ends in its quote and loses
        // only the quotes.
        for (const QString &field : QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(',')))
            row.append(field.mid(1, field.size() - 2));
        rows.append(row);
    }
    return rows;
}

} // namespace

class DecodingFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void viewerDecodesEachFormWithItsMessage();
    void csvDecodesEachFormWithItsMessage();

private:
    QTemporaryDir m_dir;
    QString m_log;
};

// Runs before each test. The database goes into the one manager the whole process shares, on CAN
// 1, the channel of the log's frames, and has to be there before a log is decoded.
void DecodingFormsTest::init()
{
    const QString dbc = writeFile(m_dir.filePath(QStringLiteral("forms.dbc")), kDbc);
    QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
    m_log = writeFile(m_dir.filePath(QStringLiteral("forms.asc")), kLog);
}

// Runs after each test, a failed one too, so that no later test finds this database on CAN 1.
void DecodingFormsTest::cleanup()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void DecodingFormsTest::viewerDecodesEachFormWithItsMessage()
{
    LogViewModel model(nullptr);
    QVERIFY(loadAndWait(&model, m_log));
    QCOMPARE(model.rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const QModelIndex row = model.index(i, 0);
        QCOMPARE(model.index(i, 1).data().toString(), QString::fromLatin1(kDecoded[i].name));
        // The frame is expanded first, as a view would do it, and only then are its child rows
        // counted and read.
        model.handle_expanded(row);
        QCOMPARE(model.rowCount(row), 2); // a header row and the one signal
        QCOMPARE(model.index(1, 0, row).data().toString(), QString::fromLatin1(kDecoded[i].signal));
        // Only the start is compared, so the cell may show more text after the number.
        QVERIFY(model.index(1, 2, row).data().toString().startsWith(
            QString::fromLatin1(kDecoded[i].value)));
    }
}

void DecodingFormsTest::csvDecodesEachFormWithItsMessage()
{
    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    worker.setInputLogName(m_log);
    // Called directly instead of on a worker thread, so the finished signal has already been
    // recorded when the call returns.
    worker.convert();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    const QList<QStringList> rows = readCsv(LogCsvRows::outputPath(m_log));
    // The header, then per frame its row and its signal's row.
    QCOMPARE(rows.size(), 1 + 4 * 2);
    // Frame i stands in row 1 + 2 i and its signal in the row below: for i = 2 these are rows 5
    // and 6, with PairShort and ShortValue. Column 5 holds the name in both kinds of row. value()
    // gives an empty text for a column that is not there, so a short row fails the comparison
    // instead of stopping the program.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rows.at(1 + 2 * i).value(5), QString::fromLatin1(kDecoded[i].name));
        const QStringList signalRow = rows.at(2 + 2 * i);
        QCOMPARE(signalRow.value(5), QString::fromLatin1(kDecoded[i].signal));
        QCOMPARE(signalRow.value(7), QString::fromLatin1(kDecoded[i].value));
    }
}

CORVANE_TEST_CLASS(DecodingFormsTest);
#include "tst_decodingforms.moc"
