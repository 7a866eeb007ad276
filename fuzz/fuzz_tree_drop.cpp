// Drag data reaches the service tree from any program: any bytes under the
// tree's type must be refused or move only the tree's own items, never
// followed as addresses.
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QMimeData>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qInstallMessageHandler(quiet);
    if (size < 2)
        return 0;
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    for (int i = 0; i < 3; ++i) {
        ServiceRecord record;
        record.serviceId = 0x22;
        model.insertService(record, group, 0);
    }
    // The first byte picks the target row; with its top bit the stream gets
    // this process's id and the real handles, so moves are reached too.
    const int row = int(data[0] & 0x0F) - 1;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 0x80) {
        QByteArray head;
        QDataStream stream(&head, QIODevice::WriteOnly);
        stream << qint64(QCoreApplication::applicationPid()) << qint32(data[1] % 4);
        for (int i = 0; i < int(data[1] % 4); ++i)
            stream << qint64(reinterpret_cast<qintptr>(group->child((data[1] >> 2) % 4 + i)));
        bytes.prepend(head);
    }
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-treenode"), bytes);
    const QModelIndex groupIndex = model.index(0, 0);
    const QModelIndex onto = (data[0] & 0x40) ? model.index(1, 0, groupIndex) : groupIndex;
    model.dropMimeData(&mime, Qt::MoveAction, row, 0, (data[0] & 0x20) ? QModelIndex() : onto);
    for (ServiceTreeItem *child : group->children()) {
        if (!child || child->parentItem() != group)
            __builtin_trap();
    }
    return 0;
}
