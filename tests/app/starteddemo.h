#pragma once

#include "busrecord.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>

#include <QAction>
#include <QMessageBox>
#include <QSignalSpy>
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

// Device > Reset as the user does it, Yes; true once the device has
// acknowledged (the one-second wait came and went) and told its protocols
// again. What the modal windows said goes into seenTexts when given.
inline bool resetDeviceAsUser(MainWindow &window, int timeoutMs, QStringList *seenTexts = nullptr)
{
    QSignalSpy replies(window.project(), &Project::halCmdFrameResponse);
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::Yes));
        window.findChild<QAction *>(QStringLiteral("actionDeviceReset"))->trigger();
        const bool settled =
            QTest::qWaitFor([&] { return answers.seenClasses.contains(QLatin1String("TProgressDialog")); }, timeoutMs)
            && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, timeoutMs);
        if (seenTexts)
            *seenTexts = answers.seenTexts;
        if (!settled)
            return false;
    }
    return QTest::qWaitFor(
        [&replies] {
            for (const QList<QVariant> &reply : replies) {
                if (XCmdFrame(reply.at(0).toByteArray()).responseType() == CmdResponseProtocols)
                    return true;
            }
            return false;
        },
        timeoutMs);
}
