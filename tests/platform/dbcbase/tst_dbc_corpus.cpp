#include "testregistry.h"

#include <Vector/DBC.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace Vector::DBC;

namespace {

// The third-party files lie in shared/corpus beside the source tree (or
// above a worktree of it); they are read where they are, never copied.
QString findCorpus()
{
    const QString given = qEnvironmentVariable("CORVANE_CORPUS");
    if (!given.isEmpty())
        return QFileInfo::exists(given + QStringLiteral("/files.list")) ? given : QString();
    QDir dir(qEnvironmentVariable("CORVANE_TEST_DATA", QDir::currentPath()));
    for (int up = 0; up < 8; ++up) {
        const QString candidate = dir.filePath(QStringLiteral("shared/corpus"));
        if (QFileInfo::exists(candidate + QStringLiteral("/files.list")))
            return QDir(candidate).absolutePath();
        if (!dir.cdUp())
            break;
    }
    return QString();
}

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
    QByteArray data;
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
    m_corpus = findCorpus();
    if (m_corpus.isEmpty())
        QSKIP("shared/corpus not found beside the source tree (set CORVANE_CORPUS)");
    QFile list(m_corpus + QStringLiteral("/files.list"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    while (!list.atEnd()) {
        const QList<QByteArray> fields = list.readLine().trimmed().split('\t');
        if (fields.size() < 5 || fields.at(0) != "dbc")
            continue;
        CorpusFile entry;
        entry.path = QString::fromUtf8(fields.at(4));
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
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        QSKIP("python3 not installed");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import canmatrix.formats")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        QSKIP("python3-canmatrix not installed");

    // A few payloads per message: all bits clear, all set, and three drawn
    // from a generator seeded by the file and the identifier.
    std::vector<Frame> frames;
    QByteArray input;
    for (int i = 0; i < int(m_files.size()); ++i) {
        const CorpusFile &f = m_files[size_t(i)];
        if (f.status != File::Ok)
            continue;
        input += "file\t" + (m_corpus + QLatin1Char('/') + f.path).toUtf8() + '\n';
        for (const Message &m : f.file->network.messages) {
            QRandomGenerator random(quint32(i) * 0x9E3779B1u ^ m.id);
            for (int k = 0; k < 5; ++k) {
                QByteArray data(int(m.size), k == 1 ? '\xFF' : '\0');
                if (k >= 2) {
                    for (char &c : data)
                        c = char(random.bounded(256));
                }
                frames.push_back({i, m.id, data});
                input += QByteArray::number(m.id) + (m.extended ? " 1 " : " 0 ")
                         + (data.isEmpty() ? QByteArray("-") : data.toHex()) + '\n';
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

    // What canmatrix decoded, per frame: signal -> value.
    std::vector<QHash<QString, double>> theirs(frames.size());
    std::vector<bool> missing(frames.size(), false);
    std::vector<bool> padded(frames.size(), false);
    std::vector<QString> errors(frames.size());
    int filesCanmatrixRead = 0;
    const QList<QByteArray> lines = run.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split('\t');
        if (parts.at(0) == "file") {
            filesCanmatrixRead += parts.value(1) == "ok";
            continue;
        }
        const size_t index = size_t(parts.value(1).toInt());
        if (parts.at(0) == "missing") {
            missing.at(index) = true;
        } else if (parts.at(0) == "padded") {
            padded.at(index) = true;
        } else if (parts.at(0) == "error") {
            errors.at(index) = QString::fromUtf8(parts.value(2));
        } else {
            QCOMPARE(parts.size(), 4);
            theirs.at(size_t(parts.at(0).toInt())).insert(QString::fromUtf8(parts.at(1)),
                                                          parts.at(2).toDouble());
        }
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
    std::vector<std::unique_ptr<FileFacts>> facts(m_files.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &fr = frames[i];
        const CorpusFile &f = m_files[size_t(fr.file)];
        if (!facts[size_t(fr.file)])
            facts[size_t(fr.file)] = std::make_unique<FileFacts>(m_corpus + QLatin1Char('/') + f.path, *f.file);
        const FileFacts &known = *facts[size_t(fr.file)];
        const Message *m = f.file->network.findMsgByID(fr.id);
        const auto *data = reinterpret_cast<const uchar *>(fr.data.constData());
        const QString where = QStringLiteral("%1 %2 [%3]").arg(f.path, m->name, QString(fr.data.toHex()));
        auto judge = [&](bool known, const char *cause, const QString &what) {
            if (known)
                ++explained[QLatin1String(cause)];
            else
                unexplained << where + QStringLiteral(": ") + what;
        };
        if (missing[i]) {
            judge(m->signalMap.isEmpty() || known.unflaggedExtended.contains(fr.id),
                  "frames canmatrix lacks: identifier above 0x7FF without the extended flag",
                  QStringLiteral("canmatrix has no such frame"));
            continue;
        }
        if (!errors[i].isEmpty()) {
            judge(false, "", QStringLiteral("canmatrix: ") + errors[i]);
            continue;
        }
        if (padded[i])
            judge(known.leftOutIn.contains(m->name) || !known.adopted.value(fr.id).isEmpty(),
                  "frames canmatrix decodes only padded: a signal (its own or one given to it) runs past the payload",
                  QStringLiteral("canmatrix decoded it only padded"));
        // canmatrix reads every DBC file byte by byte as Latin-1; a file in
        // UTF-8 gives it other names for non-ASCII characters.
        QHash<QString, double> t = theirs[i];
        for (const QString &name : t.keys()) {
            if (m->findSignalByName(name))
                continue;
            const QString recoded = QString::fromUtf8(name.toLatin1());
            if (recoded != name && m->findSignalByName(recoded)) {
                t.insert(recoded, t.take(name));
                ++explained[QStringLiteral("names canmatrix reads as Latin-1 from a UTF-8 file")];
            }
        }
        for (const Signal &s : m->signalMap) {
            double value = 0;
            const bool active = s.processAsDouble(data, fr.data.size(), value);
            const auto it = t.constFind(s.name);
            if (it == t.constEnd()) {
                if (active)
                    judge(known.bareMux.contains(fr.id) && (s.isMultiplexorSwitch || s.isMultiplexed),
                          "values only we decode: multiplexed by a bare 'm' switch",
                          QStringLiteral("%1 only ours, %2").arg(s.name).arg(value));
                continue;
            }
            if (!active) {
                judge(false, "", QStringLiteral("%1 only canmatrix's, %2").arg(s.name).arg(*it));
                continue;
            }
            ++compared;
            messagesCompared.insert(qMakePair(fr.file, fr.id));
            if (sameValue(value, *it))
                ++agreed;
            else
                judge(known.duplicateNames.contains(fr.id),
                      "values that differ: two signals of one name, canmatrix keeps the last",
                      QStringLiteral("%1 ours %2, canmatrix %3").arg(s.name).arg(value, 0, 'g', 17).arg(*it, 0, 'g', 17));
        }
        for (auto it = t.constBegin(); it != t.constEnd(); ++it) {
            if (m->findSignalByName(it.key()))
                continue;
            if (known.leftOut.contains(m->name + QLatin1Char('/') + it.key()))
                judge(true, "values only canmatrix decodes: signals we leave out with a warning", QString());
            else if (known.adopted.value(fr.id).contains(it.key()))
                judge(true, "values only canmatrix decodes: signals of an unflagged extended message given to the one before", QString());
            else
                judge(known.duplicateNames.contains(fr.id), "values only canmatrix decodes: two signals of one name",
                      QStringLiteral("%1 not in ours, canmatrix %2").arg(it.key()).arg(*it));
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
