// Key libraries for the tests of the security-access block: the key of the
// simulated ECU (or, built with TESTKEY_WRONG, a key that is one bit off).
// Built with TESTKEY_NO_SYMBOL the library exports no GenerateKeyEx;
// TESTKEY_SHORT and TESTKEY_OVERLONG report a key length of 2 and of one
// more than the buffer holds. Built with TESTKEY_MARK the library leaves a
// mark as it is loaded, before any function of it is called: its own file
// name in the environment variable CORVANE_TESTKEY_LOADED.
#include <cstdint>

#ifdef TESTKEY_MARK
#include <dlfcn.h>
#include <stdlib.h>

namespace {

__attribute__((constructor)) void leaveMark()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&leaveMark), &info) && info.dli_fname)
        setenv("CORVANE_TESTKEY_LOADED", info.dli_fname, 1);
}

} // namespace
#endif

#ifndef TESTKEY_NO_SYMBOL
namespace {

uint32_t keyConstant(unsigned int accessType)
{
    switch (accessType) {
    case 0x01: return 0x5A3C9617u;
    case 0x11: return 0xC3A50F1Eu;
    default: return 0;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GenerateKeyEx(
    const unsigned char *seed, unsigned int seedSize, unsigned int accessType, const char *,
    unsigned char *key, unsigned int keyBufferSize, unsigned int *keySize)
{
    const uint32_t constant = keyConstant(accessType);
    if (!seed || !key || seedSize != 4 || keyBufferSize < 4 || constant == 0)
        return 1;
    uint32_t value = 0;
    for (unsigned int i = 0; i < 4; ++i)
        value = value << 8 | seed[i];
    value ^= constant;
    uint32_t result = ((value << 5) | (value >> 27)) + 0x1F2E3D4Cu;
#ifdef TESTKEY_WRONG
    result ^= 1u;
#endif
    for (unsigned int i = 0; i < 4; ++i)
        key[i] = static_cast<unsigned char>(result >> (8 * (3 - i)));
    if (keySize) {
#ifdef TESTKEY_SHORT
        *keySize = 2;
#elif defined(TESTKEY_OVERLONG)
        *keySize = keyBufferSize + 1;
#else
        *keySize = 4;
#endif
    }
    return 0;
}
#else
extern "C" __attribute__((visibility("default"))) int GenerateKey(void)
{
    return 0;
}
#endif
