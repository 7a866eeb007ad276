#include "simulationframe.h"

#include "simulationlink.h"
#include "simulationview.h"
#include "xblock.h"

#include <logging/logfileregistry.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/savefiledialog.h>
#include <project/xframedispatcher.h>
#include <views/mdiplacement.h>
#include <views/mdiwindow.h>
#include <views/tracewindow.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDebug>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

SimulationFrame::WindowCreator &creatorOf(int kind)
{
    static SimulationFrame::WindowCreator creators[3] = {
        [](IProject *project, int interfaceIndex, const QString &name) -> MdiWindow * {
            return new TraceWindow(project, interfaceIndex, name);
        },
        nullptr,
        nullptr,
    };
    return creators[kind];
}

bool knownKind(int kind)
{
    return kind >= SimulationFrame::TraceWindowKind && kind <= SimulationFrame::GraphicWindowKind;
}

SimulationFrame::Question &questionHook()
{
    static SimulationFrame::Question question;
    return question;
}

SimulationFrame::FileChooser &chooserHook()
{
    static SimulationFrame::FileChooser chooser;
    return chooser;
}

SimulationFrame::ErrorReporter &reporterHook()
{
    static SimulationFrame::ErrorReporter reporter;
    return reporter;
}

QIcon iconOf(const char *path)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(path), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QLabel *makeLabel(QWidget *parent, int y, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(0, y, SimulationFrame::Width, 15);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

void SimulationFrame::setWindowCreator(int kind, WindowCreator creator)
{
    if (knownKind(kind))
        creatorOf(kind) = std::move(creator);
}

bool SimulationFrame::hasWindowCreator(int kind)
{
    return knownKind(kind) && bool(creatorOf(kind));
}

void SimulationFrame::setQuestion(Question question)
{
    questionHook() = std::move(question);
}

void SimulationFrame::setLogFileChooser(FileChooser chooser)
{
    chooserHook() = std::move(chooser);
}

void SimulationFrame::setErrorReporter(ErrorReporter reporter)
{
    reporterHook() = std::move(reporter);
}

void SimulationFrame::postMessage(QWidget *window, bool warning, const QString &title,
                                  const QString &text)
{
    auto *box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title,
                                text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool SimulationFrame::askQuestion(QWidget *parent, const QString &title, const QString &text)
{
    if (questionHook())
        return questionHook()(title, text);
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes)
           == QMessageBox::Yes;
}

void SimulationFrame::reportError(QWidget *parent, const QString &text)
{
    if (reporterHook())
        reporterHook()(text);
    else
        postMessage(parent, true, tr("Log Messages to File"), text);
}

SimulationFrame::SimulationFrame(SimulationView *view, XBlock *block, const QString &name,
                                 const QString &caption, const QString &thirdLine, int kind,
                                 const QString &picture, QWidget *parent)
    : QFrame(parent),
      m_view(view),
      m_project(view ? view->project() : nullptr),
      m_block(block),
      m_kind(kind),
      m_picture(picture)
{
    if (m_project && m_project->projectStore()) {
        m_configNode = m_project->projectStore()
                           ->root()
                           ->child(QStringLiteral("Simulations"))
                           ->child(QStringLiteral("Simulation%1").arg(interfaceIndex() + 1))
                           ->child(name + QStringLiteral("Frame"));
    }
    setFixedSize(Width, Height);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    m_nameLabel = makeLabel(this, 10, name);
    m_captionLabel = makeLabel(this, 30, caption);
    m_stateLabel = new QLabel(thirdLine, this);
    m_stateLabel->setGeometry(37, 50, 21, 21);
    m_stateLabel->setAlignment(Qt::AlignHCenter);

    m_configurationAction = m_menu.addAction(iconOf(":/images/tb_configure.png"), tr("Configuration"));
    m_traceAction = m_menu.addAction(iconOf(":/images/tb_traceWindow.png"), tr("Trace Window"));
    m_dataAction = m_menu.addAction(iconOf(":/images/tb_dataWindow.png"), tr("Data Window"));
    m_graphicAction = m_menu.addAction(iconOf(":/images/tb_graphicWindow.png"), tr("Graphic Window"));
    // Entries of submenus come here too.
    connect(&m_menu, &QMenu::triggered, this, &SimulationFrame::handleChosenEntry);
}

SimulationFrame::~SimulationFrame()
{
    // Hidden while it is whole: a frame that has the scene's focus and is
    // still shown when QWidget's destructor runs has its proxy look for the
    // next focus child in a focus chain already taken apart.
    hide();
    const QSet<SimulationLink *> links = m_links;
    qDeleteAll(links);
    qDeleteAll(m_windowActions);
    m_windowActions.clear();
    deleteWindows();
    // What the block's logger tells from now on goes to the program, not to
    // this box. The block hands its log on to be finished behind as it goes.
    if (m_block)
        m_block->setLogFailureHandler(nullptr, {});
}

int SimulationFrame::interfaceIndex() const
{
    if (m_view)
        return m_view->interfaceIndex();
    return m_block ? m_block->interfaceIndex() : 0;
}

QWidget *SimulationFrame::dialogParent() const
{
    if (m_view)
        return m_view->window();
    return m_project ? m_project->mainWindow() : nullptr;
}

QPushButton *SimulationFrame::button(int index) const
{
    return index >= 0 && index < 3 ? m_buttons[index] : nullptr;
}

void SimulationFrame::buildButtons(int mask, const QStringList &icons)
{
    static const int xs[3] = {11, 37, 62};
    static const char *const slotNames[3] = {SLOT(on_replayStart_clicked()),
                                         SLOT(on_replayPause_clicked()),
                                         SLOT(on_replayStop_clicked())};
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (1 << i)) || m_buttons[i])
            continue;
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("p%1").arg(i + 1));
        button->setGeometry(xs[i], 76, 21, 21);
        button->setIconSize(QSize(20, 20));
        button->setCheckable(true);
        button->setChecked(false);
        if (i < icons.size())
            button->setIcon(QIcon(icons.at(i)));
        connect(button, SIGNAL(clicked()), this, slotNames[i]);
        m_buttons[i] = button;
    }
}

void SimulationFrame::setPicture(const QString &picture)
{
    m_picture = picture;
    m_pixmap = QPixmap();
    update();
}

void SimulationFrame::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        m_pixmap.load(m_picture);
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()), m_pixmap);
}

void SimulationFrame::mouseDoubleClickEvent(QMouseEvent *)
{
    openConfiguration();
}

void SimulationFrame::contextMenuEvent(QContextMenuEvent *event)
{
    // Shown without an event loop of its own: the frame, and the menu with
    // it, may go while the menu is open (the project closed), and nothing
    // of the frame or of its proxy then waits on the stack.
    m_menu.popup(event->globalPos());
    event->accept();
}

void SimulationFrame::handleChosenEntry(QAction *chosen)
{
    // A choice may delete this frame, and with it the proxy that delivered
    // the click: the choice is handled once the menu's events are done.
    QPointer<QAction> action(chosen);
    QTimer::singleShot(0, this, [this, action] {
        if (action)
            handleMenuAction(action);
    });
}

// ------------------------------------------------------------------ links

void SimulationFrame::addLink(int x, int y, int offset)
{
    if (!m_proxy || !m_proxy->scene())
        return;
    auto *link = new SimulationLink(this, x, y, offset);
    m_proxy->scene()->addItem(link);
    registerLink(link);
}

void SimulationFrame::registerLink(SimulationLink *link)
{
    if (link)
        m_links.insert(link);
}

void SimulationFrame::unregisterLink(SimulationLink *link)
{
    m_links.remove(link);
}

void SimulationFrame::setLinkPoint(int x, int y)
{
    addLink(x, y, m_kind == RealKind ? 3 : -3);
}

void SimulationFrame::moveTo(int x, int y)
{
    if (m_proxy)
        m_proxy->setPos(x - CentreX, y - CentreY);
    const QSet<SimulationLink *> links = m_links;
    qDeleteAll(links);
    addLink(80, y, 0);
}

// ---------------------------------------------------------------- windows

QString SimulationFrame::makeWindowName(int interfaceIndex, const QString &base, int index)
{
    return QStringLiteral("%1_%2@%3").arg(base).arg(interfaceIndex + 1).arg(index);
}

int SimulationFrame::windowIndexOfName(const QString &name)
{
    const QStringList pieces = name.split(QLatin1Char('_')).last().split(QLatin1Char('@'));
    if (pieces.size() != 2)
        return -1;
    bool ok = false;
    const int index = pieces.at(1).toInt(&ok);
    // The pools hold 64 numbers.
    return ok && index >= 0 && index < 64 ? index : -1;
}

QString SimulationFrame::itemWindowName(int interfaceIndex, const QString &base, const QString &item)
{
    return item + QLatin1Char('_') + makeWindowName(interfaceIndex, base, -1);
}

MdiWindow *SimulationFrame::newWindow(int kind, const QString &name)
{
    Q_UNUSED(kind)
    Q_UNUSED(name)
    return nullptr;
}

MdiWindow *SimulationFrame::createWindow(int kind, const QString &name)
{
    if (!knownKind(kind) || !creatorOf(kind))
        return nullptr;
    const int interface = interfaceIndex();
    QString title = name;
    int index = -1;
    WindowIndexPool *pool = nullptr;
    if (kind == TraceWindowKind) {
        if (title.isEmpty()) {
            const QString base = m_kind == RootKind && m_view ? m_view->rootName()
                                                              : m_nameLabel->text();
            title = makeWindowName(interface, base, 0);
        }
        qDebug() << title;
    } else {
        pool = kind == DataWindowKind ? &WindowIndexPool::dataWindows()
                                      : &WindowIndexPool::graphicWindows();
        const QString base = kind == DataWindowKind ? QStringLiteral("DataWindow")
                                                    : QStringLiteral("GraphicWindow");
        if (title.isEmpty() && m_kind == RootKind) {
            // One pool for the windows of a kind on all interfaces; only the
            // root frame numbers its windows.
            index = pool->acquire();
            title = makeWindowName(interface, base, index);
        } else if (title.isEmpty()) {
            // The window's title is the key of its saved entry: each item's
            // window carries the item's name, so that no two items' windows
            // read and write one entry.
            title = itemWindowName(interface, base, m_nameLabel->text());
        } else {
            // A restored window keeps its number, and a later new window of
            // the kind must not take it again.
            index = windowIndexOfName(title);
            if (index >= 0)
                pool->markUsed(unsigned(index));
        }
    }

    MdiWindow *window = creatorOf(kind)(m_project, interface, title);
    if (!window) {
        if (pool && name.isEmpty() && index >= 0)
            pool->release(unsigned(index));
        return nullptr;
    }
    if (kind == GraphicWindowKind)
        MdiPlacement::place(window, QRect(100, 100, 1000, 600));
    window->setWindowIndex(index);
    window->show();
    registerWindow(window);
    if (m_block) {
        registerFrameDataMetaTypes();
        // The block batches its frames itself and emits in this thread.
        connect(m_block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
        if (auto *trace = qobject_cast<TraceWindow *>(window))
            trace->followSource(m_block);
    }
    return window;
}

void SimulationFrame::registerWindow(MdiWindow *window)
{
    if (!window)
        return;
    auto *action = new subWindowAction(window->kind(), window->title());
    connect(action, &QAction::triggered, window, &MdiWindow::showWidget);
    m_windowActions.append(action);
    m_windows.append(window);
}

void SimulationFrame::forgetWindow(MdiWindow *window)
{
    if (!window)
        return;
    if (m_block) {
        disconnect(m_block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
        if (auto *trace = qobject_cast<TraceWindow *>(window))
            trace->forgetSource(m_block);
    }
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        if (m_windows.at(i) == window)
            m_windows.removeAt(i);
    }
    for (int i = m_windowActions.size() - 1; i >= 0; --i) {
        subWindowAction *action = m_windowActions.at(i);
        if (action->text() == window->title() && action->kind() == window->kind()) {
            m_windowActions.removeAt(i);
            delete action;
        }
    }
    for (QPointer<MdiWindow> &kindWindow : m_kindWindows) {
        if (kindWindow == window)
            kindWindow = nullptr;
    }
}

MdiWindow *SimulationFrame::window(int kind) const
{
    return knownKind(kind) ? m_kindWindows[kind].data() : nullptr;
}

QList<MdiWindow *> SimulationFrame::windows() const
{
    QList<MdiWindow *> list;
    for (const QPointer<MdiWindow> &window : m_windows) {
        if (window)
            list.append(window.data());
    }
    return list;
}

void SimulationFrame::setWindowsVisible(bool visible)
{
    for (MdiWindow *window : windows()) {
        if (visible)
            window->showWidget();
        else
            window->hideWidget();
    }
}

void SimulationFrame::saveWindows()
{
    for (MdiWindow *window : windows()) {
        window->writeSettings();
        window->saveConfig();
    }
}

void SimulationFrame::removeSavedWindows()
{
    for (MdiWindow *window : windows()) {
        if (window->kind() == DataWindowKind || window->kind() == GraphicWindowKind)
            window->removeConfig();
    }
    if (!m_project || !m_project->projectStore())
        return;
    ProjectStoreNode *root = m_project->projectStore()->root();
    const QString item = m_nameLabel->text();
    for (const QString &base : {QStringLiteral("DataWindow"), QStringLiteral("GraphicWindow")}) {
        const QString name = itemWindowName(interfaceIndex(), base, item);
        root->child(base + QLatin1Char('s'))->removeChild(&name);
    }
}

void SimulationFrame::renameSavedWindows(const QString &oldItem, const QString &newItem)
{
    if (!m_project || !m_project->projectStore())
        return;
    ProjectStoreNode *root = m_project->projectStore()->root();
    for (const QString &base : {QStringLiteral("DataWindow"), QStringLiteral("GraphicWindow")}) {
        ProjectStoreNode *group = root->child(base + QLatin1Char('s'));
        const QString oldName = itemWindowName(interfaceIndex(), base, oldItem);
        const QString newName = itemWindowName(interfaceIndex(), base, newItem);
        if (!group->children().contains(oldName))
            continue;
        // No item has the new name: an entry under it is left from an item
        // of that name removed before, and a renamed item starts from its own.
        group->removeChild(&newName);
        group->renameChild(oldName, newName);
    }
}

void SimulationFrame::handleMenuAction(QAction *action)
{
    if (!action)
        return;
    if (action == m_configurationAction) {
        openConfiguration();
        return;
    }
    int kind = -1;
    if (action == m_traceAction)
        kind = TraceWindowKind;
    else if (action == m_dataAction)
        kind = DataWindowKind;
    else if (action == m_graphicAction)
        kind = GraphicWindowKind;
    if (kind < 0)
        return;
    if (MdiWindow *existing = m_kindWindows[kind].data())
        existing->showWidget();
    else
        m_kindWindows[kind] = createWindow(kind, QString());
}

// ---------------------------------------------------------------- logging

void SimulationFrame::toggleLogging()
{
    if (m_logging.load()) {
        stopLogging();
        return;
    }
    // Two switches clicked within a second must not be offered one file.
    const QString proposed =
        LogFileRegistry::proposePath(QString(), m_project ? m_project->canonicalFilePath() : QString());
    const QString filter = tr("Corvane Log Files (*.%1);;Corvane Log Files (*.%2);;"
                              "Corvane Log Files (*.%3);;All Files (*.*)")
                               .arg(QLatin1String("blf"), QLatin1String("asc"), QLatin1String("bin"));
    // The item may be removed while the dialog waits for its answer.
    QPointer<SimulationFrame> self(this);
    const QString fileName =
        chooserHook() ? chooserHook()(tr("Save"), proposed, filter)
                      : SaveFileDialog::getSaveFileName(dialogParent(), tr("Save"), proposed, filter);
    if (!self)
        return;
    if (fileName.isEmpty()) {
        // The click checked the button; nothing was started.
        if (m_buttons[1])
            m_buttons[1]->setChecked(false);
        return;
    }
    startLogging(fileName);
}

bool SimulationFrame::startLogging(const QString &fileName)
{
    XFrameLogger *logger = m_block ? m_block->logger() : nullptr;
    if (!logger) {
        reportError(dialogParent(), tr("The traffic of this interface cannot be logged to a file."));
        return false;
    }
    ProjectStore *store = m_project ? m_project->projectStore() : nullptr;
    const TraceWindow::LogLimits limits = TraceWindow::logLimits(store ? store->root() : nullptr);
    if (!limits.refusal.isEmpty()) {
        reportError(dialogParent(), limits.refusal);
        showLogSwitch(false);
        return false;
    }
    qDebug() << QStringLiteral("maxFileSize = %1, maxBackupFiles = %2")
                    .arg(limits.maxFileSize)
                    .arg(limits.maxBackupFiles);
    // The log before may still be finished behind, by a logger of its own.
    logger = m_block->loggerForNewLog(fileName);
    if (!logger) {
        reportError(dialogParent(), tr("The traffic of this interface cannot be logged to a file."));
        showLogSwitch(false);
        return false;
    }
    // Told in the log's writing thread: the frame hears of it in its own.
    m_block->setLogFailureHandler(this, [this](const QString &text) { loggingFailed(text); });
    // A logger that refused the file must not look active.
    if (!logger->open(fileName, limits.maxFileSize, limits.maxBackupFiles)) {
        if (!logger->errorShown())
            reportError(dialogParent(), logger->errorString());
        showLogSwitch(false);
        return false;
    }
    showLogSwitch(true);
    m_logging.store(true);
    // The block writes the frames it delivers while its switch is on.
    if (m_block)
        m_block->setLogging(true);
    return true;
}

void SimulationFrame::showLogSwitch(bool logging)
{
    if (!m_buttons[1])
        return;
    m_buttons[1]->setIcon(QIcon(logging ? QStringLiteral(":/images/ic_logstop.png")
                                        : QStringLiteral(":/images/ic_logstart.png")));
    m_buttons[1]->setChecked(logging);
}

void SimulationFrame::stopLogging()
{
    if (!m_logging.load())
        return;
    m_logging.store(false);
    showLogSwitch(false);
    if (!m_block)
        return;
    // No frame that comes once the switch is off is written, before the
    // file closes. Those that came before and that the receive path still
    // holds (its time line waiting to tell their period) go in first: the
    // file closes once they are handed on, settled or given up.
    const quint32 session = m_block->stopLoggingButReceived();
    XFrameDispatcher *dispatcher = m_project ? m_project->dispatcher() : nullptr;
    if (dispatcher && dispatcher->isHolding()) {
        const XBlock::ReceivedLogging received = m_block->receivedLogging();
        QPointer<SimulationFrame> self(this);
        const bool waits = dispatcher->handOnThen([received, session, self] {
            if (!XBlock::endReceivedLogging(received, session))
                return; // switched on again meanwhile: that log goes on
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, session] {
                    if (self)
                        self->closeLogHandedOn(session);
                },
                Qt::QueuedConnection);
        });
        if (waits)
            return;
    }
    XBlock::endReceivedLogging(m_block->receivedLogging(), session);
    // The switch answers now; the file is finished behind the frames its
    // thread still writes.
    m_block->closeLog();
}

void SimulationFrame::closeLogHandedOn(quint32 session)
{
    // A log switched on since is another one.
    if (m_logging.load() || !m_block || m_block->logSession() != session)
        return;
    m_block->closeLog();
}

void SimulationFrame::loggingFailed(const QString &text)
{
    XFrameLogger *logger = m_block ? m_block->logger() : nullptr;
    // Logging switched on again meanwhile is not the one that stopped.
    if (!logger || !logger->isOpen())
        stopLogging();
    reportError(dialogParent(), text);
}

// --------------------------------------------------------------- deletion

void SimulationFrame::Del()
{
    const QString name = m_block ? m_block->name() : m_nameLabel->text();
    // The project may be closed while the question waits for its answer.
    QPointer<SimulationFrame> self(this);
    if (!askQuestion(dialogParent(), tr("Remove Node"),
                     tr("Remove node \"%1\"? This cannot be undone.").arg(name))
        || !self)
        return;
    requestRemoval();
}

void SimulationFrame::leaveView()
{
    stopLogging();
    const QSet<SimulationLink *> links = m_links;
    qDeleteAll(links);
    deleteWindows();
    if (m_proxy)
        m_proxy->hide();
}

void SimulationFrame::deleteWindows()
{
    // The windows live in the MDI area; one the area already deleted is
    // null here. Their numbers go back to the pools for the next project.
    const QList<QPointer<MdiWindow>> windows = std::exchange(m_windows, {});
    for (const QPointer<MdiWindow> &window : windows) {
        if (window)
            window->releaseWindowIndex();
        delete window.data();
    }
}

void SimulationFrame::requestRemoval()
{
    qDebug() << "void SimulationFrame::Del()";
    if (!m_view || !m_block)
        return;
    QCustomEvent event(m_block);
    QCoreApplication::sendEvent(m_view, &event);
}

// ----------------------------------------------------------- base slots

void SimulationFrame::on_replayStart_clicked()
{
    qDebug() << "1";
}

void SimulationFrame::on_replayPause_clicked()
{
    qDebug() << "2";
}

void SimulationFrame::on_replayStop_clicked()
{
    qDebug() << "3";
}

void SimulationFrame::modifyWinName(QString, QString) {}

void SimulationFrame::handle_rootDevNameUpdate(QString) {}
