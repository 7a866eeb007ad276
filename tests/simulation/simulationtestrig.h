/*
 * Test doubles note the calls they get instead of acting on them, and two helpers look up menu
 * entries by their text. The window creators are set through a static function of SimulationFrame,
 * so they outlast the test that set them: call installStubWindows() before the code under test
 * opens a window, and removeStubWindows() when done. A test reads the counts and stored arguments
 * straight from the public members.
 */
#pragma once

// Small stand-ins for the node editor tests: a simulated item's block (the
// real ones are built elsewhere), measurement windows that only record,
// and a logger that records how it was opened.

#include <logging/xframelogger.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>
#include <views/mdiwindow.h>

#include <QStringList>

namespace SimulationTest {

// A generator-like block with a plain frame of the simulated kind 6.
class VirtualBlock : public XBlock
{
public:
    VirtualBlock(SimulationView *view, const QString &name)
        : XBlock(view, name, GeneratorBlock)
    {
        setFrame(new SimulationFrame(view, this, name, QStringLiteral("Generator"), QString(), 6,
                                     QStringLiteral(":images/frame.jpg")));
    }
};

class StubWindow : public MdiWindow
{
public:
    StubWindow(int kind, IProject *project, int interfaceIndex, const QString &title)
        : MdiWindow(kind, nullptr, project, interfaceIndex,
                    kind == DataKind ? QStringLiteral("DataWindows")
                                     : QStringLiteral("GraphicWindows"),
                    title)
    {
    }
    void addSignal(const QString &, const QString &) override {}
    void writeSettings() override {}
    QWidget *createContentWidget() override { return nullptr; }
    void updateSignalValue(const QString &, const DecodedSignalEntry *, quint64) override {}
    void customMenuRequested(QPoint) override {}
    void releaseWindowIndex() override
    {
        // Uses the same kind test as the constructor, so that the index goes back to the pool for
        // this kind of window.
        WindowIndexPool &pool = kind() == DataKind ? WindowIndexPool::dataWindows()
                                                   : WindowIndexPool::graphicWindows();
        pool.release(unsigned(windowIndex()));
    }
    void removeConfig() override { ++removedConfig; }

    int removedConfig = 0;
};

inline void installStubWindows()
{
    // The creator captures kind by value because it can be called long after the loop variable is
    // gone.
    for (int kind : {1, 2}) {
        SimulationFrame::setWindowCreator(
            kind, [kind](IProject *project, int interfaceIndex, const QString &name) {
                return new StubWindow(kind, project, interfaceIndex, name);
            });
    }
}

// Has to name the same kinds as installStubWindows(): a kind left out here would keep its stub
// creator in later tests.
inline void removeStubWindows()
{
    SimulationFrame::setWindowCreator(1, nullptr);
    SimulationFrame::setWindowCreator(2, nullptr);
}

class RecordingLogger : public XFrameLogger
{
public:
    explicit RecordingLogger(bool accept) : m_accept(accept) {}

    // Stores the arguments even when it then refuses, so opens counts attempts, not open logs. The
    // initial -1 values mean that no attempt was made yet.
    bool open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles) override
    {
        openedFile = fileName;
        openedSize = maxFileSize;
        openedBackups = maxBackupFiles;
        ++opens;
        return m_accept;
    }
    void close() override { ++closes; }
    void write(FrameData *) override { ++writes; }

    QString openedFile;
    qint64 openedSize = -1;
    int openedBackups = -1;
    int opens = 0;
    int closes = 0;
    int writes = 0;

protected:
    LogWriter *createWriter(const QString &, quint64, uint, QString *) override { return nullptr; }

private:
    const bool m_accept;
};

// Leaves separators out, so positions can differ from those in the menu: Open, separator, Close
// gives Close at 1, not 2.
inline QStringList texts(const QList<QAction *> &actions)
{
    QStringList list;
    for (const QAction *action : actions) {
        if (!action->isSeparator())
            list << action->text();
    }
    return list;
}

// Compares the whole text, including any & of a shortcut, and does not look into submenus. The
// first match wins; without one the result is null, which the caller must check.
inline QAction *entryNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace SimulationTest
