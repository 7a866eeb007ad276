// The DID lists of the read-DID page (0x22) and of the write-DIDs block page
// (0xFB): row operations, the synchronisation of a table into its service
// after every cell change, the refill from the service, and the CSV files.
//
// The synchronisations hang on the models' dataChanged and rewrite cells
// themselves. Every rewrite of a table by code runs with m_didTableUpdates
// raised, so its own notifications start no nested pass: an edit costs one
// pass over the table, whatever its size.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "didcsvreader.h"
#include "readdidtablemodel.h"
#include "udsdataservices.h"
#include "udswritedidsfunctionblock.h"
#include "writedidtablemodel.h"

#include <qtcsv/stringdata.h>
#include <qtcsv/writer.h>
#include <project/savefiledialog.h>
#include <settings/boundedread.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTextCodec>
#include <QtDebug>

namespace {

// The shown rows of a page are written by code while this lives.
class TableUpdate
{
public:
    // The count goes up by one and the destructor puts back the value found here, so guards can
    // nest: an inner one takes 1 to 2 and returns it to 1, and the outer one still holds the syncs
    // off until it ends.
    explicit TableUpdate(int &updates)
        : m_rollback(updates, updates + 1)
    {
    }

private:
    QScopedValueRollback<int> m_rollback;
};

} // namespace

// Meant to run once: the connections are made to lambdas, which Qt cannot recognise as duplicates,
// so a second run would make each edit synchronise twice.
void DiagnosticWindow::initDataIdentifierTables()
{
    initReadDataIdentifierTable();
    initWriteDataIdentifierTable();
}

void DiagnosticWindow::initReadDataIdentifierTable()
{
    m_readDidModel->setHorizontalHeaderLabels({tr("Index"), tr("ID"), tr("Value")});
    m_ui->tblViewDataIdentifierList0x22->setModel(m_readDidModel);
    // The direct connection runs the sync inside the cell change itself, before the setter
    // returns. Inserting or removing rows emits other signals, which is why the row buttons call
    // the sync themselves.
    connect(m_readDidModel, &QStandardItemModel::dataChanged, m_readDidModel,
            [this] { syncReadDataIdentifiers(); }, Qt::DirectConnection);
}

void DiagnosticWindow::initWriteDataIdentifierTable()
{
    m_writeDidModel->setHorizontalHeaderLabels({tr("Index"), tr("ID"), tr("Data")});
    m_ui->tblViewDataIdentifierList0xFB->setModel(m_writeDidModel);
    connect(m_writeDidModel, &QStandardItemModel::dataChanged, m_writeDidModel,
            [this] { syncWriteDataIdentifiers(); }, Qt::DirectConnection);
}

// ---- read-DID table ----

void DiagnosticWindow::syncReadDataIdentifiers()
{
    // The cast gives null when no service is current or it is of another kind; the table is then
    // left as it is.
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(m_curService);
    if (!read || m_didTableUpdates > 0)
        return;
    QList<DidEntry> entries;
    {
        const TableUpdate update(m_didTableUpdates);
        // Each cell rewritten here emits dataChanged and enters this function again, where the
        // count of 1 makes it return at once.
        entries = m_readDidModel->normalizeRows();
    }
    read->setDataIdentifiers(entries);
    updateRawDataDisplay(read);
}

void DiagnosticWindow::renumberReadDataIdentifiers()
{
    const TableUpdate update(m_didTableUpdates);
    m_readDidModel->renumber();
}

// Appends to the rows already there, so a caller that wants to replace the list empties the table
// first, as the page fill does.
void DiagnosticWindow::fillReadDataIdentifierTable(const QList<DidEntry> &entries)
{
    const TableUpdate update(m_didTableUpdates);
    m_readDidModel->appendEntries(entries);
}

void DiagnosticWindow::on_pb_AddDataIdentifier_RDByIdentifier_clicked()
{
    {
        // The guard has to end with this block: still alive at the sync below, it would leave the
        // count at 1, and the sync would return without handing the new row to the service.
        const TableUpdate update(m_didTableUpdates);
        m_readDidModel->appendEmptyRow();
    }
    renumberReadDataIdentifiers();
    // What the new row's Index change stands for.
    syncReadDataIdentifiers();
}

void DiagnosticWindow::on_pb_DeleteIdentifier_clicked()
{
    const QModelIndex current = m_ui->tblViewDataIdentifierList0x22->currentIndex();
    if (current.isValid()) {
        const TableUpdate update(m_didTableUpdates);
        m_readDidModel->removeRow(current.row());
    }
    // Removing a row emits no dataChanged, so the service learns of it from this call. With no
    // current row the same list is simply written again.
    syncReadDataIdentifiers();
    renumberReadDataIdentifiers();
}

void DiagnosticWindow::on_pbReadDIDDeleteAll_clicked()
{
    {
        const TableUpdate update(m_didTableUpdates);
        m_readDidModel->removeRows(0, m_readDidModel->rowCount());
    }
    syncReadDataIdentifiers();
}

void DiagnosticWindow::fillReadDataIdentifierPage(ServiceObject *service)
{
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(service);
    // The list is copied before any widget is touched, so the rows shown are those the service
    // held on entry, whatever the common fill sets off.
    const QList<DidEntry> entries = read ? read->dataIdentifiers() : QList<DidEntry>();
    fillServiceCommonData(service);
    if (!read)
        return;
    {
        const TableUpdate update(m_didTableUpdates);
        m_readDidModel->removeRows(0, m_readDidModel->rowCount());
    }
    // Both calls raise their own guard and neither ends in a sync, so showing a service does not
    // write the rows back into it.
    fillReadDataIdentifierTable(entries);
    renumberReadDataIdentifiers();
}

void DiagnosticWindow::on_pbLoadDIDFromCsv_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"));
    if (!path.isEmpty())
        importReadDataIdentifiers(path);
}

// On success the buffer is open at its start and holds the whole file. A failed read has already
// been shown to the user, so callers just return on false.
bool DiagnosticWindow::openDidListFile(const QString &path, QBuffer *content)
{
    // Read whole before it is parsed: a read that fails part-way is told,
    // never taken for a shorter list.
    FileContent file = readRegularFile(path, DidCsv::MaxFileBytes, QIODevice::ReadOnly | QIODevice::Text);
    if (!file.ok()) {
        QMessageBox::warning(this, tr("Warning"), file.error);
        return false;
    }
    // QBuffer ignores setData while it is open, so the bytes go in before the open and the caller
    // must pass a closed buffer.
    content->setData(file.bytes);
    return content->open(QIODevice::ReadOnly);
}

void DiagnosticWindow::importReadDataIdentifiers(const QString &path)
{
    QBuffer file;
    if (!openDidListFile(path, &file))
        return;
    const DidCsv::ReadDidList list = DidCsv::readReadDids(file);
    // A file without one DID is the wrong file, not an empty list: the list
    // the user built stays.
    if (list.entries.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("No DID found in %1; the list is unchanged.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(m_curService);
    if (!read)
        return;
    // The service takes the list first and the page is then filled from it, so the import itself
    // writes no table rows.
    read->setDataIdentifiers(list.entries);
    fillServiceData(read);
}

// Adds the rows in table order. Their cells have to line up with the DID and Value header the
// export puts above them.
void DiagnosticWindow::appendReadDataIdentifierRows(QtCSV::StringData &data) const
{
    for (const QStringList &row : m_readDidModel->shownRows())
        data.addRow(row);
}

void DiagnosticWindow::on_pbExportToCsv0x22_clicked()
{
    const QString path = SaveFileDialog::getSaveFileName(this, tr("Save File"), QDir::currentPath(),
                                                         tr("Files (*.csv)"));
    if (!path.isEmpty())
        exportReadDataIdentifiers(path);
}

void DiagnosticWindow::exportReadDataIdentifiers(const QString &path)
{
    QtCSV::StringData data;
    data.addRow({QStringLiteral("DID"), QStringLiteral("Value")});
    appendReadDataIdentifierRows(data);
    QtCSV::Notifier notifier;
    notifier.setTotal(50);
    // REWRITE replaces what an existing file held. Fields are put in double quotes, so a comma
    // inside a value does not split it into two columns.
    const bool written = QtCSV::Writer::write(path, data, &notifier, QStringLiteral(","),
                                              QStringLiteral("\""), QtCSV::Writer::REWRITE,
                                              QStringList(), QStringList(),
                                              QTextCodec::codecForName("UTF-8"));
    if (written)
        QMessageBox::information(this, tr("Output Finished!"), tr("output:%1").arg(path), QMessageBox::Ok);
    else
        QMessageBox::information(this, tr("Output Failed!"), QStringLiteral("output:%1 Failed!").arg(path),
                                 QMessageBox::Ok);
}

// ---- write-DID table ----

void DiagnosticWindow::syncWriteDataIdentifiers()
{
    // The service is looked at further down, so unlike the read table this one has its rows
    // normalised even when the current service is not a write-DIDs block.
    if (m_didTableUpdates > 0)
        return;
    QList<DataIdentifierRecord> records;
    {
        const TableUpdate update(m_didTableUpdates);
        records = m_writeDidModel->normalizeRows();
    }
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService);
    if (!block || block->setDataIdentifiers(records))
        return;
    // The edit is still being committed: the table is put back and the
    // user told once it is done.
    QMetaObject::invokeMethod(this, [this, why = block->errorString()] { showWriteDataIdentifiersRefused(why); },
                              Qt::QueuedConnection);
}

// Runs later from the event loop, so the refill uses the service current by then. The reason was
// copied when the list was refused, and it is shown even if that block is no longer current.
void DiagnosticWindow::showWriteDataIdentifiersRefused(const QString &why)
{
    // Comes before the message box, which blocks until it is closed, so the restored list is
    // already visible behind the warning.
    fillWriteDataIdentifierTable();
    QMessageBox::warning(this, tr("Warning"), why);
}

void DiagnosticWindow::renumberWriteDataIdentifiers()
{
    const TableUpdate update(m_didTableUpdates);
    m_writeDidModel->renumber();
}

void DiagnosticWindow::fillWriteDataIdentifierTable()
{
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService);
    if (!block)
        return;
    const TableUpdate update(m_didTableUpdates);
    // Nothing clears the table first here or in the page fill: both rely on setRecords replacing
    // the rows rather than adding to them.
    m_writeDidModel->setRecords(block->dataIdentifiers());
}

void DiagnosticWindow::fillWriteDataIdentifierPage(ServiceObject *service)
{
    // Works on the service passed in, while fillWriteDataIdentifierTable reads m_curService; the
    // two are not interchangeable when the page is filled for another service.
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(service);
    const QList<DataIdentifierRecord> records = block ? block->dataIdentifiers()
                                                      : QList<DataIdentifierRecord>();
    fillServiceCommonData(service);
    if (!block)
        return;
    const TableUpdate update(m_didTableUpdates);
    m_writeDidModel->setRecords(records);
}

void DiagnosticWindow::on_pbAddDataIdentifier0xFB_clicked()
{
    {
        const TableUpdate update(m_didTableUpdates);
        m_writeDidModel->appendEmptyRow();
    }
    renumberWriteDataIdentifiers();
    // If the block refuses the list with the new row in it, the queued refill takes that row out
    // of the table again.
    syncWriteDataIdentifiers();
}

void DiagnosticWindow::on_pbDeleteIdentifier0xFB_clicked()
{
    const QModelIndex current = m_ui->tblViewDataIdentifierList0xFB->currentIndex();
    if (!current.isValid())
        return;
    // The number is kept because the model index is no longer valid once its row is removed.
    const int row = current.row();
    {
        const TableUpdate update(m_didTableUpdates);
        m_writeDidModel->removeRow(row);
    }
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService);
    if (!block) {
        qDebug() << "m_curService cast to WriteDidFunctionBlock failed!4";
        return;
    }
    // Relies on table row and block record having the same position: deleting row 2 removes record
    // 2, and the old record 3 becomes record 2. The refill below then shows the block's own list.
    block->removeDataIdentifier(row);
    fillWriteDataIdentifierTable();
}

void DiagnosticWindow::on_pbDeleteAllIdentifiers0xFB_clicked()
{
    if (m_writeDidModel->rowCount() > 0) {
        const TableUpdate update(m_didTableUpdates);
        m_writeDidModel->removeRows(0, m_writeDidModel->rowCount());
    }
    // The removal above starts no sync, so the block is emptied by its own call, also when the
    // table had no rows.
    if (auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService))
        block->clearDataIdentifiers();
}

void DiagnosticWindow::on_pbLoadDIDFromCsv0xFB_clicked()
{
    // Checked before the dialog so that no file is asked for in vain. The import casts again,
    // since the dialog runs its own event loop in between.
    if (!qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService))
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"),
                                                      QCoreApplication::applicationDirPath(),
                                                      tr("CSV Files(*.csv)"));
    if (!path.isEmpty())
        importWriteDataIdentifiers(path);
}

void DiagnosticWindow::importWriteDataIdentifiers(const QString &path)
{
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(m_curService);
    if (!block)
        return;
    QBuffer file;
    if (!openDidListFile(path, &file))
        return;
    const DidCsv::WriteDidList list = DidCsv::readWriteDids(file);
    // An empty result never reaches the block, so a wrong file cannot wipe the list.
    if (list.records.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("No DID found in %1; the list is unchanged.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!block->setDataIdentifiers(list.records))
        QMessageBox::warning(this, tr("Warning"), block->errorString());
    // Needed in both cases: after success the table does not have the new records yet, and after a
    // refusal it shows what the block holds. No cell edit is in progress here, so the refill need
    // not be queued.
    fillWriteDataIdentifierTable();
}
