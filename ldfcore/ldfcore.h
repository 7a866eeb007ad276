#pragma once

// ldfcore in one include: the LDF network model with LIN signal coding
// (ldfnetwork.h) and the LDF file reader (ldffile.h).

#include "ldfcore_global.h"
#include "ldffile.h"
#include "ldfnetwork.h"
