/*
 * Edits a filter's two identifier lists as hex text in list widgets. The radio buttons choose the
 * list being edited and set the filter's mode at once, while list edits stay in the widgets until
 * Save parses them back into the filter.
 */
#include "tvfilterdialog.h"

#include "tracecolumn.h"
#include "tvfilter.h"
#include "ui_tvfilterdialog.h"

#include <device/hextext.h>

TVFilterDialog::TVFilterDialog(TVFilter *filter, QWidget *parent)
    : QDialog(parent), ui(new Ui::TVFilterDialog), m_filter(filter)
{
    ui->setupUi(this);
    ui->leId->setPlaceholderText(tr("Message ID"));
    for (quint64 id : qAsConst(filter->includeList))
        ui->lwPassFilter->addItem(hexNumberString(quint32(id)));
    for (quint64 id : qAsConst(filter->excludeList))
        ui->lwBlockFilter->addItem(hexNumberString(quint32(id)));
    // Also sets m_currentList, which the Add and Remove slots dereference.
    setFilterType(filter->mode == TVFilter::IncludeMode);
}

TVFilterDialog::~TVFilterDialog()
{
    delete ui;
}

void TVFilterDialog::setFilterType(bool include)
{
    ui->lwPassFilter->setEnabled(include);
    ui->lwBlockFilter->setEnabled(!include);
    // A change of the checked button re-enters this method through the toggled slot with the same
    // value; the nested setChecked then changes nothing, which ends the recursion.
    if (include)
        ui->rbFilterTypePass->setChecked(true);
    else
        ui->rbFilterTypeBlock->setChecked(true);
    m_currentList = include ? ui->lwPassFilter : ui->lwBlockFilter;
    m_filter->settleModel();
    m_filter->mode = include ? TVFilter::IncludeMode : TVFilter::ExcludeMode;
}

void TVFilterDialog::on_rbFilterTypePass_toggled(bool checked)
{
    setFilterType(checked);
}

void TVFilterDialog::on_pbAdd_clicked()
{
    const quint32 id = parseIdNumber(ui->leId->text());
    if (id == 0)
        return;
    m_currentList->addItem(hexNumberString(id));
    ui->leId->clear();
}

void TVFilterDialog::on_pbRemove_clicked()
{
    // Deleting an item also takes it out of its widget.
    qDeleteAll(m_currentList->selectedItems());
}

void TVFilterDialog::on_pbSave_clicked()
{
    const bool include = ui->rbFilterTypePass->isChecked();
    QListWidget *list = include ? ui->lwPassFilter : ui->lwBlockFilter;
    // Only the list in force is written back. Clearing and each new identifier re-apply the
    // filter, so three distinct identifiers cause four passes; repeats are dropped.
    if (include)
        m_filter->clearInclude();
    else
        m_filter->clearExclude();
    for (int row = 0; row < list->count(); ++row) {
        const quint32 id = parseIdNumber(list->item(row)->text());
        if (include)
            m_filter->addInclude(id);
        else
            m_filter->addExclude(id);
    }
    accept();
}

void TVFilterDialog::on_pbCancel_clicked()
{
    reject();
}
