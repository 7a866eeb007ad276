// Any file the car configuration set is written into keeps what is not the
// set's: the set's groups are taken out and written again, never a crash
// or a hang, and writing the same set twice gives the same file. Any file
// read as a set gives parameters of number groups only, or is refused as
// no INI text.
#include <simulation/carconfigparam.h>

#include <QFile>
#include <QTemporaryDir>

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
    const QByteArray existing(reinterpret_cast<const char *>(data), int(size));
    CarConfigParamSet params;
    params.insert(12, {QStringLiteral("12"), QStringLiteral("Door locks"), {QStringLiteral("0")},
                       {QStringLiteral("Off")}, QStringLiteral("0")});
    params.insert(0, {QStringLiteral("abc"), QStringLiteral("Odd"), {}, {}, QString()});
    const QByteArray set("[12]\nitemName=Door locks\n[abc]\nitemName=Odd\n");
    const QByteArray once = CarConfigFile::mergeIni(existing, set, params);
    check(once.size() <= existing.size() + 2 * set.size() + 4);
    check(CarConfigFile::mergeIni(once, set, params) == once);

    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("car.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(existing);
    }
    const CarConfigFile::Result read = CarConfigFile::readIni(path);
    check(CarConfigFile::notIniText(existing).isEmpty() || !read.ok);
    for (auto it = read.params.cbegin(); it != read.params.cend(); ++it)
        check(CarConfigFile::isParameterGroup(it->number) && CarConfigFile::keyOf(it->number) == it.key());
    return 0;
}
