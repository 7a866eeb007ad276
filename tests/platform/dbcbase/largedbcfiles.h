#pragma once

// The DBC file the lenient test loads and bench_dbc times: one generator,
// so the benchmark measures the very bytes the test checks.

#include <QByteArray>

// The shape of the largest real databases, over 7 MB: 4,000 extended
// messages of 28 signals, a comment and a value table for one signal of
// each.
constexpr int kLargestRealShapeMessages = 4000;
constexpr int kLargestRealShapeSignals = 28;

inline QByteArray largestRealShapeDbc()
{
    QByteArray text = "VERSION \"\"\nNS_ :\n\tCM_\nBS_:\nBU_: Ecu Gateway\n";
    const int messages = kLargestRealShapeMessages;
    const int perMessage = kLargestRealShapeSignals;
    for (int m = 0; m < messages; ++m) {
        text += "BO_ " + QByteArray::number(0x80000000u | unsigned(0x18FF0000 + m)) + " Message_" + QByteArray::number(m)
              + ": 64 Ecu\n";
        for (int s = 0; s < perMessage; ++s)
            text += " SG_ Signal_" + QByteArray::number(m) + "_" + QByteArray::number(s) + " : "
                  + QByteArray::number(s * 16) + "|16@1- (0.01,-100) [-427.68|227.67] \"unit\" Gateway\n";
    }
    for (int m = 0; m < messages; ++m)
        text += "CM_ SG_ " + QByteArray::number(0x80000000u | unsigned(0x18FF0000 + m)) + " Signal_"
              + QByteArray::number(m) + "_0 \"What the first signal of the message carries\";\n";
    for (int m = 0; m < messages; ++m)
        text += "VAL_ " + QByteArray::number(0x80000000u | unsigned(0x18FF0000 + m)) + " Signal_"
              + QByteArray::number(m) + "_1 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\" ;\n";
    return text;
}
