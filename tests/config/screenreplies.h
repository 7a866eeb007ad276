/*
 * Builds screen replies as byte arrays, integers high byte first. The record builders put a
 * sub-code and an index in front of their fields, and reply() adds the two leading bytes they
 * share. hotkey(), checkbox() and slider() start from widgetHead() and append their own raw
 * values.
 */
#pragma once

// On-board screen replies as the device sends them, for feeding the screen
// configuration dialog directly.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace ScreenReplies {

inline QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray beDouble(double value)
{
    // Copying the bits keeps the exact double, where a cast to quint64 would turn 0.5 into 0.
    quint64 bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return be64(bits);
}

inline QByteArray reply(const QByteArray &payload)
{
    return QByteArray("\x08\xF0", 2) + payload;
}

inline QByteArray message(int index, quint16 cycle, quint16 delay, const QByteArray &frame)
{
    QByteArray p;
    p.append(char(0x02)).append(char(index));
    // High byte first: a cycle of 1000 (0x03E8) goes out as 03 E8.
    p.append(char(cycle >> 8)).append(char(cycle & 0xFF)).append(char(delay >> 8)).append(char(delay & 0xFF));
    return reply(p + frame);
}

inline QByteArray signal(int index, quint8 startBit, quint8 bitLength, quint8 byteOrder, quint8 valueType,
                         double factor, double offset, quint64 rawMinimum, quint64 rawMaximum)
{
    QByteArray p;
    p.append(char(0x12)).append(char(index)).append(char(startBit)).append(char(bitLength));
    p.append(char(byteOrder)).append(char(valueType));
    // Six head bytes, four values of eight bytes and the two of reply() make 40 bytes.
    return reply(p + beDouble(factor) + beDouble(offset) + be64(rawMinimum) + be64(rawMaximum));
}

inline QByteArray widgetHead(quint8 sub, int index, quint8 state, quint8 messageSlot, quint8 signalSlot,
                             const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray p;
    p.append(char(sub)).append(char(index)).append(char(state)).append(char(messageSlot)).append(char(signalSlot));
    // The length byte counts UTF-8 bytes, not characters: "é" counts as 2. A name must stay below
    // 256 bytes to fit.
    p.append(char(utf8.size())).append(utf8);
    return p;
}

inline QByteArray hotkey(int index, const QString &name, quint8 messageSlot = 0, quint8 signalSlot = 0,
                         quint64 raw = 0, quint8 state = 0)
{
    return reply(widgetHead(0x22, index, state, messageSlot, signalSlot, name) + be64(raw));
}

inline QByteArray checkbox(int index, const QString &name, quint8 messageSlot = 0, quint8 signalSlot = 0,
                           quint64 on = 0, quint64 off = 0)
{
    return reply(widgetHead(0x32, index, 0, messageSlot, signalSlot, name) + be64(on) + be64(off));
}

inline QByteArray slider(int index, const QString &name, quint8 messageSlot = 0, quint8 signalSlot = 0,
                         quint64 raw = 0)
{
    return reply(widgetHead(0x42, index, 0, messageSlot, signalSlot, name) + char(50) + be64(raw));
}

} // namespace ScreenReplies
