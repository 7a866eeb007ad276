/*
 * Checks DID lists at two levels: the reading of single lines and whole devices by DidCsv, and the
 * tables of the 0x22 and 0xFB pages in a real DiagnosticWindow. A window test adds a service and
 * presses it so that its page shows it, acts through clicks, cell edits or direct import and
 * export calls, and then compares the service, the table and the message boxes. The pressing
 * matters, since the page works on the service that was pressed last. A new window is built for
 * each test row, while the temporary folder is shared by the tests of the class.
 */
#include "modalanswerer.h"
#include "modalboxcatcher.h"
#include "testregistry.h"
#include "unusablepaths.h"

#include <diagnostics/didcsvreader.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <diagnostics/udswritedidsfunctionblock.h>

#include <QBuffer>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using DidList = QList<quint16>;
using Records = QList<DataIdentifierRecord>;
Q_DECLARE_METATYPE(DataIdentifierRecord)

namespace {

// Expected bytes are written as hex text, two digits to a byte: "22F190" gives the three bytes 22,
// F1 and 90. An empty text gives an empty array.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Drops the values and keeps order and duplicates, so a comparison fails on a wrong, missing or
// moved DID but not on a different value.
DidList didsOf(const QList<DidEntry> &entries)
{
    DidList dids;
    for (const DidEntry &entry : entries)
        dids << entry.did;
    return dids;
}

// Gives a list one comparable and printable line. DIDs are lower-case hex without padding, so
// 0x0100 with the byte 01 reads "100:01", and DID 0 without data reads "0:". Expected strings must
// keep to this form.
QString recordsText(const Records &records)
{
    QStringList parts;
    for (const DataIdentifierRecord &record : records)
        parts << QString::number(record.dataIdentifier, 16) + QLatin1Char(':')
                     + QString::fromLatin1(record.dataRecord.toHex());
    return parts.join(QLatin1Char(' '));
}

// WriteOnly truncates a file of the same name, so data rows can reuse one path. The file closes
// when the function returns, so the bytes are on disk before an import opens it. A short write
// counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A device that gives its bytes one line at a time and counts what it was
// asked for: an overlong line must never be asked for whole.
class CountingBuffer : public QBuffer
{
public:
    // Largest single request seen so far, in bytes; it grows with what was asked for, even if
    // fewer bytes were delivered.
    qint64 largestRead = 0;

protected:
    // QIODevice calls this for its own buffered reads too, so maxSize can be larger than what the
    // reader under test asked for. The data passes through unchanged.
    qint64 readData(char *data, qint64 maxSize) override
    {
        largestRead = qMax(largestRead, maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

// Answers the file dialog that the action opens: records its caption,
// folder and filters, then accepts the given path or cancels.
class FileDialogCatcher : public QObject
{
public:
    // An empty answer, the default, means that the dialog is cancelled.
    explicit FileDialogCatcher(const QString &answer = QString())
        : m_answer(answer)
    {
        m_timer.setInterval(10);
        // A modal dialog runs its own event loop inside the call that opened it, so the test
        // cannot act until it closes. The timer still fires in that loop and answers from within.
        // It needs no context object, because the timer is a member and its connection ends with
        // it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Without a modal file dialog on screen, or before it is shown, nothing is recorded
            // and the next tick tries again.
            if (!dialog || !dialog->isVisible())
                return;
            ++opened;
            // The values are copied before the dialog is answered, because it may be gone once the
            // caller's exec returns.
            caption = dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            if (m_answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(m_answer);
                // QFileDialog declares accept() protected, while it is public in QDialog. The cast
                // makes the call possible, and as the method is virtual the file dialog's own
                // version still runs.
                static_cast<QDialog *>(dialog)->accept();
            }
        });
        m_timer.start();
    }

    // Counts dialogs answered, so a test can also prove that none was opened.
    int opened = 0;
    QString caption;
    QString folder;
    QStringList filters;

private:
    QString m_answer;
    QTimer m_timer;
};

} // namespace

// The line reading of both DID imports, without a window.
class DidCsvReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot ending in _data first and then calls its partner once for each row, so
    // the two must keep matching names and column names.
    void readDidLines_data();
    void readDidLines();
    void writeDidLines_data();
    void writeDidLines();
    void fileLines_data();
    void fileLines();
    void overlongLineIsNeverHeldWhole();
};

// The did column counts only for accepted lines; refused ones carry 0 as a filler that is not
// compared.
void DidCsvReaderTest::readDidLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("did");

    QTest::newRow("bare hex") << "F190" << true << 0xF190;
    QTest::newRow("prefixed with a second field") << "0xF190,anything" << true << 0xF190;
    QTest::newRow("quoted as exported") << "\"F190\",\"01 02\"" << true << 0xF190;
    QTest::newRow("quoted exported DID text") << "\"0xF190\",\"\"" << true << 0xF190;
    QTest::newRow("upper-case prefix") << "0XF190" << true << 0xF190;
    // 0x12345 fits in 32 bits, so the line is accepted and cut to its low 16 bits: 0x2345.
    QTest::newRow("32 bits give their low 16") << "12345" << true << 0x2345;
    QTest::newRow("header line") << "DID,Value" << false << 0;
    QTest::newRow("quoted header line") << "\"DID\",\"Value\"" << false << 0;
    QTest::newRow("empty line") << "" << false << 0;
    QTest::newRow("not hex") << "G1" << false << 0;
    // Nine hex digits need more than 32 bits, so this line is refused instead of being cut like
    // the one with five digits.
    QTest::newRow("above 32 bits") << "123456789" << false << 0;
    QTest::newRow("lone quote") << "\"" << false << 0;
}

void DidCsvReaderTest::readDidLines()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(int, did);

    quint16 read = 0;
    QCOMPARE(DidCsv::readDidLine(line, &read), accepted);
    // The output is compared only after success. The cast to int is needed because QCOMPARE wants
    // the same type on both sides and the column holds an int.
    if (accepted)
        QCOMPARE(int(read), did);
}

// A line for the write list needs a second field. That field may be empty, but the comma before it
// has to be there, which separates "0100," from "F190".
void DidCsvReaderTest::writeDidLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("did");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("plain") << "22F1,0102" << true << 0x22F1 << hex("0102");
    QTest::newRow("quoted spaced") << "\"22F1\",\"01 02\"" << true << 0x22F1 << hex("0102");
    // Blanks go first, leaving 123. Three digits are paired from the right, so the first byte gets
    // a leading zero: 01 23, not 12 03.
    QTest::newRow("odd digits pair from the right") << "22F1,1 2 3" << true << 0x22F1 << hex("0123");
    QTest::newRow("empty data field") << "0100," << true << 0x0100 << QByteArray();
    QTest::newRow("fields after the second ignored") << "0100,AA,BB" << true << 0x0100 << hex("AA");
    // In CSV a doubled quote inside a quoted field stands for one quote. It is no hex digit and
    // drops out, so A and B join to the single byte AB.
    QTest::newRow("quote inside the data dropped") << "\"0100\",\"A\"\"B\"" << true << 0x0100 << hex("AB");
    QTest::newRow("no data field") << "F190" << false << 0 << QByteArray();
    QTest::newRow("quoted without a second field") << "\"F190\"" << false << 0 << QByteArray();
    QTest::newRow("header") << "DID,Data" << false << 0 << QByteArray();
}

void DidCsvReaderTest::writeDidLines()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(int, did);
    QFETCH(QByteArray, data);

    DataIdentifierRecord record;
    QCOMPARE(DidCsv::writeDidLine(line, &record), accepted);
    if (accepted) {
        QCOMPARE(int(record.dataIdentifier), did);
        QCOMPARE(record.dataRecord, data);
    }
}

void DidCsvReaderTest::fileLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<DidList>("dids");
    QTest::addColumn<int>("skipped");

    // The header is a line without a DID and is counted as skipped, hence 1 beside two good DIDs.
    QTest::newRow("CR LF lines as exported")
        << QByteArray("\"DID\",\"Value\"\r\n\"0xF190\",\"\"\r\n\"0x0100\",\"00\"\r\n") << DidList{0xF190, 0x0100} << 1;
    QTest::newRow("last line without an end") << QByteArray("F190\n0100") << DidList{0xF190, 0x0100} << 0;
    // Two empty lines come before F190 and one after it, which makes 3. The final line end does
    // not open a further line.
    QTest::newRow("empty lines between") << QByteArray("\n\nF190\n\n") << DidList{0xF190} << 3;
    QTest::newRow("empty file") << QByteArray() << DidList{} << 0;
    // The length is given because the array starts with a zero byte, at which a plain C string
    // would end. The line end in the middle makes two lines, and both are skipped.
    QTest::newRow("binary noise") << QByteArray("\x00\xff\xfe\x01\n\x80", 6) << DidList{} << 2;
}

void DidCsvReaderTest::fileLines()
{
    QFETCH(QByteArray, content);
    QFETCH(DidList, dids);
    QFETCH(int, skipped);

    QBuffer buffer(&content);
    // Text mode turns CR LF into LF while reading, so the rows with Windows line ends reach the
    // reader without the CR.
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    const DidCsv::ReadDidList list = DidCsv::readReadDids(buffer);
    QCOMPARE(didsOf(list.entries), dids);
    QCOMPARE(list.stats.skipped, skipped);
}

// Puts a line four times the limit between two short ones. The reader has to drop it, count it and
// pick up again at the next line, without asking the device for the whole of it.
void DidCsvReaderTest::overlongLineIsNeverHeldWhole()
{
    QByteArray content = "F190\n0100,";
    content += QByteArray(DidCsv::MaxLineBytes * 4, 'A');
    content += "\n0101,01\n";
    CountingBuffer buffer;
    buffer.setData(content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const DidCsv::WriteDidList list = DidCsv::readWriteDids(buffer);
    // F190 alone has no data field; the overlong line is dropped unread.
    QCOMPARE(recordsText(list.records), QStringLiteral("101:01"));
    QCOMPARE(list.stats.overlong, 1);
    // The bound is one line limit plus the 16 KiB block in which QIODevice reads ahead, with a few
    // bytes to spare. A reader that fetched whole lines would ask for more as the line grows.
    QVERIFY2(buffer.largestRead <= DidCsv::MaxLineBytes + 16 * 1024 + 3,
             qPrintable(QString::number(buffer.largestRead)));
}

// The DID tables of the 0x22 and 0xFB pages in the window, on services
// added and pressed as a user does.
class DidListsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row too, not only around each test function,
    // so rows cannot see one another's services.
    void init();
    void cleanup();
    void readIdEdits_data();
    void readIdEdits();
    void writeCellEdits_data();
    void writeCellEdits();
    void writeAddGivesZeroRecord();
    void writeCellTheBlockRefusesIsPutBack();
    void readAddAndDelete();
    void readDeleteWithoutCurrentRowResynchronises();
    void readDeleteAllEmptiesTheList();
    void writeDeleteRemovesTheRecord();
    void writeDeleteWithoutCurrentRowDoesNothing();
    void writeDeleteAllClearsTheBlock();
    void fillsShowTheServiceAndKeepIt();
    void readImport_data();
    void readImport();
    void writeImport_data();
    void writeImport();
    void importFindingNoDidChangesNothing_data();
    void importFindingNoDidChangesNothing();
    void importOfWhatIsNoFileSaysSoAtOnce_data();
    void importOfWhatIsNoFileSaysSoAtOnce();
    void writeImportRefusedByTheBlock();
    void exportReadsBackWithPython();
    void exportThenImportKeepsTheOrder();
    void exportFailureIsShown_data();
    void exportFailureIsShown();
    void fileDialogs_data();
    void fileDialogs();
    void exportNamedWithoutEndingIsACsvFile();
    void writeImportWithoutBlockOpensNoDialog();
    void pagesScreenshot();

private:
    UdsServiceObject *addAndPress(const QString &menuText);
    UdsReadDataByIdentifier *addRead(const QList<quint16> &dids = {});
    UdsWriteDIDsFunctionBlock *addWriteBlock(const Records &records = {});
    void press(UdsServiceObject *service);
    // Looks the model up by the table's object name; null if there is no such table or it holds
    // another kind of model.
    QStandardItemModel *model(const char *table);
    QStandardItemModel *readModel() { return model("tblViewDataIdentifierList0x22"); }
    QStandardItemModel *writeModel() { return model("tblViewDataIdentifierList0xFB"); }
    QStringList column(QStandardItemModel *model, int column);
    void click(const char *name);
    void setCurrentRow(const char *table, int row);
    QString preview() const;

    std::unique_ptr<DiagnosticWindow> m_window;
    // Lives as long as the test object, so files from earlier tests stay in it. A test that checks
    // the folder's whole content needs a folder of its own.
    QTemporaryDir m_dir;
};

void DidListsWindowTest::init()
{
    QVERIFY(m_dir.isValid());
    m_window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), nullptr, nullptr));
}

// The cyclic tester present is reached through a global and not through the window, so it is
// stopped and disabled here to keep its state out of the next test.
void DidListsWindowTest::cleanup()
{
    testerPresentCyclicInstance->stopTimer();
    testerPresentCyclicInstance->setEnabled(false);
    m_window.reset();
}

// Walks the path a user takes: press the last entry of the first group, choose a service in the
// menu list, press the new entry. The signals are emitted directly, so the window need not be
// shown. Gives null if the menu text does not match exactly one item or the entry holds no such
// service, so callers check the result.
UdsServiceObject *DidListsWindowTest::addAndPress(const QString &menuText)
{
    ServiceTreeItem *group = m_window->serviceModel()->groupItems().first();
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(m_window->serviceModel()->indexOfItem(group->child(group->childCount() - 1)));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items = list->findItems(menuText, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    // The new service is inserted before the group's last child, which stays last. After the
    // double click it is therefore found at childCount() - 2.
    auto *service = qobject_cast<UdsServiceObject *>(group->child(group->childCount() - 2)->service());
    press(service);
    return service;
}

// Finds the row by the service's address, because rows move as services are added. A service
// outside the first group presses nothing.
void DidListsWindowTest::press(UdsServiceObject *service)
{
    ServiceTreeItem *group = m_window->serviceModel()->groupItems().first();
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    for (int row = 0; row < group->childCount(); ++row) {
        if (group->child(row)->service() == service)
            emit tree->pressed(m_window->serviceModel()->indexOfItem(group->child(row)));
    }
}

// The first press happens while the service is still as created. When DIDs are given, they are set
// on the service and it is pressed a second time, so that the table is filled from them. Null if
// the service could not be added.
UdsReadDataByIdentifier *DidListsWindowTest::addRead(const QList<quint16> &dids)
{
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(
        addAndPress(QStringLiteral("$22 - Read Data By Identifier")));
    if (read && !dids.isEmpty()) {
        QList<DidEntry> entries;
        for (quint16 did : dids)
            entries.append(DidEntry{did, QString()});
        read->setDataIdentifiers(entries);
        // Setting the list changes only the service; this press brings the table in line with it.
        press(read);
    }
    return read;
}

// Same two steps as addRead, for the function block. Afterwards the block is the pressed service,
// so a test that adds both kinds must press the read service again before using its page.
UdsWriteDIDsFunctionBlock *DidListsWindowTest::addWriteBlock(const Records &records)
{
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(
        addAndPress(QStringLiteral("@FB - Write Data By Identifier Function Block")));
    if (block && !records.isEmpty()) {
        block->setDataIdentifiers(records);
        press(block);
    }
    return block;
}

QStandardItemModel *DidListsWindowTest::model(const char *table)
{
    auto *view = m_window->findChild<QTableView *>(QLatin1String(table));
    return view ? qobject_cast<QStandardItemModel *>(view->model()) : nullptr;
}

// Reads the displayed text of one column from top to bottom, so one comparison covers both the row
// count and the order.
QStringList DidListsWindowTest::column(QStandardItemModel *model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void DidListsWindowTest::click(const char *name)
{
    auto *button = m_window->findChild<QPushButton *>(QLatin1String(name));
    // A failed check returns from this helper only. The test is marked as failed but goes on to
    // its next line.
    QVERIFY2(button, name);
    button->click();
}

// The Delete buttons act on the table's current row, which this sets without a mouse click. The
// table and the row must exist.
void DidListsWindowTest::setCurrentRow(const char *table, int row)
{
    auto *view = m_window->findChild<QTableView *>(QLatin1String(table));
    view->setCurrentIndex(view->model()->index(row, 1));
}

QString DidListsWindowTest::preview() const
{
    return m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay0x22"))->toPlainText();
}

void DidListsWindowTest::readIdEdits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("lower-case DID") << "f190" << "0xF190" << hex("22F190");
    QTest::newRow("three digits padded") << "F19" << "0x0F19" << hex("220F19");
    QTest::newRow("prefix and blanks") << " 0xf190 " << "0xF190" << hex("22F190");
    QTest::newRow("upper-case prefix") << "0X1" << "0x0001" << hex("220001");
    // A typed DID is not cut to 16 bits as an imported one is: 12345 stays in the cell as text and
    // adds nothing to the request, which is then the lone service byte 22.
    QTest::newRow("above 16 bits kept as typed") << "12345" << "12345" << hex("22");
    QTest::newRow("not hex kept as typed") << "G1" << "G1" << hex("22");
    QTest::newRow("empty") << "" << "" << hex("22");
}

void DidListsWindowTest::readIdEdits()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, request);

    UdsReadDataByIdentifier *read = addRead();
    QVERIFY(read);
    // The id is set so that the preview starts with a known text, "7E0 ".
    read->setRequestId(0x7E0);
    click("pb_AddDataIdentifier_RDByIdentifier");
    QStandardItemModel *table = readModel();
    QCOMPARE(table->rowCount(), 1);
    // Writing through the model raises the same change signal as an edit in the cell, so the
    // window's handling of the new text runs before the next line.
    table->setData(table->index(0, 1), typed);
    QCOMPARE(table->index(0, 1).data().toString(), shown);
    QCOMPARE(read->rawData(), request);
    // The preview is the id followed by spaced upper-case bytes: for F190 it reads "7E0 22 F1 90".
    QCOMPARE(preview(), QStringLiteral("7E0 ") + QString::fromLatin1(request.toHex(' ').toUpper()));
    QCOMPARE(table->item(0, 1)->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    // Only the DID may be typed on this page; the index and the value read stay locked.
    QVERIFY(table->item(0, 1)->isEditable());
    QVERIFY(!table->item(0, 0)->isEditable());
    QVERIFY(!table->item(0, 2)->isEditable());
    QCOMPARE(table->item(0, 2)->textAlignment(), Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
}

void DidListsWindowTest::writeCellEdits_data()
{
    QTest::addColumn<QString>("typedId");
    QTest::addColumn<QString>("typedData");
    QTest::addColumn<QString>("shownId");
    QTest::addColumn<QString>("shownData");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("DID and spaced data") << "f190" << "0102" << "0xF190" << "01 02" << hex("0102");
    QTest::newRow("odd digits") << "0100" << "1 2 3" << "0x0100" << "01 23" << hex("0123");
    QTest::newRow("no hex in data") << "0100" << "zz" << "0x0100" << "" << QByteArray();
    // Unlike the read page, which keeps such text and leaves it out of the request, this page puts
    // 0 in its place, because a record always has a DID.
    QTest::newRow("DID above 16 bits counts as 0") << "12345" << "AA" << "0x0000" << "AA" << hex("AA");
    QTest::newRow("DID not hex counts as 0") << "G1" << "" << "0x0000" << "" << QByteArray();
}

void DidListsWindowTest::writeCellEdits()
{
    QFETCH(QString, typedId);
    QFETCH(QString, typedData);
    QFETCH(QString, shownId);
    QFETCH(QString, shownData);
    QFETCH(QByteArray, data);

    UdsWriteDIDsFunctionBlock *block = addWriteBlock();
    QVERIFY(block);
    click("pbAddDataIdentifier0xFB");
    QStandardItemModel *table = writeModel();
    table->setData(table->index(0, 1), typedId);
    // The data goes in after the DID, so the second edit also has to keep what the first one
    // stored.
    table->setData(table->index(0, 2), typedData);
    QCOMPARE(table->index(0, 1).data().toString(), shownId);
    QCOMPARE(table->index(0, 2).data().toString(), shownData);
    QCOMPARE(table->item(0, 2)->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(block->dataIdentifiers().size(), 1);
    // mid(2) strips the "0x" from the shown text, so the block is compared with the very number
    // that the table shows.
    QCOMPARE(block->dataIdentifiers().first().dataIdentifier,
             quint16(shownId.mid(2).toUShort(nullptr, 16)));
    QCOMPARE(block->dataIdentifiers().first().dataRecord, data);
}

void DidListsWindowTest::writeAddGivesZeroRecord()
{
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("01")}});
    QVERIFY(block);
    QCOMPARE(writeModel()->rowCount(), 1);
    click("pbAddDataIdentifier0xFB");
    QStandardItemModel *table = writeModel();
    // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
    // between macro arguments.
    QCOMPARE(column(table, 0), (QStringList{"0", "1"}));
    QCOMPARE(column(table, 1), (QStringList{"0x0100", "0x0000"}));
    QCOMPARE(column(table, 2), (QStringList{"01", ""}));
    QCOMPARE(table->item(1, 0)->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(!table->item(1, 0)->isEditable());
    // The new record is in the block at once, with DID 0 and no data. An empty row on the read
    // page, in contrast, joins its list only when it holds a DID.
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("100:01 0:"));
}

// Data the saved form cannot hold, typed into a cell: the block keeps its
// list, the table shows it again and the user is told why.
void DidListsWindowTest::writeCellTheBlockRefusesIsPutBack()
{
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("01")}});
    QVERIFY(block);
    // Set up before the edit, so that a box opened during the edit is caught as well.
    ModalBoxCatcher boxes;
    // Two digits make a byte, so this text is exactly one byte longer than the largest record the
    // block takes.
    writeModel()->setData(writeModel()->index(0, 2),
                          QString(2 * (UdsWriteDIDsFunctionBlock::MaxDataRecordSize + 1), QLatin1Char('A')));
    // Retries while events are processed, because the box may come only after setData has
    // returned.
    QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Warning")});
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("100:01"));
    QCOMPARE(column(writeModel(), 2), QStringList{QStringLiteral("01")});
}

void DidListsWindowTest::readAddAndDelete()
{
    UdsReadDataByIdentifier *read = addRead({0xF190, 0xF187, 0x0100});
    QVERIFY(read);
    QCOMPARE(column(readModel(), 1), (QStringList{"0xF190", "0xF187", "0x0100"}));
    // Row 1 is 0xF187. Once it is gone, the rows below move up and are numbered anew, so the index
    // column reads 0, 1 without a gap.
    setCurrentRow("tblViewDataIdentifierList0x22", 1);
    click("pb_DeleteIdentifier");
    QCOMPARE(column(readModel(), 0), (QStringList{"0", "1"}));
    QCOMPARE(didsOf(read->dataIdentifiers()), (DidList{0xF190, 0x0100}));
    click("pb_AddDataIdentifier_RDByIdentifier");
    QCOMPARE(column(readModel(), 0), (QStringList{"0", "1", "2"}));
    // The empty row joins the list only once it holds a DID.
    QCOMPARE(didsOf(read->dataIdentifiers()), (DidList{0xF190, 0x0100}));
    readModel()->setData(readModel()->index(2, 1), QStringLiteral("f18c"));
    QCOMPARE(didsOf(read->dataIdentifiers()), (DidList{0xF190, 0x0100, 0xF18C}));
    // The request is the service byte followed by the DIDs in table order, two bytes each: 22,
    // F190, 0100, F18C.
    QCOMPARE(read->rawData(), hex("22F1900100F18C"));
}

void DidListsWindowTest::readDeleteWithoutCurrentRowResynchronises()
{
    UdsReadDataByIdentifier *read = addRead({0xF190, 0x0100});
    QVERIFY(read);
    // The service changed behind the table, an Index overwritten: Delete
    // with no row chosen brings both back to the table.
    // (A cell change resynchronises at once, so the Index goes first.)
    readModel()->item(1, 0)->setText(QStringLiteral("7"));
    // From here the service holds 0x0200 while the table still shows 0xF190 and 0x0100. The checks
    // below expect the table to win.
    read->setDataIdentifiers({DidEntry{0x0200, QString()}});
    auto *view = m_window->findChild<QTableView *>(QStringLiteral("tblViewDataIdentifierList0x22"));
    // An invalid index leaves the table without a current row, so Delete has nothing to remove.
    view->setCurrentIndex(QModelIndex());
    click("pb_DeleteIdentifier");
    QCOMPARE(readModel()->rowCount(), 2);
    QCOMPARE(column(readModel(), 0), (QStringList{"0", "1"}));
    QCOMPARE(didsOf(read->dataIdentifiers()), (DidList{0xF190, 0x0100}));
}

void DidListsWindowTest::readDeleteAllEmptiesTheList()
{
    UdsReadDataByIdentifier *read = addRead({0xF190, 0x0100});
    QVERIFY(read);
    read->setRequestId(0x7E0);
    click("pbReadDIDDeleteAll");
    QCOMPARE(readModel()->rowCount(), 0);
    QVERIFY(read->dataIdentifiers().isEmpty());
    QCOMPARE(read->rawData(), hex("22"));
    // With the list empty the preview has to be refreshed too, down to the id and the service
    // byte.
    QCOMPARE(preview(), QStringLiteral("7E0 22"));
}

void DidListsWindowTest::writeDeleteRemovesTheRecord()
{
    // The three records differ in both DID and data, so removing the wrong one, or pairing a DID
    // with another record's data, would show.
    UdsWriteDIDsFunctionBlock *block
        = addWriteBlock({{0x0100, hex("01")}, {0x0101, hex("0202")}, {0xF190, hex("03")}});
    QVERIFY(block);
    setCurrentRow("tblViewDataIdentifierList0xFB", 1);
    click("pbDeleteIdentifier0xFB");
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("100:01 f190:03"));
    QCOMPARE(column(writeModel(), 0), (QStringList{"0", "1"}));
    QCOMPARE(column(writeModel(), 1), (QStringList{"0x0100", "0xF190"}));
    QCOMPARE(column(writeModel(), 2), (QStringList{"01", "03"}));
}

// The read page uses such a click to resynchronise; here both the table and the block must stay as
// they are.
void DidListsWindowTest::writeDeleteWithoutCurrentRowDoesNothing()
{
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("01")}, {0x0101, hex("02")}});
    QVERIFY(block);
    auto *view = m_window->findChild<QTableView *>(QStringLiteral("tblViewDataIdentifierList0xFB"));
    view->setCurrentIndex(QModelIndex());
    click("pbDeleteIdentifier0xFB");
    QCOMPARE(writeModel()->rowCount(), 2);
    QCOMPARE(block->dataIdentifiers().size(), 2);
}

void DidListsWindowTest::writeDeleteAllClearsTheBlock()
{
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("01")}, {0x0101, hex("02")}});
    QVERIFY(block);
    click("pbDeleteAllIdentifiers0xFB");
    QCOMPARE(writeModel()->rowCount(), 0);
    QVERIFY(block->dataIdentifiers().isEmpty());
    QCOMPARE(block->rawData(), hex("FB"));
}

// Pressing shows the lists with the values read; pressing again, or a
// refill after a response, leaves the services exactly as they were.
void DidListsWindowTest::fillsShowTheServiceAndKeepIt()
{
    UdsReadDataByIdentifier *read = addRead({0xF190, 0x0100});
    QVERIFY(read);
    read->setDataValues({DidEntry{0xF190, QStringLiteral("41424344")}, DidEntry{0x0100, QString()}});
    // Taken after the values were set, so the later comparisons show that filling the table does
    // not alter the request.
    const QByteArray request = read->rawData();
    press(read);
    QCOMPARE(column(readModel(), 0), (QStringList{"0", "1"}));
    QCOMPARE(column(readModel(), 1), (QStringList{"0xF190", "0x0100"}));
    QCOMPARE(column(readModel(), 2), (QStringList{"41 42 43 44", ""}));
    // The table shows the value with blanks between the bytes, while the service must keep its
    // unspaced text. A fill that wrote the cells back would change it.
    QCOMPARE(read->dataIdentifiers().first().value, QStringLiteral("41424344"));
    QCOMPARE(read->rawData(), request);

    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("0a0b")}, {0x0101, QByteArray()}});
    QVERIFY(block);
    const QByteArray blockRequest = block->rawData();
    press(block);
    QCOMPARE(column(writeModel(), 1), (QStringList{"0x0100", "0x0101"}));
    QCOMPARE(column(writeModel(), 2), (QStringList{"0A 0B", ""}));
    QCOMPARE(writeModel()->item(0, 2)->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(writeModel()->item(0, 2)->isEditable());
    QCOMPARE(block->rawData(), blockRequest);

    // Going back from the block's page to the read service fills its table once more, and its
    // values and request have to survive that as well.
    press(read);
    QCOMPARE(read->dataIdentifiers().first().value, QStringLiteral("41424344"));
    QCOMPARE(read->rawData(), request);
}

void DidListsWindowTest::readImport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<DidList>("dids");

    QTest::newRow("plain, prefixed and quoted lines")
        << QByteArray("F190\n0xF187,anything\n\"0100\",\"01\"\n") << DidList{0xF190, 0xF187, 0x0100};
    QTest::newRow("header and empty lines skipped")
        << QByteArray("DID,Value\n\nF190\n\n") << DidList{0xF190};
    // An import cuts the number to its low 16 bits, whereas the same text typed into a cell would
    // be kept as text and not sent.
    QTest::newRow("32-bit number keeps its low 16 bits") << QByteArray("12345\n") << DidList{0x2345};
    QTest::newRow("CR LF lines") << QByteArray("F190\r\n0100\r\n") << DidList{0xF190, 0x0100};
}

void DidListsWindowTest::readImport()
{
    QFETCH(QByteArray, content);
    QFETCH(DidList, dids);

    // The list starts with a DID that is in none of the files, so an import that appended instead
    // of replacing would be noticed.
    UdsReadDataByIdentifier *read = addRead({0x0200});
    QVERIFY(read);
    const QString path = m_dir.filePath(QStringLiteral("read.csv"));
    QVERIFY(writeFile(path, content));
    ModalBoxCatcher boxes;
    m_window->importReadDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(didsOf(read->dataIdentifiers()), dids);
    QCOMPARE(readModel()->rowCount(), dids.size());
    // Builds the expected cell text from the number: 0x100 becomes "100", is padded to "0100" and
    // shown as "0x0100".
    QCOMPARE(readModel()->index(0, 1).data().toString(),
             QStringLiteral("0x") + QString::number(dids.first(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

void DidListsWindowTest::writeImport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("records");

    QTest::newRow("plain and quoted lines")
        << QByteArray("22F1,0102\n\"22F2\",\"01 02\"\n") << QStringLiteral("22f1:0102 22f2:0102");
    // The header holds no DID and F190 has no comma, so both are skipped. "0100," is a record with
    // empty data and is the only one left.
    QTest::newRow("header, lone DID and empty data")
        << QByteArray("DID,Data\nF190\n0100,\n") << QStringLiteral("100:");
}

void DidListsWindowTest::writeImport()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, records);

    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0200, hex("FF")}});
    QVERIFY(block);
    const QString path = m_dir.filePath(QStringLiteral("write.csv"));
    QVERIFY(writeFile(path, content));
    ModalBoxCatcher boxes;
    m_window->importWriteDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(recordsText(block->dataIdentifiers()), records);
    QCOMPARE(writeModel()->rowCount(), block->dataIdentifiers().size());
    // The last index is one less than the number of records, which ties the numbering to the
    // block's list. Both data rows leave at least one record, so last() has an element to return.
    QCOMPARE(column(writeModel(), 0).last(), QString::number(block->dataIdentifiers().size() - 1));
}

void DidListsWindowTest::importFindingNoDidChangesNothing_data()
{
    QTest::addColumn<bool>("writeList");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("read list, header only") << false << QByteArray("DID,Value\n");
    QTest::newRow("read list, empty file") << false << QByteArray();
    QTest::newRow("read list, a text file") << false << QByteArray("Dear reader,\nthis is no list.\n");
    // These would be good lines for the read list. The write list refuses them because the data
    // field is missing.
    QTest::newRow("write list, DIDs without data") << true << QByteArray("F190\n0100\n");
    QTest::newRow("write list, empty file") << true << QByteArray();
}

// A wrong file once emptied the list the user had built.
void DidListsWindowTest::importFindingNoDidChangesNothing()
{
    QFETCH(bool, writeList);
    QFETCH(QByteArray, content);

    const QString path = m_dir.filePath(QStringLiteral("wrong.csv"));
    QVERIFY(writeFile(path, content));
    ModalBoxCatcher boxes;
    if (writeList) {
        // The service is added inside the branch because adding it also shows its page, and the
        // import then works on that page's list.
        UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0200, hex("FF")}});
        QVERIFY(block);
        m_window->importWriteDataIdentifiers(path);
        QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("200:ff"));
        QCOMPARE(writeModel()->rowCount(), 1);
    } else {
        UdsReadDataByIdentifier *read = addRead({0x0200, 0x0201});
        QVERIFY(read);
        m_window->importReadDataIdentifiers(path);
        QCOMPARE(didsOf(read->dataIdentifiers()), (DidList{0x0200, 0x0201}));
        QCOMPARE(readModel()->rowCount(), 2);
    }
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Warning")});
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("No DID found")), qPrintable(boxes.texts.first()));
    // The box has to say both that no DID was found and that the list was left alone.
    QVERIFY(boxes.texts.first().contains(QStringLiteral("unchanged")));
}

void DidListsWindowTest::importOfWhatIsNoFileSaysSoAtOnce_data()
{
    // The shared rows come with the same two columns, kind and reason, so the two rows added here
    // must fill them in that order.
    UnusablePaths::addRows();
    QTest::newRow("missing") << "missing" << "does not exist";
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

// Either list keeps what the user built, and the box says why.
void DidListsWindowTest::importOfWhatIsNoFileSaysSoAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString name = QStringLiteral("list-%1.csv").arg(kind);
    // For the missing kind the path is only named and no file is made. The other kinds are
    // prepared by the helper, which is given a size one byte above the file limit.
    const QString path = kind == QLatin1String("missing")
                             ? m_dir.filePath(name)
                             : UnusablePaths::make(m_dir, kind, name, DidCsv::MaxFileBytes + 1);
    QVERIFY(!path.isEmpty());
    UdsReadDataByIdentifier *read = addRead({0x0200});
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0300, hex("FF")}});
    QVERIFY(read && block);
    ModalBoxCatcher boxes;
    {
        // Kept in its own block so that it watches just the two imports. fired() has to be asked
        // before the block ends and the watchdog is destroyed.
        const UnusablePaths::HangWatchdog watchdog(path);
        // Each service is pressed before its import; otherwise both calls would meet the page of
        // the block, which was added last.
        press(read);
        m_window->importReadDataIdentifiers(path);
        press(block);
        m_window->importWriteDataIdentifiers(path);
        QVERIFY(!watchdog.fired());
    }
    QCOMPARE(didsOf(read->dataIdentifiers()), DidList{0x0200});
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("300:ff"));
    // One warning for each import, and each must name the path and the reason.
    QCOMPARE(boxes.titles, (QStringList{QStringLiteral("Warning"), QStringLiteral("Warning")}));
    for (const QString &text : qAsConst(boxes.texts)) {
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
    }
}

// A record the saved form cannot hold: the block refuses the whole list
// and keeps its own, which the table then shows.
void DidListsWindowTest::writeImportRefusedByTheBlock()
{
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0200, hex("FF")}});
    QVERIFY(block);
    const QString path = m_dir.filePath(QStringLiteral("big.csv"));
    // The first record is a good one and the second is a byte too long. That neither arrives shows
    // that the list is taken whole or not at all.
    QByteArray content = "0100,01\n0101,";
    content += QByteArray(2 * (UdsWriteDIDsFunctionBlock::MaxDataRecordSize + 1), 'A');
    content += '\n';
    QVERIFY(writeFile(path, content));
    ModalBoxCatcher boxes;
    m_window->importWriteDataIdentifiers(path);
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("200:ff"));
    QCOMPARE(column(writeModel(), 1), QStringList{QStringLiteral("0x0200")});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Warning")});
    // The message names the DID that was refused, so the user can find the line in the file.
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("0x101")), qPrintable(boxes.texts.first()));
}

void DidListsWindowTest::exportReadsBackWithPython()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    UdsReadDataByIdentifier *read = addRead({0xF190, 0x0100});
    QVERIFY(read);
    read->setDataValues({DidEntry{0xF190, QStringLiteral("4142")}, DidEntry{0x0100, QString()}});
    press(read);
    click("pb_AddDataIdentifier_RDByIdentifier");
    // This is no DID, so it stays in the cell as typed. Its quotes and comma make it the hardest
    // field for the export to write correctly.
    readModel()->setData(readModel()->index(2, 1), QStringLiteral("say \"hi\", twice"));
    const QString path = m_dir.filePath(QStringLiteral("export.csv"));
    ModalBoxCatcher boxes;
    m_window->exportReadDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Output Finished!")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("output:") + path});

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A UTF-8 byte-order mark would take up the first three bytes, so these four would no longer
    // be the quote and the letters DID.
    QVERIFY2(file.read(4) == "\"DID", "the file starts with the quote before DID, no byte-order mark");
    QProcess reader;
    // Python's csv module serves as a reader independent of the program's own. newline='' leaves
    // the line ends to that module, and the JSON output carries quotes, commas and empty fields
    // back unchanged.
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import csv, json, sys\n"
                                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                         "    print(json.dumps(list(csv.reader(f))))\n"),
                          path});
    // Also false if the process could not be started, so the exit code below is read only from a
    // finished run.
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    // One header and three table rows: the two DIDs and the text that is no DID. The export writes
    // what the table shows, not only what would be sent.
    QCOMPARE(rows.size(), 4);
    auto row = [&rows](int i) {
        QStringList fields;
        for (const QJsonValue &v : rows.at(i).toArray())
            fields << v.toString();
        return fields;
    };
    QCOMPARE(row(0), (QStringList{"DID", "Value"}));
    QCOMPARE(row(1), (QStringList{"0xF190", "41 42"}));
    QCOMPARE(row(2), (QStringList{"0x0100", ""}));
    QCOMPARE(row(3), (QStringList{"say \"hi\", twice", ""}));
}

void DidListsWindowTest::exportThenImportKeepsTheOrder()
{
    // Neither ascending nor descending, so any sorting on the way out or in would show. 0x0001
    // tests the leading zeros and 0xFFFF the upper end.
    const DidList dids{0xF190, 0x0001, 0xF187, 0x0100, 0xFFFF};
    UdsReadDataByIdentifier *read = addRead(dids);
    QVERIFY(read);
    read->setDataValues({DidEntry{0xF190, QStringLiteral("01")}, DidEntry{}, DidEntry{}, DidEntry{},
                         DidEntry{}});
    press(read);
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.csv"));
    ModalBoxCatcher boxes;
    m_window->exportReadDataIdentifiers(path);
    click("pbReadDIDDeleteAll");
    QVERIFY(read->dataIdentifiers().isEmpty());
    m_window->importReadDataIdentifiers(path);
    // The export announces its success with a box and the import stays silent, so one title covers
    // both steps.
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Output Finished!")});
    QCOMPARE(didsOf(read->dataIdentifiers()), dids);
    // The file does hold the value 01 for 0xF190, but an import takes only the DIDs, so the values
    // come back empty.
    for (const DidEntry &entry : read->dataIdentifiers())
        QCOMPARE(entry.value, QString());
    QCOMPARE(column(readModel(), 1), (QStringList{"0xF190", "0x0001", "0xF187", "0x0100", "0xFFFF"}));
}

void DidListsWindowTest::exportFailureIsShown_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("relative path") << "relative.csv";
    QTest::newRow("a folder") << "<dir>";
    QTest::newRow("folder that does not exist") << "<dir>/no/such/folder/list.csv";
}

void DidListsWindowTest::exportFailureIsShown()
{
    QFETCH(QString, path);
    // The rows name the folder by a marker, which is replaced here by the real temporary folder.
    // The relative path has no marker and stays as it is.
    path.replace(QLatin1String("<dir>"), m_dir.path());

    UdsReadDataByIdentifier *read = addRead({0xF190});
    QVERIFY(read);
    const QByteArray request = read->rawData();
    ModalBoxCatcher boxes;
    m_window->exportReadDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Output Failed!")});
    // The box repeats the path exactly as it was given, so the expected text is built from the
    // same string.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("output:%1 Failed!").arg(path)});
    QCOMPARE(read->rawData(), request);
    QCOMPARE(readModel()->rowCount(), 1);
}

void DidListsWindowTest::fileDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filter");

    // An empty folder or filter means that the test does not compare it.
    QTest::newRow("read import") << "pbLoadDIDFromCsv" << "Open File" << QString() << QString();
    QTest::newRow("write import") << "pbLoadDIDFromCsv0xFB" << "Open File"
                                  << QCoreApplication::applicationDirPath() << "CSV Files(*.csv)";
    QTest::newRow("read export") << "pbExportToCsv0x22" << "Save File" << QDir::currentPath()
                                 << "Files (*.csv)";
}

// Cancelled dialogs change nothing; their caption, folder and filter are
// the user's cue.
void DidListsWindowTest::fileDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, folder);
    QFETCH(QString, filter);

    UdsReadDataByIdentifier *read = addRead({0xF190});
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("01")}});
    QVERIFY(read && block);
    // The block was added last, so its page is the current one. Only the buttons of the read page
    // need the read service pressed first.
    if (button != QLatin1String("pbLoadDIDFromCsv0xFB"))
        press(read);
    FileDialogCatcher dialogs;
    ModalBoxCatcher boxes;
    // The click returns only after the dialog has closed. Cancelling is done by the catcher's
    // timer, which runs inside the dialog's event loop.
    click(button.toLatin1().constData());
    QCOMPARE(dialogs.opened, 1);
    QCOMPARE(dialogs.caption, caption);
    if (!folder.isEmpty())
        QCOMPARE(dialogs.folder, folder);
    if (!filter.isEmpty())
        QCOMPARE(dialogs.filters, QStringList{filter});
    // A cancelled dialog must not lead to a message box, neither a failure nor a success.
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(didsOf(read->dataIdentifiers()), DidList{0xF190});
    QCOMPARE(recordsText(block->dataIdentifiers()), QStringLiteral("100:01"));
}

// Qt's own file dialog returns a name as typed: an export named without an
// ending is written as a CSV file, which the import's filter then shows.
void DidListsWindowTest::exportNamedWithoutEndingIsACsvFile()
{
    UdsReadDataByIdentifier *read = addRead({0xF190});
    QVERIFY(read);
    press(read);
    // A fresh folder, so that the list of its files below holds nothing but the export.
    QTemporaryDir dir;
    ModalAnswerer answers;
    // The answers are queued in the order in which the windows appear: first the file dialog with
    // a name without an ending, then the box that reports the export.
    answers.then(ModalAnswerer::chooseFile(dir.filePath(QStringLiteral("dids"))));
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    click("pbExportToCsv0x22");
    QVERIFY(answers.allAnswered());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dids.csv")});
    // The box must name the file that was really written, with the added ending, and not the name
    // that was typed.
    QCOMPARE(answers.seenTexts.last(), QStringLiteral("output:%1").arg(dir.filePath(QStringLiteral("dids.csv"))));
}

void DidListsWindowTest::writeImportWithoutBlockOpensNoDialog()
{
    // Only a read service exists here, so the import button of the write page has no block to
    // fill.
    QVERIFY(addRead({0xF190}));
    FileDialogCatcher dialogs;
    click("pbLoadDIDFromCsv0xFB");
    // A dialog opened at once would have been answered within the click; one
    // opened by a queued call would be now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialogs.opened, 0);
}

// Both pages with a list, as the user sees them, when a folder is given.
void DidListsWindowTest::pagesScreenshot()
{
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (shot.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR not set");
    m_window->resize(1100, 780);
    // Shown before the services are added, so the pages are laid out at the size set above when
    // they are grabbed.
    m_window->show();
    UdsReadDataByIdentifier *read = addRead({0xF187, 0xF189, 0xF18C});
    QVERIFY(read);
    read->setDataValues({DidEntry{0xF187, QStringLiteral("43562D4543552D30303031")},
                         DidEntry{0xF189, QStringLiteral("312E302E30")}, DidEntry{0xF18C, QString()}});
    press(read);
    click("pb_AddDataIdentifier_RDByIdentifier");
    // A cell that is not hex is kept as typed, so the picture also shows how such a row looks.
    readModel()->setData(readModel()->index(3, 1), QStringLiteral("G1"));
    QVERIFY(m_window->grab().save(QDir(shot).filePath(QStringLiteral("didlists-0x22.png"))));
    UdsWriteDIDsFunctionBlock *block = addWriteBlock({{0x0100, hex("11223344")}, {0xF190, hex("434F5256")}});
    QVERIFY(block);
    click("pbAddDataIdentifier0xFB");
    QVERIFY(m_window->grab().save(QDir(shot).filePath(QStringLiteral("didlists-0xFB.png"))));
}

// Hands both classes to the shared test registry. As they are declared in a source file, the code
// generated for Q_OBJECT has to be included after them, which the last line does.
CORVANE_TEST_CLASS(DidCsvReaderTest);
CORVANE_TEST_CLASS(DidListsWindowTest);

#include "tst_didlists.moc"
