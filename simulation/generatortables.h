#pragma once

#include <QString>
#include <QStringList>

class QStandardItemModel;

// What the CAN, FlexRay and LIN generator tables share: their two-level
// headers, the shown forms of units and ranges, and the conversions between
// the raw value a table shows and the bits encoded into a payload.
namespace GeneratorTables {

// One top-level header item: its text and its leaves (none for an item that
// stands alone over one column).
struct HeaderGroup
{
    QString text;
    QStringList leaves;
};

// Fills row 0 of model with one item per group, each group's leaves as its
// columns, so HierarchicalHeaderView draws the group over its leaves.
void buildHeader(QStandardItemModel *model, const QList<HeaderGroup> &groups);

// The titles of the data byte columns under "Data Field": "0" to
// "<count - 1>", then "+" over the column that marks a longer payload when
// there is one.
QStringList byteColumnTitles(int count, bool more);

// The marker of the active message row in the vertical header, and what
// the other rows show.
QString rowMarker(bool active);

// A unit whose degree sign was lost on the way ("?C", "Â°C") is shown as
// "°C" ("°F"); any other unit unchanged.
QString repairedUnit(const QString &unit);

// "Value Range: <min> ~ <max>", each in its shortest form.
QString valueRangeText(double minimum, double maximum);

// The raw value as the Raw Value cell shows it: rounded half away from
// zero, held inside the 64-bit range (not a number shows as 0).
qint64 shownRaw(double raw);

// The bits a payload gets for a raw value: the shown value, negative ones
// as two's complement (the encoder keeps the signal's low bits), values
// beyond 64 bits saturated.
quint64 encodedRaw(double raw);

// Whether length is one a frame of that kind can carry: CAN (the DLC
// lengths of its format) and FlexRay (even, 0 to 254).
bool isCanLength(int length, bool fd);
bool isFlexRayLength(int length);
// The smallest valid length at or above length (the payload grown by the
// hex editor is padded to it); the largest when none is.
int nextCanLength(int length, bool fd);
int nextFlexRayLength(int length);
// The largest payload the hex editor may grow a frame to.
constexpr int MaxCanFdLength = 64;
constexpr int MaxFlexRayLength = 254;

// The 100 ms that an event-triggered message stays enabled after it was
// switched on, long enough for one send.
constexpr int SendOnceMs = 100;

} // namespace GeneratorTables
