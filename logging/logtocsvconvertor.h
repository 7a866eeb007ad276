#pragma once

#include <device/xframedata.h>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>

class IProject;
class LogParser;
class QThread;


namespace QtCSV {
class Notifier;
} // namespace QtCSV

enum ConvertStage { Idle = 0, Parsing = 1, Collecting = 2, Writing = 3 };

enum ConvertFinishedState {
    StoppedParsing = 0,
    StoppedCollecting = 1,
    StoppedWriting = 2,
    WriteCsvFailed = 3,
    ConvertSucceeded = 4,
};
Q_DECLARE_METATYPE(ConvertFinishedState)

// The rows of a conversion, apart from any thread or file.
namespace LogCsvRows {
QStringList headerRow();
// The Bus column: the bus, then " EXT" for a 29-bit identifier and
// " Remote" for a remote frame ("CAN 1", "CANFD 2", "CAN 1 EXT Remote").
QString busText(const XFrameData &frame);
// index counts from 1.
QStringList frameRow(int index, const XFrameData &frame);
// The frame row as the CSV writer writes it (every field quoted, CR LF), in
// UTF-8, appended to out: the conversion's way, without a string per field.
void appendFrameRowText(QByteArray *out, int index, const XFrameData &frame);
// The unit of a signal's text form ("12.5 degC"): after the first blank, a
// degree sign that came out as two foreign characters before C or F mended,
// cut at the first colon.
QString unitFromText(const QString &text);
// The CSV file beside the log: its folder, its name up to the first dot.
QString outputPath(const QString &logName);
// Whether the frame has bytes to decode signals from: a remote frame and a
// data frame of DLC 0 have none, and so no signal rows.
bool carriesSignals(const XFrameData &frame);
// One row per signal of the frame's message in its channel's DBC database;
// the value cell is empty for a signal the frame does not carry (beyond its
// bytes, or of a multiplexor value it does not hold).
QList<QStringList> signalRows(const XFrameData &frame);
int signalCount(const XFrameData &frame);
} // namespace LogCsvRows

// Converts one log at a time in the conversion thread, a batch of frames at
// a time: reads a batch (parsing), turns its frames and their signals into
// rows (collecting) and writes them (writing), so that the memory a
// conversion takes does not grow with the log. The CSV file is replaced only
// when the whole log is written. A start requested while one runs waits its
// turn.
class ConvertorWorker : public QObject
{
    Q_OBJECT

public:
    explicit ConvertorWorker(IProject *project);
    ~ConvertorWorker() override;

    ConvertStage stage() const { return m_stage; }
    // From any thread: the running conversion stops at its next batch as if
    // cancelled, and no waiting one starts. For a closing window.
    void abandon() { m_abandoned.store(true); }
    bool isAbandoned() const { return m_abandoned.load(); }

public slots:
    void setInputLogName(const QString &logName);
    void convert();
    void onCancelConvert();
    void onThreadStarted() {}

signals:
    void sigCurrentParseProgress(int value);
    void sigCurrentCollectingFrameProgress(int value);
    void sigCurrentWriteProgress(int value);
    void sigCancelParsing();
    void sigParseFailed(const QString &title, const QString &text);
    // The conversion of this log begins; its outcome follows.
    void sigConvertStarted(const QString &logName);
    void sigWorkerFinished(ConvertFinishedState state);

private:
    void convertLog(const QString &logName);
    ConvertFinishedState convertFrames(const QString &logName);

    const QString m_outputSuffix = QStringLiteral(".csv");
    QString m_inputLogName;
    IProject *m_project;
    LogParser *m_parser = nullptr;
    QtCSV::Notifier *m_notifier;
    ConvertStage m_stage = Idle;
    // How far into the log the reader is, in percent.
    int m_readPercent = 0;
    QStringList m_waiting;
    bool m_converting = false;
    std::atomic<bool> m_abandoned{false};
};

// The dialog's handle on the conversion thread.
class LogToCsvConvertor : public QObject
{
    Q_OBJECT

public:
    LogToCsvConvertor(IProject *project, QObject *parent = nullptr);
    ~LogToCsvConvertor() override;

    void setInputLogName(const QString &logName);
    void startConvert();
    void cancelConvert();
    // The worker in the conversion thread; for tests.
    ConvertorWorker *worker() const { return m_worker; }

signals:
    void sigCurrentParseProgress(int value);
    void sigCollectingFrameProgress(int value);
    void sigCurrentWriteProgress(int value);
    void sigParseFailed(const QString &title, const QString &text);
    void sigConvertStarted(const QString &logName);
    void sigStartConvert();
    void sigCancelConvert();
    void sigSetInputLogName(const QString &logName);
    void sigConvertFinished(ConvertFinishedState state);

private:
    QThread *m_thread;
    ConvertorWorker *m_worker;
};
