#pragma once

// The simulated ECU's security algorithm, in plain C++ without Qt: the ECU
// checks keys with it, and the demo's key library (peers/ecukey), a plug-in
// of its own that a tester loads, computes them with it. A demo algorithm:
// it protects nothing, it only lets the demo unlock its ECU as a real
// tester's key library unlocks a real one.
#include <cstdint>

namespace EcuKeyAlgorithm {

const unsigned SeedSize = 4;

// The constant mixed into the key of the level whose seed is requested with
// the given odd sub-function; 0 for a level the ECU does not have.
inline uint32_t keyConstant(unsigned requestSeed)
{
    switch (requestSeed) {
    case 0x01: return 0x5A3C9617u; // extended session
    case 0x11: return 0xC3A50F1Eu; // programming session
    default: return 0;
    }
}

// The key of a 4-byte seed (big-endian) for a level's constant.
inline uint32_t key(uint32_t seed, uint32_t constant)
{
    const uint32_t mixed = seed ^ constant;
    return ((mixed << 5) | (mixed >> 27)) + 0x1F2E3D4Cu;
}

} // namespace EcuKeyAlgorithm
