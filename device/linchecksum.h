#pragma once

#include <QByteArray>

namespace ASAM {
namespace LDF {
class LdfNetwork;
}
} // namespace ASAM

// The two LIN checksums. The classic checksum sums the data bytes only, the
// enhanced checksum the protected identifier as well. A LIN 1.x cluster
// checks the classic one on every frame; LIN 2.x and SAE J2602 clusters the
// enhanced one, except on the diagnostic frames 0x3C and 0x3D, whose checksum
// is classic in every version.
enum class LinChecksumModel { Classic, Enhanced };

LinChecksumModel linChecksumModel(bool classicCluster, quint8 frameId);
// By the cluster's LDF; without one the cluster counts as LIN 2.x.
LinChecksumModel linChecksumModel(const ASAM::LDF::LdfNetwork *network, quint8 frameId);

quint8 linClassicChecksum(const QByteArray &data);
// The checksum of the model over the data of the frame (identifier 0-0x3F;
// bits 6 and 7 are ignored).
quint8 linChecksumOf(const QByteArray &data, quint8 frameId, LinChecksumModel model);
