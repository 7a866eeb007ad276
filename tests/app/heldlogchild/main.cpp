// corvane-heldlog-child <log file> <frames>: a trace window logs that many
// numbered CAN 1 frames to the file and goes, handing its log over to be
// finished behind; main then returns without waiting for it, as a tool or a
// test that ends otherwise than the program does. The log is finished while
// the process's own objects are destroyed, and its file must come out whole.
#include "../../support/numberedframes.h"

#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvane-heldlog-child <log file> <frames>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const qint64 frames = QByteArray(argv[2]).toLongLong();
    IProject project(nullptr, QString());
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    window->setSaveFileChooser([file](QWidget *, const QString &, const QString &, const QString &) { return file; });
    window->logAction()->setChecked(true);
    window->on_actionLogMessages_triggered();
    if (!window->traceModel()->logger() || !window->traceModel()->logger()->isOpen()) {
        std::fprintf(stderr, "the log did not open\n");
        return 3;
    }
    for (qint64 n = 0; n < frames;) {
        FrameBatch batch;
        for (int i = 0; i < 1000 && n < frames; ++i)
            batch.append(numberedFrame(n++, 5));
        window->appendFrames(batch);
    }
    delete window;
    return 0;
}
