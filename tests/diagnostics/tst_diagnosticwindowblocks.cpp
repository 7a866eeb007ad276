/*
 * Tests the pages for security access, download, delay and customized service, in two classes: one
 * checks the text and byte rules as plain functions, the other drives them through a window. A
 * window test adds a service by its menu text, presses its tree row so that the page is filled,
 * works the fields or buttons, and then reads the block's getters and raw data. Raw data also
 * serves as the measure of "unchanged": it is taken before a press and compared afterwards. The
 * environment, AppConfig and the cyclic tester present are shared by the whole process, so tests
 * set or reset what they depend on.
 */
#include "modalboxcatcher.h"
#include "srecordfixture.h"
#include "testregistry.h"

#include <settings/appconfig.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/funcblockpagetext.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udsrawservices.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udssessionservices.h>
#include <diagnostics/udstesterpresentcyclic.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The suite's native settings live in a folder of their own, chosen before
// anything reads them: folders the tests remember never reach the user's.
struct IsolatedSettings
{
    // The folder member is already constructed when this body runs, although it is declared below.
    // If the folder could not be made, the environment stays as it was, and initTestCase() fails
    // on the same isValid() check.
    IsolatedSettings()
    {
        if (folder.isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    }
    // Removes itself with its contents when the object is destroyed at the end of the process.
    QTemporaryDir folder;
};
// At namespace scope, so that the constructor runs during static initialisation, ahead of the
// tests.
IsolatedSettings isolatedSettings;

// The layout is the one QSettings uses for native settings on Unix: a folder for the organisation,
// then the application's name with .conf. The tests open this file themselves to see what was
// really written.
QString nativeSettingsFile()
{
    return isolatedSettings.folder.filePath(QStringLiteral("VELK/Corvane.conf"));
}

// Finishes the editing without any key press. setText() alone does not emit editingFinished, so
// the signal is sent by hand; returnPressed is not emitted, which is what sets this helper apart
// from typeAndEnter() for the key library field.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setText(text);
    emit field->editingFinished();
}

// As the user confirms a field: the text, then Enter.
void typeAndEnter(QLineEdit *field, const QString &text)
{
    field->setText(text);
    // A real key event makes the line edit emit returnPressed as well as editingFinished, as it
    // does for the user.
    QTest::keyClick(field, Qt::Key_Return);
}

// Delivers the focus event straight to the widget and waits for it to be handled, so the test does
// not depend on the window being shown or active.
void sendFocus(QWidget *widget, QEvent::Type type)
{
    // The reason matters: QLineEdit does not take a popup or a change of the active window as the
    // end of editing, while a mouse click elsewhere counts.
    QFocusEvent event(type, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &event);
}

// A copy of a test key library under a name of its own, in a folder made
// below `folder` by `subfolders`: a library file already loaded once does
// not run its start-up code again.
QString libraryCopy(const QTemporaryDir &folder, const char *library, const QString &subfolders, const QString &name)
{
    // An empty result means failure, either of the folder or of the copy; callers check for it
    // before they use the path.
    const QString at = folder.filePath(subfolders);
    if (!QDir().mkpath(at))
        return QString();
    const QString copy = QDir(at).filePath(name);
    // QFile::copy() does not overwrite, so asking twice for the same name in the same folder gives
    // an empty path the second time.
    return QFile::copy(QLatin1String(library), copy) ? copy : QString();
}

} // namespace

// The value rules of the block pages, without a window.
class FuncBlockPageTextTest : public QObject
{
    Q_OBJECT

private slots:
    void downloadFields_data();
    void downloadFields();
    void typedBytes_data();
    void typedBytes();
    void delays_data();
    void delays();
    void warningOnlyWhenCrossing();
};

// Each row goes through two steps, text to bytes and bytes to a field of the given length. The
// length is a limit here and not a width: a shorter value is left short.
void FuncBlockPageTextTest::downloadFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("bytes");

    // Five digits become three bytes, 01 00 00, with a zero put in front of the odd digit. The
    // fourth byte is not added at this stage.
    QTest::newRow("10000 in 4 stays short, the block pads")
        << "10000" << 4 << true << QByteArray::fromHex("010000");
    // A refused value comes back whole instead of cut to two bytes.
    QTest::newRow("123456 in 2 is refused") << "123456" << 2 << false << QByteArray::fromHex("123456");
    QTest::newRow("leading zeros beyond 2 dropped") << "0x00001234" << 2 << true << QByteArray::fromHex("1234");
    QTest::newRow("zeros kept within the length") << "0x00001234" << 4 << true << QByteArray::fromHex("00001234");
    // Only a small 0x counts as the prefix. In 0X1234 the X is dropped and the 0 stays, which
    // leaves 01234 and so the bytes 00 12 34.
    QTest::newRow("0X keeps its 0 as a digit") << "0X1234" << 4 << true << QByteArray::fromHex("001234");
    // The same three bytes 00 12 34 are one too many for the field, but the surplus byte is zero
    // and may go.
    QTest::newRow("0X1234 in 2 drops that 0") << "0X1234" << 2 << true << QByteArray::fromHex("1234");
    QTest::newRow("odd digits pair from the right") << "0x123" << 2 << true << QByteArray::fromHex("0123");
    // With a length of 0 every byte is surplus: a zero can be dropped entirely and fits, while the
    // 01 of the next row cannot.
    QTest::newRow("zero in no bytes") << "00" << 0 << true << QByteArray();
    QTest::newRow("a value in no bytes is refused") << "01" << 0 << false << QByteArray::fromHex("01");
    QTest::newRow("only the prefix") << "0x" << 4 << true << QByteArray();
}

void FuncBlockPageTextTest::downloadFields()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(bool, fits);
    QFETCH(QByteArray, bytes);

    const FuncBlockPageText::DownloadFieldFit fit =
        FuncBlockPageText::fitDownloadField(FuncBlockPageText::downloadFieldBytes(text), length);
    // Both sides are compared as hex text in the next check, so that a failure prints readable
    // digits.
    QCOMPARE(fit.fits, fits);
    QCOMPARE(fit.bytes.toHex(), bytes.toHex());
}

// Covers two functions that read the same typed text, one for keys and one for customized
// requests. They have a column each, although every row here expects the same bytes from both.
void FuncBlockPageTextTest::typedBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("A1 B2") << "A1 B2" << QByteArray::fromHex("a1b2") << QByteArray::fromHex("a1b2");
    QTest::newRow("A1B2") << "A1B2" << QByteArray::fromHex("a1b2") << QByteArray::fromHex("a1b2");
    // Digits pair from the right end across the blanks.
    QTest::newRow("1 23") << "1 23" << QByteArray::fromHex("0123") << QByteArray::fromHex("0123");
    // The blank does not separate bytes: the two digits join to the single byte 22, not to 02 02.
    QTest::newRow("2 2") << "2 2" << QByteArray::fromHex("22") << QByteArray::fromHex("22");
    QTest::newRow("22 F1 90 over lines") << "22\nF1\t90 " << QByteArray::fromHex("22f190")
                                         << QByteArray::fromHex("22f190");
    QTest::newRow("empty") << "" << QByteArray() << QByteArray();
}

void FuncBlockPageTextTest::typedBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, request);

    QCOMPARE(FuncBlockPageText::hexBytes(text).toHex(), key.toHex());
    QCOMPARE(FuncBlockPageText::customizedRequestBytes(text).toHex(), request.toHex());
}

// The limit is the largest signed 32-bit number, 2147483647; one more is already refused. An empty
// text is no number and is not read as 0.
void FuncBlockPageTextTest::delays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("0 is taken") << "0" << true << 0;
    QTest::newRow("1500") << "1500" << true << 1500;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("largest the block holds") << "2147483647" << true << 2147483647;
    // The block counts in a signed int: a larger pause would turn negative.
    QTest::newRow("beyond the block") << "2147483648" << false << 0;
    // This is 2 to the power of 32, which would wrap round to 0 if it were cut to 32 bits and so
    // pass as a valid pause.
    QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
    QTest::newRow("no number") << "12a" << false << 0;
}

void FuncBlockPageTextTest::delays()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(int, milliseconds);

    // Starts at a value no row expects, so an accepted text that leaves the result unset is
    // noticed. For refused texts the result is not looked at, and the 0 in those rows is only a
    // filler.
    int got = -1;
    QCOMPARE(FuncBlockPageText::delayFromText(text, &got), taken);
    if (taken)
        QCOMPARE(got, milliseconds);
}

// The arguments are the old and the new size. The answer is yes when the old one is at most 4095
// and the new one above it: 4095 to 4096 crosses, 4096 to 4097 does not, and neither does
// shrinking from 5000 to 4096.
void FuncBlockPageTextTest::warningOnlyWhenCrossing()
{
    using FuncBlockPageText::crossesRawDataLimit;
    QVERIFY(crossesRawDataLimit(4095, 4096));
    QVERIFY(crossesRawDataLimit(0, 5000));
    QVERIFY(!crossesRawDataLimit(4096, 4097));
    QVERIFY(!crossesRawDataLimit(5000, 4096));
    QVERIFY(!crossesRawDataLimit(10, 4095));
}

CORVANE_TEST_CLASS(FuncBlockPageTextTest);

// ---------------------------------------------------------------------------

// The four block pages of the window: what a press shows, what an edit
// hands the pressed block, the key library's load state, the remembered
// folders.
class DiagnosticWindowBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadStates_data();
    void loadStates();
    void pressLoadsNothing();
    void keyLibraryLoadsOnlyWhenAsked_data();
    void keyLibraryLoadsOnlyWhenAsked();
    void keyLibraryPathTooLongToSaveIsTold_data();
    void keyLibraryPathTooLongToSaveIsTold();
    void securityFill_data();
    void securityFill();
    void keySource();
    void typedKeyAndRecord_data();
    void typedKeyAndRecord();
    void overlongKeyRefused();
    void downloadFields_data();
    void downloadFields();
    void downloadFill();
    void formatCombos();
    void firmwareProblemsShown();
    void delayTexts_data();
    void delayTexts();
    void customizedRequest_data();
    void customizedRequest();
    void tooLargeWarningOnce();
    void pressTwiceKeepsBlocks();
    void otherClassUntouched();
    void keyLibraryFolderRemembered();
    void firmwareFolderRemembered();
    void cancelledDialogsChangeNothing();

private:
    // Adds the service, presses it and returns it. The window keeps the service, so the pointer is
    // good until cleanup().
    ServiceObject *addAndPress(const QString &menuText);
    void press(ServiceObject *service);
    // Names the missing widget in the log before null goes back to the caller, so that a crash
    // that follows can be traced to the name.
    template<typename T>
    T *widget(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    // The label tells three states apart by its text: empty when no load is to be reported, a
    // success, or one of two failures.
    QString stateText() const { return widget<QLabel>("labelParseState")->text(); }
    QString stateStyle() const { return widget<QLabel>("labelParseState")->styleSheet(); }

    // cleanup() resets these two by hand, the window first, because their order here would remove
    // the files first.
    std::unique_ptr<DiagnosticWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_files;
};

void DiagnosticWindowBlocksTest::initTestCase()
{
    // Stops the whole class here if the folder is missing, since the tests would otherwise write
    // to the user's settings.
    QVERIFY(isolatedSettings.folder.isValid());
    // Whatever another class of the suite did first, the settings go to the
    // isolated folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, isolatedSettings.folder.path());
    // Native and INI settings have separate paths, so both are redirected. setPath() acts on
    // QSettings objects created afterwards and leaves existing ones as they are.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, isolatedSettings.folder.path());
}

// Runs before every test and every data row, so each row has an empty folder and a window without
// services. The window gets no project node here.
void DiagnosticWindowBlocksTest::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    m_window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), nullptr, nullptr));
}

void DiagnosticWindowBlocksTest::cleanup()
{
    // The cyclic tester present is a shared instance that outlives the window. Stopped and
    // disabled, it cannot send into the next test.
    testerPresentCyclicInstance->stopTimer();
    testerPresentCyclicInstance->setEnabled(false);
    // The window goes while the libraries and images its blocks were pointed at still exist in the
    // folder.
    m_window.reset();
    m_files.reset();
}

// Relies on the group ending in its placeholder row: a new service is the last but one child. With
// one service added, childCount() is 2 and the service is child 0.
ServiceObject *DiagnosticWindowBlocksTest::addAndPress(const QString &menuText)
{
    // The window's slot takes a model index, so a list of one row stands for the menu. The text
    // must be exactly that of a menu entry.
    QStringListModel list({menuText});
    m_window->insertFromStandardMenu(list.index(0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    ServiceTreeItem *item = group->child(group->childCount() - 2);
    press(item->service());
    return item->service();
}

void DiagnosticWindowBlocksTest::press(ServiceObject *service)
{
    ServiceTreeItem *group = m_window->currentGroupItem();
    for (int row = 0; row < group->childCount(); ++row) {
        // Compares the pointer and not the class or the name, because several tests add two blocks
        // of the same kind. Only the current group is searched.
        if (group->child(row)->service() == service) {
            // As the user's press: the page comes to the front and is filled.
            QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed",
                                      Q_ARG(QModelIndex, m_window->serviceModel()->indexOfItem(group->child(row))));
            return;
        }
    }
    // QFAIL returns from this helper alone. The failure is recorded, but the calling test runs on.
    QFAIL("service not in the current group");
}

// Three outcomes are told apart: the library is loaded, the library opens but lacks the function,
// and the file cannot be opened. The last covers a missing file, an empty path and a folder alike.
void DiagnosticWindowBlocksTest::loadStates_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("test key library") << QStringLiteral(CORVANE_TEST_KEYLIB_GOOD) << "Load Success"
                                      << "color:green" << true;
    // Opening the file is not enough: without the function the block must report that it holds no
    // library.
    QTest::newRow("no GenerateKeyEx") << QStringLiteral(CORVANE_TEST_KEYLIB_NOSYMBOL) << "Parse function Fail"
                                      << "color:red" << false;
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/keylib.so") << "Load Fail" << "color:red"
                                  << false;
    QTest::newRow("empty path") << QString() << "Load Fail" << "color:red" << false;
    QTest::newRow("a folder") << QDir::tempPath() << "Load Fail" << "color:red" << false;
}

// Only the user's Enter in the path field loads a library.
void DiagnosticWindowBlocksTest::loadStates()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(bool, loaded);

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    QVERIFY(block);
    typeAndEnter(widget<QLineEdit>("leScriptFileName0xFC"), path);
    QCOMPARE(stateText(), text);
    QCOMPARE(stateStyle(), style);
    QCOMPARE(block->isKeyLibraryLoaded(), loaded);
    // The block keeps the path even when loading failed, so the user can see and correct what was
    // typed.
    QCOMPARE(block->keyLibraryPath(), path);
}

// A press shows the path and what the block holds; it never loads the
// library the path names.
void DiagnosticWindowBlocksTest::pressLoadsNothing()
{
    // Two blocks of the same class are needed: the second is the restored one, and the first shows
    // later that the page changes with the pressed block.
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    QVERIFY(block);
    auto *restored = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    QVERIFY(restored);
    // A restored block knows its path but holds no library.
    UdsSecurityAccessFuncBlock saved(nullptr);
    // The path travels through the raw data of a temporary block. Setting it loads nothing, and
    // neither does reading it back with parseRawData().
    saved.setKeyLibraryPath(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    restored->parseRawData(saved.rawData());
    QCOMPARE(restored->keyLibraryPath(), QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));

    press(restored);
    QCOMPARE(widget<QLineEdit>("leScriptFileName0xFC")->text(), QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    // An empty label is right here: no load was tried, so neither success nor failure may be
    // shown.
    QCOMPARE(stateText(), QString());
    QCOMPARE(stateStyle(), QString());
    QVERIFY(!restored->isKeyLibraryLoaded());
    press(restored);
    QVERIFY(!restored->isKeyLibraryLoaded());

    // The user's Enter loads it; a press afterwards shows what is held.
    typeAndEnter(widget<QLineEdit>("leScriptFileName0xFC"), QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    QVERIFY(restored->isKeyLibraryLoaded());
    // The untouched block must clear the path and the label that the loaded one left on the page.
    press(block);
    QCOMPARE(stateText(), QString());
    QCOMPARE(widget<QLineEdit>("leScriptFileName0xFC")->text(), QString());
    // The label comes back from what the block holds.
    press(restored);
    QCOMPARE(stateText(), QStringLiteral("Load Success"));
    QCOMPARE(stateStyle(), QStringLiteral("color:green"));
}

using BlockSetup = std::function<void(UdsSecurityAccessFuncBlock *)>;
// Lets the data columns of Qt Test carry a function, so that each row of securityFill can set up
// its block in its own way. It has to stand at namespace scope, before the first use of the type.
Q_DECLARE_METATYPE(BlockSetup)

// A key library runs its own code as it is loaded. A project names one; the
// user who only looks at its path (into the field and out again, even after
// typing in it) runs nothing. Enter in the field and "Load Script" load it.
void DiagnosticWindowBlocksTest::keyLibraryLoadsOnlyWhenAsked_data()
{
    // The action is a small script taken apart by its beginning and its end: "type enter" runs
    // both the typing and the Enter step, "enter" only the second, and "focus" neither. Focus in
    // and focus out happen in every row.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("into the field and out") << "focus" << false;
    QTest::newRow("path typed again, then out") << "type" << false;
    QTest::newRow("editing finished without Enter") << "finished" << false;
    QTest::newRow("Enter") << "enter" << true;
    QTest::newRow("path typed again, then Enter") << "type enter" << true;
    QTest::newRow("Load Script") << "script" << true;
}

void DiagnosticWindowBlocksTest::keyLibraryLoadsOnlyWhenAsked()
{
    QFETCH(QString, action);
    QFETCH(bool, loaded);
    // The copy lies in this row's own folder, so its path has not been loaded before and its
    // start-up code would run if anything loaded it.
    const QString library =
        libraryCopy(*m_files, CORVANE_TEST_KEYLIB_MARK, QStringLiteral("keys"), QStringLiteral("libmark.so"));
    QVERIFY(!library.isEmpty());
    // The library leaves its path in this variable when it is loaded. The variable belongs to the
    // process, so the mark of an earlier row has to be cleared first.
    qunsetenv("CORVANE_TESTKEY_LOADED");

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    // As a restored project names it.
    block->setKeyLibraryPath(library);
    // addAndPress() has already pressed the block once, before it had a path; this press puts the
    // path into the field.
    press(block);
    auto *field = widget<QLineEdit>("leScriptFileName0xFC");
    QCOMPARE(field->text(), library);

    sendFocus(field, QEvent::FocusIn);
    // Ends with the same text as before but through real key presses, so the field counts as
    // edited. Even that must not load the library.
    if (action.startsWith(QLatin1String("type"))) {
        field->clear();
        QTest::keyClicks(field, library);
    }
    // Sent by hand because the signal alone, without returnPressed, must not start a load.
    if (action == QLatin1String("finished"))
        emit field->editingFinished();
    if (action.endsWith(QLatin1String("enter")))
        QTest::keyClick(field, Qt::Key_Return);
    // Leaving a line edit can itself finish the editing. In the Enter rows this comes after the
    // load and must not change the outcome.
    sendFocus(field, QEvent::FocusOut);
    if (action == QLatin1String("script")) {
        // The answer has to be in place before the click, because click() runs the handler that
        // opens the dialog before it returns.
        FileDialogAnswer answer(library);
        widget<QPushButton>("pbLoadAlgrthmScript0xFC")->click();
    }

    // Checks the library's own mark besides the block's flag: a load that the block did not report
    // would still show up here.
    QCOMPARE(qEnvironmentVariable("CORVANE_TESTKEY_LOADED"), loaded ? library : QString());
    QCOMPARE(block->isKeyLibraryLoaded(), loaded);
    QCOMPARE(stateText(), loaded ? QStringLiteral("Load Success") : QString());
    QCOMPARE(block->keyLibraryPath(), library);
}

// A path the project's saved form cannot hold (more than 255 bytes) is
// loaded as asked, and the user is told it will not be saved.
void DiagnosticWindowBlocksTest::keyLibraryPathTooLongToSaveIsTold_data()
{
    QTest::addColumn<int>("folderLength"); // characters of each of the three folders below the temporary one
    QTest::addColumn<bool>("told");
    // Below the temporary folder the path has three folder names, two slashes between them, one
    // more slash and the nine characters of the file name: 42 characters for a length of 10, and
    // 282 for 90. The long row is thus above 255 wherever the temporary folder lies, while each
    // single name stays short enough for the file system.
    QTest::newRow("short path") << 10 << false;
    QTest::newRow("path of more than 255 bytes") << 90 << true;
}

void DiagnosticWindowBlocksTest::keyLibraryPathTooLongToSaveIsTold()
{
    QFETCH(int, folderLength);
    QFETCH(bool, told);
    const QString folder = QString(folderLength, QLatin1Char('k'));
    const QString library = libraryCopy(*m_files, CORVANE_TEST_KEYLIB_GOOD,
                                        QStringList{folder, folder, folder}.join(QLatin1Char('/')),
                                        QStringLiteral("libkey.so"));
    QVERIFY(!library.isEmpty());
    // Confirms the row's assumption about the length before the window is involved; a very long
    // temporary path would fail here for the short row.
    QCOMPARE(UdsSecurityAccessFuncBlock::fitsSavedForm(library), !told);

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    ModalBoxCatcher boxes;
    typeAndEnter(widget<QLineEdit>("leScriptFileName0xFC"), library);
    QVERIFY(block->isKeyLibraryLoaded());
    QCOMPARE(block->keyLibraryPath(), library);
    QCOMPARE(stateText(), QStringLiteral("Load Success"));
    // The load and the stored path are the same in both rows; they differ in the message and in
    // the saved form.
    if (!told) {
        QCOMPARE(boxes.texts, QStringList());
        return;
    }
    QCOMPARE(boxes.texts.size(), 1);
    // Only the beginning is compared, so the box may add text after the block's own sentence.
    QVERIFY2(boxes.texts.first().startsWith(UdsSecurityAccessFuncBlock::unsavedPathText(library)),
             qPrintable(boxes.texts.first()));
    // The block's saved form holds no path rather than a part of it.
    QCOMPARE(UdsSecurityAccessFuncBlock::keyLibraryPathOf(block->rawData()), QString());
}

// The combos list odd access types from 0x01, so the entry is (type - 1) / 2: 0x03 is entry 1 and
// 0x7D is entry 62, the last. Key source 0 is the manual key and 1 the script, which is what a
// block starts with.
void DiagnosticWindowBlocksTest::securityFill_data()
{
    QTest::addColumn<BlockSetup>("setup");
    QTest::addColumn<int>("accessIndex");
    QTest::addColumn<int>("keySource");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("suppress");

    QTest::newRow("access 0x01") << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0x01); })
                                 << 0 << 1 << "" << "" << false;
    // 0x00 is shown on the first entry, the same as 0x01, yet the block must keep its 0x00. The
    // raw data check in the test covers that.
    QTest::newRow("access 0x00") << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0x00); })
                                 << 0 << 1 << "" << "" << false;
    QTest::newRow("access 0x03") << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0x03); })
                                 << 1 << 1 << "" << "" << false;
    QTest::newRow("access 0x7D last entry")
        << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0x7D); }) << 62 << 1 << "" << ""
        << false;
    // Values without an entry show as no selection, never as another value.
    QTest::newRow("access 0x7F no entry")
        << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0x7F); }) << -1 << 1 << "" << ""
        << false;
    QTest::newRow("access 0xFF no entry")
        << BlockSetup([](UdsSecurityAccessFuncBlock *b) { b->setAccessType(0xFF); }) << -1 << 1 << "" << ""
        << false;
    // The block is given bare bytes; the fields show them in capitals with blanks between.
    QTest::newRow("manual key, record, suppress") << BlockSetup([](UdsSecurityAccessFuncBlock *b) {
        b->setManualKey(true);
        b->setSecurityAccessDataRecord(QByteArray::fromHex("0a0b"));
        b->setSecurityKey(QByteArray::fromHex("a1b2c3"));
        b->setSuppressPosRes(true);
    }) << 0 << 0 << "0A 0B" << "A1 B2 C3" << true;
}

void DiagnosticWindowBlocksTest::securityFill()
{
    QFETCH(BlockSetup, setup);
    QFETCH(int, accessIndex);
    QFETCH(int, keySource);
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(bool, suppress);

    // A block shown before leaves its own values on the page.
    auto *before = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    // Access type 0x05 gives entry 2, which no row expects. A field the fill forgets would
    // therefore still show this block's value.
    before->setAccessType(0x05);
    before->setManualKey(true);
    before->setSecurityKey(QByteArray::fromHex("99"));
    before->setSecurityAccessDataRecord(QByteArray::fromHex("77"));
    press(before);
    QCOMPARE(widget<QComboBox>("cmbAccessTypeReqSeed0xFC")->currentIndex(), 2);

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    // addAndPress() has shown the new block with its defaults. The setup then changes the block
    // behind the page, and the second press has to bring the page up to date.
    setup(block);
    // Taken before the press. Filling the combos must not write back: a type without an entry,
    // such as 0x7F, would be lost if the empty selection reached the block.
    const QByteArray saved = block->rawData();
    press(block);
    QCOMPARE(widget<QComboBox>("cmbAccessTypeReqSeed0xFC")->currentIndex(), accessIndex);
    // The combo for sending the key runs in step with the one for the seed, so one index is
    // expected for both.
    QCOMPARE(widget<QComboBox>("cmbAccessTypeSendKey0xFC")->currentIndex(), accessIndex);
    QCOMPARE(widget<QComboBox>("cmbLoadKeyBy0xFC")->currentIndex(), keySource);
    // The sub-pages are in the order of the combo's entries, so the same number selects both.
    QCOMPARE(widget<QStackedWidget>("stkWidget0xFC")->currentIndex(), keySource);
    QCOMPARE(widget<QLineEdit>("leDataRecord0xFC")->text(), record);
    QCOMPARE(widget<QLineEdit>("leKey0xFC")->text(), key);
    QCOMPARE(widget<QCheckBox>("ckSuppressPosRes0xFC")->isChecked(), suppress);
    QCOMPARE(widget<QLineEdit>("leServiceName0xFC")->text(), block->name());
    QCOMPARE(block->rawData(), saved);
}

// Script shows the library sub-page and makes the block compute its key;
// Manual shows the typed key and makes the block send it.
void DiagnosticWindowBlocksTest::keySource()
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    auto *source = widget<QComboBox>("cmbLoadKeyBy0xFC");
    auto *pages = widget<QStackedWidget>("stkWidget0xFC");
    // A new block starts on the script entry, so choosing 0 is a real change that makes the combo
    // emit its signal.
    source->setCurrentIndex(0);
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(block->isManualKey());
    // Looks for the field below the visible sub-page and compares it with the one found in the
    // whole window. This shows that the page in front really is the one with the key field.
    QCOMPARE(pages->currentWidget()->findChild<QLineEdit *>(QStringLiteral("leKey0xFC")),
             widget<QLineEdit>("leKey0xFC"));
    source->setCurrentIndex(1);
    QCOMPARE(pages->currentIndex(), 1);
    QVERIFY(!block->isManualKey());
    QCOMPARE(pages->currentWidget()->findChild<QLineEdit *>(QStringLiteral("leScriptFileName0xFC")),
             widget<QLineEdit>("leScriptFileName0xFC"));
    // The saved form carries the choice.
    QCOMPARE(block->rawData().at(3), '\0');
}

// The fields follow the rule of the plain functions: digits pair from the right across blanks, so
// "1 23" is 01 23.
void DiagnosticWindowBlocksTest::typedKeyAndRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("A1 B2") << "A1 B2" << QByteArray::fromHex("a1b2");
    QTest::newRow("A1B2") << "A1B2" << QByteArray::fromHex("a1b2");
    QTest::newRow("1 23") << "1 23" << QByteArray::fromHex("0123");
    QTest::newRow("empty") << "" << QByteArray();
}

void DiagnosticWindowBlocksTest::typedKeyAndRecord()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    // Starts both values at FF, so the empty row shows that an emptied field clears the block's
    // bytes and is not ignored, unlike the delay and the download address.
    block->setSecurityKey(QByteArray::fromHex("ff"));
    block->setSecurityAccessDataRecord(QByteArray::fromHex("ff"));
    typeInto(widget<QLineEdit>("leKey0xFC"), text);
    QCOMPARE(block->securityKey().toHex(), bytes.toHex());
    typeInto(widget<QLineEdit>("leDataRecord0xFC"), text);
    QCOMPARE(block->securityAccessDataRecord().toHex(), bytes.toHex());
    // The record field keeps what was typed.
    QCOMPARE(widget<QLineEdit>("leDataRecord0xFC")->text(), text);
}

// The saved form counts each field in one byte: a longer key or record is
// refused with the block's reason, and the block keeps what it had.
void DiagnosticWindowBlocksTest::overlongKeyRefused()
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    block->setSecurityKey(QByteArray::fromHex("0102"));
    block->setSecurityAccessDataRecord(QByteArray::fromHex("0304"));
    // 256 bytes written in hex with blanks, one more than the 255 a single count byte can hold.
    const QString overlong = QString::fromLatin1(QByteArray(256, '\x7e').toHex(' '));
    ModalBoxCatcher boxes;
    typeInto(widget<QLineEdit>("leKey0xFC"), overlong);
    typeInto(widget<QLineEdit>("leDataRecord0xFC"), overlong);
    // One box for each field, in the order they were typed, with the field named in the title.
    QCOMPARE(boxes.titles, (QStringList{QStringLiteral("Key"), QStringLiteral("DataRecord")}));
    QVERIFY2(boxes.texts.first().contains(QLatin1String("256")), qPrintable(boxes.texts.first()));
    QCOMPARE(block->securityKey().toHex(), QByteArray("0102"));
    QCOMPARE(block->securityAccessDataRecord().toHex(), QByteArray("0304"));
    // The refused text does not stay in the field: it shows the kept bytes again, so page and
    // block agree.
    QCOMPARE(widget<QLineEdit>("leKey0xFC")->text(), QStringLiteral("01 02"));
    QCOMPARE(widget<QLineEdit>("leDataRecord0xFC")->text(), QStringLiteral("03 04"));
}

// The low digit of the format is the number of address bytes and the high digit the number of size
// bytes: 0x24 means four for the address and two for the size. The rows with unequal digits would
// fail if the two were swapped.
void DiagnosticWindowBlocksTest::downloadFields_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("warnings");

    // 10000 is read as 01 00 00 and then filled up in front to the four bytes of the format.
    QTest::newRow("0x44 address 10000") << 0x44 << true << "10000" << QByteArray::fromHex("00010000")
                                        << "0x00010000" << 0;
    // Three bytes do not fit two, and the first is not zero. The old ABCD stays and one message is
    // shown.
    QTest::newRow("0x22 address 123456 refused") << 0x22 << true << "123456" << QByteArray::fromHex("abcd")
                                                 << "0xABCD" << 1;
    QTest::newRow("0x22 address leading zeros dropped") << 0x22 << true << "0x00001234"
                                                        << QByteArray::fromHex("1234") << "0x1234" << 0;
    QTest::newRow("0x44 address 0X1234") << 0x44 << true << "0X1234" << QByteArray::fromHex("00001234")
                                         << "0x00001234" << 0;
    // An empty field leaves the block alone. What is expected is the starting value ABCD at the
    // format's four bytes; the empty text in the shown column means that the field is not checked.
    QTest::newRow("0x44 address empty ignored") << 0x44 << true << "" << QByteArray::fromHex("0000abcd")
                                                << "" << 0;
    QTest::newRow("0x24 size 0x100") << 0x24 << false << "0x100" << QByteArray::fromHex("0100") << "0x0100" << 0;
    QTest::newRow("0x24 size 123456 refused") << 0x24 << false << "123456" << QByteArray::fromHex("abcd")
                                              << "0xABCD" << 1;
    // The format 0x42 gives the size four bytes, so a single digit becomes 00 00 00 01.
    QTest::newRow("0x42 size from the high nibble") << 0x42 << false << "1" << QByteArray::fromHex("00000001")
                                                    << "0x00000001" << 0;
}

// Address and size are fitted to the lengths of the
// addressAndLengthFormatIdentifier; a value that would be cut is refused
// with a message and the field shows the kept value again.
void DiagnosticWindowBlocksTest::downloadFields()
{
    QFETCH(int, format);
    QFETCH(bool, address);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(int, warnings);

    auto *block = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    QVERIFY(block);
    // The combo has an entry for every format value in order, so the index is the format byte
    // itself. It is set first, because the values below and the typed text are fitted to it.
    widget<QComboBox>("cmbAddressAndLengthFormatIdentifier0xFD")->setCurrentIndex(format);
    QCOMPARE(int(block->addressAndLengthFormatIdentifier()), format);
    // A starting value that no typed text produces, so a refused or ignored entry can be told from
    // an accepted one.
    block->setMemoryAddress(QByteArray::fromHex("abcd"));
    block->setMemorySize(QByteArray::fromHex("abcd"));
    auto *field = widget<QLineEdit>(address ? "leMemoryAddress0xFD" : "leMemorySize0xFD");
    ModalBoxCatcher boxes;
    typeInto(field, typed);
    QCOMPARE((address ? block->memoryAddress() : block->memorySize()).toHex(), stored.toHex());
    QCOMPARE(boxes.texts.size(), warnings);
    if (!shown.isEmpty())
        QCOMPARE(field->text(), shown);
    // The message shows the whole value as typed, not the part that would have fitted.
    if (warnings > 0)
        QVERIFY2(boxes.texts.first().contains(QLatin1String("0x123456")), qPrintable(boxes.texts.first()));
}

void DiagnosticWindowBlocksTest::downloadFill()
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    // Empty address and size show as one zero byte.
    QCOMPARE(widget<QLineEdit>("leMemoryAddress0xFD")->text(), QStringLiteral("0x00"));
    QCOMPARE(widget<QLineEdit>("leMemorySize0xFD")->text(), QStringLiteral("0x00"));
    // The address and size set here are replaced by those of the image, so the file has to be
    // named last: 00010000 gives way to 00008000.
    block->setDataFormatIdentifier(0x11);
    block->setAddressAndLengthFormatIdentifier(0x44);
    block->setMemoryAddress(QByteArray::fromHex("00010000"));
    block->setMemorySize(QByteArray::fromHex("00000200"));
    const QString image = m_files->filePath(QStringLiteral("app.s19"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 64 bytes from address 0x8000; the size field is therefore expected to show 0x40 in four
    // bytes.
    file.write(SRecordFixture::range(3, 0x8000, SRecordFixture::pattern(64, 1)));
    file.close();
    block->setFirmwareFilePath(image);
    // Taken after the image was read, so the comparison at the end covers the press alone.
    const QByteArray saved = block->rawData();
    press(block);
    QCOMPARE(widget<QComboBox>("cmbDataFormatIdentifier0xFD")->currentIndex(), 0x11);
    QCOMPARE(widget<QComboBox>("cmbAddressAndLengthFormatIdentifier0xFD")->currentIndex(), 0x44);
    // The image's first address and size.
    QCOMPARE(widget<QLineEdit>("leMemoryAddress0xFD")->text(), QStringLiteral("0x00008000"));
    QCOMPARE(widget<QLineEdit>("leMemorySize0xFD")->text(), QStringLiteral("0x00000040"));
    QCOMPARE(widget<QLineEdit>("leBinFileFullName0xFD")->text(), image);
    // The request id is shown in small hex digits after 0x, without leading zeros.
    QCOMPARE(widget<QLineEdit>("leReqId0xFD")->text(), QStringLiteral("0x%1").arg(block->requestId(), 0, 16));
    QCOMPARE(block->rawData(), saved);
}

void DiagnosticWindowBlocksTest::formatCombos()
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    block->setAddressAndLengthFormatIdentifier(0x22);
    // Two bytes under the format 0x22; the change to 0x44 further down has to widen them.
    block->setMemoryAddress(QByteArray::fromHex("1234"));
    widget<QComboBox>("cmbDataFormatIdentifier0xFD")->setCurrentIndex(0x10);
    QCOMPARE(int(block->dataFormatIdentifier()), 0x10);
    // Index -1 means no selection and carries no value. The block must keep 0x10 instead of
    // storing the -1 as a byte.
    widget<QComboBox>("cmbDataFormatIdentifier0xFD")->setCurrentIndex(-1);
    QCOMPARE(int(block->dataFormatIdentifier()), 0x10);
    widget<QComboBox>("cmbAddressAndLengthFormatIdentifier0xFD")->setCurrentIndex(0x44);
    QCOMPARE(int(block->addressAndLengthFormatIdentifier()), 0x44);
    // The address goes on at the new format's width: a run sends it so.
    QCOMPARE(block->memoryAddress().toHex(), QByteArray("00001234"));
}

// A firmware file the block cannot use is told to the user; the block's
// own message about the converter comes in a message box of the page.
void DiagnosticWindowBlocksTest::firmwareProblemsShown()
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    {
        // Each case has a catcher in a scope of its own, so its lists start empty and hold the
        // boxes of that case alone.
        ModalBoxCatcher boxes;
        typeInto(widget<QLineEdit>("leBinFileFullName0xFD"), m_files->filePath(QStringLiteral("missing.s19")));
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Open Firmware")});
        QVERIFY2(boxes.texts.first().contains(QLatin1String("missing.s19")), qPrintable(boxes.texts.first()));
        // The path is kept although the file is missing, just as a key library's path is kept when
        // its load fails.
        QCOMPARE(block->firmwareFilePath(), m_files->filePath(QStringLiteral("missing.s19")));
    }
    {
        // An image that is there: what is wrong with a file is told before
        // any word about the converter.
        QFile image(m_files->filePath(QStringLiteral("image.hex")));
        QVERIFY(image.open(QIODevice::WriteOnly));
        // The end record of the Intel HEX format: no data bytes, address 0, type 01 and the
        // checksum FF. It is a well-formed file without any data.
        image.write(":00000001FF\n");
        image.close();
        const QByteArray path = qgetenv("PATH");
        // With the test's folder as the whole search path the converter cannot be found, even on a
        // machine that has it installed.
        qputenv("PATH", m_files->path().toLocal8Bit());
        ModalBoxCatcher boxes;
        typeInto(widget<QLineEdit>("leBinFileFullName0xFD"), m_files->filePath(QStringLiteral("image.hex")));
        // Put back before the checks: a failing QCOMPARE leaves the function at once, and the
        // changed path would then stay for the tests that follow.
        qputenv("PATH", path);
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Tranlate Info")});
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cannot Find srec_cat.exe tools!")});
    }
    {
        // An empty field changes nothing and says nothing.
        ModalBoxCatcher boxes;
        // The field held image.hex before. Emptying it must neither clear the block's path nor
        // open a box.
        typeInto(widget<QLineEdit>("leBinFileFullName0xFD"), QString());
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(block->firmwareFilePath(), m_files->filePath(QStringLiteral("image.hex")));
    }
}

// The test starts the block at 500, so 500 in a row means that the text was ignored. 3000000000
// would fit an unsigned 32-bit number but is above the signed limit of 2147483647.
void DiagnosticWindowBlocksTest::delayTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delay");

    QTest::newRow("0 is taken") << "0" << 0;
    QTest::newRow("1500") << "1500" << 1500;
    QTest::newRow("empty changes nothing") << "" << 500;
    QTest::newRow("above 32 bits changes nothing") << "4294967296" << 500;
    QTest::newRow("above the block's range changes nothing") << "3000000000" << 500;
}

void DiagnosticWindowBlocksTest::delayTexts()
{
    QFETCH(QString, text);
    QFETCH(int, delay);

    auto *service = qobject_cast<UdsDelayService *>(addAndPress("@FE - Delay"));
    QVERIFY(service);
    service->setDelay(500);
    typeInto(widget<QLineEdit>("leDelay0xFE"), text);
    QCOMPARE(service->delay(), delay);
}

// The preview is made from the stored bytes and not from the text: small letters, line breaks and
// odd blanks all come out as capitals with one blank between bytes.
void DiagnosticWindowBlocksTest::customizedRequest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("preview");

    QTest::newRow("22 F1 90") << "22 F1 90" << QByteArray::fromHex("22f190") << "22 F1 90";
    QTest::newRow("22f190") << "22f190" << QByteArray::fromHex("22f190") << "22 F1 90";
    QTest::newRow("2 2") << "2 2" << QByteArray::fromHex("22") << "22";
    QTest::newRow("over lines") << "22\nf1\n 90" << QByteArray::fromHex("22f190") << "22 F1 90";
}

void DiagnosticWindowBlocksTest::customizedRequest()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, request);
    QFETCH(QString, preview);

    ServiceObject *service = addAndPress("@FF - Customized Service");
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    QVERIFY(uds);
    // A change of the text is enough here; this field needs neither Enter nor a loss of focus to
    // hand over its request.
    widget<QPlainTextEdit>("pteRawData0xFF")->setPlainText(text);
    QCOMPARE(service->rawData().toHex(), request.toHex());
    // The preview begins with the request id in capital hex digits, followed by a blank and the
    // bytes.
    const QString id = QString::number(uds->requestId(), 16).toUpper();
    QCOMPARE(widget<QPlainTextEdit>("pteRawDataDisplay0xFF")->toPlainText(), id + QLatin1Char(' ') + preview);
}

// The warning comes once as the request grows past 4095 bytes, not at every
// keystroke while it stays that long; the request is stored all the same.
void DiagnosticWindowBlocksTest::tooLargeWarningOnce()
{
    ServiceObject *service = addAndPress("@FF - Customized Service");
    auto *field = widget<QPlainTextEdit>("pteRawData0xFF");
    ModalBoxCatcher boxes;
    // Exactly the limit: 4095 bytes are still accepted without a word.
    const QString big = QString::fromLatin1(QByteArray(4095, '\x5a').toHex(' '));
    field->setPlainText(big);
    QCOMPARE(service->rawData().size(), 4095);
    QVERIFY(boxes.titles.isEmpty());

    // Inserting through a cursor changes the existing text as typing does, whereas setPlainText()
    // would replace all of it.
    QTextCursor cursor(field->document());
    cursor.movePosition(QTextCursor::End);
    // One more digit makes 8191, an odd number, so a zero goes in front and the request has 4096
    // bytes. All digits pair anew from the right end.
    cursor.insertText(QStringLiteral(" 0"));
    QCOMPARE(service->rawData().size(), 4096);
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("TooLargeWarning")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Input Data Limit <= 4095, You input 4096")});
    // Keystrokes while it stays that long: stored, no further box.
    cursor.insertText(QStringLiteral("1"));
    cursor.insertText(QStringLiteral(" 2"));
    cursor.insertText(QStringLiteral("2"));
    // With the 1 there are 8192 digits and still 4096 bytes; the two digits 2 bring 8194 digits
    // and 4097 bytes. The last four digits are 0, 1, 2 and 2, hence the ending 01 22.
    QCOMPARE(service->rawData().size(), 4097);
    QCOMPARE(service->rawData().right(2).toHex(), QByteArray("0122"));
    QCOMPARE(boxes.titles.size(), 1);
    // Down to a small request and past the limit again: warned again.
    field->setPlainText(QStringLiteral("22 f1 90"));
    QCOMPARE(service->rawData().toHex(), QByteArray("22f190"));
    // Hex without blanks this time, 10000 digits for 5000 bytes. The size before was 3, so the
    // limit is crossed anew.
    field->setPlainText(QString::fromLatin1(QByteArray(5000, '\x11').toHex()));
    QCOMPARE(service->rawData().size(), 5000);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(), QStringLiteral("Input Data Limit <= 4095, You input 5000"));
    // Pressing it shows the request without a box.
    press(service);
    // The press puts 5000 bytes into the field, yet that is a fill and not an edit by the user, so
    // the count of boxes stays at two.
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(service->rawData().size(), 5000);
}

// A fill reads the blocks only: pressed again and again, each keeps its
// saved form.
void DiagnosticWindowBlocksTest::pressTwiceKeepsBlocks()
{
    // Every block gets values that differ from its defaults; a fill that wrote defaults or another
    // block's values back would change the raw data.
    auto *access = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    access->setAccessType(0x11);
    access->setManualKey(true);
    access->setSecurityKey(QByteArray::fromHex("010203"));
    access->setSecurityAccessDataRecord(QByteArray::fromHex("aa"));
    access->setSuppressPosRes(true);
    access->setKeyLibraryPath(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    auto *download = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    download->setDataFormatIdentifier(0x11);
    // Four address bytes and two size bytes, matching the values set below, so nothing has to be
    // fitted.
    download->setAddressAndLengthFormatIdentifier(0x24);
    download->setMemoryAddress(QByteArray::fromHex("00123456"));
    download->setMemorySize(QByteArray::fromHex("0100"));
    auto *delay = qobject_cast<UdsDelayService *>(addAndPress("@FE - Delay"));
    delay->setDelay(250);
    ServiceObject *custom = addAndPress("@FF - Customized Service");
    custom->parseRawData(QByteArray::fromHex("2ef190"));

    const QList<ServiceObject *> services{access, download, delay, custom};
    QList<QByteArray> saved;
    for (ServiceObject *service : services)
        saved.append(service->rawData());
    // Pressing each service twice in a row covers a fill over its own values, and the second round
    // covers the change from the last service back to the first.
    for (int round = 0; round < 2; ++round) {
        for (ServiceObject *service : services) {
            press(service);
            press(service);
        }
    }
    for (int i = 0; i < services.size(); ++i)
        QCOMPARE(services.at(i)->rawData().toHex(), saved.at(i).toHex());
    // The block has named a library all along, and none of the presses may have loaded it.
    QVERIFY(!access->isKeyLibraryLoaded());
}

// The block pages' editors hand nothing to a service of another class; the
// key-source combo still switches its sub-page.
void DiagnosticWindowBlocksTest::otherClassUntouched()
{
    // The pressed service has a page of its own. The block pages still exist behind it, so their
    // fields can be worked while none of their blocks is pressed.
    ServiceObject *session = addAndPress("$10 - Diagnostic Session Control");
    const QByteArray saved = session->rawData();
    ModalBoxCatcher boxes;
    // Even Enter, which loads a library for a security block, must do nothing here, and the label
    // stays empty.
    typeAndEnter(widget<QLineEdit>("leScriptFileName0xFC"), QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    QCOMPARE(stateText(), QString());
    typeInto(widget<QLineEdit>("leKey0xFC"), QStringLiteral("11 22"));
    typeInto(widget<QLineEdit>("leDataRecord0xFC"), QStringLiteral("11 22"));
    // Switches the combo both ways, since the sub-page has to follow whether or not a block is
    // there to take the choice.
    widget<QComboBox>("cmbLoadKeyBy0xFC")->setCurrentIndex(1);
    QCOMPARE(widget<QStackedWidget>("stkWidget0xFC")->currentIndex(), 1);
    widget<QComboBox>("cmbLoadKeyBy0xFC")->setCurrentIndex(0);
    QCOMPARE(widget<QStackedWidget>("stkWidget0xFC")->currentIndex(), 0);
    widget<QComboBox>("cmbDataFormatIdentifier0xFD")->setCurrentIndex(3);
    widget<QComboBox>("cmbAddressAndLengthFormatIdentifier0xFD")->setCurrentIndex(3);
    // Texts that would be stored, or refused with a box, for a download block. Here they must
    // cause neither a change nor a message.
    typeInto(widget<QLineEdit>("leMemoryAddress0xFD"), QStringLiteral("123456"));
    typeInto(widget<QLineEdit>("leMemorySize0xFD"), QStringLiteral("12"));
    typeInto(widget<QLineEdit>("leBinFileFullName0xFD"), m_files->filePath(QStringLiteral("x.s19")));
    typeInto(widget<QLineEdit>("leDelay0xFE"), QStringLiteral("100"));
    QCOMPARE(session->rawData(), saved);
    QVERIFY(boxes.texts.isEmpty());
}

// "Load Script": the dialog starts in the remembered folder; the chosen
// library is loaded, its path shown, its folder remembered and written to
// the native settings when the configuration is saved.
void DiagnosticWindowBlocksTest::keyLibraryFolderRemembered()
{
    AppConfig *folders = AppConfig::instance();
    // AppConfig is one instance for the process, so the folder is set here and not taken from
    // whatever an earlier test left.
    folders->secAccFuncBlockScriptPath = m_files->path();
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    const QString library = QFileInfo(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD)).absoluteFilePath();
    FileDialogAnswer answer(library);
    widget<QPushButton>("pbLoadAlgrthmScript0xFC")->click();
    // The folder the dialog opened in, to be compared with the one remembered before the click,
    // not with the folder of the chosen library.
    QCOMPARE(answer.startFolder, QFileInfo(m_files->path()).absoluteFilePath());
    QCOMPARE(answer.caption, QStringLiteral("Open File"));
    QCOMPARE(answer.filters, QStringList{QStringLiteral("Load SecurityAccess Alogrithm (*)")});
    QCOMPARE(widget<QLineEdit>("leScriptFileName0xFC")->text(), library);
    QVERIFY(block->isKeyLibraryLoaded());
    QCOMPARE(stateText(), QStringLiteral("Load Success"));
    // The remembered folder moves from the test's folder to the one the library lies in.
    QCOMPARE(folders->secAccFuncBlockScriptPath, QFileInfo(library).absolutePath());

    // Choosing a file changes the value in memory; it is looked for on disk only after this call.
    folders->save();
    // Opened directly as an INI file, which is the form native settings have on Unix, so the check
    // does not go through AppConfig again.
    QSettings stored(nativeSettingsFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("UDS/SECACCFUNCBLOCK_SCRIPT_PATH")).toString(),
             QFileInfo(library).absolutePath());
}

void DiagnosticWindowBlocksTest::firmwareFolderRemembered()
{
    AppConfig *folders = AppConfig::instance();
    // Different from the image's folder, so the change of the remembered folder can be seen
    // afterwards.
    folders->downloadFuncBlockFilePath = QDir::tempPath();
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    QDir(m_files->path()).mkdir(QStringLiteral("images"));
    const QString image = m_files->filePath(QStringLiteral("images/app.s19"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 48 bytes of data, the number totalBytes() has to report below: it counts the image's data
    // and not the length of the text file.
    file.write(SRecordFixture::range(2, 0x9000, SRecordFixture::pattern(48, 2)));
    file.close();

    FileDialogAnswer answer(image);
    widget<QPushButton>("pbLoadFirmware0xFD")->click();
    QCOMPARE(answer.startFolder, QFileInfo(QDir::tempPath()).absoluteFilePath());
    QCOMPARE(answer.caption, QStringLiteral("Open Firmware"));
    QCOMPARE(answer.filters, QStringList{QStringLiteral("Firmware (*.hex *.bin *.s19)")});
    // Both sides are made absolute, so a different spelling of the same path does not count as a
    // difference.
    QCOMPARE(QFileInfo(widget<QLineEdit>("leBinFileFullName0xFD")->text()).absoluteFilePath(),
             QFileInfo(image).absoluteFilePath());
    QCOMPARE(QFileInfo(block->firmwareFilePath()).absoluteFilePath(), QFileInfo(image).absoluteFilePath());
    QCOMPARE(block->totalBytes(), qint64(48));
    QCOMPARE(folders->downloadFuncBlockFilePath, QFileInfo(image).absolutePath());

    folders->save();
    QSettings stored(nativeSettingsFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("UDS/DOWNLOAD_FUNCBLOCK_FILE_PATH")).toString(),
             QFileInfo(image).absolutePath());
}

void DiagnosticWindowBlocksTest::cancelledDialogsChangeNothing()
{
    AppConfig *folders = AppConfig::instance();
    folders->secAccFuncBlockScriptPath = m_files->path();
    folders->downloadFuncBlockFilePath = m_files->path();
    auto *access = qobject_cast<UdsSecurityAccessFuncBlock *>(addAndPress("@FC - Security Access Function Block"));
    {
        // An empty path stands for a cancelled dialog. The braces are needed: with round brackets
        // the line would declare a function.
        FileDialogAnswer cancel{QString()};
        widget<QPushButton>("pbLoadAlgrthmScript0xFC")->click();
        // A caption was recorded only if a dialog did open. Without this check the test would also
        // pass if the button did nothing.
        QVERIFY(!cancel.caption.isEmpty());
    }
    QCOMPARE(access->keyLibraryPath(), QString());
    QCOMPARE(widget<QLineEdit>("leScriptFileName0xFC")->text(), QString());
    QCOMPARE(stateText(), QString());
    auto *download = qobject_cast<UdsDownloadFuncBlock *>(addAndPress("@FD - Download Function Block"));
    {
        FileDialogAnswer cancel{QString()};
        widget<QPushButton>("pbLoadFirmware0xFD")->click();
        QVERIFY(!cancel.caption.isEmpty());
    }
    QCOMPARE(download->firmwareFilePath(), QString());
    // The remembered folders stay as they were set; a cancelled dialog must not replace them with
    // the folder of an empty path.
    QCOMPARE(folders->secAccFuncBlockScriptPath, m_files->path());
    QCOMPARE(folders->downloadFuncBlockFilePath, m_files->path());
}

// Both Q_OBJECT classes of this source file are covered by the single moc include that follows.
CORVANE_TEST_CLASS(DiagnosticWindowBlocksTest);

#include "tst_diagnosticwindowblocks.moc"
