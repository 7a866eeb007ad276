// Command replies reach the device configuration dialog from the device:
// any bytes must leave it standing, whatever kind they claim to be.
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

DeviceConfig *s_dialog = nullptr;

} // namespace

// Fontconfig keeps the caches it builds on the first text a table cell
// measures; the platform plugin never frees its screen. Neither is ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // Kept to the end of the process: the platform plugin frees its screen
    // only partly when the application goes.
    new QApplication(*argc, *argv);
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(DeviceFeatureFlags::Talmor);
    flags.setCanFdSupported(true);
    flags.setEthernetSupported(true);
    DeviceConfig::replyWindowMs = 1 << 30;
    s_dialog = new DeviceConfig(new IProject(nullptr, QString()));
    s_dialog->reloadFromDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each reply is a length byte followed by that many bytes (or the rest).
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        s_dialog->handleCmdResponse(QByteArray(reinterpret_cast<const char *>(data + at), int(take)));
        at += take;
    }
    QCoreApplication::processEvents();
    return 0;
}
