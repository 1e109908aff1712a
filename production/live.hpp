// The live side of the preview: a watch on them that survives
// editors saving by rename, and the rebuild of a production in memory.
#pragma once

#include <string>
#include <vector>

#include "production/production.hpp"

// Rebuilds the production in memory: the base container with the manifest applied. Nothing is
// written; payloads and fonts whose inputs did not change come from the build cache.
bool RebuildInMemory(const std::string& manifestPath, const ContainerImage& base, ContainerImage* out,
                     std::string* error);

// Watches files through inotify on their folders, so a file replaced by a rename (as most editors
// save) is seen as well as one written in place, and a file that does not exist yet is seen when it
// appears. Non-blocking; one watcher per process.
bool WatchFiles(const std::vector<std::string>& paths, std::string* error);
// True when a watched file changed since the last call; waits at most timeoutMs for a first change.
bool WatchedFilesChanged(int timeoutMs);
void StopWatching();
