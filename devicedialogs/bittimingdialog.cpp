/*
 * Runs one bit timing search for the rate and sample point in the caller's record and shows each
 * result as a table row. The constructor sets up the columns, searches and fills the rows once;
 * nothing refreshes them later. A table row number doubles as the index into the calculator's
 * candidate list, so the rows must stay in list order for the double click to copy the right
 * candidate into the record.
 */
#include "bittimingdialog.h"

#include <device/canbittimingcal.h>
#include "ui_bittimingdialog.h"

#include <QHeaderView>
#include <QStringList>
#include <QTableWidgetItem>

#include <iterator>

BitTimingDialog::BitTimingDialog(const QString &limitSet, BitTimingCandidate *record, QWidget *parent)
    : QDialog(parent), ui(new Ui::BitTimingDialog), m_limitSet(limitSet), m_record(record)
{
    ui->setupUi(this);
    // The dialog as parent deletes the calculator; ui is no QObject child and needs the delete in
    // the destructor.
    m_cal = new CANBitTimingCal(this);
    setupTable();
    fillTable();
}

BitTimingDialog::~BitTimingDialog()
{
    delete ui;
}

void BitTimingDialog::setupTable()
{
    // QT_TRANSLATE_NOOP only marks the header texts for extraction. The static table is built
    // once, so the translation is looked up by tr() in the loop below.
    static const struct
    {
        const char *header;
        int width;
    } columns[] = {{QT_TRANSLATE_NOOP("BitTimingDialog", "Sample Point(%)"), 140},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "Tq(ns)"), 70},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "NBT(#Tq)"), 70},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "PROGSEG(#Tq)"), 100},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "PSEG1(#Tq)"), 100},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "PSEG2(#Tq)"), 100},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "RJW(#Tq)"), 70},
                   {QT_TRANSLATE_NOOP("BitTimingDialog", "PreScaler"), 70}};
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(int(std::size(columns)));
    QStringList headers;
    for (const auto &column : columns)
        headers << tr(column.header);
    table->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < int(std::size(columns)); ++i)
        table->setColumnWidth(i, columns[i].width);
}

void BitTimingDialog::fillTable()
{
    // Without a record there is nothing to search for, and the table keeps its headers only.
    if (!m_record)
        return;
    m_cal->calculate(m_limitSet, m_record->bitRate, m_record->samplePoint, false, PropagationDelayNs,
                     canSearchClock());
    QTableWidget *table = ui->tableWidget;
    const QVector<BitTimingCandidate> &list = m_cal->candidates();
    table->setRowCount(list.size());
    for (int row = 0; row < list.size(); ++row) {
        const BitTimingCandidate &c = list.at(row);
        // The sample point is held in tenths of a percent: 875 is shown as 87.5.
        const QStringList texts{QString::number(c.samplePoint / 10.0, 'f', 1),
                                QString::number(c.tqNs),
                                QString::number(c.nbt),
                                QString::number(c.propSeg),
                                QString::number(c.phaseSeg1),
                                QString::number(c.phaseSeg2),
                                QString::number(c.sjw),
                                QString::number(c.prescaler)};
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, texts.at(column));
            table->setItem(row, column, item);
        }
    }
    table->resizeRowsToContents();
}

void BitTimingDialog::on_tableWidget_cellDoubleClicked(int row, int column)
{
    Q_UNUSED(column)
    const QVector<BitTimingCandidate> &list = m_cal->candidates();
    // list.at() needs a valid index, and the choice needs a record to go to.
    if (!m_record || row < 0 || row >= list.size())
        return;
    *m_record = list.at(row);
    // The record is already filled here, so a directly connected slot can read the choice before
    // the dialog closes.
    emit cbtSelected();
    accept();
}
