#include "xblock.h"

#include "simulationframe.h"

#include <project/databasemanager.h>
#include <project/projectstore.h>

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

// A CAN FD frame carries at most 64 bytes and a FlexRay frame 254; a project
// file cannot make a message larger.
constexpr int MaxSavedLength = 64;
constexpr int MaxFlexRayLength = 254;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One message's keys as the project file holds them; a missing key reads as
// an empty text.
struct SavedMessage
{
    explicit SavedMessage(ProjectStoreNode *node) : m_node(node) {}
    QString text(const char *key) const
    {
        const auto &children = m_node->children();
        const auto it = children.constFind(QLatin1String(key));
        return it == children.constEnd() ? QString() : (*it)->value;
    }
    int number(const char *key) const { return text(key).toInt(); }
    bool flag(const char *key) const { return text(key) == QLatin1String("true"); }

private:
    ProjectStoreNode *m_node;
};

} // namespace

XVirBlock::XVirBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind)
    : XBlock(view, name, box, kind)
{
}

QString XVirBlock::messageNodeName(const QString &prefix, int interfaceIndex, int number,
                                   int position)
{
    return QStringLiteral("%1%2_%3_msg%4")
        .arg(prefix)
        .arg(interfaceIndex + 1)
        .arg(number, 4, 10, QLatin1Char('0'))
        .arg(position, 4, 10, QLatin1Char('0'));
}

bool XVirBlock::parseMessageNodeName(const QString &name, int *interfaceIndex, int *number)
{
    static const QRegularExpression pattern(
        QStringLiteral("^IGB(?:FR|Lin)?([0-9]+)_([0-9]+)_msg[0-9]+$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    bool busOk = false;
    bool numberOk = false;
    const int bus = match.capturedRef(1).toInt(&busOk);
    const int blockNumber = match.capturedRef(2).toInt(&numberOk);
    if (!busOk || !numberOk || bus < 1)
        return false;
    *interfaceIndex = bus - 1;
    *number = blockNumber;
    return true;
}

int XVirBlock::savedBlockNumber(const ProjectStoreNode *node, int interfaceIndex)
{
    int found = -1;
    for (auto it = node->children().constBegin(); it != node->children().constEnd(); ++it) {
        int bus = 0;
        int number = 0;
        if (!parseMessageNodeName(it.key(), &bus, &number) || bus != interfaceIndex)
            continue;
        if (found >= 0 && number != found)
            return -1;
        found = number;
    }
    return found;
}

QStringList XVirBlock::savedMessageNames() const
{
    QStringList names;
    const ProjectStoreNode *node = configNode();
    if (!node)
        return names;
    for (auto it = node->children().constBegin(); it != node->children().constEnd(); ++it) {
        int bus = 0;
        int number = 0;
        // A name of another form was not written by a block; it is read as
        // it always was.
        if (parseMessageNodeName(it.key(), &bus, &number) && bus != interfaceIndex())
            continue;
        names.append(it.key());
    }
    return names;
}

void XVirBlock::saveConfig()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    // A copy, so that no store change happens under the block's mutex.
    const QList<XFrameData> messages = messagesToSave();
    node->removeChild(nullptr);
    int position = 0;
    for (const XFrameData &message : qAsConst(messages)) {
        ++position;
        const bool flexRay = message.isFlexRay();
        ProjectStoreNode *entry = node->child(messageNodeName(
            flexRay ? QStringLiteral("IGBFR") : QStringLiteral("IGB"), interfaceIndex(), number(),
            position));
        const QList<FrameSendTiming> &timings = message.sendTimings();
        entry->child(QStringLiteral("id"))->setValue(QString::number(message.id(), 16));
        entry->child(QStringLiteral("channel"))->setValue(QString::number(message.busId()));
        entry->child(QStringLiteral("dlen"))->setValue(QString::number(message.dataLength()));
        entry->child(QStringLiteral("en"))->setValue(boolText(message.isEnabled()));
        entry->child(QStringLiteral("cycletime"))
            ->setValue(QString::number(timings.isEmpty() ? 0 : timings.first().cycleTime));
        entry->child(QStringLiteral("delay"))->setValue(QString::number(message.startDelay()));
        entry->child(QStringLiteral("data"))->setValue(QString::fromLatin1(message.dataRef().toHex()));
        entry->child(QStringLiteral("fd"))->setValue(boolText(message.isFd()));
        // Written only when set: a 29-bit identifier below 0x800 keeps its
        // form, and older files read as before.
        if (message.isCan() && message.isExtended())
            entry->child(QStringLiteral("ext"))->setValue(boolText(true));
        entry->child(QStringLiteral("isDb"))->setValue(boolText(!message.dbFrame().isNull()));
        entry->child(QStringLiteral("comment"))->setValue(message.comment());
        if (flexRay) {
            entry->child(QStringLiteral("frFlags"))->setValue(QString::number(message.frameWord()));
            entry->child(QStringLiteral("frOffset"))->setValue(QString::number(message.baseCycle()));
            entry->child(QStringLiteral("frRepetition"))
                ->setValue(QString::number(message.repetition()));
            entry->child(QStringLiteral("frChannel"))->setValue(QString::number(message.channelBits()));
            entry->child(QStringLiteral("frTxMode"))->setValue(QString::number(message.triggering()));
        }
    }
    m_savedCount = messages.size();
}

QList<XFrameData> XVirBlock::messagesToSave()
{
    QMutexLocker locker(messageMutex());
    return *messages();
}

void XVirBlock::loadConfig()
{
    loadMessages();
}

void XVirBlock::loadMessages()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    const QStringList names = savedMessageNames();
    m_savedCount = names.size();
    for (const QString &name : names)
        addFrame(savedMessage(node->child(name), interfaceIndex()));
}

XFrameData XVirBlock::savedMessage(ProjectStoreNode *node, int interfaceIndex)
{
    DataBaseManager *databases = DataBaseManager::instance();
    const SavedMessage saved(node);
    const int channel = saved.number("channel");
    const quint32 id = saved.text("id").toUInt(nullptr, 16);
    QByteArray data = QByteArray::fromHex(saved.text("data").toLatin1());
    data.truncate(channel == BusFlexRay1 ? MaxFlexRayLength : MaxSavedLength);
    const bool enabled = saved.flag("en");
    const bool isDb = saved.flag("isDb");
    XFrameData message;
    if (channel == BusFlexRay1) {
        message.initFromFibexNetwork(quint16(saved.number("frFlags")), quint16(id),
                                     quint8(saved.number("frOffset")),
                                     quint8(saved.number("frRepetition")),
                                     quint8(saved.number("frChannel")),
                                     quint8(saved.number("frTxMode")), data, enabled,
                                     isDb ? databases->fibexModel(interfaceIndex) : nullptr,
                                     BusFlexRay1);
    } else {
        const int length = qBound(0, saved.number("dlen"), MaxSavedLength);
        message.initFromDbcNetwork(channel, length, id, data, saved.number("cycletime"),
                                   qMax(0, saved.number("delay")), enabled,
                                   isDb ? databases->dbcNetwork(interfaceIndex) : nullptr,
                                   saved.flag("ext"));
        if (message.isCan())
            message.setFd(saved.flag("fd"));
    }
    const QString comment = saved.text("comment");
    if (!comment.isEmpty())
        message.setComment(comment);
    message.sortSignals();
    return message;
}
