#pragma once

#include <QDialog>
#include <QString>

struct BitTimingCandidate;
class CANBitTimingCal;

namespace Ui {
class BitTimingDialog;
}

// Lists every bit timing that reaches the requested bit rate and sample
// point exactly; a double click hands the chosen one back in the caller's
// record.
class BitTimingDialog : public QDialog
{
    Q_OBJECT

public:
    // The caller sets bitRate and samplePoint of the record; it holds the
    // chosen candidate after cbtSelected().
    BitTimingDialog(const QString &limitSet, BitTimingCandidate *record, QWidget *parent = nullptr);
    ~BitTimingDialog() override;

    // The delay of the bus loop the nominal search allows for.
    static const int PropagationDelayNs = 710;

signals:
    void cbtSelected();

private slots:
    void on_tableWidget_cellDoubleClicked(int row, int column);

private:
    void setupTable();
    void fillTable();

    Ui::BitTimingDialog *ui;
    QString m_limitSet;
    BitTimingCandidate *m_record;
    CANBitTimingCal *m_cal = nullptr;
};
