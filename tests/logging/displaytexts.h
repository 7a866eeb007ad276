#pragma once

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QString>

// Texts a view might show for a frame other than today's: a record's texts
// are the views' to change, and the log writers take what they write from
// the frame, so none of these may change a file.
namespace LogTest {

enum DisplayText {
    ViewTexts, // the texts the views make today
    DecimalId,
    NamedId,
    EmptyLength,
    DlcAsLength,
    DirectionInGerman,
    EmptyDirection,
    EmptyType,
    DisplayTextCount
};

inline const char *displayTextName(int text)
{
    static const char *const names[] = {
        "the views' texts",  "a decimal identifier", "a name for the identifier",
        "an empty length",   "the DLC as length",    "the direction in German",
        "an empty direction", "an empty type",
    };
    return names[text];
}

struct RowTexts
{
    QString id, length, direction, type;
};

inline RowTexts rowTexts(const FrameData &record)
{
    return {record.idText(), record.lengthText(), record.dirText(), record.typeText()};
}

// The record shows the views' texts, then the one text changed.
inline void showAs(FrameData &record, const RowTexts &view, int text)
{
    record.setIdText(view.id);
    record.setLengthText(view.length);
    record.setDirText(view.direction);
    record.setTypeText(view.type);
    const XBusFrame &frame = *record.frame;
    switch (text) {
    case DecimalId:
        record.setIdText(QString::number(frame.id()));
        break;
    case NamedId:
        record.setIdText(QStringLiteral("EngineData"));
        break;
    case EmptyLength:
        record.setLengthText(QString());
        break;
    case DlcAsLength:
        record.setLengthText(QString::number(lengthToDlc(quint8(qMin(frame.dataLength(), 64)))));
        break;
    case DirectionInGerman:
        record.setDirText(frame.isTx() ? QStringLiteral("Gesendet") : QStringLiteral("Empfangen"));
        break;
    case EmptyDirection:
        record.setDirText(QString());
        break;
    case EmptyType:
        record.setTypeText(QString());
        break;
    }
}

} // namespace LogTest
