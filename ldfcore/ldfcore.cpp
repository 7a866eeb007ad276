#include "ldfcore_global.h"
