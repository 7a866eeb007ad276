// The key library of the simulated ECU: what a tester's security-access
// block loads to unlock it, as a vendor's key library unlocks a real ECU.
// It is a plug-in of its own, named by the demo project and loaded only
// when the user loads it on the block's page; the program holds no key.
//
// GenerateKeyEx (seed, seed size, access type, variant (unused), key
// buffer, key buffer size, key size out) returns 0 with the key in the
// buffer, or 1 for a seed, buffer or level it has no key for.
#include <ecu/ecukeyalgorithm.h>

extern "C" __attribute__((visibility("default"))) int GenerateKeyEx(
    const unsigned char *seed, unsigned int seedSize, unsigned int accessType, const char *,
    unsigned char *key, unsigned int keyBufferSize, unsigned int *keySize)
{
    const uint32_t constant = EcuKeyAlgorithm::keyConstant(accessType);
    if (!seed || !key || seedSize != EcuKeyAlgorithm::SeedSize || keyBufferSize < EcuKeyAlgorithm::SeedSize
        || constant == 0)
        return 1;
    uint32_t value = 0;
    for (unsigned int i = 0; i < EcuKeyAlgorithm::SeedSize; ++i)
        value = value << 8 | seed[i];
    const uint32_t result = EcuKeyAlgorithm::key(value, constant);
    for (unsigned int i = 0; i < EcuKeyAlgorithm::SeedSize; ++i)
        key[i] = static_cast<unsigned char>(result >> (8 * (EcuKeyAlgorithm::SeedSize - 1 - i)));
    if (keySize)
        *keySize = EcuKeyAlgorithm::SeedSize;
    return 0;
}
