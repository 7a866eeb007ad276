// Stored requests of diagnostic jobs come from project files: any bytes
// must be taken apart by every service class without reading past them,
// and the request a job rebuilds must restore to itself.
#include <diagnostics/udsservices.h>

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

std::vector<std::unique_ptr<UdsServiceObject>> makeJobs()
{
    std::vector<std::unique_ptr<UdsServiceObject>> jobs;
    jobs.emplace_back(new UdsDiagSessionCtrl(nullptr));
    jobs.emplace_back(new UdsEcuReset(nullptr));
    jobs.emplace_back(new UdsSecurityAccess(nullptr));
    jobs.emplace_back(new UdsCommunicationCtrl(nullptr));
    jobs.emplace_back(new UdsTesterPresent(nullptr));
    jobs.emplace_back(new UdsReadDataByIdentifier(nullptr));
    jobs.emplace_back(new UdsReadMemoryByAddress(nullptr));
    jobs.emplace_back(new UdsReadScalingDataByIdentifier(nullptr));
    jobs.emplace_back(new UdsReadDataByPeriodicIdentifier(nullptr));
    jobs.emplace_back(new UdsDynamicallyDefineDataIdentifier(nullptr));
    jobs.emplace_back(new UdsWriteDataByIdentifier(nullptr));
    jobs.emplace_back(new UdsClearDiagnosticInformation(nullptr));
    jobs.emplace_back(new UdsReadDTCInformation(nullptr));
    jobs.emplace_back(new UdsControlDTCSetting(nullptr));
    jobs.emplace_back(new UdsRoutineControl(nullptr));
    jobs.emplace_back(new UdsInputOutputControlByIdentifier(nullptr));
    jobs.emplace_back(new UdsRequestDownload(nullptr));
    jobs.emplace_back(new UdsRequestUpload(nullptr));
    jobs.emplace_back(new UdsTransferData(nullptr));
    jobs.emplace_back(new UdsReqTransferExit(nullptr));
    jobs.emplace_back(new UdsWriteMemoryByAddress(nullptr));
    jobs.emplace_back(new UdsAccessTimingParameter(nullptr));
    jobs.emplace_back(new UdsSecuredDataTransmission(nullptr));
    jobs.emplace_back(new UdsResponseOnEvent(nullptr));
    jobs.emplace_back(new UdsLinkControl(nullptr));
    jobs.emplace_back(new UdsCustomizedService(nullptr));
    jobs.emplace_back(new UdsDelayService(nullptr));
    return jobs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)silenced;
    // Jobs live across inputs, as a job in the tree takes one stored
    // request after another.
    static std::vector<std::unique_ptr<UdsServiceObject>> jobs = makeJobs();
    if (size == 0)
        return 0;
    UdsServiceObject *job = jobs[data[0] % jobs.size()].get();
    // A copy, so that the sanitizer sees a read past the stored bytes.
    const QByteArray stored(reinterpret_cast<const char *>(data + 1), int(size - 1));
    job->parseRawData(stored);
    const QByteArray rebuilt = job->rawData();
    job->parseRawData(rebuilt);
    if (job->rawData() != rebuilt)
        __builtin_trap(); // a saved job would change each time it is restored
    return 0;
}
