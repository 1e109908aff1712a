// Results of the slow steps of a build (packing a payload, rendering a font), kept for the life of
// the process and keyed by their whole input, so that a rebuild after an edit (introtool preview)
// redoes only what the edit changed. A plain build meets every key once and gains nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The packed form of data, checked by unpacking it with the player's decoder. False when the
// check fails (a packer fault); nothing is cached then.
bool PackCached(const std::vector<uint8_t>& data, std::vector<uint8_t>* packed);

// A generic memo: the value stored under key, if any.
bool CacheLookup(const std::string& key, std::vector<uint8_t>* value);
void CacheStore(const std::string& key, const std::vector<uint8_t>& value);

struct BuildCacheStats {
    uint64_t packs = 0;      // payloads actually packed
    uint64_t packHits = 0;   // packs answered from the cache
    uint64_t lookups = 0;
    uint64_t hits = 0;
};
BuildCacheStats GetBuildCacheStats();
void ClearBuildCache();
