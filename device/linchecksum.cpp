/*
 * Picks the checksum model for a LIN frame and computes the checksum by it; both sums come from
 * linChecksum, whose last argument selects the classic form.
 */
#include "linchecksum.h"

#include "xbusframe.h"

#include <ldfcore/ldfnetwork.h>

namespace {

constexpr quint8 MasterRequestId = 0x3C;
constexpr quint8 SlaveResponseId = 0x3D;

} // namespace

LinChecksumModel linChecksumModel(bool classicCluster, quint8 frameId)
{
    // The two parity bits are dropped first, so the protected identifier 0x7D is still recognised
    // as 0x3D.
    const quint8 id = frameId & 0x3F;
    if (classicCluster || id == MasterRequestId || id == SlaveResponseId)
        return LinChecksumModel::Classic;
    return LinChecksumModel::Enhanced;
}

LinChecksumModel linChecksumModel(const ASAM::LDF::LdfNetwork *network, quint8 frameId)
{
    // The null test short-circuits, so a missing network passes false.
    return linChecksumModel(network && network->usesClassicChecksum(), frameId);
}

quint8 linClassicChecksum(const QByteArray &data)
{
    // The same carry sum as the enhanced checksum, with no identifier in it.
    return linChecksum(data, 0, true);
}

quint8 linChecksumOf(const QByteArray &data, quint8 frameId, LinChecksumModel model)
{
    if (model == LinChecksumModel::Classic)
        return linClassicChecksum(data);
    return linChecksum(data, quint8(frameId & 0x3F), false);
}
