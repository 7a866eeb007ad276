#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QPoint>

class DevTraceModel;
class Project;
class QSortFilterProxyModel;

namespace Ui {
class DevTraceDialog;
}

// "Dev Trace": the raw device frames of the device link, received ones and
// the commands this program sends, for looking at the device protocol
// itself. Not modal; deleted when closed.
class DevTraceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DevTraceDialog(Project *project, QWidget *parent = nullptr);
    ~DevTraceDialog() override;

    DevTraceModel *model() const { return m_model; }
    // The selected cells as text: tabs between cells of a row, line feeds
    // between rows; it goes to the clipboard.
    void copySelection();

private slots:
    void tvCustomContextMenu(const QPoint &point);
    void tvDataFilter();
    void on_cbDirFilter_activated(int index);
    void on_pbClear_clicked();
    void on_pbCancel_clicked();
    void on_tableView_clicked(const QModelIndex &index);

private:
    Ui::DevTraceDialog *m_ui;
    Project *m_project;
    DevTraceModel *m_model;
    QSortFilterProxyModel *m_proxy;
};
