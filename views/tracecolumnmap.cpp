/*
 * Builds the table of trace columns once and answers lookups by id from it; the titles returned
 * elsewhere come through the same table.
 */
#include "tracecolumnmap.h"

namespace {

QMap<int, TraceColumnInfo> buildColumnMap()
{
    QMap<int, TraceColumnInfo> map;
    const auto add = [&map](int id, const char *title, const char *toolTip) {
        map.insert(id, TraceColumnInfo{id, QString::fromLatin1(title), QString::fromLatin1(toolTip)});
    };
    add(0, "Time", "Absolute/Relative time");
    add(1, "Channel", "Channel");
    add(2, "ID", "Identify");
    add(3, "Name", "");
    add(4, "Type", "");
    add(5, "Dir", "");
    add(6, "DLen", "");
    add(7, "Data", "");
    add(8, "Info", "");
    add(9, "Cycle", "");
    return map;
}

// Touch the table during static initialisation so that it exists before any
// thread can ask for it.
const bool columnMapBuilt = !TraceColumnMap::entries().isEmpty();

} // namespace

const QMap<int, TraceColumnInfo> &TraceColumnMap::entries()
{
    // Built on the first call, so a static initialiser in another file that runs earlier still
    // finds the full table.
    static const QMap<int, TraceColumnInfo> map = buildColumnMap();
    return map;
}

const TraceColumnInfo &TraceColumnMap::entry(int column)
{
    // Static because the function returns a reference, which must stay valid after the call for
    // unknown ids too.
    static const TraceColumnInfo missing;
    const auto &map = entries();
    const auto it = map.constFind(column);
    return it == map.constEnd() ? missing : it.value();
}

QString traceColumnTitle(int column)
{
    return TraceColumnMap::entry(column).title;
}
