#pragma once

#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// The demo project and its databases copied into a folder of the test's:
// what the program saves, logs or opens there never touches the demo.
// Further names are copies of the demo project under those names.
inline bool copyDemoTo(const QString &folder, const QStringList &projectCopies = {})
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    const QStringList files = {QStringLiteral("demo.pelm"), QStringLiteral("powertrain_can1.dbc"),
                               QStringLiteral("chassis_can2.dbc"), QStringLiteral("body_lin1.ldf"),
                               QStringLiteral("chassis_flexray.xml"), QStringLiteral("ecu_firmware.s19")};
    for (const QString &name : files) {
        if (!QFile::copy(demo + QLatin1Char('/') + name, folder + QLatin1Char('/') + name))
            return false;
    }
    for (const QString &name : projectCopies) {
        if (!QFile::copy(demo + QStringLiteral("/demo.pelm"), folder + QLatin1Char('/') + name))
            return false;
    }
    return true;
}
