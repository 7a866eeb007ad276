// How the graphic window takes a batch of frames. Every frame adds its
// points as updateSignalValue would; what costs per signal there (building
// the key text, looking it up, scrolling the time axes) is done here once
// per database frame, or once per frame.
#include "graphicwindow.h"

#include <device/xbusframe.h>
#include <project/signalplan.h>

#include "graphicwindowplot.h"

const QVector<GraphicWindow::CurveTarget> &GraphicWindow::curveTargets(const DecodedSignals &values,
                                                                       const QString &prefix)
{
    const QPair<const SignalPlan *, QString> key(values.plan(), prefix);
    auto found = m_curveTargets.find(key);
    if (found != m_curveTargets.end())
        return found.value();
    QVector<CurveTarget> targets;
    for (int i = 0; i < values.size(); ++i) {
        const auto curves = m_curvesByFrameKey.constFind(prefix + values.keyAt(i));
        if (curves != m_curvesByFrameKey.constEnd())
            targets.append(CurveTarget{i, curves.value()});
    }
    return m_curveTargets.insert(key, targets).value();
}

void GraphicWindow::appendFrames(const FrameBatch &batch)
{
    if (m_curves.isEmpty())
        return;
    const bool mixedBus = interfaceIndex() == BusAll;
    for (const FrameDataWrapper &frame : batch) {
        if (!frame.data)
            continue;
        const FrameData &record = *frame.data;
        followTimeLine(record.timeLine);
        const DecodedSignals &values = record.signalValues;
        // A frame without signals reaches no curve and moves no axis.
        if (values.isEmpty())
            continue;
        const QString prefix = mixedBus ? mixedBusKeyPrefix(record) : QString();
        // Records built by hand have no plan to remember their curves by.
        if (!values.plan()) {
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                updateSignalValue(prefix + it.key(), &it.value(), quint64(record.time));
            continue;
        }
        const qint64 time = record.time;
        realtimeMove(time);
        const QVector<CurveTarget> &targets = curveTargets(values, prefix);
        const double x = double(time - m_startTime);
        for (const CurveTarget &target : targets) {
            const double y = values.entryAt(target.signal).phyValue;
            for (QCPGraph *graph : target.curves)
                addPoint(graph, x, y);
        }
    }
}
