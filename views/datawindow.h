#pragma once

#include "mdiwindow.h"

#include <QHash>
#include <QStringList>

class QAction;
class QTableWidget;
class XDialogObjSelect;

// Titles of the data window's columns; entry i titles column i.
extern const QStringList dataWindowColumnTitles;

// Lists chosen signals of one interface with their latest value, unit and
// raw value; the "Bar" column is left empty. The chosen signals live under
// the window's node in the project store ("1" listed, "0" removed).
class DataWindow : public MdiWindow
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, ValueColumn, UnitColumn, RawColumn, BarColumn, ColumnCount };

    DataWindow(IProject *project, int interfaceIndex, const QString &title);

    void addSignal(const QString &key, const QString &extra) override;
    void writeSettings() override {}
    void releaseWindowIndex() override;
    QWidget *createContentWidget() override;
    void updateSignalValue(const QString &key, const DecodedSignalEntry *entry,
                           quint64 time) override;
    // Applies only the newest value of each listed signal of the batch.
    void appendFrames(const FrameBatch &batch) override;
    void removeConfig() override;

    QTableWidget *table() const { return m_table; }
    QAction *addAction() const { return m_addAction; }
    QAction *removeAction() const { return m_removeAction; }

    // The picker "Add Signal" runs: the FIBEX signal picker on FlexRay, the
    // LDF signal picker on LIN, the DBC signal picker on every other
    // interface; null when the project has no pickers.
    XDialogObjSelect *signalPicker() const;
    // Runs the picker modally and lists the signal it gives.
    void addSignalFromPicker(XDialogObjSelect *picker);

    // A physical value in hex mode, and a raw value (its exact bits) as the
    // table shows it: decimal, or "0x" hex padded to 2, 4, 8 or 16 digits,
    // of the value truncated to an unsigned 64-bit integer.
    static QString numberText(double value);
    static QString numberText(quint64 number);

public slots:
    void customMenuRequested(QPoint pos) override;
    void onAddSignal();
    void onRemoveSignal();

private:
    void restoreSignals();
    void rebuildRowIndex();
    void setCellText(int row, int column, const QString &text);

    int m_interfaceIndex;
    QTableWidget *m_table = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    // Row of each listed key, so a value finds its row without a scan.
    QHash<QString, int> m_rows;
};
