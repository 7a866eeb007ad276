/*
 * Makes FIBEXBASE_EXPORT export symbols while building the library, and import them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(FIBEXBASE_LIBRARY)
#define FIBEXBASE_EXPORT Q_DECL_EXPORT
#else
#define FIBEXBASE_EXPORT Q_DECL_IMPORT
#endif
