#pragma once

// The plotting library's header uses foreach in two templates, and the
// project builds with foreach switched off; a read-only range loop does the
// same job there.
#ifndef foreach
#define foreach(variable, container) for (variable : qAsConst(container))
#define CORVANE_PLOT_FOREACH
#endif
#include <qcustomplot.h>
#ifdef CORVANE_PLOT_FOREACH
#undef foreach
#undef CORVANE_PLOT_FOREACH
#endif

// A curve's points in storage taken at once for the most the window keeps
// of them. Points are added at a busy bus's pace: storage that grew with
// them would be moved to a new, larger place again and again while the
// curve fills, each time a copy of every point and fresh memory touched.
// Storage taken is not memory used until points fill it.
class CurveStorage : public QCPGraphDataContainer
{
public:
    void reserve(int points) { mData.reserve(points); }
    int reserved() const { return mData.capacity(); }
};
