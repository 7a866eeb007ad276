#pragma once

#include "busrecord.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QAction>
#include <QtTest>

#include <memory>

// The project's main window once our engine's device is open and has told
// its protocols, with what the device reports of its buses recorded and the
// measurement started; null when the device did not open in time. The
// protocols are cleared first: the ones a test before left would make the
// wait end before this device has answered.
inline std::unique_ptr<MainWindow> openStartedProject(const QString &projectPath, BusRecord &bus,
                                                      int timeoutMs)
{
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    auto window = openMainWindow(projectPath);
    const bool deviceOpen = QTest::qWaitFor(
        [&window] {
            return window->project()->deviceConnected() == 1
                && !DeviceFeatureFlags::instance().supportedProtocols().isEmpty();
        },
        timeoutMs);
    if (!deviceOpen || !window->project()->hal())
        return nullptr;
    bus.attach(window->project()->hal());
    auto *start = window->findChild<QAction *>(QStringLiteral("actionStart_pelui"));
    if (!start)
        return nullptr;
    start->trigger();
    return window;
}
