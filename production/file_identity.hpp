// A file's identity, as each platform's file writing (files.cpp, files_win32.cpp) finds it: device
// and inode on Linux, volume and file index on Windows. The list of the run's inputs and the checks
// against it (input_files.cpp) are the same everywhere.
#pragma once

#include <cstdint>
#include <string>

struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    std::string path;  // as the run named it, for messages
};

// False when the file does not exist or cannot be asked (links are followed).
bool IdentifyFile(const std::string& path, FileId* id);

// False, with a message, when `path` (an existing file about to be written over) is one of the
// files this run has read.
bool RefuseWritingInput(const std::string& path, std::string* error);
