// The build cache: one map from key to value. Keys are the inputs themselves (a tag, then the
// bytes), so two different inputs can never share an entry. The cache is bounded: once its keys
// and values pass kLimitBytes it starts again empty, which a preview session only reaches after
// many edits of large payloads.
#include "production/build_cache.hpp"

#include <unordered_map>

#include "production/packer.hpp"

namespace {

constexpr size_t kLimitBytes = size_t(256) << 20;

struct CacheState {
    std::unordered_map<std::string, std::vector<uint8_t>> entries;
    size_t bytes = 0;
    BuildCacheStats stats;
};
CacheState cache;

}  // namespace

bool CacheLookup(const std::string& key, std::vector<uint8_t>* value) {
    ++cache.stats.lookups;
    const auto it = cache.entries.find(key);
    if (it == cache.entries.end()) return false;
    ++cache.stats.hits;
    *value = it->second;
    return true;
}

void CacheStore(const std::string& key, const std::vector<uint8_t>& value) {
    if (cache.bytes + key.size() + value.size() > kLimitBytes) {
        cache.entries.clear();
        cache.bytes = 0;
    }
    const auto [it, added] = cache.entries.emplace(key, value);
    if (added) cache.bytes += key.size() + value.size();
}

bool PackCached(const std::vector<uint8_t>& data, std::vector<uint8_t>* packed) {
    std::string key = "pack:";
    key.append(data.begin(), data.end());
    if (CacheLookup(key, packed)) {
        ++cache.stats.packHits;
        return true;
    }
    ++cache.stats.packs;
    *packed = PackPayload(data.data(), data.size());
    std::vector<uint8_t> check;
    if (!UnpackPayload(packed->data(), packed->size(), &check) || check != data) return false;
    CacheStore(key, *packed);
    return true;
}

BuildCacheStats GetBuildCacheStats() { return cache.stats; }

void ClearBuildCache() { cache = CacheState{}; }
