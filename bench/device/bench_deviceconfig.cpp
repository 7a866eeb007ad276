// Every command reply of the device reaches the device configuration
// dialog, shown or hidden, beside heavy bus traffic: its dispatcher must
// cost next to nothing with debug output off.
#include "qtbenchmain.h"
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

// 100,000 replies of the kinds the dialog fills now: version, information
// and protocol list, in turn, as a device sends them.
void BM_DeviceConfigDispatch100kReplies(benchmark::State &state)
{
    DeviceFeatureFlags::instance().setFamilyCode(DeviceFeatureFlags::Pelmo);
    DeviceConfig::replyWindowMs = 1 << 30;
    IProject project(nullptr, QString());
    DeviceConfig dialog(&project);
    dialog.reloadFromDevice();
    const QList<QByteArray> replies{
        QByteArray::fromHex("0892") + "PELMO Software Version Number: V1.0.0",
        QByteArray::fromHex("08a5") + "PELMO Software Version Number: V1.0.0",
        QByteArray::fromHex("08a35058b0e0"),
    };
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            emit project.halCmdFrameResponse(replies.at(i % 3));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DeviceConfigDispatch100kReplies)->Unit(benchmark::kMillisecond);

// 100,000 replies of the settings pages, in turn: LIN version and bit rate,
// an ISO 15765-2 receiver block, the IP address and port, a receive filter
// and a cyclic message (the last two show themselves in their tables).
void BM_DeviceConfigDispatch100kPageReplies(benchmark::State &state)
{
    DeviceFeatureFlags::instance().setFamilyCode(DeviceFeatureFlags::Pelmo);
    DeviceConfig::replyWindowMs = 1 << 30;
    IProject project(nullptr, QString());
    DeviceConfig dialog(&project);
    dialog.reloadFromDevice();
    const QList<QByteArray> replies{
        QByteArray::fromHex("b40120"),
        QByteArray::fromHex("b4020192"),
        QByteArray::fromHex("cc070498daf100f11fffffffff"),
        QByteArray::fromHex("08c50a000005ffffff000a00000100"),
        QByteArray::fromHex("08c61f9d"),
        QByteArray::fromHex("08d5010103580045f87ff0"),
        QByteArray::fromHex("0873000064d80123112233"),
    };
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            emit project.halCmdFrameResponse(replies.at(i % replies.size()));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DeviceConfigDispatch100kPageReplies)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QStringLiteral("corvane.device.debug=false"));
}
