// The section readers of the LDF file reader: each is given the statement or
// the gathered section text and writes into the network.
#include "ldffile.h"
#include "ldfreader_p.h"

#include <memory>

namespace ASAM {
namespace LDF {

namespace {

using detail::decimalNumber;
using detail::pattern;
using detail::realNumber;
using detail::sanitized;
using detail::search;
using detail::shortened;
using detail::textNumber;

// Model weights (see File::MaxModelWeight).
constexpr int kHeavy = 8; // a signal or a frame
constexpr int kMedium = 4; // a node, an event-triggered frame, an encoding type, a table
// Schedule_tables is charged before its entries are built: a table of 3 entries costs 4 + 3 * 2 =
// 10.
constexpr int kLight = 2; // a schedule entry

// A LIN header carries six identifier bits: a frame identifier beyond them
// would go out as another frame's.
constexpr qint32 kMaxFrameIdentifier = 0x3F;

// The frame identifier written `text`, or -1 when it is outside 0 to 63.
int frameIdentifier(const QString &text)
{
    // The exact flag is needed because textNumber keeps only the low 32 bits of a larger number:
    // 0x100000005 comes back as 5 and would pass the range check as a valid identifier. The base
    // is automatic, so "0x3F" and "63" give 63, "010" gives 8 and "64" gives -1.
    bool exact = false;
    const qint32 id = textNumber(text, &exact);
    return exact && id >= 0 && id <= kMaxFrameIdentifier ? id : -1;
}

// Only builds the message; the frame sections report it at the entry's position and go on with the
// next entry. Both pass `written` already shortened.
QString identifierOutOfRange(const char *kind, const QString &name, const QString &written)
{
    return QStringLiteral("%1 \"%2\" has the identifier %3, outside 0 to 63 (0x00 to 0x3F) "
                          "of a LIN frame: it was not read")
        .arg(QLatin1String(kind), name, written);
}

// Two digits at least, 10 becoming "0x0A". The prefix is joined after toUpper(), which would
// otherwise turn it into "0X".
QString hexIdentifier(int id)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// ------------------------------------------------------ one-line statements --

void File::parseLinProtocolVersion(QString &input)
{
    // Has to come before search(), which tells PCRE to skip its own validity check of the subject.
    const QString text = sanitized(input);
    // The capture is greedy and runs to the last quote that a semicolon follows; whatever stands
    // after that semicolon is ignored. LIN_protocol_version = "2.1"; gives 2.1, and an empty pair
    // of quotes is a match that stores an empty version.
    static const char *const re = "^LIN_protocol_version *= *\"(.*)\"\\s*;\\s*";
    const QRegularExpressionMatch m = search(pattern(re), text);
    // Without a match the network keeps the value it had, and the note is placed at the start of
    // the statement.
    if (m.hasMatch())
        network->protocolVersion = m.captured(1);
    else
        note(0, QStringLiteral("could not read \"%1\"").arg(shortened(text)));
}

// Works as parseLinProtocolVersion does and differs only in the keyword and the field it sets.
void File::parseLinLanguageVersion(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^LIN_language_version *= *\"(.*)\"\\s*;\\s*";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (m.hasMatch())
        network->languageVersion = m.captured(1);
    else
        note(0, QStringLiteral("could not read \"%1\"").arg(shortened(text)));
}

void File::parseBaudrate(QString &input)
{
    const QString text = sanitized(input);
    // The lazy group ends before the spaces in front of "kbps", so "Lin_speed = 19.2 kbps;" hands
    // "19.2" to realNumber. The unit is required: a speed without it does not match and leaves
    // network->speed as it was.
    static const char *const re = "^Lin_speed *= *(.*?) *kbps *; *";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (m.hasMatch())
        network->speed = realNumber(m.captured(1));
    else
        note(0, QStringLiteral("could not read \"%1\"").arg(shortened(text)));
}

// ------------------------------------------------------------------ nodes --

// The Nodes pattern has three lazy groups around "ms" and a ".*": when it
// cannot match, the search tries every combination of their ends, which takes
// seconds on a long line full of "ms". Whether it can match at all is
// decided first, part by part, each at its earliest position: a later
// position never leaves more room for the parts after it, so the parts are
// found this way exactly when the whole pattern matches.
static bool nodesPatternCanMatch(const QString &text)
{
    static const char *const prefixRe = "^Nodes *{ *Master *: *\\w+? *,";
    static const char *const firstMsRe = " *ms *,";
    static const char *const secondMsRe = " *ms";
    static const char *const slavesRe = "; *Slaves *:";
    static const char *const endRe = " *; *}";
    const QRegularExpressionMatch prefix = search(pattern(prefixRe), text);
    if (!prefix.hasMatch())
        return false;
    // Each lazy group takes at least one character.
    const QRegularExpressionMatch firstMs = search(pattern(firstMsRe), text, prefix.capturedEnd() + 1);
    if (!firstMs.hasMatch())
        return false;
    const QRegularExpressionMatch secondMs = search(pattern(secondMsRe), text, firstMs.capturedEnd() + 1);
    if (!secondMs.hasMatch())
        return false;
    // No extra character is skipped here, unlike after the other parts: the ".*" between the
    // second "ms" and "; Slaves:" may be empty, as in "0.1 ms; Slaves: A;".
    const QRegularExpressionMatch slaves = search(pattern(slavesRe), text, secondMs.capturedEnd());
    if (!slaves.hasMatch())
        return false;
    // The one character skipped is the shortest possible slave list.
    return search(pattern(endRe), text, slaves.capturedEnd() + 1).hasMatch();
}

// The same for the pattern of a master without slaves: none of its parts
// holds a ';', so each part must be found before the first ';', and " *}"
// must follow that ';'.
static bool masterOnlyPatternCanMatch(const QString &text)
{
    static const char *const prefixRe = "^Nodes *{ *Master *: *\\w+? *,";
    static const char *const firstMsRe = " *ms *,";
    static const char *const secondMsRe = " *ms";
    static const char *const endRe = "^ *}";
    const QRegularExpressionMatch prefix = search(pattern(prefixRe), text);
    if (!prefix.hasMatch())
        return false;
    const int semicolon = text.indexOf(QLatin1Char(';'), prefix.capturedEnd());
    // The text behind the semicolon is cut out first so that "^" in the end pattern stands for the
    // place right after it; with an offset into the full text it would still mean the start of the
    // text.
    if (semicolon < 0 || !search(pattern(endRe), text.midRef(semicolon + 1)).hasMatch())
        return false;
    // Cutting the text at the semicolon keeps both "ms" searches from finding a match in a later
    // statement.
    const QStringRef statement = text.leftRef(semicolon);
    const QRegularExpressionMatch firstMs =
        search(pattern(firstMsRe), statement, prefix.capturedEnd() + 1);
    if (!firstMs.hasMatch())
        return false;
    return search(pattern(secondMsRe), statement, firstMs.capturedEnd() + 1).hasMatch();
}

// Has to run before parseSiganals and parseFrames, which look up publishers and subscribers in
// network->nodes by name. Nodes { Master: M, 5 ms, 0.1 ms; Slaves: A, B; } gives a master M with
// time base 5 and jitter 0.1, and the slaves A and B.
void File::parseNodes(QString &input)
{
    const QString text = sanitized(input);
    // These patterns take only blanks between tokens, and "." does not match a line feed, so the
    // section must arrive as one line of text. Groups 1 to 4 are the master's name, time base,
    // jitter and slave list.
    static const char *const re = "^Nodes *{ *Master *: *(\\w+?) *, *(.+?) *ms *, *(.+?) *ms *.*; "
                                  "*Slaves *: *(.+?) *; *}";
    // A network of the master alone (a node that only keeps the bus awake,
    // or slaves still to come) has no Slaves line. Its parts cannot hold a
    // ';', so this pattern never backtracks far.
    static const char *const masterOnlyRe =
        "^Nodes *{ *Master *: *(\\w+?) *, *([^;]+?) *ms *, *([^;]+?) *ms *[^;]*; *}";
    // The costly pattern runs only after the cheap check has shown that it will match. A
    // default-constructed match reports hasMatch() as false, which leads on to the master-only
    // form.
    QRegularExpressionMatch m =
        nodesPatternCanMatch(text) ? search(pattern(re), text) : QRegularExpressionMatch();
    if (!m.hasMatch() && masterOnlyPatternCanMatch(text))
        m = search(pattern(masterOnlyRe), text);
    if (!m.hasMatch()) {
        note(0, QStringLiteral("Nodes: could not read \"%1\"").arg(shortened(text)));
        return;
    }
    const QString master = m.captured(1);
    // The weight is charged before the object is made, here and in the other sections. When
    // spend() refuses, the reader stops and what it has already inserted stays in the network.
    if (!spend(kMedium, 0))
        return;
    network->nodes.insert(master, network->adopt(new LdfMasterNode(
                                      master, realNumber(m.captured(2)), realNumber(m.captured(3)))));
    // The master-only pattern has just three groups, so a missing group 4 means there are no
    // slaves to read.
    if (m.lastCapturedIndex() < 4)
        return;
    const QStringList slaves = m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &piece : slaves) {
        if (!spend(kMedium, m.capturedStart(4)))
            return;
        const QString name = piece.simplified();
        // A repeated name replaces the earlier entry of the map. The earlier node stays alive
        // through adopt(), so pointers to it do not dangle.
        network->nodes.insert(name, network->adopt(new LdfSlaveNode(name)));
    }
}

// ---------------------------------------------------------------- signals --

// When nothing matches at the front, a search already finds the next entry
// further on, and when it finds none no later start can match either; the
// text in between is what the section could not read.
void File::readEntries(const QString &text, int begin, int end, const QRegularExpression &entry,
                       const char *section,
                       const std::function<bool(const QRegularExpressionMatch &, int)> &handle)
{
    // `body` is a view into `text`, not a copy, and match positions count from its start. Adding
    // `begin` turns them into positions in `text`, which note() and the handlers' messages use;
    // for that reason `begin` is passed on to the handler as its base.
    const QStringRef body = text.midRef(begin, end - begin);
    // Takes positions within `body`. Blank stretches, such as the spaces between two entries, give
    // no note.
    auto unread = [&](int from, int to) {
        const QStringRef skipped = body.mid(from, to - from);
        if (!skipped.trimmed().isEmpty())
            note(begin + from, QStringLiteral("%1: could not read \"%2\"")
                                   .arg(QLatin1String(section), shortened(skipped)));
    };
    int at = 0;
    while (at < body.size()) {
        const QRegularExpressionMatch m = search(entry, body, at);
        // An empty match would leave `at` where it is and the loop would never end, so it counts
        // as no match.
        if (!m.hasMatch() || m.capturedLength(0) == 0)
            break;
        unread(at, m.capturedStart(0));
        at = m.capturedEnd(0);
        // A handler returns true to go on, also after skipping an entry of its own, and false to
        // end the section. In the latter case the rest of the text is left without a note.
        if (!handle(m, begin))
            return;
    }
    // Reached when the text is used up or no further entry was found; in the first case the range
    // is empty and nothing is noted.
    unread(at, body.size());
}

// Needs the nodes to have been read. "S: 16, {1, 2}, M, A, B;" becomes a 16-bit ByteArray signal
// with the initial values 1 and 2, the publisher M and the subscribers A and B. The encoding type
// is attached later by parseSignalRepresentation.
void File::parseSiganals(QString &input)
{
    const QString text = sanitized(input);
    // Each brace group of initial values is matched on its own ([^{}]*), so
    // several byte-array signals in one section each keep their values.
    static const char *const re =
        "(\\w*) *: *(\\d+) *, *([\\dxA-F]+|{([^{}]*)}) *, *(.*?) *; *";
    const int open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return;
    // The last brace closes the section, as earlier ones may close groups of initial values. If
    // there is no closing brace after the opening one, the text is read to its end.
    const int close = text.lastIndexOf(QLatin1Char('}'));
    const int end = close > open ? close : text.size();

    const QRegularExpression entry = pattern(re);
    readEntries(text, open + 1, end, entry, "Signals", [&](const QRegularExpressionMatch &m, int base) {
        const QString name = m.captured(1);
        const quint8 size = quint8(decimalNumber(m.captured(2)));
        LdfSignalValueType valueType = Scalar;
        QVector<short> initValue;
        const QString group = m.captured(4);
        // Group 4 is the inside of the braces and is empty for a plain number. An empty group "{}"
        // also takes the scalar branch, where textNumber finds no number and gives the single
        // value 0.
        if (!group.isEmpty()) {
            valueType = ByteArray;
            const QStringList values = group.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!spend(values.size(), base + m.capturedStart(0)))
                return false;
            for (const QString &value : values)
                initValue.append(short(textNumber(value.simplified())));
        } else {
            initValue.append(short(textNumber(m.captured(3).simplified())));
        }

        // An unknown node is no error here: the publisher stays null, or the subscriber's name is
        // kept with a null pointer. Code that follows these pointers has to check them.
        LdfNode *publisher = nullptr;
        QMap<QString, LdfNode *> subscribers;
        const QStringList nodes = m.captured(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!spend(kHeavy + nodes.size(), base + m.capturedStart(0)))
            return false;
        for (int i = 0; i < nodes.size(); ++i) {
            const QString node = nodes.at(i).simplified();
            if (i == 0)
                publisher = network->nodes.value(node, nullptr);
            else
                subscribers.insert(node, network->nodes.value(node, nullptr));
        }
        // The last signal of a name wins in the map. A frame that already refers to the earlier
        // one keeps a valid pointer, as the network still owns it.
        network->signalsByName.insert(
            name, network->adopt(new LdfSignal(name, size, valueType, initValue, publisher,
                                               subscribers)));
        return true;
    });
}

// ----------------------------------------------------------------- frames --

void File::parseFrames(QString &input)
{
    const QString text = sanitized(input);
    // Greedy, so the block ends at the last brace of the text and the closing braces of the single
    // frames stay inside it.
    static const char *const blockRe = "^Frames *{ *(.*) *}";
    // Groups 2 to 6 are name, identifier, publisher, optional length and signal list. "F: 0x21, M,
    // 4 { S1, 0; S2, 8; }" gives identifier 33, 4 bytes, S1 at bit 0 and S2 at bit 8. Without the
    // ", 4" group 5 is empty and the identifier decides the length, again 4 bytes.
    static const char *const entryRe =
        "((\\w+?) *: *(\\w+) *, *(\\w+) *,? *(\\d*?) *{ *(.*?) *})";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QRegularExpression entry = pattern(entryRe);
    readEntries(text, block.capturedStart(1), block.capturedEnd(1), entry, "Frames",
                [&](const QRegularExpressionMatch &m, int base) {
        const int at = base + m.capturedStart(0);
        const QString name = m.captured(2).simplified();
        const QString writtenId = m.captured(3).simplified();
        const int number = frameIdentifier(writtenId);
        // A bad identifier costs only this frame. An unknown publisher or signal further down ends
        // the whole section, with the frames read so far kept.
        if (number < 0) {
            information(at, identifierOutOfRange("frame", name, shortened(writtenId)));
            return true;
        }
        const quint8 id = quint8(number);
        // One identifier, one frame kind on the bus: the header alone says
        // which frame answers.
        if (const EventTriggeredFrame *event = network->eventTriggeredFrames.value(id, nullptr)) {
            information(at, QStringLiteral("frame \"%1\" has the identifier %2 of the "
                                           "event-triggered frame \"%3\": it was not read")
                                .arg(name, hexIdentifier(id), event->name));
            // parseEventTriggeredFrames makes the opposite check, so whichever of the two sections
            // is read first keeps the identifier.
            return true;
        }
        const QString publisherName = m.captured(4).simplified();
        LdfNode *publisher = network->nodes.value(publisherName, nullptr);
        if (!publisher) {
            information(at, QStringLiteral("no node named \"%1\" existed").arg(publisherName));
            return false;
        }
        const bool lengthGiven = !m.captured(5).trimmed().isEmpty();
        // A frame without a length takes the one its identifier implies
        // (bits 4 and 5: 2, 2, 4 or 8 bytes), in every protocol version: the
        // bus carries no more, whatever the file's version.
        const quint8 length = lengthGiven ? quint8(decimalNumber(m.captured(5).simplified()))
                                          : LdfFrame::identifierLength(id);

        QMap<QString, SignalOffset> offsets;
        // The frame reaches every node that subscribes to any of its
        // signals. A frame of one signal shares that signal's map.
        QMap<QString, LdfNode *> subscribers;
        // Tells whether `subscribers` has already been detached from the signal's map it was
        // assigned from, so that the cost of that copy is charged once.
        bool merged = false;
        const QStringList pieces =
            m.captured(6).simplified().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char(','), Qt::SkipEmptyParts);
            // An offset is required; a piece without one, such as the blank rest after the last
            // semicolon, is passed over.
            if (parts.size() < 2)
                continue;
            const QString signalName = parts.at(0).simplified();
            LdfSignal *signal = network->signalsByName.value(signalName, nullptr);
            if (!signal) {
                information(at, QStringLiteral("no signal named \"%1\" existed").arg(signalName));
                return false;
            }
            SignalOffset offset;
            offset.offset = quint8(decimalNumber(parts.at(1).simplified()));
            offset.signal = signal;
            if (!spend(1, at))
                return false;
            offsets.insert(signalName, offset);
            // Assigning a QMap only shares its data, so taking over the first non-empty map is not
            // charged. Signals without subscribers leave the map empty and the next signal gets
            // its turn here.
            if (subscribers.isEmpty()) {
                subscribers = signal->subscribers;
                continue;
            }
            // The first merge copies the shared map.
            if (!spend(signal->subscribers.size() + (merged ? 0 : subscribers.size()), at))
                return false;
            merged = true;
            for (auto it = signal->subscribers.cbegin(); it != signal->subscribers.cend(); ++it)
                subscribers.insert(it.key(), it.value());
        }
        if (!spend(kHeavy, at))
            return false;
        // Held by a unique_ptr so that the failure below destroys the frame; it belongs to the
        // network only after adopt().
        std::unique_ptr<LdfFrame> frame(new LdfFrame(name, id, publisher, length, offsets, subscribers));
        // Only an implied length is checked against the signals. Identifier 0x10 implies 2 bytes;
        // an 8-bit signal at bit 16 needs (16 + 8 + 7) div 8 = 3, so the section ends with a
        // failure.
        if (!lengthGiven && frame->requiredLength() > length) {
            fail(QStringLiteral("%1frame \"%2\" gives no length and its signals need %3 bytes, "
                                "more than the %4 its identifier 0x%5 allows")
                     .arg(linePrefix(at), name)
                     .arg(frame->requiredLength())
                     .arg(length)
                     .arg(id, 2, 16, QLatin1Char('0')));
            return false;
        }
        // Between two ordinary frames the later one wins, whereas a clash with an event-triggered
        // frame drops the newcomer. The replaced frame stays alive, as event-triggered frames may
        // list it.
        if (const LdfFrame *earlier = network->frames.value(id, nullptr)) {
            information(at, QStringLiteral("frame \"%1\" has the identifier %2 of frame \"%3\", "
                                           "which it replaces")
                                .arg(name, hexIdentifier(id), earlier->name));
        }
        network->frames.insert(id, network->adopt(frame.release()));
        return true;
    });
}

// Has to run after parseFrames to find the associated frames. "E: T, 0x3A, F1, F2;" gives the
// identifier 58, the collision table T and the frames F1 and F2.
void File::parseEventTriggeredFrames(QString &input)
{
    const QString text = sanitized(input);
    // Lazy, unlike the pattern of the Frames block: entries here hold no braces, so the first
    // closing brace ends the section.
    static const char *const blockRe = "^Event_triggered_frames *{ *(.*?) *}";
    static const char *const entryRe = "((\\w+?) *: *(\\w+?) *, *(\\w+?) *, *(.+?) *;)";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QRegularExpression entry = pattern(entryRe);
    readEntries(text, block.capturedStart(1), block.capturedEnd(1), entry,
                "Event_triggered_frames", [&](const QRegularExpressionMatch &m, int base) {
        const int at = base + m.capturedStart(0);
        const QString name = m.captured(2);
        const QString collisionTable = m.captured(3);
        // Written in hexadecimal as often as in decimal ("0x3A").
        const int number = frameIdentifier(m.captured(4));
        if (number < 0) {
            information(at, identifierOutOfRange("event-triggered frame", name,
                                                 shortened(m.captured(4))));
            return true;
        }
        const quint8 id = quint8(number);
        if (const LdfFrame *frame = network->frames.value(id, nullptr)) {
            information(at, QStringLiteral("event-triggered frame \"%1\" has the identifier %2 of "
                                           "frame \"%3\": it was not read")
                                .arg(name, hexIdentifier(id), frame->name));
            return true;
        }
        if (const EventTriggeredFrame *earlier = network->eventTriggeredFrames.value(id, nullptr)) {
            information(at, QStringLiteral("event-triggered frame \"%1\" has the identifier %2 of "
                                           "event-triggered frame \"%3\", which it replaces")
                                .arg(name, hexIdentifier(id), earlier->name));
        }
        QString names = m.captured(5);
        names.remove(QLatin1Char(' '));
        names.remove(QLatin1Char('\t'));
        // Empty parts are kept so that each place in the written list has its place in `frames`:
        // "F1,,F2" gives three entries.
        const QStringList pieces = names.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (!spend(kMedium + pieces.size(), at))
            return false;
        QList<LdfFrame *> frames;
        // The lookup is made now, against the frames read so far, and puts the pointer itself into
        // the list. A frame that later replaces one of them in network->frames does not change
        // this list.
        for (const QString &frameName : pieces)
            frames.append(network->getFrameByName(frameName));
        network->eventTriggeredFrames.insert(
            id, network->adopt(new EventTriggeredFrame(id, name, collisionTable, frames)));
        return true;
    });
}

// -------------------------------------------------------- schedule tables --

void File::parseScheduleTables(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Schedule_tables *{ *(.*) *}";
    // A table ends only at a brace that follows a semicolon. In "T { Cmd { A, 1 } delay 10 ms; F
    // delay 20 ms; }" the brace after "1" therefore belongs to the command, and the table runs on
    // to the last one.
    static const char *const tableRe = "((\\w+) *{(.*?; *?)})";
    // Group 1 is the frame name or command word, group 2 the optional brace group with its braces
    // and group 4 the delay. "Cmd { A, 1 } delay 10 ms" gives Cmd, "{ A, 1 }" and 10.
    static const char *const entryRe = " *(\\w*) *({ *(.*) *})? *delay *([\\d\\.]*) *ms *";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QRegularExpression table = pattern(tableRe);
    const QRegularExpression entry = pattern(entryRe);
    readEntries(text, block.capturedStart(1), block.capturedEnd(1), table, "Schedule_tables",
                [&](const QRegularExpressionMatch &m, int base) {
        const int at = base + m.capturedStart(0);
        QHash<QString, double> delays;
        QList<ScheduleEntry> entries;
        const QStringList pieces = m.captured(3).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (!spend(kMedium + kLight * pieces.size(), at))
            return false;
        for (const QString &piece : pieces) {
            const QRegularExpressionMatch e = search(entry, piece);
            // An unreadable entry is left out and the others of the table are kept. The note
            // carries the position of the table, not that of the entry.
            if (!e.hasMatch()) {
                if (!piece.trimmed().isEmpty())
                    note(at, QStringLiteral("Schedule_tables: %1: could not read \"%2\"")
                                 .arg(m.captured(2), shortened(piece)));
                continue;
            }
            ScheduleEntry scheduleEntry;
            scheduleEntry.name = e.captured(1);
            scheduleEntry.arguments = e.captured(2);
            scheduleEntry.delay = realNumber(e.captured(4));
            scheduleEntry.kind = 0;
            // The list keeps repeated slots and the hash does not: F1 10 ms, F2 20 ms, F1 30 ms
            // makes three entries, but `delays` holds only F1 with 30 and F2 with 20. Names are
            // stored as text and not looked up among the frames.
            entries.append(scheduleEntry);
            delays.insert(scheduleEntry.name, scheduleEntry.delay);
        }
        LdfScheduleTable *newTable = network->adopt(new LdfScheduleTable(m.captured(2), delays));
        newTable->entries = entries;
        // Tables are appended without a check of the name, so two tables of one name both stay in
        // the list.
        network->scheduleTables.append(newTable);
        return true;
    });
}

// ----------------------------------------------------- encoding, representation --

void File::parseSignalEncodingTypes(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Signal_encoding_types *{ *(.*) *}";
    static const char *const typeRe = "(\\w+) *{ *(.*?) *}";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QRegularExpression type = pattern(typeRe);
    readEntries(text, block.capturedStart(1), block.capturedEnd(1), type, "Signal_encoding_types",
                [&](const QRegularExpressionMatch &m, int base) {
        const int at = base + m.capturedStart(0);
        // Owned locally until the type is complete, so each early return below destroys the
        // unfinished rule.
        std::unique_ptr<LdfSigEncodingRule> rule(new LdfSigEncodingRule(m.captured(1)));
        const QStringList pieces = m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (!spend(kMedium + pieces.size(), at))
            return false;
        for (const QString &piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char(','), Qt::SkipEmptyParts);
            const int n = parts.size();
            if (n == 0)
                continue;
            const QString word = parts.at(0).simplified();
            if (word.compare(QLatin1String("logical_value"), Qt::CaseInsensitive) == 0) {
                if (n > 1) {
                    const quint32 raw = quint32(textNumber(parts.at(1).simplified()));
                    QString description;
                    // A description is taken from an entry of exactly three parts; otherwise the
                    // raw value is stored with an empty one. A repeated raw value keeps its last
                    // description.
                    if (n == 3) {
                        description = parts.at(2);
                        description.remove(QLatin1Char('"'));
                        // Simplified after the quotes are gone, so blanks just inside them
                        // disappear too.
                        description = description.simplified();
                    }
                    rule->logicalValues.insert(raw, description);
                } else {
                    note(at, QStringLiteral("Signal_encoding_types: %1: could not read \"%2\"")
                                 .arg(rule->name, shortened(piece)));
                }
            } else if (word.compare(QLatin1String("physical_value"), Qt::CaseInsensitive) == 0) {
                // Keyword, both bounds, scale and offset are required, which makes five parts; a
                // sixth is the unit.
                if (n > 4) {
                    PhysicalRange range;
                    range.min = decimalNumber(parts.at(1).simplified());
                    range.max = decimalNumber(parts.at(2).simplified());
                    range.scale = realNumber(parts.at(3).simplified());
                    range.offset = realNumber(parts.at(4).simplified());
                    if (n == 6)
                        range.unit = parts.at(5).simplified().remove(QLatin1Char('"'));
                    rule->physicalRanges.append(range);
                } else {
                    note(at, QStringLiteral("Signal_encoding_types: %1: could not read \"%2\"")
                                 .arg(rule->name, shortened(piece)));
                }
            } else if (word.compare(QLatin1String("bcd_value"), Qt::CaseInsensitive) == 0) {
                rule->kind = LdfSigEncodingRule::Bcd;
            } else if (word.compare(QLatin1String("ascii_value"), Qt::CaseInsensitive) == 0) {
                rule->kind = LdfSigEncodingRule::Ascii;
            } else {
                // An unknown keyword drops this type and ends the section. Types read before it
                // stay, but parseSignalRepresentation will not find this one or those after it.
                information(at, QStringLiteral("error encoding type"));
                return false;
            }
        }
        // Called after the loop, when the kind, the logical values and the ranges of the type are
        // complete.
        rule->initializeExtremum();
        // Copied before the call below: the order in which arguments are evaluated is not fixed,
        // and after release() `rule` is null and rule->name could no longer be read.
        const QString name = rule->name;
        network->encodingTypes.insert(name, network->adopt(rule.release()));
        return true;
    });
}

// Needs both the signals and the encoding types to have been read. "Enc: S1, S2;" makes both
// signals point to the same rule, which the network owns.
void File::parseSignalRepresentation(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^Signal_representation *{ *(.*) *}";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (!m.hasMatch())
        return;
    const int begin = m.capturedStart(1);
    const int end = m.capturedEnd(1);
    for (int at = begin; at < end;) {
        int stop = text.indexOf(QLatin1Char(';'), at);
        // The last statement may lack its semicolon; it then ends with the section.
        if (stop < 0 || stop > end)
            stop = end;
        const QString piece = text.mid(at, stop - at);
        // Kept for the messages, because `at` moves on to the next statement before this one is
        // examined.
        const int pieceAt = at;
        at = stop + 1;
        if (piece.trimmed().isEmpty())
            continue;
        const QStringList parts = piece.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() < 2) {
            note(pieceAt, QStringLiteral("Signal_representation: could not read \"%1\"")
                              .arg(shortened(piece)));
            return;
        }
        const QString typeName = parts.at(0).simplified();
        LdfSigEncodingRule *rule = network->encodingTypes.value(typeName, nullptr);
        // An unknown type, like a missing colon or an unknown signal, ends the section; the
        // signals assigned up to then keep their encoding.
        if (!rule) {
            note(pieceAt, QStringLiteral("Signal_representation: no encoding type named \"%1\"")
                              .arg(typeName));
            return;
        }
        const QStringList names = parts.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &signalName : names) {
            LdfSignal *signal = network->signalsByName.value(signalName.simplified(), nullptr);
            if (!signal) {
                note(pieceAt, QStringLiteral("Signal_representation: no signal named \"%1\"")
                                  .arg(signalName.simplified()));
                return;
            }
            // A signal named more than once ends up with the last type assigned.
            signal->encoding = rule;
        }
    }
}

// Nothing is taken from this section: the slaves keep the protocol and nad they were constructed
// with.
void File::parseNodeAttributes(QString &)
{
}

// LdfNetwork has no container for signal groups, so their text is accepted without being stored.
void File::parseSignalGroups(QString &)
{
}

} // namespace LDF
} // namespace ASAM
