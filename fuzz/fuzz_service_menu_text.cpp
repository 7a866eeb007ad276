// The texts of the standard list and of a CDD catalogue (whose entries come
// from a CDD file): any text parses to a record or to nothing, and bytes
// that reach a record are whole hex pairs.
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreetext.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    ServiceRecord standard;
    if (parseStandardMenuText(text, standard) && standard.name.isEmpty())
        abort();
    ServiceRecord cdd;
    if (parseCddMenuText(text, cdd)) {
        if (cdd.name.isEmpty() || cdd.rawData.size() % 2 != 0
            || QByteArray::fromHex(cdd.rawData).toHex().toUpper() != cdd.rawData.toUpper())
            abort();
    }
    if (groupDelayFromText(text) < -1)
        abort();
    return 0;
}
