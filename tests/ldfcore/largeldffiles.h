#pragma once

// LDF files the limits test loads and bench_ldf_load times: one generator,
// so the benchmark measures the very bytes the test checks.

#include <QByteArray>
#include <QString>

// The opening every generated file shares: a master, two slaves.
inline const QByteArray kLdfHeader = "LIN_description_file;\nLIN_protocol_version = \"2.1\";\n"
                                     "LIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
                                     "Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1, S2;\n}\n";

// The largest network LIN allows: 60 frames of 64 one-bit signals (3,840
// signals), each frame with an encoding type of 64 logical values, and 16
// schedule tables of 60 entries; about 380 kB.
inline QByteArray largestLinNetwork()
{
    QByteArray text = kLdfHeader + "Signals {\n";
    for (int f = 0; f < 60; ++f) {
        for (int s = 0; s < 64; ++s)
            text += QStringLiteral("  Sig_%1_%2: 1, 0, %3, M, S2;\n").arg(f).arg(s).arg(f % 2 ? "S1" : "M").toUtf8();
    }
    text += "}\nFrames {\n";
    for (int f = 0; f < 60; ++f) {
        text += QStringLiteral("  Frame_%1: %1, %2, 8 {\n").arg(f).arg(f % 2 ? "S1" : "M").toUtf8();
        for (int s = 0; s < 64; ++s)
            text += QStringLiteral("    Sig_%1_%2, %2;\n").arg(f).arg(s).toUtf8();
        text += "  }\n";
    }
    text += "}\nSchedule_tables {\n";
    for (int t = 0; t < 16; ++t) {
        text += QStringLiteral("  Table_%1 {\n").arg(t).toUtf8();
        for (int f = 0; f < 60; ++f)
            text += QStringLiteral("    Frame_%1 delay 10 ms;\n").arg(f).toUtf8();
        text += "  }\n";
    }
    text += "}\nSignal_encoding_types {\n";
    for (int e = 0; e < 64; ++e) {
        text += QStringLiteral("  Enc_%1 {\n").arg(e).toUtf8();
        for (int v = 0; v < 64; ++v)
            text += QStringLiteral("    logical_value, %1, \"State %1 of %2\";\n").arg(v).arg(e).toUtf8();
        text += "    physical_value, 64, 255, 0.5, -40, \"degC\";\n  }\n";
    }
    text += "}\nSignal_representation {\n";
    for (int f = 0; f < 60; ++f)
        text += QStringLiteral("  Enc_%1: Sig_%1_0, Sig_%1_1, Sig_%1_2;\n").arg(f).toUtf8();
    text += "}\n";
    return text;
}
