/*
 * Sets DBCBASE_EXPORT to export symbols when DBCBASE_LIBRARY is defined, otherwise import.
 */
#pragma once

#include <QtGlobal>

#if defined(DBCBASE_LIBRARY)
#define DBCBASE_EXPORT Q_DECL_EXPORT
#else
#define DBCBASE_EXPORT Q_DECL_IMPORT
#endif
