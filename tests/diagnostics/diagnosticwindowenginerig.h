#pragma once

// The rig of the suites that drive the diagnostic window against the ECU of
// our bus engine: the engine on a free loopback port, a project linked to it
// that knows the device's protocol set, and a window on the project's store.
// Helpers that check are void: a caller that goes on after one checks
// QTest::currentTestFailed().

#include "udsenginefixture.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

class DiagnosticWindowEngineRig : public QObject
{
    Q_OBJECT

protected:
    static constexpr int LinkTimeout = UdsEngineSupport::LinkTimeout;

    // Starts the engine (with further arguments of its own) and links a
    // project to it, as the connect dialog does, without asking the device's
    // protocol set.
    void linkEngine(const QStringList &arguments = QStringList())
    {
        UdsEngineSupport::startEngine(m_settings, m_engine, arguments);
        if (QTest::currentTestFailed())
            return;
        m_project = std::make_unique<IProject>(nullptr, QString());
        m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    }

    // linkEngine() and the device's protocol set taken into the feature
    // flags, as on every connection.
    void startEngine()
    {
        linkEngine();
        if (QTest::currentTestFailed())
            return;
        const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
        QVERIFY2(!protocols.isEmpty(), "the engine did not report its protocols");
        DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    }

    // Drops the window and the project, clears the flags and stops the
    // engine; the check finds no error of the engine.
    void stopEngine()
    {
        m_window.reset();
        m_project.reset();
        DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
        UdsEngineSupport::stopEngine(m_settings, m_engine);
    }

    // A fresh window on the project's "DiagnosticWindow" store node.
    void openWindow()
    {
        m_window.reset();
        ProjectStoreNode *node = m_project->projectStore()->root()->child(QStringLiteral("DiagnosticWindow"));
        m_window = std::make_unique<DiagnosticWindow>(QStringLiteral("DiagnosticWindow"), node, m_project.get(),
                                                      nullptr, 0);
        QVERIFY(m_window->isDeviceConnected());
    }

    // openWindow() with the ECU's request and response ids typed in the
    // settings dialog.
    void openEcuWindow(const QString &txId = QStringLiteral("7E0"), const QString &rxId = QStringLiteral("7E8"))
    {
        openWindow();
        if (QTest::currentTestFailed())
            return;
        type("leTxReqId", txId);
        type("leRxId", rxId);
    }

    // As the user types into a field of the settings dialog and leaves it.
    void type(const char *field, const QString &text)
    {
        auto *edit = m_window->settingDialog()->findChild<QLineEdit *>(QLatin1String(field));
        QVERIFY2(edit, field);
        edit->setText(text);
        emit edit->editingFinished();
    }

    QTreeView *serviceTree() const
    {
        return m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    }
    ServiceTreeItem *group() const { return m_window->serviceModel()->groupItems().first(); }
    void press(ServiceTreeItem *item) { emit serviceTree()->pressed(m_window->serviceModel()->indexOfItem(item)); }
    // Presses the row of a service of any group, as the user picks it.
    void press(ServiceObject *service)
    {
        ServiceModel *model = m_window->serviceModel();
        for (ServiceTreeItem *groupItem : model->groupItems()) {
            for (int row = 0; row < groupItem->childCount(); ++row) {
                if (groupItem->child(row)->service() == service) {
                    press(groupItem->child(row));
                    return;
                }
            }
        }
        QFAIL("service not in the tree");
    }

    // Clicks the named launch button of an idle window and waits until the
    // run has ended.
    void launchAndWait(const QString &button, int timeout)
    {
        auto *launch = m_window->findChild<QPushButton *>(button);
        QVERIFY2(launch, qPrintable(button));
        QVERIFY(m_window->isIdle());
        launch->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), timeout);
    }

    std::unique_ptr<BusEngineTestSupport::TestSettings> m_settings;
    std::unique_ptr<BusEngineTestSupport::EngineProcess> m_engine;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DiagnosticWindow> m_window;
};
