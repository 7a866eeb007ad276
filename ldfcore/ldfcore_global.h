/*
 * Exports the marked classes where LDFCORE_LIBRARY is defined, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(LDFCORE_LIBRARY)
#define LDFCORE_EXPORT Q_DECL_EXPORT
#else
#define LDFCORE_EXPORT Q_DECL_IMPORT
#endif
