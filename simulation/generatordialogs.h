#pragma once

class QDialog;
class QSplitter;
class QTableView;
class QToolBar;
class QWidget;
class HierarchicalHeaderView;

// What the CAN, FlexRay and LIN generator dialogs share of their window:
// flags, tool bar, style sheet, the two-level headers and the Layout
// action.
namespace GeneratorDialogs {

// Makes the tool bar icons available; before the form is set up.
void initResources();

// Window flags, the icon-only tool bar, the hidden button row, the table
// style sheet and the splitter's even stretch.
void setupWindow(QDialog *dialog, QToolBar *toolBar, QWidget *buttonRow, QSplitter *splitter);

// A two-level header with highlighted, clickable sections, installed on
// table before its model is set.
HierarchicalHeaderView *installHeader(QTableView *table);

// Row height 24 and a stretching last column, after the model is set.
void setupSections(QTableView *table);

// Sizes every column to its widest cell and every row to its tallest over
// all rows, not only those in sight: the view measures what lies inside its
// viewport, so the viewport is widened meanwhile and the view hidden.
void layoutTable(QTableView *table);

// Hidden, all columns to their contents, shown again.
void resizeColumns(QTableView *table);

} // namespace GeneratorDialogs
