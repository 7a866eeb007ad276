// Any firmware file must be checked without crashing; an accepted one holds
// exactly the bytes its digest covers.
#include <device/firmwarefile.h>

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    FirmwareFile file;
    if (!file.parse(bytes))
        return 0;
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const QByteArray &line : file.dataLines())
        md5.addData(line);
    if (QString::fromLatin1(md5.result().toHex()) != file.digest() || file.lineTotal() == 0)
        abort();
    return 0;
}
