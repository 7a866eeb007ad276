/*
 * Checks the message sender in three stages: the parsing of texts and files alone, then the dialog
 * on a project with no device set, and last the dialog linked to a running bus engine process. A
 * typed text or a file entry becomes bytes that leave through the project's sigSendRawData, and
 * replies come back through halCmdFrameResponse, to show while the response window is open. The
 * dialog tests spy on the first signal and emit the second themselves, on a project and dialog
 * built afresh for each run. The engine tests share one engine, project and dialog, so they clear
 * the result and the reply counters before each run and wait for real answers.
 */
#include "testregistry.h"
#include "unusablepaths.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>
#include <device/xbusframe.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>
#include <simulation/msgfile.h>
#include <simulation/msgsenderdialog.h>

#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Upper limit for the waits on the engine process. The waiting macros return as soon as their
// condition holds, so a larger value costs time only when a test fails.
const int LinkTimeout = kTryTimeoutMs;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Returns an empty path if the file cannot be opened. The bytes are written without text
// translation, so CR LF in the content reaches the disk on every platform, and the local QFile
// flushes and closes before the caller reads the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

QStringList listEntries(const MsgSenderDialog &dialog)
{
    QStringList entries;
    for (int row = 0; row < dialog.fileList()->count(); ++row)
        entries << dialog.fileList()->item(row)->text();
    return entries;
}

// Takes the first argument of each recorded emission, in the order sent, so comparing the result
// with a list checks number, order and content at once.
QList<QByteArray> sentFrames(const QSignalSpy &spy)
{
    QList<QByteArray> frames;
    for (const QList<QVariant> &call : spy)
        frames << call.at(0).toByteArray();
    return frames;
}

// Works only while the box is open, so it has to be called from inside the box's own event loop,
// as the zero timers below do. With no message box on top the text is empty, which makes the
// caller's check fail.
QString lastWarning()
{
    QString text;
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        text = box->text();
    return text;
}

} // namespace

// ------------------------------------------------------------------------
// The texts and files, without a window.

class MsgFileTest : public QObject
{
    Q_OBJECT

private slots:
    void messageBytes_data();
    void messageBytes();
    void messagePart_data();
    void messagePart();
    void fileContent_data();
    void fileContent();
    void longLinesKeepTheirStart();
    void tooManyLinesAreLeftOut();
    void deviceWithoutAnEndIsReadUpToTheLimit();
    void unreadableFiles_data();
    void unreadableFiles();
};

// The rows pin one rule: whatever is not a hex digit is skipped, and the digits left are paired
// regardless of the blanks between them. "08 9 2" leaves 0, 8, 9, 2 and so gives 08 92.
void MsgFileTest::messageBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("spaced") << "08 92" << hex("0892");
    QTest::newRow("packed") << "0892" << hex("0892");
    QTest::newRow("split digit") << "08 9 2" << hex("0892");
    QTest::newRow("blanks around and between") << "  08   9  2 " << hex("0892");
    QTest::newRow("tabs") << "\t08\t92\t" << hex("0892");
    // Pairing works from the right, so a missing digit counts as a leading zero: 123 becomes 01
    // 23, not 12 30.
    QTest::newRow("odd digit count") << "123" << hex("0123");
    QTest::newRow("letters skipped") << "08 XX 92" << hex("0892");
    QTest::newRow("lower case") << "ab cd" << hex("ABCD");
    QTest::newRow("no hex digit sends nothing") << "XYZ" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("blanks only") << "   " << QByteArray();
    // The three escapes are the UTF-8 form of a single character that Latin-1 lacks. It must
    // vanish like other non-digits and not leave a stray digit behind.
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("08 \xE2\x82\xAC 92") << hex("0892");
}

void MsgFileTest::messageBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(MsgFile::messageBytes(text), bytes);
}

// The message ends at the first double quote and keeps its trailing blank, which does no harm
// because messageBytes skips blanks.
void MsgFileTest::messagePart_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");

    QTest::newRow("message and comment") << "08 92 \"version" << "08 92 ";
    QTest::newRow("message only") << "50 01 23" << "50 01 23";
    QTest::newRow("comment line") << "\"just a note" << "";
    // A second quote does not end the comment: the 02 after it is still not part of the message.
    QTest::newRow("two quotes") << "01 \"a\" 02" << "01 ";
}

void MsgFileTest::messagePart()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);
    QCOMPARE(MsgFile::messagePart(entry), message);
}

void MsgFileTest::fileContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("lines with comments")
        << QByteArray("\"a comment line\n08 92 \"version\n50 01 23 AA\n")
        << QStringList{"\"a comment line", "08 92 \"version", "50 01 23 AA"};
    QTest::newRow("CR LF ends") << QByteArray("08 92\r\n50 01\r\n") << QStringList{"08 92", "50 01"};
    QTest::newRow("no end on the last line") << QByteArray("08 92\n50 01") << QStringList{"08 92", "50 01"};
    // Runs of blanks inside a line shrink to one, so three blanks between 08 and 92 become one in
    // the entry. A line with nothing but blanks or tabs gives no entry.
    QTest::newRow("blank and empty lines dropped")
        << QByteArray("\n   \n08   92\n\t\n\n") << QStringList{"08 92"};
    QTest::newRow("only empty lines") << QByteArray("\n\n\r\n  \n") << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // The size is passed because the content holds a NUL, at which a plain C string would end. The
    // 20 bytes are 5 for the message, 1 NUL, 7 of garbage, a line end, 5 for the second message
    // and its line end.
    QTest::newRow("NUL ends a line")
        << QByteArray("08 92\0garbage\n50 01\n", 20) << QStringList{"08 92", "50 01"};
    // Six bytes take in the NUL, two control bytes, the line end and the digits 08, but not the
    // last line end. The first line is empty before its NUL and gives no entry.
    QTest::newRow("line starting with NUL") << QByteArray("\0\x01\x02\n08\n", 6) << QStringList{"08"};
    QTest::newRow("Latin-1 bytes")
        << QByteArray("08 92 \"\xe9t\xe9\n") << QStringList{QString::fromLatin1("08 92 \"\xe9t\xe9")};
    // Bytes that are not text are kept as they are, one Latin-1 character per byte, instead of
    // making the read fail.
    QTest::newRow("binary junk")
        << QByteArray("\xff\xfe\x01\x7f\n\x80\x81", 7)
        << QStringList{QString::fromLatin1("\xff\xfe\x01\x7f"), QString::fromLatin1("\x80\x81")};
}

void MsgFileTest::fileContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QBuffer buffer(&content);
    // Text mode takes the CR out of CR LF as the bytes are read. The reader gets a device that is
    // already open, and the buffer only points at content, which must outlive it.
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    const MsgFile::Content read = MsgFile::read(buffer);
    QCOMPARE(read.entries, entries);
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.cutLines, 0);
}

// A line over the limit keeps its first MaxLineLength characters and the rest is skipped up to its
// line end, so the next entry starts at a real line and not in the middle of the long one.
void MsgFileTest::longLinesKeepTheirStart()
{
    const QByteArray longLine = QByteArray("08 92 ") + QByteArray(100000, 'A');
    const QByteArray exact(MsgFile::MaxLineLength, 'B');
    QByteArray content = longLine + "\n" + exact + "\n50 01\n" + longLine;
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    const MsgFile::Content read = MsgFile::read(buffer);
    QCOMPARE(read.entries.size(), 4);
    QCOMPARE(read.entries.at(0), QString::fromLatin1(longLine.left(MsgFile::MaxLineLength)));
    QCOMPARE(read.entries.at(1), QString::fromLatin1(exact));
    QCOMPARE(read.entries.at(2), QStringLiteral("50 01"));
    QCOMPARE(read.entries.at(3).size(), MsgFile::MaxLineLength);
    // The first and the last line are cut, the last one without a line end behind it. The line of
    // exactly MaxLineLength characters does not count as cut.
    QCOMPARE(read.cutLines, 2);
}

void MsgFileTest::tooManyLinesAreLeftOut()
{
    QByteArray content;
    for (int i = 0; i < MsgFile::MaxEntries + 5; ++i)
        content += "08 92\n\n";
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    const MsgFile::Content read = MsgFile::read(buffer);
    QCOMPARE(read.entries.size(), MsgFile::MaxEntries);
    // The content has MaxEntries + 5 messages, each followed by an empty line. A result of 5 shows
    // that empty lines count neither as entries nor as dropped lines.
    QCOMPARE(read.droppedLines, 5);
}

namespace {

// Hands out bytes for ever, as a FIFO or a character device may.
class EndlessDevice : public QIODevice
{
public:
    explicit EndlessDevice(char fill) : m_fill(fill) {}
    // A sequential device has no size to ask for and cannot seek, so a check of the file size up
    // front cannot protect the reader here.
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    // The extra 4096 keeps the count above zero at any time, so a reader that waits for the data
    // to run out would never stop.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + 4096; }

protected:
    // Fills the whole request and never reports an end or an error, which leaves the reader's own
    // limit as the one way out.
    qint64 readData(char *data, qint64 maxSize) override
    {
        std::fill(data, data + maxSize, m_fill);
        return maxSize;
    }
    // QIODevice declares this as pure virtual, so it must exist for the class to be usable; -1
    // reports an error.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    char m_fill;
};

} // namespace

void MsgFileTest::deviceWithoutAnEndIsReadUpToTheLimit()
{
    // Neither fill ever brings a line end. The NUL yields a line with no text at all and the A one
    // line that grows without end, so the limit has to hold while a single line is still being
    // read.
    for (char fill : {'\0', 'A'}) {
        EndlessDevice device(fill);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const MsgFile::Content read = MsgFile::read(device);
        QVERIFY(read.truncated);
        QVERIFY(read.entries.size() <= MsgFile::MaxEntries);
    }
}

void MsgFileTest::unreadableFiles_data()
{
    // Nothing here declares the kind and reason columns, so the shared helper must do it, and it
    // has to run before the row below is added.
    UnusablePaths::addRows();
    QTest::newRow("missing") << "missing" << "does not exist";
}

void MsgFileTest::unreadableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("missing.msg"));
    // The missing row keeps a path at which nothing was created. For the other kinds the helper
    // prepares the path, and the size given is one more than the reader accepts.
    if (kind != QLatin1String("missing"))
        path = UnusablePaths::make(dir, kind, QStringLiteral("list.msg"), MsgFile::MaxFileSize + 1);
    QVERIFY(!path.isEmpty());
    // Set up before the read, because opening or reading such a path may block and the test would
    // then never get as far as its checks.
    const UnusablePaths::HangWatchdog watchdog(path);
    const MsgFile::Content read = MsgFile::readFile(path);
    QVERIFY(!watchdog.fired());
    QVERIFY2(read.error.contains(reason), qPrintable(read.error));
    QVERIFY(read.error.contains(QDir::toNativeSeparators(path)));
    QVERIFY(read.entries.isEmpty());
}

CORVANE_TEST_CLASS(MsgFileTest);

// ------------------------------------------------------------------------
// The dialog, sending into the project's raw-data path.

class MsgSenderDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void genericMessage_data();
    void genericMessage();
    void enteredTextsStayInTheHistory();
    void fileEntryDoubleClick_data();
    void fileEntryDoubleClick();
    void autoRunSendsInListOrder();
    void autoRunOfAnEmptyList();
    void predefinedCommandAsksForTheVersion();
    void responsesShowOnlyInsideTheWindow();
    void clearEmptiesTheResult();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void cutLinesAreReported();

private:
    // One directory serves every test of the class, so the tests use different file names;
    // writeFile truncates, which lets a file such as good.msg be written again for each data row.
    QTemporaryDir m_dir;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<MsgSenderDialog> m_dialog;
};

void MsgSenderDialogTest::init()
{
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_dialog = std::make_unique<MsgSenderDialog>(m_project.get());
}

// The dialog was built on a plain pointer to the project, so it goes first.
void MsgSenderDialogTest::cleanup()
{
    m_dialog.reset();
    m_project.reset();
}

void MsgSenderDialogTest::form()
{
    MsgSenderDialog &dialog = *m_dialog;
    // A child of a window that is not shown counts as invisible, so without this the check that
    // the group box is hidden would pass whatever its own state.
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Message Sender"));
    QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("m_gbPdCmd"))->isVisible());
    QCOMPARE(dialog.messageBox()->lineEdit()->placeholderText(), QStringLiteral("08 XX ..."));
    QVERIFY(dialog.messageBox()->isEditable());
    QStringList buttons;
    for (const QPushButton *button : dialog.findChildren<QPushButton *>()) {
        buttons << button->text();
        QCOMPARE(button->minimumWidth(), 120);
        QCOMPARE(button->maximumWidth(), 120);
        // In a dialog, Enter presses an auto-default button. With that switched on, Enter in the
        // message text could also trigger a button next to it.
        QVERIFY(!button->autoDefault());
    }
    // findChildren gives the buttons in the order of the object tree, so sorting keeps the check
    // independent of the layout. Send appears twice because two buttons carry that text.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Auto Run", "Clear", "Load", "Send", "Send"}));
    QVERIFY(!dialog.isResponseWindowOpen());
}

void MsgSenderDialogTest::genericMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("sent");

    QTest::newRow("version query") << "08 92" << QList<QByteArray>{hex("0892")};
    QTest::newRow("odd digits") << "123" << QList<QByteArray>{hex("0123")};
    QTest::newRow("empty text sends nothing") << "" << QList<QByteArray>();
    QTest::newRow("no hex digit sends nothing") << "XX YY" << QList<QByteArray>();
}

void MsgSenderDialogTest::genericMessage()
{
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, sent);
    // By Enter in the text and by the button alike; the response window
    // opens either way.
    for (bool button : {false, true}) {
        // Starts each way of sending with a new dialog, so the window opened by the Enter pass
        // cannot satisfy the check of the button pass.
        init();
        // Must come after init, which replaces the project the spy listens to.
        QSignalSpy raw(m_project.get(), &Project::sigSendRawData);
        m_dialog->messageBox()->lineEdit()->setText(text);
        if (button)
            QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbSendMsg")), Qt::LeftButton);
        else
            QTest::keyClick(m_dialog->messageBox(), Qt::Key_Return);
        QCOMPARE(sentFrames(raw), sent);
        QVERIFY(m_dialog->isResponseWindowOpen());
    }
}

void MsgSenderDialogTest::enteredTextsStayInTheHistory()
{
    QComboBox *box = m_dialog->messageBox();
    for (const QString &text : {QStringLiteral("08 92"), QStringLiteral("50 01 23")}) {
        box->lineEdit()->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Entered texts are added below the older ones, so the first text stays at index 0.
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("08 92"));
    QCOMPARE(box->itemText(1), QStringLiteral("50 01 23"));
}

// The window column marks a difference: an entry that is all comment has an empty message part and
// opens nothing, while "zz " has a message part without digits, which opens the window but sends
// nothing.
void MsgSenderDialogTest::fileEntryDoubleClick_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<bool>("window");

    QTest::newRow("message with comment") << "08 92 \"version" << QList<QByteArray>{hex("0892")} << true;
    QTest::newRow("comment line") << "\"only a note" << QList<QByteArray>() << false;
    QTest::newRow("no hex digit before the comment") << "zz \"note" << QList<QByteArray>() << true;
}

void MsgSenderDialogTest::fileEntryDoubleClick()
{
    QFETCH(QString, entry);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(bool, window);
    m_dialog->fileList()->addItem(entry);
    QSignalSpy raw(m_project.get(), &Project::sigSendRawData);
    // Emitting the signal saves finding the entry's place on the screen for two real clicks. Item
    // 0 is the entry just added.
    emit m_dialog->fileList()->itemDoubleClicked(m_dialog->fileList()->item(0));
    QCOMPARE(sentFrames(raw), sent);
    QCOMPARE(m_dialog->isResponseWindowOpen(), window);
}

void MsgSenderDialogTest::autoRunSendsInListOrder()
{
    const QString path = writeFile(m_dir, QStringLiteral("run.msg"),
                                   "\"Wake the device\r\n08 92 \"version\r\n\r\n50 01 23 AA BB\r\n\"end\r\n");
    QVERIFY(m_dialog->loadMessageFile(path));
    QCOMPARE(listEntries(*m_dialog),
             (QStringList{"\"Wake the device", "08 92 \"version", "50 01 23 AA BB", "\"end"}));
    QSignalSpy raw(m_project.get(), &Project::sigSendRawData);
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("pbSendFile")), Qt::LeftButton);
    // Four entries give two frames, as the comment entries are listed but send nothing. There is
    // no wait, so the frames must go out during the click itself.
    QCOMPARE(sentFrames(raw), (QList<QByteArray>{hex("0892"), hex("500123AABB")}));
    QVERIFY(m_dialog->isResponseWindowOpen());
}

void MsgSenderDialogTest::autoRunOfAnEmptyList()
{
    QSignalSpy raw(m_project.get(), &Project::sigSendRawData);
    m_dialog->on_pbSendFile_clicked();
    QVERIFY(raw.isEmpty());
    QVERIFY(m_dialog->isResponseWindowOpen());
}

void MsgSenderDialogTest::predefinedCommandAsksForTheVersion()
{
    QSignalSpy raw(m_project.get(), &Project::sigSendRawData);
    m_dialog->on_m_pbSendCmd_clicked();
    QCOMPARE(sentFrames(raw), QList<QByteArray>{XCmdFrame::buildDeviceCmdGetVersion()});
    // The line above compares with the frame builder, this one with fixed bytes, so a change in
    // the builder itself is noticed too.
    QCOMPARE(sentFrames(raw).first(), hex("0892"));
    QVERIFY(m_dialog->isResponseWindowOpen());
}

void MsgSenderDialogTest::responsesShowOnlyInsideTheWindow()
{
    // The test plays the device by emitting the project's signal. No command was sent yet, so the
    // window is closed and the reply must leave no trace.
    emit m_project->halCmdFrameResponse(hex("08920102"));
    QVERIFY(m_dialog->resultView()->toPlainText().isEmpty());

    m_dialog->on_m_pbSendCmd_clicked();
    emit m_project->halCmdFrameResponse(hex("0892ABCD"));
    emit m_project->halCmdFrameResponse(hex("5601"));
    QCOMPARE(m_dialog->resultView()->toPlainText(), QStringLiteral("08 92 ab cd\n56 01"));

    // The window closes by itself after its time. Ten times that length leaves room for a slow
    // machine, and the wait ends as soon as the window is closed.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isResponseWindowOpen(), 10 * MsgSenderDialog::ResponseWindowMs);
    emit m_project->halCmdFrameResponse(hex("0892EEEE"));
    // The late reply is left out, and closing the window does not wipe the replies already shown.
    QCOMPARE(m_dialog->resultView()->toPlainText(), QStringLiteral("08 92 ab cd\n56 01"));
}

void MsgSenderDialogTest::clearEmptiesTheResult()
{
    m_dialog->on_m_pbSendCmd_clicked();
    emit m_project->halCmdFrameResponse(hex("0892"));
    QVERIFY(!m_dialog->resultView()->toPlainText().isEmpty());
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbClear")), Qt::LeftButton);
    QVERIFY(m_dialog->resultView()->toPlainText().isEmpty());
}

void MsgSenderDialogTest::unreadableFileChangesNothing_data()
{
    UnusablePaths::addRows();
    QTest::newRow("missing") << "missing" << "does not exist";
}

void MsgSenderDialogTest::unreadableFileChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A good file is loaded first so that the list holds an entry that a failed load could lose.
    const QString good = writeFile(m_dir, QStringLiteral("good.msg"), "08 92\n");
    QVERIFY(m_dialog->loadMessageFile(good));
    const QString name = QStringLiteral("%1.msg").arg(kind);
    const QString path = kind == QLatin1String("missing")
                             ? m_dir.filePath(name)
                             : UnusablePaths::make(m_dir, kind, name, MsgFile::MaxFileSize + 1);
    QVERIFY(!path.isEmpty());

    QString warning;
    // The warning is modal and keeps loadMessageFile from returning, so the timer is set before
    // the call. It fires in the event loop of the box, copies the text and closes the box, which
    // lets the load go on.
    QTimer::singleShot(0, [&warning] {
        warning = lastWarning();
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    const UnusablePaths::HangWatchdog watchdog(path);
    QVERIFY(!m_dialog->loadMessageFile(path));
    QVERIFY(!watchdog.fired());
    QVERIFY2(warning.contains(path + QLatin1Char(' ') + reason), qPrintable(warning));
    QCOMPARE(listEntries(*m_dialog), QStringList{"08 92"});
}

void MsgSenderDialogTest::cutLinesAreReported()
{
    const QString path = writeFile(m_dir, QStringLiteral("long.msg"),
                                   "08 92\n" + QByteArray(MsgFile::MaxLineLength * 3, '1') + "\n");
    QString warning;
    QTimer::singleShot(0, [&warning] {
        warning = lastWarning();
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    // A cut line is a warning and not a failure: the load succeeds and the shortened line stays in
    // the list beside the short one.
    QVERIFY(m_dialog->loadMessageFile(path));
    QVERIFY2(warning.contains(QLatin1String("1 line longer than")), qPrintable(warning));
    QCOMPARE(m_dialog->fileList()->count(), 2);
}

CORVANE_TEST_CLASS(MsgSenderDialogTest);

// ------------------------------------------------------------------------
// Against our bus engine: what is typed arrives as the very device frame,
// and the device's replies show in the result.

class MsgSenderEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void versionQueryIsAnswered_data();
    void versionQueryIsAnswered();
    void typedFrameGoesOutUnchanged();
    void autoRunSendsEveryMessage();

private:
    // Counts the replies, and those that came while the dialog still
    // listened: only those must show.
    void watchReplies();

    // Counts every reply, shown or not, so the tests can wait on it even when an answer comes
    // after the window has closed.
    int m_replies = 0;
    int m_repliesInWindow = 0;

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<MsgSenderDialog> m_dialog;
    QTemporaryDir m_dir;
};

void MsgSenderEngineTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    // The port is known only once the engine runs, and BusEngine below is given just the host, so
    // the settings are changed between the two.
    m_settings->pointAt(m_engine->port());
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    // The link comes up in the background, and a message sent before it stands could get lost, so
    // the tests start only after this.
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    m_dialog = std::make_unique<MsgSenderDialog>(m_project.get());
    // Called once for the whole class, as a second connection would count each reply twice.
    watchReplies();
}

void MsgSenderEngineTest::cleanupTestCase()
{
    m_dialog.reset();
    m_project.reset();
    // The engine may be null when initTestCase ended early. It is stopped after the project is
    // gone, and its errors are checked last because a failing check returns at once and would
    // leave the resets undone.
    const QString errors = m_engine ? m_engine->stop() : QString();
    m_engine.reset();
    m_settings.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

// Dialog and project live on between the tests, so what the previous one showed and counted has to
// go. This does not close a response window that is still open.
void MsgSenderEngineTest::init()
{
    m_dialog->on_m_pbClear_clicked();
    m_replies = 0;
    m_repliesInWindow = 0;
}

void MsgSenderEngineTest::watchReplies()
{
    // Connected after the dialog, so it sees the window as the dialog did.
    connect(m_project.get(), &Project::halCmdFrameResponse, this, [this] {
        ++m_replies;
        if (m_dialog->isResponseWindowOpen())
            ++m_repliesInWindow;
    });
}

void MsgSenderEngineTest::versionQueryIsAnswered_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("spaced") << "08 92";
    QTest::newRow("packed") << "0892";
    QTest::newRow("split digit with blanks") << "  08  9 2 ";
    QTest::newRow("letters skipped") << "08 XX 92";
}

// The engine answers only the exact version query; its reply shows as
// lower-case spaced hex.
void MsgSenderEngineTest::versionQueryIsAnswered()
{
    QFETCH(QString, text);
    m_dialog->messageBox()->lineEdit()->setText(text);
    m_dialog->msgRaw_returnPressed();
    // Waits for the reply itself and not for the text, so that an answer after the window closed
    // leads to the skip below instead of a failure.
    QTRY_COMPARE_WITH_TIMEOUT(m_replies, 1, LinkTimeout);
    if (m_repliesInWindow == 0)
        QSKIP("the engine answered after the response window: a machine too slow for this check");
    const QString result = m_dialog->resultView()->toPlainText();
    QVERIFY2(result.startsWith(QLatin1String("08 92 ")), qPrintable(result));
    QCOMPARE(result, result.toLower());
    // Takes the first line of the result and turns it back into bytes, so the reply can be parsed
    // as a command frame and its type checked, not just its text.
    const QByteArray reply = QByteArray::fromHex(result.section(QLatin1Char('\n'), 0, 0).toLatin1());
    QCOMPARE(XCmdFrame(reply).responseType(), int(CmdResponseVersion));
}

// A CAN frame typed as the program itself would encode it comes back from
// the engine as transmitted with the same identifier and payload.
void MsgSenderEngineTest::typedFrameGoesOutUnchanged()
{
    const XBusFrame frame(BusCan1, false, 0x123, hex("AABBCCDD"));
    const QByteArray pdu = HAL::encodeFrame(frame);
    QSignalSpy traffic(m_project->hal(), &HAL::normalFrame);
    // Types the encoded frame as hex with a blank between the bytes, so the engine gets the same
    // bytes the program would send if parsing adds and loses nothing.
    m_dialog->messageBox()->lineEdit()->setText(QString::fromLatin1(pdu.toHex(' ')));
    m_dialog->msgRaw_returnPressed();
    const auto echoed = [&traffic] {
        // Other traffic may be recorded as well, so the search passes over it. The first
        // transmitted frame on CAN 1 decides: with a wrong identifier or payload the result stays
        // false until the timeout.
        for (const QList<QVariant> &call : traffic) {
            const XBusFrame echo(call.first().toByteArray(), false);
            if (echo.isTx() && echo.busId() == BusCan1)
                return echo.id() == 0x123u && echo.data() == hex("AABBCCDD");
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(echoed(), LinkTimeout);
}

void MsgSenderEngineTest::autoRunSendsEveryMessage()
{
    const QString path = writeFile(m_dir, QStringLiteral("two.msg"),
                                   "\"ask twice\n08 92 \"first\n\n0892 \"second\n");
    QVERIFY(m_dialog->loadMessageFile(path));
    m_dialog->on_pbSendFile_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(m_replies, 2, LinkTimeout);
    // Each reply shown repeats the query's 08 92 once, so the text is compared with the replies
    // that came in time. On a slow machine that may be fewer than two, and the check still holds.
    QCOMPARE(m_dialog->resultView()->toPlainText().count(QStringLiteral("08 92")), m_repliesInWindow);
}

CORVANE_TEST_CLASS(MsgSenderEngineTest);

#include "tst_msgsender.moc"
