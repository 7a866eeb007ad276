#pragma once

// The program's version text, as the about box and crash reports show it.
#define CORVANE_VERSION_TEXT "1.3.07"
