#pragma once

#include "abstractdata.h"

#include <QObject>
#include <QStringList>

#include <atomic>

class QIODevice;
class QTextCodec;

namespace QtCSV {

// Progress and cancel of one write. The caller owns it, sets the total
// before writing and may set the canceled flag from any thread; the writer
// reads the flag once per chunk of rows.
class Notifier : public QObject
{
    Q_OBJECT

public:
    explicit Notifier(QObject *parent = nullptr);

    // The row count that percentages are taken of.
    void setTotal(int total) { m_total.store(total); }
    int total() const { return m_total.load(); }
    void setCanceled(bool canceled) { m_canceled.store(canceled); }
    bool isCanceled() const { return m_canceled.load(); }

signals:
    void progressUpdated(int percent);
    void interatorCanceled();

private:
    std::atomic<int> m_total{0};
    std::atomic<bool> m_canceled{false};
};

// Turns rows into CSV text, a chunk of rows at a time. Every row ends with
// CR LF whatever the platform.
class ContentIterator : public QObject
{
    Q_OBJECT

public:
    ContentIterator(const AbstractData &data, Notifier *notifier, const QString &separator,
                    const QString &textDelimiter, const QStringList &header,
                    const QStringList &footer, int chunkSize = 1000);

    bool isEmpty() const;
    bool atEnd() const { return m_atEnd; }
    QString getNext();

    static QString rowText(const QStringList &values, const QString &separator,
                           const QString &textDelimiter);

private:
    const AbstractData &m_data;
    Notifier *m_notifier;
    QString m_separator;
    QString m_textDelimiter;
    QStringList m_header;
    QStringList m_footer;
    int m_chunkSize;
    int m_currentRow = -1;
    bool m_atEnd = false;
};

class Writer
{
public:
    enum WriteMode { REWRITE = 0, APPEND = 1 };

    // Writes the rows to filePath (absolute, not a folder). A rewrite goes
    // through a save file beside the target, so that a cancelled or failed
    // rewrite leaves the old file as it was. False on any failure and on a
    // cancel; the reason goes to the debug log.
    static bool write(const QString &filePath, const AbstractData &data,
                      Notifier *notifier = nullptr, const QString &separator = QStringLiteral(","),
                      const QString &textDelimiter = QStringLiteral("\""),
                      WriteMode mode = REWRITE, const QStringList &header = QStringList(),
                      const QStringList &footer = QStringList(), QTextCodec *codec = nullptr);

private:
    static bool checkFile(const QString &filePath);
    static bool appendToFile(const QString &filePath, ContentIterator &content, Notifier *notifier,
                             QTextCodec *codec);
    static bool overwriteFile(const QString &filePath, ContentIterator &content,
                              Notifier *notifier, QTextCodec *codec);
    static bool writeToIODevice(QIODevice &device, ContentIterator &content, Notifier *notifier,
                                QTextCodec *codec);
};

} // namespace QtCSV
