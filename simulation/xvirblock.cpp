/*
 * Writes a block's messages into the project store and builds them again from it. Each message
 * becomes a child of the block's configuration node, under a name made of bus, block number and
 * position, by which loading picks out the entries of its own bus. Loading checks an entry's
 * numbers before a message is built from them; a damaged entry is reported and left out. An entry
 * whose database is not there is still loaded, but from then on saving leaves the stored entries
 * alone. The message list is shared with other users and is copied under its mutex before saving.
 */
#include "xblock.h"

#include "savedkeys.h"
#include "simulationframe.h"

#include <project/databasemanager.h>
#include <project/iproject.h>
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

// Numbers of a saved message outside these are not believed: the file was
// damaged or edited by hand. A cycle or delay beyond a day is no cycle.
constexpr qint64 MaxCanId = 0x1FFFFFFF;
constexpr qint64 MaxLinId = 0x3F;
constexpr qint64 MaxFlexRaySlot = 2047;
// A day is 86,400,000 ms, which fits an int, so cycle times and delays within this limit can be
// narrowed from qint64 without loss.
constexpr qint64 MaxTimeMs = 24 * 3600 * 1000;

// Takes the number as qint64, so a value from the file is judged before it is narrowed. BusAll is
// excluded by name, wherever its value lies.
bool isDeviceBus(qint64 channel)
{
    return channel >= BusCan1 && channel <= BusCanFd2 && channel != BusAll;
}

} // namespace

XVirBlock::XVirBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind)
    : XBlock(view, name, box, kind)
{
}

// The bus is written counting from 1, so interface index 0, block 3, position 12 with prefix IGB
// gives "IGB1_0003_msg0012". Padding is a minimum: a number above 9999 takes more digits and still
// parses.
QString XVirBlock::messageNodeName(const QString &prefix, int interfaceIndex, int number,
                                   int position)
{
    return QStringLiteral("%1%2_%3_msg%4")
        .arg(prefix)
        .arg(interfaceIndex + 1)
        .arg(number, 4, 10, QLatin1Char('0'))
        .arg(position, 4, 10, QLatin1Char('0'));
}

// Reverses messageNodeName: "IGB1_0003_msg0012" gives index 0 and number 3. Bus 0 is refused
// because it would become index -1, and digits too large for an int fail as well. The outputs are
// written only on success.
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

// Returns the one block number the bus's entries agree on. -1 means either that there are none or
// that they differ, as with 0003 beside 0004; a parsed number is never negative, so the two cannot
// be confused with a result.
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

// Only the bus is compared, not the block number, so entries of this bus saved under another
// number are returned too.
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
    if (m_keepsSavedEntries) {
        // Without its database the block could not read back what it
        // saved (names, signals, cycles from the database): its entries
        // stay as the file had them, until it is built with the database.
        noteKeptSavedEntries();
        return;
    }
    // A copy, so that no store change happens under the block's mutex.
    const QList<XFrameData> messages = messagesToSave();
    // Must stay below the check for kept entries, which has to return with the node untouched.
    node->removeChild(nullptr);
    int position = 0;
    for (const XFrameData &message : qAsConst(messages)) {
        ++position;
        const bool flexRay = message.isFlexRay();
        ProjectStoreNode *entry = node->child(messageNodeName(
            flexRay ? QStringLiteral("IGBFR") : QStringLiteral("IGB"), interfaceIndex(), number(),
            position));
        const QList<FrameSendTiming> &timings = message.sendTimings();
        // The identifier is the one number stored in hexadecimal (0x1A3 as "1a3"); savedMessage
        // reads it with base 16 and the others as decimal.
        entry->child(QStringLiteral("id"))->setValue(QString::number(message.id(), 16));
        entry->child(QStringLiteral("channel"))->setValue(QString::number(message.busId()));
        entry->child(QStringLiteral("dlen"))->setValue(QString::number(message.dataLength()));
        entry->child(QStringLiteral("en"))->setValue(boolText(message.isEnabled()));
        // Only the first send timing is stored; a message without timings is stored with cycle
        // time 0.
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

// The returned copy is made before the locker releases the mutex, so the caller can go through it
// unlocked.
QList<XFrameData> XVirBlock::messagesToSave()
{
    QMutexLocker locker(messageMutex());
    return *messages();
}

void XVirBlock::loadConfig()
{
    loadMessages();
}

// A faulty entry is skipped and the rest still load. m_savedCount therefore counts the entries
// found in the store, not the messages that were built.
void XVirBlock::loadMessages()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    const QStringList names = savedMessageNames();
    m_savedCount = names.size();
    for (const QString &name : names) {
        const SavedMessage saved = savedMessage(node->child(name), interfaceIndex());
        if (takeSavedMessage(saved, name))
            addFrame(saved.message);
    }
}

XVirBlock::SavedMessage XVirBlock::savedMessage(ProjectStoreNode *node, int interfaceIndex)
{
    DataBaseManager *databases = DataBaseManager::instance();
    SavedKeys saved(node);
    SavedMessage result;
    const qint64 channel = saved.number("channel", 0, BusCanFd2);
    if (!isDeviceBus(channel))
        saved.noteProblem(QStringLiteral("channel %1 is no bus").arg(channel));
    const bool flexRay = channel == BusFlexRay1;
    const bool lin = channel == BusLin1 || channel == BusLin2;
    // The limit follows the bus: identifier "40" (hexadecimal, 64) is too large for LIN, which
    // ends at 63, but valid for CAN.
    const qint64 maxId = flexRay ? MaxFlexRaySlot : lin ? MaxLinId : MaxCanId;
    const quint32 id = quint32(saved.number("id", 0, maxId, 0, 16));
    // fromHex skips characters that are not hexadecimal digits, so damaged text gives shorter data
    // instead of an error.
    const QByteArray data = QByteArray::fromHex(saved.text("data").toLatin1());
    const int maxLength = flexRay ? MaxFlexRayLength : MaxSavedLength;
    if (data.size() > maxLength)
        saved.noteProblem(QStringLiteral("data of %1 bytes is more than %2").arg(data.size()).arg(maxLength));
    const bool enabled = saved.flag("en");
    const bool isDb = saved.flag("isDb");
    XFrameData &message = result.message;
    if (flexRay) {
        const auto *fibex = isDb ? databases->fibexModel(interfaceIndex) : nullptr;
        // Set before the early return below, so a faulty entry also reports its missing database.
        result.databaseMissing = isDb && !fibex;
        const auto flags = quint16(saved.number("frFlags", 0, 0xFFFF));
        const auto baseCycle = quint8(saved.number("frOffset", 0, 63));
        const auto repetition = quint8(saved.number("frRepetition", 0, 64));
        const auto channelBits = quint8(saved.number("frChannel", 0, 3));
        const auto triggering = quint8(saved.number("frTxMode", 0, 1));
        if (!saved.problem().isEmpty()) {
            result.problem = saved.problem();
            return result;
        }
        message.initFromFibexNetwork(flags, quint16(id), baseCycle, repetition, channelBits,
                                     triggering, data, enabled, fibex, BusFlexRay1);
    } else {
        // A LIN row was picked from the LDF, a CAN row from the DBC.
        const auto *ldf = isDb && lin ? databases->ldfNetwork(interfaceIndex) : nullptr;
        const auto *dbc = isDb && !lin ? databases->dbcNetwork(interfaceIndex) : nullptr;
        // At most one of the two is looked up, depending on the bus, so both being null means that
        // the one needed is missing.
        result.databaseMissing = isDb && !ldf && !dbc;
        const int length = int(saved.number("dlen", 0, MaxSavedLength));
        const int cycleTime = int(saved.number("cycletime", 0, MaxTimeMs));
        const int delay = int(saved.number("delay", 0, MaxTimeMs));
        if (!saved.problem().isEmpty()) {
            result.problem = saved.problem();
            return result;
        }
        if (lin) {
            message.initFromLdfNetwork(int(channel), id, data, cycleTime, delay, enabled, ldf);
        } else {
            message.initFromDbcNetwork(int(channel), length, id, data, cycleTime, delay, enabled,
                                       dbc, saved.flag("ext"));
            if (message.isCan())
                message.setFd(saved.flag("fd"));
        }
    }
    const QString comment = saved.text("comment");
    if (!comment.isEmpty())
        message.setComment(comment);
    message.sortSignals();
    return result;
}

bool XVirBlock::takeSavedMessage(const SavedMessage &saved, const QString &nodeName)
{
    // Comes before the problem test: a single entry without its database, even one that is left
    // out, is enough to keep saveConfig from rewriting the node.
    if (saved.databaseMissing)
        m_keepsSavedEntries = true;
    if (saved.problem.isEmpty())
        return true;
    if (project() && project()->projectStore()) {
        project()->projectStore()->noteLeftOutEntry(
            QStringLiteral("%1 \"%2\", message %3: %4")
                .arg(busName(interfaceIndex()), name(), nodeName, saved.problem));
    }
    return false;
}

void XVirBlock::noteKeptSavedEntries()
{
    if (project() && project()->projectStore())
        project()->projectStore()->noteKeptItem(QStringLiteral("%1 \"%2\"").arg(busName(interfaceIndex()), name()));
}
