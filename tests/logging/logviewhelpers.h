#pragma once

#include <device/xframedata.h>
#include <logging/logviewmodel.h>

#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QtTest>

// Logs and frames for the offline viewer's tests.
namespace LogViewTest {

// One CAN ASC line on the first channel, at ms milliseconds.
inline QByteArray ascLine(qint64 ms, quint32 id, const QByteArray &data, bool tx = false)
{
    QByteArray line = QStringLiteral("   %1.%2 1  %3  %4   d %5")
                          .arg(ms / 1000)
                          .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                          .arg(id, 0, 16)
                          .arg(tx ? QStringLiteral("Tx") : QStringLiteral("Rx"))
                          .arg(data.size())
                          .toLatin1();
    for (char b : data)
        line += ' ' + QByteArray(1, b).toHex();
    return line + '\n';
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A frame as the data source hands it over.
inline XFrameData frame(int bus, quint32 id, const QByteArray &data, qint64 ms, bool tx = false)
{
    XFrameData f;
    static_cast<XBusFrame &>(f) = XBusFrame(bus, false, id, data);
    f.setEnabled(true);
    f.setTx(tx);
    f.setTimestamp(ms);
    return f;
}

// Loads a file through the worker and waits for its first page; false when
// it does not arrive.
inline bool loadAndWait(LogViewModel *model, const QString &path, int timeoutMs = 60000)
{
    QSignalSpy loaded(model, &LogViewModel::sigLoadFramesFinished);
    model->loadFile(path);
    return loaded.wait(timeoutMs);
}

inline bool pageAndWait(LogViewModel *model, int page, int timeoutMs = 60000)
{
    QSignalSpy loaded(model, &LogViewModel::sigLoadFramesFinished);
    model->loadPage(page);
    return loaded.wait(timeoutMs);
}

} // namespace LogViewTest
