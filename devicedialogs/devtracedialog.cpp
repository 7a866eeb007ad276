/*
 * Puts a filter proxy between the trace model and the table, so filtering hides rows without
 * losing captured frames. Both filter controls drive that one proxy, which holds a single pattern
 * and a single key column, so the filter used last replaces the other. Indexes from the table
 * belong to the proxy and are read through their own data(), which needs no mapping to the source
 * model. Pausing and clearing act on the model itself.
 */
#include "devtracedialog.h"

#include "devtracemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include "ui_devtracedialog.h"

DevTraceDialog::DevTraceDialog(Project *project, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::DevTraceDialog)
    , m_project(project)
{
    // The dialog must be created with new, since closing it deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);

    // Return in the filter field must filter, not close the dialog.
    const auto buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        button->setDefault(false);
        // Push buttons in a QDialog are auto-default, so clearing only the default flag would
        // still let Return press one.
        button->setAutoDefault(false);
    }

    m_model = new DevTraceModel(m_project, this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterKeyColumn(DevTraceModel::DirColumn);
    m_ui->tableView->setModel(m_proxy);

    m_ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->tableView, &QWidget::customContextMenuRequested, this,
            &DevTraceDialog::tvCustomContextMenu);
    // lineEdit() is null unless the combo box is editable, so the form must keep it editable.
    connect(m_ui->cbDataFilter->lineEdit(), &QLineEdit::returnPressed, this,
            &DevTraceDialog::tvDataFilter);
}

DevTraceDialog::~DevTraceDialog()
{
    delete m_ui;
}

void DevTraceDialog::tvCustomContextMenu(const QPoint &point)
{
    if (!m_ui->tableView->indexAt(point).isValid())
        return;

    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy Text"));
    copyAction->setShortcut(QKeySequence::Copy);
    QAction *pauseAction = menu.addAction(tr("&Pause"));
    pauseAction->setShortcut(QKeySequence::Print);
    pauseAction->setCheckable(true);
    pauseAction->setChecked(m_model->isPaused());

    // The table reports the point in viewport coordinates, so the viewport maps it. A dismissed
    // menu returns null, which matches neither action.
    QAction *chosen = menu.exec(m_ui->tableView->viewport()->mapToGlobal(point));
    if (chosen == copyAction)
        copySelection();
    else if (chosen == pauseAction)
        m_model->setPaused(!m_model->isPaused());
}

void DevTraceDialog::tvDataFilter()
{
    // The text is matched as a regular expression against the displayed hex, so it has to follow
    // the spacing that hexByteString() writes.
    m_proxy->setFilterRegularExpression(QRegularExpression(
        m_ui->cbDataFilter->currentText(), QRegularExpression::CaseInsensitiveOption));
    m_proxy->setFilterKeyColumn(DevTraceModel::DataColumn);
}

void DevTraceDialog::on_cbDirFilter_activated(int index)
{
    // Indexed by combo box position; "Rx" and "Tx" must equal the text the model gives for
    // DirColumn.
    static const char *const filters[] = {"", "Rx", "Tx"};
    m_proxy->setFilterKeyColumn(DevTraceModel::DirColumn);
    if (index >= 0 && index < 3)
        m_proxy->setFilterFixedString(QString::fromLatin1(filters[index]));
}

void DevTraceDialog::on_pbClear_clicked()
{
    m_model->clear();
}

void DevTraceDialog::on_pbCancel_clicked()
{
    // reject() honours WA_DeleteOnClose too, so this also deletes the dialog.
    reject();
}

void DevTraceDialog::on_tableView_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // fromHex() skips characters that are no hex digits, so a click on an "Rx" or "Tx" cell gives
    // no bytes and leaves the label alone.
    const QByteArray bytes = QByteArray::fromHex(index.data().toString().toLatin1());
    if (bytes.isEmpty())
        return;
    // The same split as in DevTraceEntry::fromPdu(): a header of 0x7C shows ProtocolID 78 and
    // IsCommand true.
    const quint8 header = quint8(bytes.at(0));
    m_ui->lblInfo->setText(QStringLiteral("ProtocolID: %1, IsCommand: %2")
                               .arg(header & 0xF8, 2, 16, QLatin1Char('0'))
                               .arg((header & 0x04) ? QStringLiteral("true")
                                                    : QStringLiteral("false")));
}

void DevTraceDialog::copySelection()
{
    const QModelIndexList indexes = m_ui->tableView->selectionModel()->selectedIndexes();
    QString text;
    for (int i = 0; i < indexes.size(); ++i) {
        const QModelIndex &index = indexes.at(i);
        if (index.parent().isValid() && index.column() == 0)
            text += QLatin1Char('\t');
        text += index.data().toString();
        // The separator depends on the next index, so nothing trails the last cell.
        if (i + 1 < indexes.size()) {
            const QModelIndex &next = indexes.at(i + 1);
            const bool sameRow = next.parent() == index.parent() && next.row() == index.row();
            text += sameRow ? QLatin1Char('\t') : QLatin1Char('\n');
        }
    }
    QApplication::clipboard()->setText(text);
}
