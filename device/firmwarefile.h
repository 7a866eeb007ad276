#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A firmware file (".phex"): line 1 the MD5 digest (lower-case hex) of the
// decoded data lines, line 2 a 6-character label and the build time, line 3
// "Version: " and the version, line 4 "Product: " and the product name,
// then one hex data line per upgrade data command. Lines end at LF or CR LF.
// What the check verified is what an upgrade sends: the decoded lines are
// kept, and an upgrade loads the file anew rather than trusting an earlier
// load of it.
class FirmwareFile
{
public:
    // Larger files are refused before they are read: the device's firmware
    // is a few megabytes, written out as hex text at twice that, and the
    // check reads the file whole on the GUI thread.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    // Reads and checks the file; false (with error()) when the path is no
    // regular file within MaxFileBytes, a read fails, its digest differs or
    // it holds no data line.
    bool load(const QString &path);
    // Checks file content already in memory; fileSize is the content's size.
    bool parse(const QByteArray &content);

    QString error() const { return m_error; }
    qint32 fileSize() const { return m_fileSize; }
    QString digest() const { return m_digest; }
    QString buildTime() const { return m_buildTime; }
    QString version() const { return m_version; }
    QString product() const { return m_product; }
    const QList<QByteArray> &dataLines() const { return m_lines; }
    int lineTotal() const { return m_lines.size(); }

    // Decodes hex text, skipping every character that is not a hex digit;
    // a dangling last digit is dropped.
    static QByteArray decodeHexLine(const QByteArray &line);

private:
    QString m_error;
    qint32 m_fileSize = 0;
    QString m_digest;
    QString m_buildTime;
    QString m_version;
    QString m_product;
    QList<QByteArray> m_lines;
};
