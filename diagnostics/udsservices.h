#pragma once

// Every standard service class, for those that create or edit any of them.
#include "udssessionservices.h"
#include "udsdataservices.h"
#include "udsdtcservices.h"
#include "udsroutineservices.h"
#include "udsrawservices.h"
