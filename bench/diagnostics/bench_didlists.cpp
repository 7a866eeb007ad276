// The DID lists of the diagnostic window at 2,000 rows: a CSV import into
// either table (file read, service list replaced, table rebuilt) and one
// typed cell (the synchronisation pass over the whole table that follows).

#include "qtbenchmain.h"
#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udswritedidsfunctionblock.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The error texts below spell out 2000 and have to change along with this value.
const int Rows = 2000;

// A window with one service of the given menu entry, pressed.
struct Page
{
    explicit Page(const QString &menuText)
        : window(QStringLiteral("DiagnosticWindow"), nullptr, nullptr)
    {
        // The signals are emitted by hand, so the window reacts as to a user without real mouse
        // events. Order matters: the group's first row is pressed, then the menu entry is
        // double-clicked, which puts its service in row 0. That is why child(0) is looked up anew
        // each time instead of being kept from before.
        ServiceTreeItem *group = window.serviceModel()->groupItems().first();
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
        emit tree->pressed(window.serviceModel()->indexOfItem(group->child(0)));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
        // The text must match a menu entry exactly; with no match the list is empty and first()
        // has nothing to return.
        QListWidgetItem *entry = list->findItems(menuText, Qt::MatchExactly).first();
        emit list->doubleClicked(list->model()->index(list->row(entry), 0));
        service = group->child(0)->service();
        // The imports are given a path but no service, so the new service has to be the pressed
        // one before they are called.
        emit tree->pressed(window.serviceModel()->indexOfItem(group->child(0)));
    }

    // The name must be the object name of an existing view, as the result of findChild is used
    // unchecked. The cast yields null if the view's model is not itself a QStandardItemModel, such
    // as a proxy.
    QStandardItemModel *table(const char *name)
    {
        return qobject_cast<QStandardItemModel *>(
            window.findChild<QTableView *>(QLatin1String(name))->model());
    }

    DiagnosticWindow window;
    ServiceObject *service = nullptr;
};

// DIDs as a user's list holds them: quoted as the export writes them, or
// plain with eight data bytes.
QString writeList(QTemporaryDir &dir, bool withData)
{
    // Separate names let both kinds of list share a folder.
    const QString path = dir.filePath(withData ? QStringLiteral("write.csv") : QStringLiteral("read.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(withData ? "DID,Data\n" : "\"DID\",\"Value\"\r\n");
    for (int i = 0; i < Rows; ++i) {
        // The IDs run from 1000 to 17CF, all distinct and four digits long. For i = 10 the read
        // list gets "0x100A","" and the write list 100A,01 02 03 04 05 06 07 08.
        const QByteArray did = QByteArray::number(0x1000 + i, 16).toUpper();
        if (withData)
            file.write(did + ",01 02 03 04 05 06 07 08\n");
        else
            file.write("\"0x" + did + "\",\"\"\r\n");
    }
    return path;
}

void BM_ImportReadDids(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeList(dir, false);
    Page page(QStringLiteral("$22 - Read Data By Identifier"));
    // The cast gives null for any other class, so the menu text and the class must be changed
    // together.
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(page.service);
    for (auto _ : state)
        page.window.importReadDataIdentifiers(path);
    // Checked once, after all passes: an import that appended instead of replacing would show 4000
    // rows after the second pass. The service and the table are counted separately because each
    // holds its own copy of the list.
    if (read->dataIdentifiers().size() != Rows || page.table("tblViewDataIdentifierList0x22")->rowCount() != Rows)
        state.SkipWithError("the import did not give 2000 rows");
}
BENCHMARK(BM_ImportReadDids)->Unit(benchmark::kMillisecond);

void BM_ImportWriteDids(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeList(dir, true);
    Page page(QStringLiteral("@FB - Write Data By Identifier Function Block"));
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(page.service);
    for (auto _ : state)
        page.window.importWriteDataIdentifiers(path);
    if (block->dataIdentifiers().size() != Rows || page.table("tblViewDataIdentifierList0xFB")->rowCount() != Rows)
        state.SkipWithError("the import did not give 2000 rows");
}
BENCHMARK(BM_ImportWriteDids)->Unit(benchmark::kMillisecond);

// One ID typed into the middle of a 2,000-row read-DID table.
void BM_EditReadDidCell(benchmark::State &state)
{
    QTemporaryDir dir;
    Page page(QStringLiteral("$22 - Read Data By Identifier"));
    page.window.importReadDataIdentifiers(writeList(dir, false));
    QStandardItemModel *table = page.table("tblViewDataIdentifierList0x22");
    // Row 1000 counted from 0, ID column. A plain QModelIndex does not follow rows that move, so
    // the loop depends on an edit leaving the table's rows in place.
    const QModelIndex cell = table->index(Rows / 2, 1);
    bool flip = false;
    // The text alternates, f191 first and then f190, because a standard item ignores a write of
    // the value it already holds; no change signal would follow and nothing would be measured.
    for (auto _ : state) {
        table->setData(cell, flip ? QStringLiteral("f190") : QStringLiteral("f191"));
        flip = !flip;
    }
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(page.service);
    if (read->dataIdentifiers().size() != Rows)
        state.SkipWithError("the list lost rows");
}
BENCHMARK(BM_EditReadDidCell)->Unit(benchmark::kMillisecond);

// One data cell typed into the middle of a 2,000-row write-DID table.
void BM_EditWriteDidCell(benchmark::State &state)
{
    QTemporaryDir dir;
    Page page(QStringLiteral("@FB - Write Data By Identifier Function Block"));
    page.window.importWriteDataIdentifiers(writeList(dir, true));
    QStandardItemModel *table = page.table("tblViewDataIdentifierList0xFB");
    // Column 2 holds the data bytes, next to the ID in column 1.
    const QModelIndex cell = table->index(Rows / 2, 2);
    bool flip = false;
    for (auto _ : state) {
        table->setData(cell, flip ? QStringLiteral("aabb") : QStringLiteral("ccdd"));
        flip = !flip;
    }
    // Only the number of entries is checked, not the edited bytes.
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(page.service);
    if (block->dataIdentifiers().size() != Rows)
        state.SkipWithError("the list lost rows");
}
BENCHMARK(BM_EditWriteDidCell)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The window needs a widget application, which the benchmark library's stock main does not
    // create. The lambda is only handed over here, so the shared CddData is not touched until it
    // is called.
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QString(), [] { CddData::instance()->clearServiceLists(); });
}
