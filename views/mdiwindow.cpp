/*
 * Gives each window of an interface its widget frame, its node in the project store and its feed
 * of decoded signal values. Frames enter through two slots, singly or in batches, and both routes
 * lead to processFrame, which splits a frame into signals and passes them to the subclass's
 * updateSignalValue. The constructor looks up the store node and announces the window to the
 * project; removeConfigEntry undoes the store part. Window numbers come from two separate bit
 * masks that last as long as the program.
 */
#include "mdiwindow.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

namespace {
constexpr unsigned kPoolSize = 64;
constexpr int kMixedBusInterface = BusAll;
} // namespace

int WindowIndexPool::acquire()
{
    for (unsigned n = 0; n < kPoolSize; ++n) {
        // The 1 is widened before the shift, because shifting a plain int by 32 or more is
        // undefined. With used at binary 1011, bit 2 is the first clear one, so 2 is returned and
        // used becomes 1111.
        const quint64 bit = quint64(1) << n;
        if (!(used & bit)) {
            used |= bit;
            return int(n);
        }
    }
    return -1;
}

bool WindowIndexPool::release(unsigned n)
{
    if (n >= kPoolSize)
        return false;
    used &= ~(quint64(1) << n);
    return true;
}

bool WindowIndexPool::markUsed(unsigned n)
{
    if (n >= kPoolSize)
        return false;
    used |= quint64(1) << n;
    return true;
}

WindowIndexPool &WindowIndexPool::dataWindows()
{
    static WindowIndexPool pool;
    return pool;
}

WindowIndexPool &WindowIndexPool::graphicWindows()
{
    static WindowIndexPool pool;
    return pool;
}

MdiWindow::MdiWindow(int kind, const char *iconPath, IProject *project, int interfaceIndex,
                     const QString &configGroup, const QString &title)
    : m_project(project), m_kind(kind), m_interfaceIndex(interfaceIndex), m_title(title),
      m_configGroup(configGroup)
{
    registerFrameDataMetaTypes();
    if (m_project && m_project->projectStore())
        m_configNode = m_project->projectStore()->root()->child(configGroup)->child(title);
    setObjectName(QStringLiteral("MdiWindow"));

    m_innerWidget = new QWidget;
    m_contentLayout = new QVBoxLayout(m_innerWidget);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    setWidget(m_innerWidget);

    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowTitle(title);
    if (iconPath)
        setWindowIcon(QIcon(QString::fromLatin1(iconPath)));
    m_menu = new QMenu(this);
    // Announced last, once the node, widgets and menu exist. The subclass constructor has not run
    // yet, so a virtual call from a directly connected slot would not reach the subclass.
    if (m_project)
        emit m_project->addMdi(this);
}

MdiWindow::~MdiWindow() = default;

void MdiWindow::removeConfigEntry()
{
    // After one removal m_configNode is null, so a second call ends here.
    if (!m_configNode || !m_project || !m_project->projectStore())
        return;
    m_project->projectStore()->root()->child(m_configGroup)->removeChild(&m_title);
    m_configNode = nullptr;
}

QString MdiWindow::mixedBusKeyPrefix(const FrameData &frame)
{
    // A null frame pointer gives channel -1. On BusLin2 a message Door gives LINDoor, and
    // processFrame then files its signal Lock under LINDoorLock. Both channels of a bus share one
    // word, so their equal messages share keys.
    const int channel = frame.frame ? frame.frame->busId() : -1;
    QString prefix;
    if (channel == BusCan1 || channel == BusCan2)
        prefix = QStringLiteral("CAN");
    else if (channel == BusLin1 || channel == BusLin2)
        prefix = QStringLiteral("LIN");
    else if (channel == BusFlexRay1)
        prefix = QStringLiteral("FlexRay");
    return prefix + frame.name;
}

void MdiWindow::processFrame(const FrameDataWrapper &wrapper)
{
    if (!wrapper.data)
        return;
    const FrameData &frame = *wrapper.data;
    // The window's own interface decides, never the tab shown: a window
    // keeps its values while the user looks at another interface.
    const QString prefix = m_interfaceIndex == kMixedBusInterface ? mixedBusKeyPrefix(frame) : QString();
    for (auto it = frame.signalValues.cbegin(); it != frame.signalValues.cend(); ++it)
        updateSignalValue(prefix + it.key(), &it.value(), quint64(frame.time));
}

void MdiWindow::appendFrame(FrameDataWrapper fdWrapper)
{
    processFrame(fdWrapper);
}

void MdiWindow::appendFrames(const FrameBatch &batch)
{
    for (const FrameDataWrapper &frame : batch)
        processFrame(frame);
}

void MdiWindow::showWidget()
{
    show();
    m_innerWidget->show();
}

void MdiWindow::hideWidget()
{
    hide();
    m_innerWidget->hide();
}
