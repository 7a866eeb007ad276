// How the data window takes a batch of frames: it shows the latest value of
// each signal, so within a batch only the newest frame of each listed
// signal is applied; a busy bus then costs a few cell updates per batch,
// not several per frame.
#include "datawindow.h"

#include <device/xbusframe.h>

#include <QSet>

void DataWindow::appendFrames(const FrameBatch &batch)
{
    if (m_rows.isEmpty())
        return;
    const bool mixedBus = interfaceIndex() == BusAll;
    QSet<QString> done;
    for (auto frame = batch.crbegin(); frame != batch.crend() && done.size() < m_rows.size(); ++frame) {
        if (!frame->data)
            continue;
        const FrameData &record = *frame->data;
        const QString prefix = mixedBus ? mixedBusKeyPrefix(record) : QString();
        for (auto it = record.signalValues.cbegin(); it != record.signalValues.cend(); ++it) {
            const QString key = prefix + it.key();
            if (!m_rows.contains(key) || done.contains(key))
                continue;
            done.insert(key);
            updateSignalValue(key, &it.value(), quint64(record.time));
        }
    }
}
