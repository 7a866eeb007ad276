#pragma once

#include "measurebounds.h"

// Project file text the limits test loads and bench_projectstore times:
// one generator, so the benchmark measures the very bytes the test checks.

#include <QByteArray>
#include <QFile>

// `count` entries k0=…, k1=…, each holding `valueText`: the bulk of a
// project file, for whatever section precedes them.
inline QByteArray numberedEntries(int count, const QByteArray &valueText = "1")
{
    QByteArray text;
    text.reserve(count * (12 + valueText.size()));
    for (int i = 0; i < count; ++i)
        text += "k" + QByteArray::number(i) + '=' + valueText + '\n';
    return text;
}

