#include "logtocsvdialog.h"

#include <project/iproject.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

LogToCsvDialog::LogToCsvDialog(IProject *project, QWidget *parent) : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Log2Csv Convertor"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Converts a binary log file into a CSV file."), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
