// Any project file must give every interface's node editor what it can
// restore: no crash, whatever names, values and window entries it holds.
#include <project/iproject.h>
#include <simulation/simulationview.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_simulation_restore";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.pelm"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    IProject project(nullptr, path);
    for (int interfaceIndex = 0; interfaceIndex <= 5; ++interfaceIndex) {
        QWidget parent;
        parent.resize(1000, 600);
        SimulationView view(&project, interfaceIndex, &parent);
        if (!view.rootBlock())
            __builtin_trap(); // every view has its root
    }
    return 0;
}
