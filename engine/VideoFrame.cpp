/*
 * Hashes bytes with 64-bit FNV-1a; an empty array gives the starting value.
 */
#include "engine/VideoFrame.h"

std::uint64_t fnv1a64(const QByteArray &bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}
