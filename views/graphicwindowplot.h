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
