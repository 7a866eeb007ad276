// The offline log viewer's model: pages of rows from the worker, the
// analysis filter's statistics, expanded frames, relative time, both
// searches, and loads that supersede each other.
#include "logtestrecords.h"
#include "logviewhelpers.h"
#include "pythoncanfixture.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/logviewmodel.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <utilbase/base.h>

#include <QTemporaryDir>
#include <memory>
#include <QtTest>

using namespace LogViewTest;

namespace {

// BO_ 256 is ID 0x100, the ID the signal tests send. The signals are unsigned with the low byte
// first, so the bytes A0 0F read as 0x0FA0 = 4000, and the factor 0.25 makes that 1000 rpm. Only
// Supply has a comment and only EngineState has value names, so one frame covers signals with and
// without either.
const char kDbc[] = "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n"
                    "BO_ 256 EngineData: 8 Engine\n"
                    " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Engine\n"
                    " SG_ EngineState : 16|2@1+ (1,0) [0|3] \"\" Engine\n"
                    " SG_ Ratio : 24|8@1+ (1,0) [0|255] \"-\" Engine\n"
                    " SG_ Supply : 32|8@1+ (0.1,0) [0|25.5] \"V\" Engine\n\n"
                    "CM_ SG_ 256 Supply \"Board voltage\";\n"
                    "VAL_ 256 EngineState 0 \"Off\" 1 \"Running\" ;\n";

// 4000 raw = 1000 rpm, state 1, ratio 7, supply 12.0 V.
const QByteArray kEngineData = QByteArray::fromHex("A00F010778000000");

// Walks the top level only: rowCount() without a parent leaves out the children of expanded
// frames. Rows hidden by the filter are missing too, so the list is what a user would see in that
// column.
QStringList rowTexts(const LogViewModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

// Each test builds its own model. What the tests share is the temporary directory and two
// process-wide states, the loaded databases and the number mode, which cleanup() puts back. A slot
// ending in _data supplies the rows with which its namesake is run.
class LogViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for every data row. A failure here
    // skips the test body, so no test writes to a directory that was never created.
    void init() { QVERIFY(m_dir.isValid()); }
    // Runs after a failed test as well, which code at the end of a test body would not, because a
    // failing QVERIFY or QCOMPARE returns at once. signalRows ends with a database loaded and
    // decimal mode on, and both would otherwise reach the tests after it.
    void cleanup()
    {
        DataBaseManager::instance()->unloadAll();
        Utils::Base::decimalMode = false;
    }

    void pagesOfAFile();
    void statisticsAndFilter();
    void expandedFrame();
    void signalRows();
    void relativeTime_data();
    void relativeTime();
    void textSearch();
    void signalSearch_data();
    void signalSearch();
    void flexRayColumnsAndKeys();
    void supersededLoadIsDropped();
    void framesAreToldAsTheyAre_data();
    void framesAreToldAsTheyAre();
    void binFramesAreToldAsTheOtherReadersTellThem();
    void unansweredLinHeaderIsShownAsSent();
    void aLongIndexNeverHoldsTheViewer_data();
    void aLongIndexNeverHoldsTheViewer();

private:
    // One directory serves all tests for the life of the test object, so files need names of their
    // own. engine.dbc is the exception: two tests write it with the same content.
    QTemporaryDir m_dir;
};

void LogViewModelTest::pagesOfAFile()
{
    // 64000 lines of 0x100 and 0x101, then one of 0x300 on the second page.
    QByteArray text;
    // Room for about 40 bytes a line, to spare the repeated growing of the buffer. It is a
    // capacity and not a limit; longer lines would still fit.
    text.reserve(64001 * 40);
    // i % 2 switches between the two IDs, so the full first page holds 32000 frames of each.
    for (int i = 0; i < 64000; ++i)
        text += ascLine(i, 0x100 + i % 2, "\x01");
    text += ascLine(64000, 0x300, "\x02");
    LogViewModel model(nullptr);
    // Connected before the load starts, because the signal may already arrive while loadAndWait is
    // running the event loop.
    QSignalSpy indexed(&model, &LogViewModel::sigParseLogFileFinished);
    QVERIFY(loadAndWait(&model, writeFile(m_dir.filePath("pages.asc"), text)));
    // The index reports on its own signal, apart from the first page's rows, so the page count is
    // read only after waiting for it. 64001 frames at 64000 a page make 2 pages.
    QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 60000);
    QCOMPARE(model.pageCount(), 2);
    QCOMPARE(model.rowCount(), 64000);
    QCOMPARE(model.frameInfos().value(0x100).count, 32000);

    // Pages count from 0, so this is the second page, and its rows replace those of the first:
    // 64001 - 64000 leaves one.
    QVERIFY(pageAndWait(&model, 1));
    QCOMPARE(model.currentPage(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 3).data().toString(), hexNumberString(0x300));
    // Keys of the first page stay in the filter, counted 0 on this one.
    QCOMPARE(model.frameInfos().size(), 3);
    QCOMPARE(model.frameInfos().value(0x100).count, 0);
    QVERIFY(model.frameInfos().value(0x100).enabled);
    QCOMPARE(model.frameInfos().value(0x300).count, 1);
}

void LogViewModelTest::statisticsAndFilter()
{
    QByteArray text;
    for (int i = 0; i < 3; ++i)
        text += ascLine(i * 10, 0x100, "\x01\x02");
    text += ascLine(40, 0x200, "\x03");
    // The last argument makes this a sent frame. It is the fifth line of the log, so row 4 shows
    // Tx in the direction column below.
    text += ascLine(50, 0x200, "\x04", true);
    text += ascLine(60, 0x400, ""); // no data bytes: a frame like any other
    LogViewModel model(nullptr);
    QVERIFY(loadAndWait(&model, writeFile(m_dir.filePath("stats.asc"), text)));
    QCOMPARE(model.rowCount(), 6);
    // For these 11-bit frames on the first CAN bus the filter key equals the identifier. The two
    // 0x200 frames share one key although one was received and the other sent.
    QCOMPARE(model.frameInfos().keys(), (QList<qulonglong>{0x100, 0x200, 0x400}));
    QCOMPARE(model.frameInfos().value(0x400).count, 1);
    const LogFrameInfo info = model.frameInfos().value(0x200);
    QCOMPARE(info.count, 2);
    QCOMPARE(info.id, 0x200u);
    QCOMPARE(info.channel, int(BusCan1));
    QVERIFY(info.enabled);
    QCOMPARE(model.index(4, 5).data().toString(), QStringLiteral("Tx"));

    // Created after the load, so that it counts only what the filter calls below emit.
    QSignalSpy filters(&model, &LogViewModel::updatedFiltersList);
    // Hides the three 0x100 rows and leaves the other three. The statistics still count 3 for the
    // key, since they count the page's frames and not the visible rows. Switching a single key
    // does not emit updatedFiltersList.
    model.setFilterEnabled(0x100, false);
    QCOMPARE(rowTexts(model, 3), (QStringList{hexNumberString(0x200), hexNumberString(0x200),
                                              hexNumberString(0x400)}));
    QCOMPARE(model.frameInfos().value(0x100).count, 3);
    QCOMPARE(filters.size(), 0);
    model.setFilterEnabled(0x999, false); // no such key: nothing
    QCOMPARE(model.rowCount(), 3);

    model.setAllFiltersEnabled(false);
    QCOMPARE(model.rowCount(), 0);
    model.setAllFiltersEnabled(true);
    QCOMPARE(model.rowCount(), 6);
    // One signal for each of the two setAllFiltersEnabled calls; the single-key calls before them
    // added none.
    QCOMPARE(filters.size(), 2);
}

void LogViewModelTest::expandedFrame()
{
    LogViewModel model(nullptr);
    // 20 bytes are more than the 8 a classic CAN frame can carry, hence setFd. The length is also
    // chosen to spill over one 16-byte dump line.
    XFrameData fd = frame(BusCan1, 0x123, LogTest::bytes(0, 20), 1000);
    fd.setFd(true);
    // appendFrame followed by loadFinished fills the model directly, so the test needs neither a
    // file nor a wait for the worker.
    model.appendFrame(fd);
    model.loadFinished();
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0, 0);
    // The row claims children while rowCount(row) is still 0. A view needs that claim to offer the
    // expander; the children themselves are built by handle_expanded.
    QVERIFY(model.hasChildren(row));
    QCOMPARE(model.rowCount(row), 0);

    model.handle_expanded(row);
    QCOMPARE(model.rowCount(row), 1); // no database: the raw data only
    const QModelIndex raw = model.index(0, 0, row);
    QCOMPARE(raw.data().toString(), QStringLiteral("RAW DATA: length = 20"));
    // 16 bytes go on a line, so 20 bytes give 16 + 4. The second line starts at offset 0x0010,
    // which is 16.
    QCOMPARE(model.rowCount(raw), 2);
    QCOMPARE(model.index(0, 0, raw).data().toString(),
             QStringLiteral("0x0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    QCOMPARE(model.index(1, 0, raw).data().toString(), QStringLiteral("0x0010: 10 11 12 13"));
    // Index equality compares row, column, internal id and model, so parent() has to rebuild
    // exactly the index that index() gave for the raw data row.
    QCOMPARE(model.parent(model.index(1, 0, raw)), raw);
    QVERIFY(!model.data(raw, Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!model.data(row, Qt::DecorationRole).value<QIcon>().isNull());

    // Expanding again adds nothing; collapsing drops the children, and the
    // next expansion builds them anew.
    model.handle_expanded(row);
    QCOMPARE(model.rowCount(row), 1);
    model.handle_collapsed(row);
    QCOMPARE(model.rowCount(row), 0);
    model.handle_expanded(row);
    QCOMPARE(model.rowCount(model.index(0, 0, row)), 2);
}

void LogViewModelTest::signalRows()
{
    const QString dbc = writeFile(m_dir.filePath("engine.dbc"), kDbc);
    // The database is bound to a bus, so the frame below is sent on the same BusCan1 to be
    // decoded.
    QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
    LogViewModel model(nullptr);
    XFrameData f = frame(BusCan1, 0x100, kEngineData, 5);
    model.appendFrame(f);
    model.loadFinished();
    const QModelIndex row = model.index(0, 0);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("EngineData"));
    model.handle_expanded(row);
    // The raw data row comes first and the four signals follow, which is why the loop below reads
    // row i + 1.
    QCOMPARE(model.rowCount(row), 5);
    // Signal rows in name order: name, value text, raw value and comment.
    struct Expected { const char *name; const char *value; quint64 raw; const char *comment; };
    // Raw 1 of EngineState shows its value name instead of a number. Supply is 120 * 0.1 = 12 and
    // is written without a trailing ".0".
    const Expected expected[] = {
        {"EngineSpeed", "1000 rpm", 4000, ""},
        {"EngineState", "Running", 1, ""},
        {"Ratio", "7", 7, ""},
        {"Supply", "12 V", 120, "Board voltage"},
    };
    for (int i = 0; i < 4; ++i) {
        const QModelIndex name = model.index(i + 1, 0, row);
        QCOMPARE(name.data().toString(), QString::fromLatin1(expected[i].name));
        QCOMPARE(model.index(i + 1, 2, row).data().toString(), QString::fromLatin1(expected[i].value));
        // The blank between raw value and comment stays even when the comment is empty, so the
        // decimal check further down expects "4000 " with a blank at its end.
        QCOMPARE(model.index(i + 1, 3, row).data().toString(),
                 hexNumberString(expected[i].raw) + QLatin1Char(' ')
                     + QString::fromLatin1(expected[i].comment));
    }
    // In decimal mode the raw value is decimal.
    model.handle_collapsed(row);
    // Set between collapsing and expanding, so that the signal rows are built again under the new
    // mode. cleanup() switches it back.
    Utils::Base::decimalMode = true;
    model.handle_expanded(row);
    QCOMPARE(model.index(1, 3, row).data().toString(), QStringLiteral("4000 "));
}

void LogViewModelTest::relativeTime_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QStringList>("absolute");
    QTest::addColumn<QStringList>("relative");
    // Times are in milliseconds and shown as seconds with three decimals. Relative time is the
    // distance to the row above, not to the first row: 62734 - 61234 = 1500 gives 1.500, then
    // 62739 - 62734 = 5 gives 0.005. The first row has nothing above it and shows 0.000.
    QTest::newRow("ascending") << QList<qint64>{61234, 62734, 62739}
                               << QStringList{"61.234", "62.734", "62.739"}
                               << QStringList{"0.000", "1.500", "0.005"};
    // Logs of merged channels may step back: the span is negative, not a
    // wrapped-around huge number.
    QTest::newRow("earlierThanAbove") << QList<qint64>{5, 1000, 995}
                                      << QStringList{"0.005", "1.000", "0.995"}
                                      << QStringList{"0.000", "0.995", "-0.005"};
    // 1250 - 3500 = -2250 must read -2.250, with one sign for the whole number. The case before
    // it, -5 ms, has zero whole seconds, so there the sign cannot come from the seconds part.
    QTest::newRow("backByMoreThanASecond") << QList<qint64>{3500, 1250}
                                           << QStringList{"3.500", "1.250"}
                                           << QStringList{"0.000", "-2.250"};
}

void LogViewModelTest::relativeTime()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QStringList, absolute);
    QFETCH(QStringList, relative);
    LogViewModel model(nullptr);
    for (qint64 t : times) {
        XFrameData f = frame(BusCan1, 0x10, "\x01", t);
        model.appendFrame(f);
    }
    model.loadFinished();
    QCOMPARE(rowTexts(model, 0), absolute);
    // Spied on only after loadFinished, so that the single reset counted is the one made by
    // toggleTimeMode. Every time text changes with the mode, so the whole model is reset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.toggleTimeMode();
    QCOMPARE(reset.size(), 1);
    QVERIFY(model.relativeTime());
    QCOMPARE(rowTexts(model, 0), relative);
    // A second toggle must bring back the same absolute texts, which shows that the relative view
    // does not alter the stored times.
    model.toggleTimeMode();
    QCOMPARE(rowTexts(model, 0), absolute);
}

void LogViewModelTest::textSearch()
{
    LogViewModel model(nullptr);
    // The search runs over displayed text. The second frame shows "01 02", where the blank keeps 1
    // and 2 apart, so it does not match "12" although its digits without the blank would not
    // either.
    const QList<XFrameData> frames = {
        frame(BusCan1, 0x123, QByteArray::fromHex("0012"), 10), // ID and Data
        frame(BusCan1, 0x200, QByteArray::fromHex("0102"), 20), // nothing
        frame(BusCan1, 0x300, LogTest::bytes(0x10, 3), 30),     // "11 12" in Data
    };
    for (XFrameData f : frames)
        model.appendFrame(f);
    model.loadFinished();
    // The two -1 arguments lift the limits on hits and on rows. The start index is in row 0, so
    // the whole model is searched.
    const auto search = [&model] {
        return model.matchText(model.index(0, 0), Qt::DisplayRole, QStringLiteral("12"), -1,
                               Qt::MatchContains | Qt::MatchRecursive, -1);
    };
    QModelIndexList hits = search();
    QCOMPARE(hits.size(), 3);
    // Hits come in reading order, row by row and within a row from left to right: first ID (3),
    // then Data (7).
    QCOMPARE(hits.at(0), model.index(0, 3));
    QCOMPARE(hits.at(1), model.index(0, 7));
    QCOMPARE(hits.at(2), model.index(2, 7));

    // Inside an expanded frame its raw line counts too, right after the row.
    model.handle_expanded(model.index(0, 0));
    hits = search();
    QCOMPARE(hits.size(), 4);
    // The hit is a dump line. Its parent is the raw data row, and that row's parent is the frame.
    QCOMPARE(hits.at(2).parent().parent(), model.index(0, 0));
    QCOMPARE(hits.at(2).data().toString(), QStringLiteral("0x0000: 00 12"));
    // A limit on hits and rows.
    QCOMPARE(model.matchText(model.index(0, 0), Qt::DisplayRole, QStringLiteral("12"), 1,
                             Qt::MatchContains | Qt::MatchRecursive, -1).size(), 1);
    // Starting at row 1 leaves out the hits of row 0 and its children, so only the Data cell of
    // row 2 remains. The search does not wrap around to the top.
    QCOMPARE(model.matchText(model.index(1, 0), Qt::DisplayRole, QStringLiteral("12"), -1,
                             Qt::MatchContains | Qt::MatchRecursive, -1).size(), 1);
}

void LogViewModelTest::signalSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("blanksAround") << " EngineSpeed = 1500 " << QList<int>{0, 2};
    QTest::newRow("otherValue") << "EngineSpeed=1000" << QList<int>{1};
    // The search takes the number of the state, although the row would show "Running". All three
    // frames carry 1 in the third byte, so all three are found.
    QTest::newRow("description") << "EngineState=1" << QList<int>{0, 1, 2};
    QTest::newRow("trailingEquals") << "EngineSpeed=1500=" << QList<int>{0, 2};
    QTest::newRow("emptyName") << "=1500" << QList<int>{};
    // An empty part after the last "=" is ignored, as the trailingEquals row shows, but an empty
    // part in the middle makes the text match nothing.
    QTest::newRow("twoEquals") << "EngineSpeed==1500" << QList<int>{};
    QTest::newRow("notANumber") << "EngineSpeed=fast" << QList<int>{};
    // "Speed" is the end of EngineSpeed, yet it finds nothing: the signal name has to match as a
    // whole.
    QTest::newRow("noSuchSignal") << "Speed=1500" << QList<int>{};
}

void LogViewModelTest::signalSearch()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, rows);
    const QString dbc = writeFile(m_dir.filePath("engine.dbc"), kDbc);
    QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
    LogViewModel model(nullptr);
    // 6000 raw is 1500 rpm.
    for (const char *hex : {"7017010000000000", "A00F010000000000", "7017010000000000"}) {
        // The low byte comes first: 70 17 is 0x1770 = 6000, and A0 0F is 4000, or 1000 rpm.
        XFrameData f = frame(BusCan1, 0x100, QByteArray::fromHex(hex), 1);
        model.appendFrame(f);
    }
    model.loadFinished();
    QList<int> found;
    for (const QModelIndex &index : model.findSignalValue(text)) {
        QCOMPARE(index.column(), 0);
        found << index.row();
    }
    // Comparing the lists checks the order as well: hits must come from top to bottom, each row
    // once.
    QCOMPARE(found, rows);
}

void LogViewModelTest::flexRayColumnsAndKeys()
{
    IProject project(nullptr, QString());
    // The interface is set before the model is built, since the columns depend on it: FlexRay
    // gives 10, one more than the 9 of a model without a project.
    project.setCurrentInterface(BusFlexRay1);
    LogViewModel model(&project);
    QStringList titles;
    for (int i = 0; i < model.columnCount(); ++i)
        titles << model.headerData(i, Qt::Horizontal).toString();
    // The position is looked up by title, so the test fixes only the order ID, Cycle, Type and not
    // where the group starts.
    const int id = titles.indexOf(TraceColumn(TraceColId).title);
    QCOMPARE(titles.at(id + 1), TraceColumn(TraceColCycle).title);
    QCOMPARE(titles.at(id + 2), TraceColumn(TraceColType).title);
    QCOMPARE(model.columnCount(), 10);

    XFrameData f = frame(BusFlexRay1, 0x1A, "\x2A\x00", 1);
    f.setCycleCount(5);
    model.appendFrame(f);
    model.loadFinished();
    // The expected key is made from bus and ID with zeros for the rest, although the frame was
    // given cycle 5.
    QCOMPARE(model.frameInfos().keys(), (QList<qulonglong>{frameInfoKey(BusFlexRay1, 0x1A, 0, 0)}));
    QCOMPARE(model.frameInfos().first().channel, int(BusFlexRay1));

    LogViewModel canModel(nullptr);
    QCOMPARE(canModel.columnCount(), 9);
}

void LogViewModelTest::supersededLoadIsDropped()
{
    // A long log, and a short one asked for before the first has loaded:
    // only the second's rows, statistics and reports arrive.
    QByteArray big;
    // A full page of 64000 lines, so that the first load is real work that the second request can
    // overtake.
    for (int i = 0; i < 64000; ++i)
        big += ascLine(i, 0x100, "\x01");
    const QString first = writeFile(m_dir.filePath("first.asc"), big);
    const QString second = writeFile(m_dir.filePath("second.asc"),
                                     ascLine(1, 0x200, "\x02") + ascLine(2, 0x200, "\x03"));
    LogViewModel model(nullptr);
    QSignalSpy indexed(&model, &LogViewModel::sigParseLogFileFinished);
    QSignalSpy loaded(&model, &LogViewModel::sigLoadFramesFinished);
    // Both requests are made without returning to the event loop, so no result of the first can be
    // delivered before the second has replaced it.
    model.loadFile(first);
    model.loadFile(second);
    QVERIFY(loaded.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 60000);
    // The worker takes requests in order, so nothing of the first is left.
    QCoreApplication::processEvents();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(indexed.size(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.pageFrameCount(), 2);
    QCOMPARE(model.frameInfos().keys(), (QList<qulonglong>{0x200}));
    QCOMPARE(model.pageCount(), 1);

    // A page asked for and asked for again before it arrives: one page of
    // rows, not two mixed.
    model.loadFile(first);
    QVERIFY(loaded.wait(60000));
    // Forgets the signal of the load just done, so that the count below covers only the two
    // loadPage calls.
    loaded.clear();
    model.loadPage(0);
    model.loadPage(0);
    QVERIFY(loaded.wait(60000));
    QCoreApplication::processEvents();
    QCOMPARE(loaded.size(), 1);
    // Had both answers been taken in, the page would hold 128000 frames.
    QCOMPARE(model.pageFrameCount(), 64000);
    QCOMPARE(model.rowCount(), 64000);
}

// Both rows run against the same expectations and differ only in the file name, so the two formats
// must show identical tables.
void LogViewModelTest::framesAreToldAsTheyAre_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("pythonCanAsc") << "told.asc";
    QTest::newRow("pythonCanBlf") << "told.blf";
}

// A 29-bit 0x123 beside the 11-bit 0x123, remote frames with their DLC and
// no bytes; a third channel's frame and an error frame left out and
// counted in the file's details.
void LogViewModelTest::framesAreToldAsTheyAre()
{
    QFETCH(QString, file);
    const QString path = m_dir.filePath(file);
    // The fixture depends on an outside Python package, so a machine without it skips this test
    // rather than failing it.
    if (!PythonCanFixture::write(path))
        QSKIP("python3-can is not installed");
    LogViewModel model(nullptr);
    QSignalSpy leftOut(&model, &LogViewModel::sigFramesLeftOut);
    QVERIFY(loadAndWait(&model, path));
    QVERIFY(leftOut.wait(60000) || !leftOut.isEmpty());
    QCOMPARE(leftOut.first().first().toString(),
             QStringLiteral("Not shown: 1 frame of a channel without a bus here, 1 error frame."));
    // Columns: Channel 2, ID 3, Type 4, DLen 6, Data 7.
    QCOMPARE(rowTexts(model, 3), (QStringList{"0x0123", "0x00000123", "0x07A1", "0x18DA00F1"}));
    QCOMPARE(rowTexts(model, 4),
             (QStringList{"CAN STD", "CAN EXT", "CAN STD Remote", "CAN EXT Remote"}));
    QCOMPARE(rowTexts(model, 2), (QStringList{"CAN 1", "CAN 1", "CAN 2", "CAN 1"}));
    // A remote frame shows the length it asks for, 8, while its Data cell stays empty.
    QCOMPARE(rowTexts(model, 6), (QStringList{"1", "1", "8", "8"}));
    QCOMPARE(rowTexts(model, 7), (QStringList{"11", "22", "", ""}));
    // The two identifiers of value 0x123 are two keys of the filter.
    QCOMPARE(model.frameInfos().size(), 4);
}

// Our BIN log read back by the viewer: the kinds as the ASC and BLF readers
// name them, and a data frame of DLC 0 shown like any frame.
void LogViewModelTest::binFramesAreToldAsTheOtherReadersTellThem()
{
    const QString path = m_dir.filePath("told.bin");
    {
        // The braces around the writer destroy it before the model opens the file.
        BINLogWriter writer(path, 0, 0);
        // One frame description is changed step by step, and fields not set again keep their
        // values. The first two records therefore share the ID and differ in width and data.
        LogTest::Frame f;
        f.data = QByteArray(1, '\x11');
        // The temporary record lives until the end of the statement, so the pointer handed to
        // write stays valid for the call.
        writer.write(LogTest::record(f).data());
        f.extended = true;
        f.data = QByteArray(1, '\x22');
        writer.write(LogTest::record(f).data());
        f.bus = BusCan2;
        f.id = 0x7A1;
        f.extended = false;
        f.data.clear();
        FrameDataPtr remote = LogTest::record(f);
        remote->frame->setRemote(8);
        writer.write(remote.data());
        f.bus = BusCan1;
        f.id = 0x18DA00F1;
        f.extended = true;
        remote = LogTest::record(f);
        remote->frame->setRemote(8);
        writer.write(remote.data());
        // The data has been empty since the clear() above and setRemote is not called here, so
        // this is a data frame of length 0. It must show length 0, unlike the empty remote frames
        // with 8.
        f.id = 0x400;
        f.extended = false;
        writer.write(LogTest::record(f).data());
    }
    LogViewModel model(nullptr);
    QVERIFY(loadAndWait(&model, path));
    // The number of digits tells the widths apart: four for 11-bit identifiers, eight for 29-bit
    // ones.
    QCOMPARE(rowTexts(model, 3),
             (QStringList{"0x0123", "0x00000123", "0x07A1", "0x18DA00F1", "0x0400"}));
    QCOMPARE(rowTexts(model, 4), (QStringList{"CAN STD", "CAN EXT", "CAN STD Remote",
                                              "CAN EXT Remote", "CAN STD"}));
    QCOMPARE(rowTexts(model, 6), (QStringList{"1", "1", "8", "8", "0"}));
    QCOMPARE(rowTexts(model, 7), (QStringList{"11", "22", "", "", ""}));
    QCOMPARE(model.frameInfos().size(), 5);
}

// A LIN log with one of our headers that no slave answered between two
// answered frames: its row is the trace's row, sent, empty, not answered.
void LogViewModelTest::unansweredLinHeaderIsShownAsSent()
{
    const QString path = m_dir.filePath("lin.blf");
    {
        LINBlfLogerWriter writer(path, 0, 0);
        for (const FrameDataPtr &r : LogTest::linTrafficWithUnansweredHeader())
            writer.write(r.data());
    }
    IProject project(nullptr, QString());
    // The project tells the model that it shows a LIN bus; as in the FlexRay test, this is set
    // before the model is built.
    project.setCurrentInterface(BusLin1);
    LogViewModel model(&project);
    QVERIFY(loadAndWait(&model, path));
    // Columns: ID 3, Dir 5, DLen 6, Info 8.
    QCOMPARE(rowTexts(model, 3), (QStringList{"0x3C", "0x10", "0x3C"}));
    QCOMPARE(rowTexts(model, 5), (QStringList{"Rx", "Tx", "Tx"}));
    QCOMPARE(rowTexts(model, 6), (QStringList{"2", "0", "2"}));
    // The middle row has length 0 and direction Tx, so this status is what tells it from an
    // answered frame.
    QCOMPARE(rowTexts(model, 8), (QStringList{"Success", "SlaveNotResponding", "Success"}));
}

void LogViewModelTest::aLongIndexNeverHoldsTheViewer_data()
{
    // The text serves as both row name and branch selector in the test; any value other than
    // "closing" takes the path that loads another file.
    QTest::addColumn<QString>("step");
    QTest::newRow("closing") << "closing";
    QTest::newRow("loadingAnotherFile") << "loadingAnotherFile";
}

// A log the index needs minutes for: its first page shows, and closing the
// viewer or loading another file does not wait for the index.
void LogViewModelTest::aLongIndexNeverHoldsTheViewer()
{
    QFETCH(QString, step);
    // 1 << 40 bytes is 1 TiB, which a sparse file can claim while occupying little disk space. The
    // cast comes first because shifting a 32-bit int by 40 is undefined.
    const QString huge = sparseLog(m_dir.filePath(QStringLiteral("huge.asc")), qint64(1) << 40);
    if (huge.isEmpty())
        QSKIP("the file system makes no sparse files");
    const QString small = writeFile(m_dir.filePath("small.asc"), ascLine(1, 0x200, "\x02"));
    // Held by pointer so that the test can destroy the model at a chosen moment, while the index
    // is running.
    auto model = std::make_unique<LogViewModel>(nullptr);
    QSignalSpy indexed(model.get(), &LogViewModel::sigParseLogFileFinished);
    QSignalSpy progress(model.get(), &LogViewModel::sigIndexProgress);
    QVERIFY(loadAndWait(model.get(), huge));
    // A progress report with no finish report shows that the index is really under way. Without
    // this check both steps could pass with no index to interrupt.
    QVERIFY(progress.wait(60000));
    QCOMPARE(indexed.size(), 0);
    if (step == QLatin1String("closing")) {
        // Declared before reset() so that the time the destructor takes falls inside its scope.
        Deadline deadline(20000, "closing the viewer during an index");
        model.reset();
        // The model is gone after reset(), so the checks below must not be reached.
        return;
    }
    {
        Deadline deadline(20000, "loading another file during an index");
        QVERIFY(loadAndWait(model.get(), small, 20000));
        // Exactly one finish report, the small file's: the index given up for the huge log must
        // not report as well. The single row and page below confirm that the small file is the one
        // shown.
        QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 20000);
    }
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->pageCount(), 1);
}

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included below the definition.
CORVANE_TEST_CLASS(LogViewModelTest);
#include "tst_logviewmodel.moc"
