#pragma once

// A CAN generator on CAN 1 of the main window, its project holding a DBC,
// connected to our bus engine and sending, with its configuration dialog
// open: what a test types into the dialog's tables goes out on the bus.

#include "busenginetestsupport.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xigblockconfig.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class CanGeneratorRig
{
public:
    // Starts the engine and opens the window on a project of the DBC with
    // an empty generator of that name; failures are recorded by QtTest.
    void open(const QString &dbcPath, const QString &generatorName)
    {
        m_settings = std::make_unique<BusEngineTestSupport::TestSettings>();
        QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
        m_settings->pointAt(m_engine.port());

        const QString path = m_dir.filePath(QStringLiteral("generator.pelm"));
        {
            ProjectStore store(QString{});
            ProjectStoreNode *root = store.root();
            root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(generatorName);
            ProjectStoreNode *can1 = root->child(QStringLiteral("Interfaces"))->child(QStringLiteral("CAN 1"));
            can1->setValue(QStringLiteral("1"));
            can1->child(QStringLiteral("DBC"))->setValue(dbcPath);
            QVERIFY(store.save(&path));
        }
        m_window = std::make_unique<MainWindow>(path);
        IProject *project = m_window->project();
        QVERIFY(waitForProjectDatabases(project));
        QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTryTimeoutMs);
        m_block = view()->newItem(CanGeneratorItem, generatorName);
        QVERIFY(m_block);
        m_dialog = std::make_unique<XIGBlockConfig>(project, m_block, m_window.get());
    }

    // Starts the measurement and the generator's sending.
    void start()
    {
        m_window->project()->setRunState(IProject::Running);
        m_block->start();
    }

    void close()
    {
        if (m_block)
            m_block->stop();
        if (m_window)
            m_window->project()->setRunState(IProject::Stopped);
        m_dialog.reset();
        m_window.reset();
        DataBaseManager::instance()->unloadDbc(BusCan1);
        QCOMPARE(m_engine.stop(), QString());
        m_settings.reset();
    }

    SimulationView *view() const { return m_window->simulationWindows().at(BusCan1)->view(); }
    XBlock *block() const { return m_block; }
    XIGBlockConfig *dialog() const { return m_dialog.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BusEngineTestSupport::TestSettings> m_settings;
    BusEngineTestSupport::EngineProcess m_engine;
    std::unique_ptr<MainWindow> m_window;
    XBlock *m_block = nullptr;
    std::unique_ptr<XIGBlockConfig> m_dialog;
};
