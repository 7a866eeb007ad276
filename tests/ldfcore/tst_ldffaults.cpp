// Files that tools write and the reader once read wrongly: nodes without
// slaves, hexadecimal event-triggered identifiers, the receivers of a frame,
// block comments, sections on one line; and files that break the grammar,
// which fail or load with warnings that name their line.
#include "ldftesthelpers.h"
#include "testregistry.h"

#include <QtTest>

using namespace ASAM::LDF;
using LdfTest::LoadedText;
using LdfTest::basicHeader;

namespace {

// Loads without letting the reader's messages reach the test log.
struct QuietLoad
{
    // Members are initialised in the order they are declared, so the silent handler is installed
    // here, before the next member parses the text. With the two declarations swapped, parsing
    // would still run under the old handler and its messages would reach the log.
    QtMessageHandler previous;
    // Owned here: the references that file() and net() hand out come from this object, so use them
    // and the nodes or frames behind them only while the QuietLoad is alive.
    std::unique_ptr<LoadedText> loaded;

    // The message handler is one function pointer for the whole process, which is why the lambda
    // captures nothing: only then does it convert to the type qInstallMessageHandler takes. The
    // call returns the handler it displaced, and that is what previous keeps.
    explicit QuietLoad(const QByteArray &text)
        : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}))
        , loaded(new LoadedText(text))
    {
        // Both members are complete when the body runs, so the load is over and the silence can
        // end. Left installed, the empty handler would also swallow the messages of the tests that
        // run afterwards.
        qInstallMessageHandler(previous);
    }
    File &file() { return *loaded->file; }
    LdfNetwork &net() { return loaded->net(); }
};

QStringList sortedKeys(const QMap<QString, LdfNode *> &map)
{
    return map.keys(); // QMap keys are ordered
}

} // namespace

class LdfFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void nodesWithoutSlaves_data();
    void nodesWithoutSlaves();
    void eventTriggeredIdentifiers_data();
    void eventTriggeredIdentifiers();
    void frameReceiversAreEverySignalsSubscribers_data();
    void frameReceiversAreEverySignalsSubscribers();
    void commentsAndOneLineSections_data();
    void commentsAndOneLineSections();
    void grammarBreaksFail_data();
    void grammarBreaksFail();
    void slipsLoadWithWarnings_data();
    void slipsLoadWithWarnings();
    void messagesAreBounded();
    void eachIdentifierIsOneFrameOnTheBus_data();
    void eachIdentifierIsOneFrameOnTheBus();
};

// ------------------------------------------------------------------ nodes --

void LdfFaultsTest::nodesWithoutSlaves_data()
{
    // Only the Nodes section varies between rows; the test adds the header line in front and the
    // signals and frames behind it.
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<double>("timeBase");
    QTest::newRow("master alone") << QByteArray("Nodes {\n  Master: M, 5.0 ms, 0.1 ms;\n}\n") << 5.0;
    // Two more parameters follow the jitter here. They must neither raise a message nor disturb
    // the time base, which is still the 10 in front.
    QTest::newRow("master with LIN 2.2 parameters")
        << QByteArray("Nodes {\n  Master: M, 10 ms, 0 ms, 24 bits, 30 %;\n}\n") << 10.0;
    // The closing brace shares its line with the master statement, so a reader that looks for a
    // brace at the start of a line would run on into the Signals section.
    QTest::newRow("brace on its own line, one line inside")
        << QByteArray("Nodes\n{\nMaster: M, 2 ms, 0.1 ms; }\n") << 2.0;
}

void LdfFaultsTest::nodesWithoutSlaves()
{
    // A master that only keeps the bus awake has no Slaves line; its frames
    // were dropped with it.
    QFETCH(QByteArray, nodes);
    QFETCH(double, timeBase);
    // Keep has a publisher and no receiver, since there is no other node to name. Frame Alive
    // carries it under the decimal identifier 59 and is 8 bytes long although the signal fills
    // one.
    LoadedText loaded("LIN_description_file;\n" + nodes
                      + "Signals {\n  Keep: 8, 255, M;\n}\n"
                        "Frames {\n  Alive: 59, M, 8 {\n    Keep, 0;\n  }\n}\n");
    QVERIFY(loaded.ok);
    QVERIFY2(loaded.file->messages().isEmpty(), qPrintable(loaded.file->messages().join('\n')));
    // An exact list: it proves that M was read and that no empty or invented slave came with it.
    // It also guarantees that the lookup on the next line finds a node.
    QCOMPARE(loaded.net().nodes.keys(), QStringList({QStringLiteral("M")}));
    auto *master = static_cast<LdfMasterNode *>(loaded.net().nodes.value(QStringLiteral("M")));
    // static_cast checks nothing at run time, so the type is compared before timeBase, a member of
    // the master class, is read.
    QCOMPARE(master->type, Master);
    QCOMPARE(master->timeBase, timeBase);
    // Frames are keyed by their numeric identifier, and value() gives null for an absent key; the
    // check that follows ends the test before the pointer is used.
    LdfFrame *frame = loaded.net().frames.value(59);
    QVERIFY(frame);
    // Compares addresses: the publisher has to be the node object held by the network, not a
    // second one of the same name. The cast gives both arguments the one type that QCOMPARE needs.
    QCOMPARE(frame->publisher, static_cast<LdfNode *>(master));
    QCOMPARE(loaded.net().signalsByName.value(QStringLiteral("Keep"))->publisher,
             static_cast<LdfNode *>(master));
}

// -------------------------------------------------- event-triggered frames --

void LdfFaultsTest::eventTriggeredIdentifiers_data()
{
    // The identifier is spliced into the file as text, and id is the number it must become. 0x3A
    // is 3 * 16 + 10 = 58, so the first two rows have to end up under the same key.
    QTest::addColumn<QByteArray>("identifier");
    QTest::addColumn<int>("id");
    QTest::newRow("decimal") << QByteArray("58") << 58;
    QTest::newRow("hexadecimal") << QByteArray("0x3A") << 58;
    QTest::newRow("hexadecimal, upper-case prefix") << QByteArray("0X06") << 6;
    // 0x3b is 3 * 16 + 11 = 59; the letter digits count the same in either case.
    QTest::newRow("hexadecimal, lower-case digits") << QByteArray("0x3b") << 59;
}

void LdfFaultsTest::eventTriggeredIdentifiers()
{
    QFETCH(QByteArray, identifier);
    QFETCH(int, id);
    // F1 and F2 sit on 0x10 and 0x11, apart from the identifiers in the rows (6, 58 and 59), so no
    // row runs into the rule against sharing an identifier.
    LoadedText loaded(basicHeader()
                      + "Signals {\n  A: 8, 0, S1, M;\n  B: 8, 0, S2, M;\n}\n"
                        "Frames {\n  F1: 0x10, S1, 2 {\n    A, 8;\n  }\n"
                        "  F2: 0x11, S2, 2 {\n    B, 8;\n  }\n}\n"
                        "Event_triggered_frames {\n  Evt: Resolver, "
                      + identifier + ", F1, F2;\n}\n");
    QVERIFY(loaded.ok);
    const auto &etfs = loaded.net().eventTriggeredFrames;
    // One key with the right number. A reader that took the digits up to the x would file the
    // entry under 0 and fail here, and an entry dropped altogether would leave the list empty.
    QCOMPARE(etfs.keys(), QList<quint8>({quint8(id)}));
    EventTriggeredFrame *evt = etfs.value(quint8(id));
    QCOMPARE(evt->id, quint8(id));
    // The names in the entry become pointers to the network's own frames, in the order in which
    // they are written: F1 first, then F2.
    QCOMPARE(evt->frames, QList<LdfFrame *>({loaded.net().frames.value(0x10),
                                             loaded.net().frames.value(0x11)}));
}

// ----------------------------------------------------------------- frames --

void LdfFaultsTest::frameReceiversAreEverySignalsSubscribers_data()
{
    // frameSignals is the body of a frame two bytes long, so offsets 0 and 8 place two 8-bit
    // signals side by side. receivers has to be in alphabetical order, because it is compared with
    // the keys of a map.
    QTest::addColumn<QByteArray>("frameSignals");
    QTest::addColumn<QStringList>("receivers");
    // A goes to S1, B to S2, C to S1 and S2, N to nobody.
    QTest::newRow("one signal") << QByteArray("A, 0;") << QStringList{"S1"};
    QTest::newRow("two signals, different receivers")
        << QByteArray("A, 0; B, 8;") << QStringList{"S1", "S2"};
    // C brings S1 and S2, then A brings S1 alone. The union is still both; keeping just the
    // receivers of the signal read last would lose S2.
    QTest::newRow("the last signal has fewer receivers")
        << QByteArray("C, 0; A, 8;") << QStringList{"S1", "S2"};
    QTest::newRow("a signal without receivers first")
        << QByteArray("N, 0; B, 8;") << QStringList{"S2"};
    // N comes last and has no receivers. If each signal replaced the set instead of adding to it,
    // S2 would be wiped out here.
    QTest::newRow("a signal without receivers last")
        << QByteArray("B, 0; N, 8;") << QStringList{"S2"};
    QTest::newRow("no signal with receivers") << QByteArray("N, 0;") << QStringList{};
}

void LdfFaultsTest::frameReceiversAreEverySignalsSubscribers()
{
    QFETCH(QByteArray, frameSignals);
    QFETCH(QStringList, receivers);
    // M publishes all four signals and the frame as well, so the rows differ in nothing but the
    // receivers.
    LoadedText loaded(basicHeader()
                      + "Signals {\n  A: 8, 0, M, S1;\n  B: 8, 0, M, S2;\n  C: 8, 0, M, S1, S2;\n"
                        "  N: 8, 0, M;\n}\n"
                        "Frames {\n  F: 0x10, M, 2 {\n    "
                      + frameSignals + "\n  }\n}\n");
    QVERIFY(loaded.ok);
    LdfFrame *frame = loaded.net().frames.value(0x10);
    QVERIFY(frame);
    QCOMPARE(sortedKeys(frame->subscribers), receivers);
    // Both slaves are checked in each row, the one left out too: for "A, 0;" S2 has to be refused
    // by isRxFrameForNode, be without the frame in its list, and have no entry in subscribers.
    for (const QString &node : {QStringLiteral("S1"), QStringLiteral("S2")}) {
        const bool receives = receivers.contains(node);
        QCOMPARE(frame->isRxFrameForNode(node), receives);
        QCOMPARE(loaded.net().getRxFramesForNode(node).contains(frame), receives);
        // Where the node receives, the entry must point to the network's own node object; where it
        // does not, the default null comes back.
        QCOMPARE(frame->subscribers.value(node, nullptr),
                 receives ? loaded.net().nodes.value(node) : nullptr);
    }
    // The signals keep their own receivers.
    QCOMPARE(loaded.net().signalsByName.value(QStringLiteral("A"))->subscribers.keys(),
             QStringList({QStringLiteral("S1")}));
}

// ------------------------------------------------------ comments, layout --

void LdfFaultsTest::commentsAndOneLineSections_data()
{
    QTest::addColumn<QByteArray>("text");
    // The middle comment holds the words that open a section. Taken as code, it would start a
    // Nodes section before the header line.
    QTest::newRow("block comment over the header")
        << QByteArray("/*******************/\n/* Nodes {        */\n/*******************/\n"
                      + basicHeader());
    // The comment hides a slave X and a closing brace. Counting that brace would end the section
    // before the real slaves, which start on the line where the comment ends and run on to the
    // next.
    QTest::newRow("block comment over several lines inside a section")
        << QByteArray("LIN_description_file;\nNodes {\n  Master: M, 5 ms, 0.1 ms;\n  /* Slaves: X;\n"
                      "  } */ Slaves: S1,\n S2;\n}\n");
    // The comment stands between a comma and the value after it, so it has to vanish without
    // taking the 5 ms or the rest of the line along.
    QTest::newRow("block comment within a line")
        << QByteArray("LIN_description_file;\nNodes { Master: M, /* the time base */ 5 ms, "
                      "0.1 ms; Slaves: S1, S2; }\n");
    // The section opens and closes on one line. Skipping it must stop at that brace; a skip that
    // looked for the closing brace on a later line would swallow Nodes.
    QTest::newRow("empty section on one line before the nodes")
        << QByteArray("LIN_description_file;\nNode_attributes { }\n"
                      "Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1, S2;\n}\n");
    QTest::newRow("nodes on one line, then more sections")
        << QByteArray("LIN_description_file;\nNodes { Master: M, 5 ms, 0.1 ms; Slaves: S1, S2; }\n"
                      "Schedule_tables {\n}\n");
    // The section is skipped by its braces, two levels deep here, and without a message, unlike an
    // unknown section. The word Nodes inside it must not be taken for the start of the real one,
    // which follows in the basic header.
    QTest::newRow("unread sections in LIN 2.0 layout")
        << QByteArray("LIN_description_file;\nDiagnostic_frames\n{\n  MasterReq: 0x3c {\n"
                      "    Nodes, 0;\n  }\n}\n"
                      + basicHeader());
}

void LdfFaultsTest::commentsAndOneLineSections()
{
    QFETCH(QByteArray, text);
    // The Signals section is added behind each layout to prove that the reader still finds its
    // place after it: signal A appears only if the text before it was closed correctly.
    LoadedText loaded(text + "Signals {\n  A: 8, 0, M, S1;\n}\n");
    QVERIFY(loaded.ok);
    QVERIFY2(loaded.file->messages().isEmpty(), qPrintable(loaded.file->messages().join('\n')));
    // Map keys come sorted. An X in the list would mean that the commented-out slave was read.
    QCOMPARE(loaded.net().nodes.keys(),
             QStringList({QStringLiteral("M"), QStringLiteral("S1"), QStringLiteral("S2")}));
    QCOMPARE(static_cast<LdfMasterNode *>(loaded.net().nodes.value(QStringLiteral("M")))->timeBase,
             5.0);
    QCOMPARE(loaded.net().signalsByName.keys(), QStringList({QStringLiteral("A")}));
}

// ---------------------------------------------------------- grammar breaks --

void LdfFaultsTest::grammarBreaksFail_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("section word without its brace")
        << QByteArray("LIN_description_file;\nNodes\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S;\n}\n")
        << "line 3: \"Nodes\" is not followed by '{' (found \"Master: M, 5 ms, 0.1 ms;\")";
    QTest::newRow("text between the word and the brace")
        << QByteArray("LIN_description_file;\nSignals = {\n  A: 8, 0, M;\n}\n")
        << "line 2: \"Signals\" is not followed by '{' (found \"= {\")";
    // There is no text to quote at the end of the file, so the line of the section word itself is
    // given.
    QTest::newRow("section word at the end of the file")
        << QByteArray("LIN_description_file;\nFrames\n")
        << "line 2: \"Frames\" is not followed by '{' (end of file)";
    // Here the end of the file is the fault, so the message does not start with a line number; it
    // tells where the section opened and how many braces were still open.
    QTest::newRow("section not closed")
        << QByteArray("LIN_description_file;\nSignals {\n  A: 8, 0, M;\n")
        << "unexpected end of file: the section \"Signals\" opened at line 2 is not closed "
           "(1 '}' missing); the section was not read";
    // The open comment takes the closing brace with it. One brace is left open, and the error is
    // word for word the one of the row above.
    QTest::newRow("block comment not closed")
        << QByteArray("LIN_description_file;\nSignals {\n  A: 8, 0, M; /* no end\n}\n")
        << "unexpected end of file: the section \"Signals\" opened at line 2 is not closed "
           "(1 '}' missing); the section was not read";
}

void LdfFaultsTest::grammarBreaksFail()
{
    // The rows state the error without a path, since the file gets its directory only when it is
    // written; the test puts the path in front.
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QuietLoad load(text);
    QVERIFY(!load.loaded->ok);
    QVERIFY(load.file().path.isEmpty());
    // The path comes first, then the line and what is wrong.
    const QString path = load.loaded->dir.filePath(QStringLiteral("test.ldf"));
    QCOMPARE(load.file().errorString(), path + QStringLiteral(": ") + error);
    // The list of messages holds the same text without the path. Only the last one is compared, so
    // a row may give warnings before the failure.
    QCOMPARE(load.file().messages().last(), error);
}

void LdfFaultsTest::slipsLoadWithWarnings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<int>("frameCount");
    // The basic header takes lines 1 to 8.
    QTest::newRow("an unreadable signal between two good ones")
        << QByteArray("Signals {\n  A: 8, 0, M, S1;\n  B: eight, 0, M;\n  C: 8, 0, M, S1;\n}\n")
        << QStringList{"line 11: Signals: could not read \"B: eight, 0, M;\""}
        << QStringList{"A", "C"} << 0;
    QTest::newRow("text after the last signal")
        << QByteArray("Signals {\n  A: 8, 0, M, S1;\n  junk\n}\n")
        << QStringList{"line 11: Signals: could not read \"junk\""} << QStringList{"A"} << 0;
    QTest::newRow("a frame of an unknown publisher ends the frames")
        << QByteArray("Signals {\n  A: 8, 0, M, S1;\n}\nFrames {\n  F: 1, M, 1 {\n  A, 0;\n  }\n"
                      "  G: 2, Ghost, 1 {\n  A, 0;\n  }\n}\n")
        << QStringList{"line 16: no node named \"Ghost\" existed"} << QStringList{"A"} << 1;
    QTest::newRow("an unknown statement")
        << QByteArray("LIN_spede = 19.2 kbps;\nSignals {\n  A: 8, 0, M, S1;\n}\n")
        << QStringList{"line 9: unknown statement skipped: \"LIN_spede = 19.2 kbps;\""}
        << QStringList{"A"} << 0;
    // The braces are followed to the matching end, so the inner Signals is not read: X is absent,
    // while A from the real section is there. One warning, on the opening line, covers the whole
    // block.
    QTest::newRow("an unknown section is skipped whole")
        << QByteArray("Vendor_extras {\n  Signals {\n  X: 8, 0, M;\n  }\n}\n"
                      "Signals {\n  A: 8, 0, M, S1;\n}\n")
        << QStringList{"line 9: unknown statement skipped: \"Vendor_extras {\""}
        << QStringList{"A"} << 0;
    QTest::newRow("a brace that closes nothing")
        << QByteArray("}\nSignals {\n  A: 8, 0, M, S1;\n}\n")
        << QStringList{"line 9: a '}' that closes no section was skipped"} << QStringList{"A"}
        << 0;
    QTest::newRow("a schedule entry without delay")
        << QByteArray("Schedule_tables {\n  T {\n    F delay 10 ms;\n    G 10 ms;\n  }\n}\n")
        << QStringList{"line 10: Schedule_tables: T: could not read \"G 10 ms\""}
        << QStringList{} << 0;
    // What follows the closing brace on the same line is dropped whole and quoted in the warning,
    // so the frame count is 0 although F is well formed.
    QTest::newRow("a second section on the closing line")
        << QByteArray("Signals {\n  A: 8, 0, M, S1;\n} Frames { F: 1, M, 1 { A, 0; } }\n")
        << QStringList{"line 11: text after the end of the section \"Signals\" skipped: \"Frames "
                       "{ F: 1, M, 1 { A, 0; } }\""}
        << QStringList{"A"} << 0;
    // The statement is recognised, so it gets its own message rather than the one for unknown
    // statements: the byte order of wider signals would otherwise differ from the file without a
    // word.
    QTest::newRow("big-endian signals are not applied")
        << QByteArray("LIN_sig_byte_order_big_endian;\n")
        << QStringList{"line 9: signals wider than 8 bits are decoded least significant byte "
                       "first: \"LIN_sig_byte_order_big_endian;\" is not applied"}
        << QStringList{} << 0;
}

void LdfFaultsTest::slipsLoadWithWarnings()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, signalNames);
    QFETCH(int, frameCount);
    QuietLoad load(basicHeader() + body);
    QVERIFY(load.loaded->ok);
    // Warnings stay apart from errors: a file that loads leaves errorString empty, however many
    // messages it has.
    QVERIFY(load.file().errorString().isEmpty());
    // The whole list is compared, so one extra or repeated message fails the row.
    QCOMPARE(load.file().messages(), warnings);
    QCOMPARE(load.net().signalsByName.keys(), signalNames);
    QCOMPARE(load.net().frames.size(), frameCount);
}

void LdfFaultsTest::messagesAreBounded()
{
    // A file of garbage lines tells the first 200 and counts the rest.
    QByteArray text = basicHeader();
    // Each line is an unknown statement and would give one message, 1000 in all.
    for (int i = 0; i < 1000; ++i)
        text += "garbage " + QByteArray::number(i) + "\n";
    QuietLoad load(text);
    QVERIFY(load.loaded->ok);
    const QStringList messages = load.file().messages();
    QCOMPARE(messages.size(), 201);
    QCOMPARE(messages.first(), QStringLiteral("line 9: unknown statement skipped: \"garbage 0\""));
    QCOMPARE(messages.last(), QStringLiteral("800 more messages not shown"));
}

// ------------------------------------------------------------ identifiers --

void LdfFaultsTest::eachIdentifierIsOneFrameOnTheBus_data()
{
    // A LIN header carries six identifier bits: 0x45 would go out as 0x05
    // and answer with the other frame's data.
    QTest::addColumn<QByteArray>("sections"); // from line 14, after the signals
    // Both frame lists are in ascending order of identifier, as the maps are walked, and not in
    // the order of the file.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("frames");      // "id name" of the frames read
    QTest::addColumn<QStringList>("eventFrames"); // likewise, event-triggered
    auto frames = [](const char *late) {
        return QByteArray("Frames {\n  Early: 0x05, M, 1 { A, 0; }\n  Late: ") + late
            + ", S1, 1 { B, 0; }\n  After: 0x06, S2, 1 { C, 0; }\n}\n";
    };
    // The placeholder takes the identifier as the file spells it, so decimal 64 is reported as 64
    // and not as 0x40.
    const QString refused = QStringLiteral("line 16: frame \"Late\" has the identifier %1, outside "
                                           "0 to 63 (0x00 to 0x3F) of a LIN frame: it was not read");
    const QStringList readAround{"0x05 Early", "0x06 After"};
    QTest::newRow("above 0x3F, the frames after it read")
        << frames("0x45") << QStringList{refused.arg("0x45")} << readAround << QStringList();
    // 64 is 0x40, the first number that no longer fits in six bits.
    QTest::newRow("64 written in decimal") << frames("64") << QStringList{refused.arg("64")}
                                           << readAround << QStringList();
    // Cut to a byte, 0x105 would be 0x05 and take the place of Early. The range therefore has to
    // be checked before the number is narrowed.
    QTest::newRow("0x105, whose low byte is 0x05")
        << frames("0x105") << QStringList{refused.arg("0x105")} << readAround << QStringList();
    // This is 2^32 + 5. Kept in 32 bits it would be 5 and pass the range check, so the conversion
    // itself has to notice the overflow.
    QTest::newRow("beyond 32 bits, wrapping onto 0x05")
        << frames("0x100000005") << QStringList{refused.arg("0x100000005")} << readAround
        << QStringList();
    QTest::newRow("0x3F is the last identifier") << frames("0x3F") << QStringList()
                                                 << QStringList{"0x05 Early", "0x06 After", "0x3F Late"}
                                                 << QStringList();
    // Decimal 5 and 0x05 are the same key. The frame count stays at two, with Late in the place of
    // Early, and the message writes the identifier in hexadecimal whatever the file used.
    QTest::newRow("two frames of one identifier: the later replaces the earlier, told")
        << frames("5")
        << QStringList{"line 16: frame \"Late\" has the identifier 0x05 of frame \"Early\", which it "
                       "replaces"}
        << QStringList{"0x05 Late", "0x06 After"} << QStringList();

    const QByteArray twoFrames("Frames {\n  Early: 0x05, M, 1 { A, 0; }\n"
                               "  After: 0x06, S2, 1 { C, 0; }\n}\n");
    auto events = [&twoFrames](const char *entries) {
        return twoFrames + "Event_triggered_frames {\n" + entries + "}\n";
    };
    QTest::newRow("an event-triggered identifier above 0x3F")
        << events("  Evt: T, 0x7A, Early;\n")
        << QStringList{"line 19: event-triggered frame \"Evt\" has the identifier 0x7A, outside 0 "
                       "to 63 (0x00 to 0x3F) of a LIN frame: it was not read"}
        << readAround << QStringList();
    // The entry gives way to the frame already on 0x06. Within one kind the later entry replaces
    // the earlier; between the two kinds the one read first stays.
    QTest::newRow("an event-triggered frame on a frame's identifier")
        << events("  Evt: T, 6, Early;\n")
        << QStringList{"line 19: event-triggered frame \"Evt\" has the identifier 0x06 of frame "
                       "\"After\": it was not read"}
        << readAround << QStringList();
    QTest::newRow("two event-triggered frames of one identifier: the later replaces, told")
        << events("  Evt: T, 0x3A, Early;\n  Again: T, 58, After;\n")
        << QStringList{"line 20: event-triggered frame \"Again\" has the identifier 0x3A of "
                       "event-triggered frame \"Evt\", which it replaces"}
        << readAround << QStringList{"0x3A Again"};
    // The sections are in the opposite order here: Evt holds 0x3A when Odd arrives, so now the
    // ordinary frame is refused.
    QTest::newRow("a frame on an event-triggered frame's identifier")
        << QByteArray("Event_triggered_frames {\n  Evt: T, 0x3A, Early;\n}\n"
                      "Frames {\n  Early: 0x05, M, 1 { A, 0; }\n  Odd: 0x3A, S2, 1 { C, 0; }\n}\n")
        << QStringList{"line 19: frame \"Odd\" has the identifier 0x3A of the event-triggered "
                       "frame \"Evt\": it was not read"}
        << QStringList{"0x05 Early"} << QStringList{"0x3A Evt"};
}

void LdfFaultsTest::eachIdentifierIsOneFrameOnTheBus()
{
    QFETCH(QByteArray, sections);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, eventFrames);
    // Lines 9 to 13.
    const QByteArray signalSection("Signals {\n  A: 8, 0, M, S1;\n  B: 8, 0, S1, M;\n"
                                   "  C: 8, 0, S2, M;\n}\n");
    QuietLoad load(basicHeader() + signalSection + sections);
    QVERIFY(load.loaded->ok);
    QVERIFY(load.file().errorString().isEmpty());
    QCOMPARE(load.file().messages(), messages);
    auto named = [](quint8 id, const QString &name) {
        // Identifier 5 becomes "5", then "05", then "0x05 Early". Only the digits are put in upper
        // case, so the prefix keeps its small x. Passing both values to one arg() call keeps a
        // percent sign in a name from being taken as a placeholder.
        return QStringLiteral("0x%1 %2").arg(QString::number(id, 16).toUpper().rightJustified(2, QLatin1Char('0')), name);
    };
    QStringList read;
    for (auto it = load.net().frames.cbegin(); it != load.net().frames.cend(); ++it) {
        // The key and the identifier inside the frame are stored separately, so they are checked
        // against each other: a frame filed under a narrowed number would show here.
        QCOMPARE(it.value()->id, it.key());
        read.append(named(it.key(), it.value()->name));
    }
    QCOMPARE(read, frames);
    QStringList readEvents;
    for (auto it = load.net().eventTriggeredFrames.cbegin(); it != load.net().eventTriggeredFrames.cend(); ++it)
        readEvents.append(named(it.key(), it.value()->name));
    QCOMPARE(readEvents, eventFrames);
}

CORVANE_TEST_CLASS(LdfFaultsTest);
#include "tst_ldffaults.moc"
