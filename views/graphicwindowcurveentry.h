#pragma once

#include <device/xframedata.h>

#include <QSharedPointer>
#include <QString>
#include <QStringList>

// What a plotted curve knows of its signal: the curve key, the signal's
// value texts, unit and range, and the configured frame that carries it
// (null for LIN signals and when no database was loaded).
struct CurveEntry
{
    // True when the number of value texts is not 1.
    bool choice = false;
    // The curve key: signal name, "%" and the count.
    QString key;
    // Value description texts, then the default value as text.
    QStringList valueTexts;
    QString unit;
    double minimum = 0.0;
    double maximum = 0.0;
    QSharedPointer<XFrameData> frame;
    // The key the curve's frame is saved under where no configured frame
    // gives one: a LIN signal's frame identifier in decimal.
    QString frameKey;
};
