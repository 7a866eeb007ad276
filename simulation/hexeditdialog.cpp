#include "hexeditdialog.h"
#include "ui_hexeditdialog.h"

#include "generatortablestyle.h"
#include "hexdelegate.h"
#include "hexitemmodel.h"

#include <QHeaderView>

#include <new>

HexEditDialog::HexEditDialog(QByteArray *data, QWidget *parent, int maximumLength)
    : QDialog(parent), m_ui(new Ui::HexEditDialog)
{
    m_ui->setupUi(this);
    setStyleSheet(QLatin1String(GeneratorTableStyleSheet));
    m_model = new HexItemModel(data, this);
    m_model->setMaximumLength(maximumLength);
    m_ui->tableView->setModel(m_model);
    // Without memory for its own delegate the table edits with the standard
    // one.
    if (auto *delegate = new (std::nothrow) HexDelegate(m_model->bytesPerRow(), this))
        m_ui->tableView->setItemDelegate(delegate);
    // The style sheet's header borders would otherwise hold the columns
    // wider than the 32 pixels of a cell.
    m_ui->tableView->horizontalHeader()->setMinimumSectionSize(32);
    for (int column = 0; column < m_model->bytesPerRow(); ++column)
        m_ui->tableView->setColumnWidth(column, 32);
}

HexEditDialog::~HexEditDialog()
{
    delete m_ui;
}

HexTableView *HexEditDialog::tableView() const
{
    return m_ui->tableView;
}
