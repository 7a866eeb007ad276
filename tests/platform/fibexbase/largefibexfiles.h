/*
 * Builds a complete FIBEX document as one string, with nothing random in it, so the same frame
 * count gives the same bytes. The parts hang together by IDs: a triggering refers to frame FRn,
 * its signal instances to SIGn_s, and these to one of two codings. Each reference points to an
 * element further down, so a reader can resolve it only once the later parts are read. The ID
 * patterns in the loops must therefore be changed together.
 */
#pragma once

// FIBEX files the bounds test loads and bench_fibex_load times: one
// generator, so the benchmark measures the very bytes the test checks.

#include <QByteArray>
#include <QString>

// The opening every generated file shares: the XML declaration and the
// root element with the namespaces the reader expects.
inline const QByteArray kFibexHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" "
                                     "xmlns:ho=\"http://www.asam.net/xml\" VERSION=\"3.1.0\">\n";

// A FlexRay cluster with `frames` frames of eight 8-bit signals, each frame
// in its own slot, with a linear coding and a text table: about 3 kB a frame.
inline QByteArray largeFlexRay(int frames)
{
    // Starts as a copy of the shared opening. The closing tag of the root comes with the last
    // block, so the text is well-formed XML only at the return.
    QByteArray x = kFibexHead;
    x += "<fx:ELEMENTS><fx:CLUSTERS><fx:CLUSTER ID=\"CL\"><ho:SHORT-NAME>Big</ho:SHORT-NAME>"
         "<fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF=\"CHA\"/>"
         "</fx:CHANNEL-REFS></fx:CLUSTER></fx:CLUSTERS>\n<fx:CHANNELS><fx:CHANNEL ID=\"CHA\">"
         "<ho:SHORT-NAME>Channel_A</ho:SHORT-NAME><fx:FRAME-TRIGGERINGS>\n";
    // Slots run from 1 to 2047, the range of FlexRay; then the base cycle goes up by one. Frame
    // 2046 gets slot 2047 in cycle 0, frame 2047 slot 1 in cycle 1. With a repetition of 64 no two
    // frames share a slot and cycle, and the base cycle stays below 64 for up to 131008 frames.
    for (int f = 0; f < frames; ++f) {
        x += QStringLiteral("<fx:FRAME-TRIGGERING ID=\"FT%1\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
                            "<fx:SLOT-ID>%2</fx:SLOT-ID><fx:BASE-CYCLE>%3</fx:BASE-CYCLE>"
                            "<fx:CYCLE-REPETITION>64</fx:CYCLE-REPETITION></fx:ABSOLUTELY-SCHEDULED-TIMING>"
                            "</fx:TIMINGS><fx:FRAME-REF ID-REF=\"FR%1\"/></fx:FRAME-TRIGGERING>\n")
                 .arg(f)
                 .arg(1 + f % 2047)
                 .arg(f / 2047)
                 .toUtf8();
    }
    x += "</fx:FRAME-TRIGGERINGS></fx:CHANNEL></fx:CHANNELS>\n<fx:FRAMES>\n";
    for (int f = 0; f < frames; ++f) {
        x += QStringLiteral("<fx:FRAME ID=\"FR%1\"><ho:SHORT-NAME>Frame%1</ho:SHORT-NAME>"
                            "<fx:BYTE-LENGTH>8</fx:BYTE-LENGTH><fx:SIGNAL-INSTANCES>\n")
                 .arg(f)
                 .toUtf8();
        // Signal s fills byte s: the last one starts at bit 56 and ends with the 64th bit, so the
        // frame is full without overlaps.
        for (int s = 0; s < 8; ++s) {
            x += QStringLiteral("<fx:SIGNAL-INSTANCE ID=\"SI%1_%2\"><fx:BIT-POSITION>%3</fx:BIT-POSITION>"
                                "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>"
                                "<fx:SIGNAL-REF ID-REF=\"SIG%1_%2\"/></fx:SIGNAL-INSTANCE>\n")
                     .arg(f)
                     .arg(s)
                     .arg(8 * s)
                     .toUtf8();
        }
        x += "</fx:SIGNAL-INSTANCES></fx:FRAME>\n";
    }
    x += "</fx:FRAMES>\n<fx:SIGNALS>\n";
    // Writes the targets of the SIGNAL-REFs above, with the same frame and signal numbers. Odd
    // signals get the linear coding, even ones the text table, four of each in a frame.
    for (int f = 0; f < frames; ++f) {
        for (int s = 0; s < 8; ++s) {
            x += QStringLiteral("<fx:SIGNAL ID=\"SIG%1_%2\"><ho:SHORT-NAME>Signal%1_%2</ho:SHORT-NAME>"
                                "<ho:DESC>Signal %2 of frame %1</ho:DESC>"
                                "<fx:CODING-REF ID-REF=\"%3\"/></fx:SIGNAL>\n")
                     .arg(f)
                     .arg(s)
                     .arg(s % 2 ? QStringLiteral("COD_LIN") : QStringLiteral("COD_TXT"))
                     .toUtf8();
        }
    }
    // The linear coding has the numerator -40 + 0.5 * raw over 1, so raw 100 means 10. The text
    // table names just the value 0.
    x += "</fx:SIGNALS></fx:ELEMENTS>\n<fx:PROCESSING-INFORMATION><fx:CODINGS>"
         "<fx:CODING ID=\"COD_LIN\"><ho:SHORT-NAME>Lin</ho:SHORT-NAME><ho:CODED-TYPE "
         "ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>"
         "<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE>"
         "<ho:COMPU-RATIONAL-COEFFS><ho:COMPU-NUMERATOR><ho:V>-40</ho:V><ho:V>0.5</ho:V>"
         "</ho:COMPU-NUMERATOR><ho:COMPU-DENOMINATOR><ho:V>1</ho:V></ho:COMPU-DENOMINATOR>"
         "</ho:COMPU-RATIONAL-COEFFS></ho:COMPU-SCALE></ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS>"
         "</ho:COMPU-METHOD></ho:COMPU-METHODS></fx:CODING>\n"
         "<fx:CODING ID=\"COD_TXT\"><ho:SHORT-NAME>Txt</ho:SHORT-NAME><ho:CODED-TYPE "
         "ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>"
         "<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES>"
         "<ho:COMPU-SCALE><ho:LOWER-LIMIT>0</ho:LOWER-LIMIT><ho:UPPER-LIMIT>0</ho:UPPER-LIMIT>"
         "<ho:COMPU-CONST><ho:VT>Off</ho:VT></ho:COMPU-CONST></ho:COMPU-SCALE>"
         "</ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS></ho:COMPU-METHOD></ho:COMPU-METHODS>"
         "</fx:CODING></fx:CODINGS></fx:PROCESSING-INFORMATION>\n</fx:FIBEX>\n";
    return x;
}
