#pragma once

#include <QDialog>

class QListWidget;
class TVFilter;

namespace Ui {
class TVFilterDialog;
}

// Edits the include and exclude lists of a trace's pre-defined filter and
// which of them is in force.
class TVFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TVFilterDialog(TVFilter *filter, QWidget *parent = nullptr);
    ~TVFilterDialog() override;

    // Selects a mode in the dialog and in the filter (not re-applied).
    void setFilterType(bool include);

private slots:
    void on_rbFilterTypePass_toggled(bool checked);
    void on_pbAdd_clicked();
    void on_pbRemove_clicked();
    void on_pbSave_clicked();
    void on_pbCancel_clicked();

private:
    Ui::TVFilterDialog *ui;
    TVFilter *m_filter;
    QListWidget *m_currentList = nullptr;
};
