/*
 * Holds the one definition of the style sheet text. A const array has internal linkage by default,
 * so the header's extern declaration must be seen first for other sources to link to it.
 */
#include "generatortablestyle.h"

const char GeneratorTableStyleSheet[] =
    "QTableView {padding: 2px; background-color: rgb(220, 220, 220);}\n"
    "QHeaderView::section {border: 1px solid; border-top-color: rgb(255, 255, 255); "
    "border-bottom-color: rgb(128, 128, 128); border-left-color: rgb(255, 255, 255); "
    "border-right-color: rgb(128, 128, 128);}\n"
    "QTableView::item {color: black; border: 1px solid; border-top-color: rgb(255, 255, 255); "
    "border-bottom-color: rgb(128, 128, 128); border-left-color: rgb(255, 255, 255); "
    "border-right-color: rgb(128, 128, 128); background-color: rgb(220, 220, 220);}\n";
