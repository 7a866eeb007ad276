#include "peertools.h"
#include "dbccorpus.h"
#include "testregistry.h"

#include <Vector/DBC.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Vector::DBC;

namespace {

bool sameValue(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-9 * qMax(1.0, qMax(std::fabs(a), std::fabs(b)));
}

struct CorpusFile
{
    QString path; // as files.list names it
    std::unique_ptr<File> file;
    int status = -1;
};

struct Frame
{
    int file;
    unsigned id;
    bool extended;
    int size;
    int kind; // 0 all clear, 1 all set, 2 and up drawn

    void payload(std::vector<uchar> &data) const
    {
        data.assign(size_t(size), kind == 1 ? 0xFF : 0x00);
        if (kind < 2)
            return;
        QRandomGenerator random(quint32(file) * 0x9E3779B1u ^ id ^ (quint32(kind) << 29));
        for (uchar &b : data)
            b = uchar(random.bounded(256));
    }
};

// What the text of a file says about the messages canmatrix reads
// differently, read from the file itself; identifiers without bit 31.
struct FileFacts
{
    QSet<unsigned> unflaggedExtended; // above 0x7FF without the extended flag
    QHash<unsigned, QSet<QString>> adopted; // signals of such messages that follow a readable one
    QSet<unsigned> bareMux; // messages with a bare "m" switch
    QSet<unsigned> duplicateNames; // messages with two signals of one name
    QSet<QString> leftOut; // "message/signal" we leave out with a warning
    QSet<QString> leftOutIn; // messages with such a signal
    QMultiHash<QString, QString> longNames; // short signal name -> its long names

    FileFacts(const QString &path, const File &file)
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly)) {
            const QRegularExpression message(QStringLiteral("^BO_ (\\d+) "));
            const QRegularExpression signal(QStringLiteral("^\\s+SG_ (\\S+) (m )?"));
            bool readable = false;
            unsigned owner = 0, current = 0;
            bool haveOwner = false;
            QSet<QString> names;
            const QRegularExpression longName(
                QStringLiteral("^BA_ \"SystemSignalLongSymbol\" SG_ \\d+ (\\S+) \"(.*)\";"));
            for (const QByteArray &raw : in.readAll().split('\n')) {
                // Only the lines that can match are looked at closely.
                if (!raw.startsWith("BO_ ") && !raw.contains("SG_ "))
                    continue;
                const QString line = QString::fromLatin1(raw);
                const auto lm = longName.match(line);
                if (lm.hasMatch())
                    longNames.insert(lm.captured(1), QString::fromUtf8(lm.captured(2).toLatin1()));
                const auto mm = message.match(line);
                if (mm.hasMatch()) {
                    const quint64 fileId = mm.captured(1).toULongLong();
                    current = unsigned(fileId & 0x7FFFFFFFu);
                    readable = (fileId & 0x80000000u) || fileId <= 0x7FF;
                    if (!readable)
                        unflaggedExtended.insert(current);
                    else
                        owner = current, haveOwner = true;
                    names.clear();
                    continue;
                }
                const auto sm = signal.match(line);
                if (!sm.hasMatch())
                    continue;
                if (!readable && haveOwner)
                    adopted[owner].insert(sm.captured(1));
                if (!sm.captured(2).isEmpty())
                    bareMux.insert(current);
                if (names.contains(sm.captured(1)))
                    duplicateNames.insert(current);
                names.insert(sm.captured(1));
            }
        }
        const QRegularExpression warning(
            QStringLiteral("signal (\\S+) (?:lies outside message|of message) (\\S+)"));
        for (const QString &w : file.warnings()) {
            const auto wm = warning.match(w);
            if (wm.hasMatch()) {
                leftOut.insert(wm.captured(2) + QLatin1Char('/') + wm.captured(1));
                for (const QString &full : longNames.values(wm.captured(1)))
                    leftOut.insert(wm.captured(2) + QLatin1Char('/') + full);
                leftOutIn.insert(wm.captured(2));
            }
        }
    }
};

} // namespace

// Every DBC file of the corpus must load, and decode like python3-canmatrix
// wherever both read the file.
class DbcCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileLoads();
    void decodesLikeCanmatrix();

private:
    QString m_corpus;
    std::vector<CorpusFile> m_files;
};

void DbcCorpusTest::initTestCase()
{
    m_corpus = DbcCorpus::find(qEnvironmentVariable("CORVANE_TEST_DATA", QDir::currentPath()));
    if (m_corpus.isEmpty())
        QSKIP("shared/corpus not found beside the source tree (set CORVANE_CORPUS)");
    for (const QString &path : DbcCorpus::dbcFiles(m_corpus)) {
        CorpusFile entry;
        entry.path = path;
        entry.file = std::make_unique<File>();
        entry.status = entry.file->load(m_corpus + QLatin1Char('/') + entry.path);
        m_files.push_back(std::move(entry));
    }
    QVERIFY(!m_files.empty());
}

void DbcCorpusTest::everyFileLoads()
{
    QStringList failed;
    int warnings = 0;
    for (const CorpusFile &f : m_files) {
        if (f.status != File::Ok)
            failed << f.file->errorString();
        else
            warnings += f.file->warnings().size();
    }
    qInfo("%d of %d DBC files load, with %d warnings", int(m_files.size()) - failed.size(),
          int(m_files.size()), warnings);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

void DbcCorpusTest::decodesLikeCanmatrix()
{
    QString skipReason;
    const QString python = PeerTools::pythonWithCanmatrix(&skipReason);
    if (python.isEmpty())
        QSKIP(qPrintable(skipReason));

    // A few payloads per message: all bits clear, all set, and three drawn
    // from a generator seeded by the file, the identifier and the frame.
    // Built again where compared rather than kept: under the sanitizers
    // every allocation is costly, and there are some 30,000 frames.
    std::vector<Frame> frames;
    QByteArray input;
    input.reserve(8 << 20);
    std::vector<uchar> data;
    for (int i = 0; i < int(m_files.size()); ++i) {
        const CorpusFile &f = m_files[size_t(i)];
        if (f.status != File::Ok)
            continue;
        input += "file\t" + (m_corpus + QLatin1Char('/') + f.path).toUtf8() + '\n';
        for (const Message &m : f.file->network.messages) {
            for (int k = 0; k < 5; ++k) {
                const Frame frame{i, m.id, m.extended, int(m.size), k};
                frame.payload(data);
                char head[32];
                input += QByteArray::fromRawData(head, std::snprintf(head, sizeof head, "%u %d ", m.id, m.extended ? 1 : 0));
                static const char digits[] = "0123456789abcdef";
                for (uchar b : data) {
                    input += digits[b >> 4];
                    input += digits[b & 15];
                }
                input += data.empty() ? "-\n" : "\n";
                frames.push_back(frame);
            }
        }
    }

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(python, {CorvaneTest::dataPath(QStringLiteral("canmatrix_decode.py"))});
    QVERIFY(run.waitForStarted());
    run.write(input);
    run.closeWriteChannel();
    QVERIFY(run.waitForFinished(300000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().right(2000).constData());

    // What canmatrix decoded: per frame a run of (name, value) entries that
    // point into its output.
    const QByteArray output = run.readAllStandardOutput();
    struct Entry
    {
        int nameBegin;
        int nameLength;
        double value;
    };
    std::vector<Entry> entries;
    std::vector<int> firstEntry(frames.size() + 1, -1);
    std::vector<char> missing(frames.size(), 0), padded(frames.size(), 0);
    QHash<int, QString> errors;
    int filesCanmatrixRead = 0;
    // Bounded number parsing: the output is long, and functions that read up
    // to a NUL would scan the rest of it under the sanitizer's checks.
    auto number = [&output](int from, int to) {
        size_t value = size_t(-1);
        std::from_chars(output.constData() + from, output.constData() + to, value);
        return value;
    };
    for (int pos = 0; pos < output.size();) {
        int end = output.indexOf('\n', pos);
        if (end < 0)
            end = output.size();
        const int length = end - pos;
        const int tab = output.indexOf('\t', pos);
        const QByteArray field = QByteArray::fromRawData(output.constData() + pos, (tab < 0 || tab > end ? end : tab) - pos);
        const int rest = tab < 0 || tab > end ? end : tab + 1;
        if (length == 0) {
        } else if (field == "file") {
            filesCanmatrixRead += output.mid(rest, end - rest) == "ok";
        } else if (field == "missing") {
            missing.at(number(rest, end)) = 1;
        } else if (field == "padded") {
            padded.at(number(rest, end)) = 1;
        } else if (field == "error") {
            const int reason = output.indexOf('\t', rest);
            QVERIFY(reason > 0 && reason < end);
            errors.insert(int(number(rest, reason)), QString::fromUtf8(output.mid(reason + 1, end - reason - 1)));
        } else {
            const size_t index = number(pos, rest - 1);
            const int nameEnd = output.indexOf('\t', rest);
            const int valueEnd = output.indexOf('\t', nameEnd + 1);
            QVERIFY(index < frames.size() && nameEnd > 0 && valueEnd > 0 && valueEnd < end);
            if (firstEntry[index] < 0)
                firstEntry[index] = int(entries.size());
            double value = 0;
            const char *v = output.constData() + nameEnd + 1;
            // Python writes nan and inf as words.
            if (std::from_chars(v, output.constData() + valueEnd, value).ec != std::errc())
                value = QByteArray(v, valueEnd - nameEnd - 1).toDouble();
            entries.push_back({rest, nameEnd - rest, value});
        }
        pos = end + 1;
    }
    // Frames without entries start where the next one does.
    firstEntry[frames.size()] = int(entries.size());
    for (size_t i = frames.size(); i-- > 0;) {
        if (firstEntry[i] < 0)
            firstEntry[i] = firstEntry[i + 1];
    }

    // Disagreements with a known cause are counted, not failed:
    // - canmatrix cannot read an identifier above 0x7FF that lacks the
    //   extended flag (bit 31): it has no such frame, and gives the signals
    //   of that message to the message it read before;
    // - canmatrix cannot decode a frame with a signal that runs past the
    //   payload (the script then decodes it padded); we leave such a
    //   signal out, and one wider than 64 bits, with a warning;
    // - a bare "m" marks the switch, as the file's SG_MUL_VAL_ lines say;
    //   canmatrix then finds no switch and decodes neither it nor the
    //   signals it selects;
    // - two signals of one name in a message: we keep the first, canmatrix
    //   the last (j1939.dbc, whose names are cut to 32 characters).
    QMap<QString, int> explained;

    QStringList unexplained;
    int compared = 0, agreed = 0;
    QSet<QPair<int, unsigned>> messagesCompared;
    std::unique_ptr<FileFacts> known;
    int knownFile = -1;
    const Message *m = nullptr;
    QHash<QByteArray, int> index; // the message's signals by their UTF-8 names
    std::vector<const Signal *> ours;
    std::vector<char> seen;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &fr = frames[i];
        const CorpusFile &f = m_files[size_t(fr.file)];
        if (knownFile != fr.file) {
            known = std::make_unique<FileFacts>(m_corpus + QLatin1Char('/') + f.path, *f.file);
            knownFile = fr.file;
            m = nullptr;
        }
        const Message *message = f.file->network.findMsgByID(fr.id, fr.extended);
        if (message != m) {
            m = message;
            index.clear();
            ours.clear();
            for (const Signal &s : m->signalMap) {
                index.insert(s.name.toUtf8(), int(ours.size()));
                ours.push_back(&s);
            }
        }
        fr.payload(data);
        auto judge = [&](bool isKnown, const char *cause, const QString &what) {
            if (isKnown) {
                ++explained[QLatin1String(cause)];
                return;
            }
            QByteArray hex(reinterpret_cast<const char *>(data.data()), int(data.size()));
            unexplained << QStringLiteral("%1 %2 [%3]: %4").arg(f.path, m->name, QString(hex.toHex()), what);
        };
        if (missing[i]) {
            judge(m->signalMap.isEmpty() || known->unflaggedExtended.contains(fr.id),
                  "frames canmatrix lacks: identifier above 0x7FF without the extended flag",
                  QStringLiteral("canmatrix has no such frame"));
            continue;
        }
        if (errors.contains(int(i))) {
            judge(false, "", QStringLiteral("canmatrix: ") + errors.value(int(i)));
            continue;
        }
        if (padded[i])
            judge(known->leftOutIn.contains(m->name) || !known->adopted.value(fr.id).isEmpty(),
                  "frames canmatrix decodes only padded: a signal (its own or one given to it) runs past the payload",
                  QStringLiteral("canmatrix decoded it only padded"));

        seen.assign(ours.size(), 0);
        for (int e = firstEntry[i]; e < firstEntry[i + 1]; ++e) {
            const Entry &entry = entries[size_t(e)];
            const QByteArray name = QByteArray::fromRawData(output.constData() + entry.nameBegin, entry.nameLength);
            int at = index.value(name, -1);
            QString theirName;
            if (at < 0) {
                theirName = QString::fromUtf8(name);
                // canmatrix reads every DBC file byte by byte as Latin-1; a
                // file in UTF-8 gives it other names for non-ASCII characters.
                const QByteArray recoded = theirName.toLatin1();
                at = recoded != name ? index.value(recoded, -1) : -1;
                if (at >= 0)
                    ++explained[QStringLiteral("names canmatrix reads as Latin-1 from a UTF-8 file")];
            }
            if (at < 0) {
                if (known->leftOut.contains(m->name + QLatin1Char('/') + theirName))
                    judge(true, "values only canmatrix decodes: signals we leave out with a warning", QString());
                else if (known->adopted.value(fr.id).contains(theirName))
                    judge(true, "values only canmatrix decodes: signals of an unflagged extended message given to the one before", QString());
                else
                    judge(known->duplicateNames.contains(fr.id), "values only canmatrix decodes: two signals of one name",
                          QStringLiteral("%1 not in ours, canmatrix %2").arg(theirName).arg(entry.value));
                continue;
            }
            seen[size_t(at)] = 1;
            const Signal &s = *ours[size_t(at)];
            double value = 0;
            if (!s.processAsDouble(data.data(), int(data.size()), value)) {
                judge(false, "", QStringLiteral("%1 only canmatrix's, %2").arg(s.name).arg(entry.value));
                continue;
            }
            ++compared;
            messagesCompared.insert(qMakePair(fr.file, fr.id));
            if (sameValue(value, entry.value))
                ++agreed;
            else
                judge(known->duplicateNames.contains(fr.id),
                      "values that differ: two signals of one name, canmatrix keeps the last",
                      QStringLiteral("%1 ours %2, canmatrix %3").arg(s.name).arg(value, 0, 'g', 17).arg(entry.value, 0, 'g', 17));
        }
        for (size_t k = 0; k < ours.size(); ++k) {
            double value = 0;
            if (seen[k] || !ours[k]->processAsDouble(data.data(), int(data.size()), value))
                continue;
            judge(known->bareMux.contains(fr.id) && (ours[k]->isMultiplexorSwitch || ours[k]->isMultiplexed),
                  "values only we decode: multiplexed by a bare 'm' switch",
                  QStringLiteral("%1 only ours, %2").arg(ours[k]->name).arg(value));
        }
    }
    qInfo("canmatrix read %d files; %d messages, %d signal values compared, %d agree",
          filesCanmatrixRead, messagesCompared.size(), compared, agreed);
    for (auto it = explained.constBegin(); it != explained.constEnd(); ++it)
        qInfo("explained: %d %s", it.value(), qPrintable(it.key()));
    QVERIFY2(unexplained.isEmpty(),
             qPrintable(QStringLiteral("%1 unexplained disagreements, the first:\n").arg(unexplained.size())
                        + QStringList(unexplained.mid(0, 20)).join(QLatin1Char('\n'))));
}

CORVANE_TEST_CLASS(DbcCorpusTest);
#include "tst_dbc_corpus.moc"
