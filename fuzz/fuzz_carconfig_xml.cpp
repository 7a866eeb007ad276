// Any ".vsysvar" or ".carconfig" file must give a parameter set or a clear
// refusal: never crash or hang, never a half-read set, and every parameter
// read keeps its values and descriptions in step.
#include <simulation/carconfigparam.h>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(CarConfigFile::MaxFileSize))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const CarConfigFile::Result result = CarConfigFile::readXml(bytes, QStringLiteral("default"));
    check(result.ok == result.error.isEmpty());
    if (!result.ok)
        check(result.params.isEmpty());
    for (auto it = result.params.constBegin(); it != result.params.constEnd(); ++it) {
        check(it.key() == CarConfigFile::keyOf(it->number));
        check(it->values.size() == it->infos.size());
        const quint32 value = CarConfigFile::paramValue(result.params, it.key());
        check(value == 0 || it->values.contains(it->currentValue));
    }
    return 0;
}
