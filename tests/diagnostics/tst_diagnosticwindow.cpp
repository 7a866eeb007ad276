/*
 * Checks a diagnostic window built on an empty project store: its first look, its page and size
 * rules, and its wiring to the settings dialog that lives and dies with it. Qt Test runs init()
 * and cleanup() around every test slot and every data row, so each one starts with a window of its
 * own. The catalogue and transport tests act on the dialog and then read the result from the
 * window, its tree model or its client. Child widgets are looked up by object name, so renaming
 * one in the window or the dialog breaks the lookup here.
 */
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/cddmenumodel.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsclient.h>
#include <project/projectstore.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <memory>

// The window without a project: what it builds, how it follows its dialog
// and the CDD catalogue, and that it goes without touching freed objects.
class DiagnosticWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshWindow();
    void pagesOfServiceIds_data();
    void pagesOfServiceIds();
    void sizeFollowsTheScreen_data();
    void sizeFollowsTheScreen();
    void cddCatalogueIsReplaced();
    void transportChangeReachesTheClient();
    void windowGoesBeforeItsTransports();
    void screenshots();

private:
    // The type must match as well as the name: findChild() gives null for a widget of another
    // class, and the callers use the pointer at once.
    template<class T>
    T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the window goes before the store whose node it
    // was given, and the folder with the store's file goes last.
    std::unique_ptr<ProjectStore> m_store;
    std::unique_ptr<DiagnosticWindow> m_window;
    QTemporaryDir m_dir;
};

void DiagnosticWindowTest::init()
{
    // CddData is one instance for the whole process; service lists left by an earlier test would
    // otherwise still be there for this window.
    CddData::instance()->clearServiceLists();
    m_store = std::make_unique<ProjectStore>(m_dir.filePath(QStringLiteral("empty.pelm")));
    ProjectStoreNode *node = m_store->root()->child(QStringLiteral("DiagnosticWindow"));
    m_window = std::make_unique<DiagnosticWindow>(QStringLiteral("DiagnosticWindow"), node, nullptr);
}

void DiagnosticWindowTest::cleanup()
{
    // The window was built on a node of the store, so it has to go first.
    m_window.reset();
    m_store.reset();
}

void DiagnosticWindowTest::freshWindow()
{
    // A new tree holds one group with a single child, the placeholder row. Code that looks up the
    // newest service of a group has to count that row.
    const QList<ServiceTreeItem *> groups = m_window->serviceModel()->groupItems();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first()->service()->name(), QStringLiteral("Customize Group"));
    QCOMPARE(groups.first()->childCount(), 1);
    QCOMPARE(groups.first()->child(0)->service()->serviceId(), int(ServiceModel::PlaceholderServiceId));
    QCOMPARE(widget<QStackedWidget>("udsServiceSubWidget")->currentIndex(), 1);
    QCOMPARE(widget<QStackedWidget>("udsMenuWidget")->currentIndex(), 0);
    QVERIFY(widget<QRadioButton>("rbMenuStandard")->isChecked());
    QVERIFY(!widget<QRadioButton>("rbMenuCdd")->isEnabled());
    QVERIFY(m_window->windowFlags() & Qt::Dialog);
    QVERIFY(m_window->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(m_window->objectName(), QStringLiteral("DiagnosticWindow"));

    auto *tree = widget<QTreeView>("udsServiceManageTreeView");
    QCOMPARE(tree->model(), static_cast<QAbstractItemModel *>(m_window->serviceModel()));
    QVERIFY(!tree->isHeaderHidden());
    QCOMPARE(tree->columnWidth(0), 249);
    QCOMPARE(tree->columnWidth(1), 50);
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);

    const QList<QToolBar *> bars = m_window->findChildren<QToolBar *>();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.first()->windowTitle(), QStringLiteral("Diagnostic Window"));
    QVERIFY(!bars.first()->isMovable());
    // The action texts begin with a blank, which is part of the expected string.
    QStringList texts;
    for (QAction *action : bars.first()->actions())
        texts.append(action->text());
    QCOMPARE(texts, (QStringList{QStringLiteral(" Diagnostic Settings"), QStringLiteral(" Load Cdd")}));

    // The client sends through the dialog's ISO 15765-2 transport.
    QCOMPARE(m_window->udsClient()->transportLayer(),
             static_cast<UDSTPLayerBase *>(m_window->settingDialog()->iso15765()));
    QVERIFY(!m_window->isDeviceConnected());
}

// Page 0 has two meanings: it is the page of a group, and it is the answer for an id that has no
// page, such as 3 or 0x99.
void DiagnosticWindowTest::pagesOfServiceIds_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<int>("page");
    QTest::newRow("group") << 0 << 0;
    QTest::newRow("service menu") << 1 << 1;
    QTest::newRow("session control") << 0x10 << 2;
    QTest::newRow("read DID") << 0x22 << 12;
    QTest::newRow("clear DTC") << 0x14 << 19;
    QTest::newRow("delay") << 0xFE << 27;
    QTest::newRow("write-DIDs block, row 25 of the list") << 0xFB << 29;
    QTest::newRow("download block") << 0xFD << 31;
    QTest::newRow("placeholder id has no page") << 3 << 0;
    QTest::newRow("unknown id") << 0x99 << 0;
}

void DiagnosticWindowTest::pagesOfServiceIds()
{
    QFETCH(int, serviceId);
    QFETCH(int, page);
    QCOMPARE(m_window->pageIndexOf(serviceId), page);
}

void DiagnosticWindowTest::sizeFollowsTheScreen_data()
{
    // The rows fit a height of three quarters of the available one and a width of 17/12 of that
    // height. For 1040 this gives 780 and 1105; for 600 it gives 450 and 637.5, where 637 is
    // expected, so the fraction is dropped.
    QTest::addColumn<int>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1040 pixels") << 1040 << QSize(1105, 780);
    QTest::newRow("600 pixels") << 600 << QSize(637, 450);
    QTest::newRow("2160 pixels") << 2160 << QSize(2295, 1620);
}

void DiagnosticWindowTest::sizeFollowsTheScreen()
{
    QFETCH(int, available);
    QFETCH(QSize, size);
    QCOMPARE(DiagnosticWindow::sizeForAvailableHeight(available), size);
    // The real screen differs between machines, so the window's own size is compared with the
    // function's result and not with a fixed number.
    const int screenHeight = m_window->screen()->availableGeometry().height();
    QCOMPARE(m_window->size(), DiagnosticWindow::sizeForAvailableHeight(screenHeight));
}

// Each load brings a new catalogue; the one before is freed and the tree's
// table of names is the new catalogue's.
void DiagnosticWindowTest::cddCatalogueIsReplaced()
{
    DiagnosticSettingDialog *dialog = m_window->settingDialog();
    auto *view = widget<QTreeView>("udsCddMenuServiceView");
    // Without a catalogue the view has no model at all, rather than an empty one.
    QVERIFY(!view->model());
    // Collects message boxes for the rest of the test; the check further down that its list is
    // empty covers both loads.
    ModalBoxCatcher boxes;
    dialog->loadCddFromPath(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    QVERIFY(widget<QRadioButton>("rbMenuCdd")->isEnabled());
    // A QPointer turns null when its object is destroyed, which is how the test sees that the
    // second load freed this model.
    QPointer<QAbstractItemModel> first = view->model();
    QVERIFY(first);
    QVERIFY(qobject_cast<CddMenuModel *>(first.data()));
    QCOMPARE(m_window->serviceModel()->serviceNames(),
             static_cast<CddMenuModel *>(first.data())->serviceNames());
    QVERIFY(view->isHeaderHidden());

    dialog->loadCddFromPath(CorvaneTest::dataPath(QStringLiteral("ecu_second.cdd")));
    QVERIFY(!first);
    auto *second = qobject_cast<CddMenuModel *>(view->model());
    QVERIFY(second);
    QCOMPARE(m_window->serviceModel()->serviceNames(), second->serviceNames());
    QVERIFY(boxes.texts.isEmpty());

    // Unload takes the CDD choice away and shows the standard list.
    widget<QRadioButton>("rbMenuCdd")->setChecked(true);
    // The signal is emitted directly on the dialog, so this covers the window's reaction and not
    // the control a user would press. The CDD choice is checked beforehand, so the return to the
    // standard list is a real change.
    emit dialog->unloadCdd();
    QVERIFY(!widget<QRadioButton>("rbMenuCdd")->isEnabled());
    QVERIFY(widget<QRadioButton>("rbMenuStandard")->isChecked());
}

// Index 1 of the transport combo is DoIP and index 0 is ISO 15765-2. Going there and back shows
// that the window and its client follow both changes, each time with the transport object the
// dialog holds.
void DiagnosticWindowTest::transportChangeReachesTheClient()
{
    DiagnosticSettingDialog *dialog = m_window->settingDialog();
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"));
    combo->setCurrentIndex(1);
    QCOMPARE(m_window->udsClient()->transportLayer(), static_cast<UDSTPLayerBase *>(dialog->doipClient()));
    QCOMPARE(m_window->transportLayer(), static_cast<UDSTPLayerBase *>(dialog->doipClient()));
    QCOMPARE(m_window->transportType(), 1);
    combo->setCurrentIndex(0);
    QCOMPARE(m_window->udsClient()->transportLayer(), static_cast<UDSTPLayerBase *>(dialog->iso15765()));
    QCOMPARE(m_window->transportType(), 0);
}

// A window holding services on DoIP goes first with its tree and client,
// then the dialog with the transports; the sanitizers see no use after free
// and no leak of the transports or the record.
void DiagnosticWindowTest::windowGoesBeforeItsTransports()
{
    DiagnosticSettingDialog *dialog = m_window->settingDialog();
    // Only the fields this test needs are set: 0x3E with raw data "00" is a tester present with
    // sub-function 0.
    ServiceRecord record;
    record.serviceId = 0x3E;
    record.rawData = "00";
    record.name = QStringLiteral("Tester Present");
    QVERIFY(m_window->addService(record, 0));
    // Switching after the service was added leaves the client on DoIP when the window is
    // destroyed, so the client points at a transport the dialog holds.
    dialog->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    QPointer<DoIPClient> doip = dialog->doipClient();
    QPointer<ISO15765> isoTp = dialog->iso15765();
    QPointer<DiagnosticSettingDialog> dialogAlive = dialog;
    // Destroys the window inside the test so the pointers can be checked afterwards. cleanup()
    // then resets an empty pointer, which does nothing.
    m_window.reset();
    QVERIFY(!dialogAlive);
    QVERIFY(!doip);
    QVERIFY(!isoTp);
}

// For looking at the window and the dialog's pages by eye, written to the
// folder named by CORVANE_SCREENSHOT_DIR.
void DiagnosticWindowTest::screenshots()
{
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR names no folder for the pictures");
    m_window->show();
    // A window not yet exposed may not have been painted, so the picture waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_window->grab().save(folder + QStringLiteral("/diagnosticwindow.png")));

    DiagnosticSettingDialog *dialog = m_window->settingDialog();
    dialog->findChild<QPushButton *>(QStringLiteral("pbISOTPAdvancedSetting"))->click();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
    const char *names[] = {"general", "transport", "diagnostic"};
    // The row number picks the page and the matching entry of names: row 0 is saved as
    // settings_0_general.png. The array must keep the order of the dialog's list.
    for (int row = 0; row < 3; ++row) {
        list->setCurrentRow(row);
        // Handles the events the page change has queued before the picture is taken.
        QCoreApplication::processEvents();
        QVERIFY(dialog->grab().save(QStringLiteral("%1/settings_%2_%3.png").arg(folder).arg(row).arg(
            QLatin1String(names[row]))));
    }
    // Goes back to the transport page, which the loop has left, to take it a second time with DoIP
    // selected.
    list->setCurrentRow(1);
    dialog->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QVERIFY(dialog->grab().save(folder + QStringLiteral("/settings_1_doip.png")));
    dialog->hide();
}

// The Q_OBJECT class is defined in a source file and not in a header, so the moc output has to be
// included after it.
CORVANE_TEST_CLASS(DiagnosticWindowTest);
#include "tst_diagnosticwindow.moc"
