#pragma once

class CCheckBoxHeaderView;
class QTableWidget;

// Sets up the frame filter table of a trace or log view: whole rows
// selected, not editable, three columns (shown box, identifier, count) under
// a header with a box that checks or clears every row. Returns that header,
// owned by the table, for the caller to connect.
CCheckBoxHeaderView *setUpFrameFilterTable(QTableWidget *table);
