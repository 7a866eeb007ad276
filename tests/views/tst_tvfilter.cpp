/*
 * Checks the display filter of a trace model at three levels: its verdict on a single key, its
 * effect on the rows the model shows, and the dialog that edits its lists. The filter keeps an
 * include list, an exclude list and a mode that says which of the two is in force. Tests write the
 * fields directly where only the verdict matters, and go through addInclude() and its like where a
 * re-apply is expected, counting it by the model's updatedFiltersList signal. The dialog works on
 * list widgets of its own and hands entries to the filter on Save, while the mode goes through at
 * once.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <views/tracemodel.h>
#include <views/tvfilter.h>
#include <views/tvfilterdialog.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

using TraceTest::frame;

// Each test builds its own filter or model, so none depends on what another left behind. The class
// is defined in a .cpp file, which is why the moc output has to be included at the end.
class TVFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void applyRefiltersAndSignals();
    void flexRayKeysMatchTheirSlot();
    void storedLists_data();
    void storedLists();
    void dialogListsEntries();
    void dialogAdd_data();
    void dialogAdd();
    void dialogCancelKeepsListsButMode();
    void dialogOkRewritesCurrentListOnly();
};

// Mode 0 passes every key except those in the exclude list, mode 1 only those in the include list.
// An empty list therefore means opposite things: everything passes in mode 0, nothing in mode 1.
void TVFilterTest::verdicts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<quint64>>("include");
    QTest::addColumn<QList<quint64>>("exclude");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<bool>("accepted");
    const QList<quint64> none;
    const QList<quint64> list{0x123};
    QTest::newRow("fresh") << 0 << none << none << quint64(0x7FF) << true;
    QTest::newRow("include, empty") << 1 << none << none << quint64(0x7FF) << false;
    QTest::newRow("include, listed") << 1 << list << none << quint64(0x123) << true;
    QTest::newRow("include, other") << 1 << list << none << quint64(0x124) << false;
    QTest::newRow("exclude, listed") << 0 << none << list << quint64(0x123) << false;
    QTest::newRow("exclude, other") << 0 << none << list << quint64(0x124) << true;
    // Include mode would refuse 0x124 here, as the list holds only 0x123; that it passes shows the
    // include list is not consulted.
    QTest::newRow("include list ignored in exclude mode") << 0 << list << none << quint64(0x124) << true;
}

void TVFilterTest::verdicts()
{
    QFETCH(int, mode);
    QFETCH(QList<quint64>, include);
    QFETCH(QList<quint64>, exclude);
    QFETCH(quint64, key);
    QFETCH(bool, accepted);
    TVFilter filter(nullptr);
    filter.mode = mode;
    filter.includeList = include;
    filter.excludeList = exclude;
    QCOMPARE(filter.accepts(key), accepted);
    filter.apply(); // without a model only the lists exist
}

// Follows two CAN frames, 0x123 and 0x124, through changes of the filter. The row count shows what
// is visible after each change and the spy shows whether the change re-applied the filter.
void TVFilterTest::applyRefiltersAndSignals()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x123, QByteArray()), true);
    model.addFrame(frame(BusCan1, 0x124, QByteArray()), true);
    model.onFramesArrived(2);
    QSignalSpy applied(&model, &TraceModel::updatedFiltersList);
    TVFilter *filter = model.filter();
    // Assigning the mode re-applies nothing by itself. The addInclude() after it does, so one
    // signal covers both changes.
    filter->mode = TVFilter::IncludeMode;
    filter->addInclude(0x123);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.frameInfos().value(0x124).visible);
    filter->addInclude(0x123); // listed already: no re-apply
    QCOMPARE(applied.count(), 1);

    // Re-applying overrides what the user set per key.
    model.setFrameInfoVisible(0x124, true);
    QCOMPARE(model.rowCount(), 2);
    // The exclude list is already empty and not in force, yet clearing it re-applies the filter:
    // the row shown by hand disappears again, 2 rows to 1.
    filter->clearExclude();
    QCOMPARE(model.rowCount(), 1);
    // This leaves include mode with an empty list, which passes nothing.
    filter->removeInclude(0x123);
    QCOMPARE(model.rowCount(), 0);

    filter->mode = TVFilter::ExcludeMode;
    // Hidden frames were kept, not dropped: 0x123 comes back as soon as the list in force no
    // longer refuses it.
    filter->addExclude(0x124);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("0x0123"));
}

// A FlexRay key packs slot, base cycle and repetition together, while a filter entry is the bare
// slot. accepts() must therefore compare the entry with the slot part alone, not with the whole
// key.
void TVFilterTest::flexRayKeysMatchTheirSlot()
{
    TraceModel model(nullptr, BusFlexRay1);
    TVFilter *filter = model.filter();
    filter->mode = TVFilter::IncludeMode;
    filter->includeList = {0x21};
    const quint64 key = frameInfoKey(BusFlexRay1, 0x21, 1, 4);
    QVERIFY(filter->accepts(key));
    QVERIFY(!filter->accepts(frameInfoKey(BusFlexRay1, 0x22, 1, 4)));
    // An entry equal to base cycle and repetition must not pass another slot.
    QVERIFY(!filter->accepts(frameInfoKey(BusFlexRay1, 0x22, 0, 0x21)));

    model.addFrame(TraceTest::flexRayFrame(0x21, 1, 4, QByteArray()), true);
    model.addFrame(TraceTest::flexRayFrame(0x22, 1, 4, QByteArray()), true);
    model.onFramesArrived(2);
    QCOMPARE(model.rowCount(), 1);
    // The count above comes from the verdict given while the frames came in, without any apply().
    // Going over the known keys again must reach the same result.
    filter->apply();
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(model.frameInfos().value(key).visible);
}

// Stored text is decimal, separated by commas. A part that is empty or no number is read as 0
// instead of being dropped, and a repeated identifier is kept once, so the text written back can
// differ from the text read. Wholly empty text gives an empty list, not a list holding one 0.
void TVFilterTest::storedLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<quint64>>("ids");
    QTest::addColumn<QString>("written");
    QTest::newRow("two") << "291,1024" << QList<quint64>{291, 1024} << "291,1024";
    QTest::newRow("empty part") << "5,,7" << QList<quint64>{5, 0, 7} << "5,0,7";
    QTest::newRow("repeat") << "5,5" << QList<quint64>{5} << "5";
    QTest::newRow("empty") << "" << QList<quint64>{} << "";
    // Identifiers of 2^31 and above are written unsigned and read back whole.
    QTest::newRow("2^31") << "2147483648,4294967295"
                          << QList<quint64>{0x80000000u, 0xFFFFFFFFu} << "2147483648,4294967295";
    QTest::newRow("unreadable") << "x,12" << QList<quint64>{0, 12} << "0,12";
}

void TVFilterTest::storedLists()
{
    QFETCH(QString, text);
    QFETCH(QList<quint64>, ids);
    QFETCH(QString, written);
    QCOMPARE(TVFilter::idListFromText(text), ids);
    QCOMPARE(TVFilter::idListText(ids), written);
}

void TVFilterTest::dialogListsEntries()
{
    TVFilter filter(nullptr);
    filter.mode = TVFilter::IncludeMode;
    filter.includeList = {5, 0x1234, 0x12345};
    filter.excludeList = {0x7FF};
    TVFilterDialog dialog(&filter);
    auto *pass = dialog.findChild<QListWidget *>(QStringLiteral("lwPassFilter"));
    auto *block = dialog.findChild<QListWidget *>(QStringLiteral("lwBlockFilter"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Pre-defined Display Filter Settings"));
    QCOMPARE(pass->count(), 3);
    // Identifiers are padded to 2, 4 or 8 hex digits, the smallest width that fits: 5 becomes
    // 0x05, 0x7FF becomes 0x07FF and 0x12345 becomes 0x00012345.
    QCOMPARE(pass->item(0)->text(), QStringLiteral("0x05"));
    QCOMPARE(pass->item(1)->text(), QStringLiteral("0x1234"));
    QCOMPARE(pass->item(2)->text(), QStringLiteral("0x00012345"));
    QCOMPARE(block->item(0)->text(), QStringLiteral("0x07FF"));
    // Only the list that the mode puts in force can be edited.
    QVERIFY(pass->isEnabled());
    QVERIFY(!block->isEnabled());
    QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("rbFilterTypePass"))->isChecked());
    QCOMPARE(pass->selectionMode(), QAbstractItemView::MultiSelection);
}

void TVFilterTest::dialogAdd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("item"); // empty: nothing added
    QTest::newRow("hex") << "0x1F" << "0x1F";
    QTest::newRow("decimal") << "31" << "0x1F";
    QTest::newRow("binary") << "B11111" << "0x1F";
    QTest::newRow("x hex") << "X1F" << "0x1F";
    // Only the low 32 bits count: 0x100000123 becomes 0x123. By the same cut 0x100000000 becomes 0
    // and is refused like a typed 0.
    QTest::newRow("wide") << "0x100000123" << "0x0123";
    QTest::newRow("zero") << "0" << "";
    // Letters that could be hex digits are not taken as hex without a prefix.
    QTest::newRow("text") << "abc" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("low half zero") << "0x100000000" << "";
}

// A fresh filter is in exclude mode, so Add puts the entry into the block list. Accepted text is
// cleared from the field; refused text stays there for the user to correct.
void TVFilterTest::dialogAdd()
{
    QFETCH(QString, text);
    QFETCH(QString, item);
    TVFilter filter(nullptr);
    TVFilterDialog dialog(&filter);
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("leId"));
    auto *block = dialog.findChild<QListWidget *>(QStringLiteral("lwBlockFilter"));
    QCOMPARE(edit->placeholderText(), QStringLiteral("Message ID"));
    edit->setText(text);
    dialog.findChild<QPushButton *>(QStringLiteral("pbAdd"))->click();
    if (item.isEmpty()) {
        QCOMPARE(block->count(), 0);
        QCOMPARE(edit->text(), text);
    } else {
        QCOMPARE(block->count(), 1);
        QCOMPARE(block->item(0)->text(), item);
        QVERIFY(edit->text().isEmpty());
    }
}

// The radio button writes the mode to the filter at once, so Cancel does not take it back. The
// added 7 exists only in the block list's widget and is lost with the dialog.
void TVFilterTest::dialogCancelKeepsListsButMode()
{
    TVFilter filter(nullptr);
    filter.mode = TVFilter::IncludeMode;
    filter.includeList = {1};
    TVFilterDialog dialog(&filter);
    dialog.findChild<QRadioButton *>(QStringLiteral("rbFilterTypeBlock"))->click();
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("leId"));
    edit->setText(QStringLiteral("7"));
    dialog.findChild<QPushButton *>(QStringLiteral("pbAdd"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("pbCancel"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(filter.mode, int(TVFilter::ExcludeMode));
    QCOMPARE(filter.includeList, QList<quint64>{1});
    QVERIFY(filter.excludeList.isEmpty());
}

// Traces one Save in include mode: 1, 2, 3 loses its first and third entry, then gains 0x10 and
// 16, which are the same number. The widget ends with 2, 0x10, 0x10 and the filter with 2, 0x10.
void TVFilterTest::dialogOkRewritesCurrentListOnly()
{
    // The model holds no frames; it is needed for its signal, which tells how often Save
    // re-applies the filter.
    TraceModel model(nullptr, BusCan1);
    TVFilter *filter = model.filter();
    filter->mode = TVFilter::IncludeMode;
    filter->includeList = {1, 2, 3};
    filter->excludeList = {9};
    TVFilterDialog dialog(filter);
    auto *pass = dialog.findChild<QListWidget *>(QStringLiteral("lwPassFilter"));
    auto *block = dialog.findChild<QListWidget *>(QStringLiteral("lwBlockFilter"));
    block->clear(); // not the list in force: the filter keeps its entries
    pass->item(0)->setSelected(true);
    pass->item(2)->setSelected(true);
    dialog.findChild<QPushButton *>(QStringLiteral("pbRemove"))->click();
    QCOMPARE(pass->count(), 1);
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("leId"));
    for (const char *id : {"0x10", "16"}) {
        edit->setText(QString::fromLatin1(id));
        dialog.findChild<QPushButton *>(QStringLiteral("pbAdd"))->click();
    }
    QCOMPARE(pass->count(), 3); // the widget keeps the duplicate

    // The spy starts only now, so it counts what Save does and nothing from the edits before it.
    // The second 0x10 is already listed when it is added and gives no signal.
    QSignalSpy applied(&model, &TraceModel::updatedFiltersList);
    dialog.findChild<QPushButton *>(QStringLiteral("pbSave"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(filter->includeList, (QList<quint64>{2, 0x10}));
    QCOMPARE(filter->excludeList, QList<quint64>{9});
    QCOMPARE(applied.count(), 3); // the clear and two distinct entries
}

CORVANE_TEST_CLASS(TVFilterTest);
#include "tst_tvfilter.moc"
