// Where introtool writes, and what it must never write over.
//
// Every file introtool writes goes through WriteFileAtomically (production.hpp), implemented here:
//   - a regular file (or a new one) is written at its real path (symbolic links followed, so the
//     link stays and its target changes) through a temporary file beside it, synced and renamed
//     into place, with the old file's permission bits and owner (a new file: the mode asked for,
//     less the umask); a file with other hard links is rewritten in place instead, so every name
//     still shows the same file (its old bytes are put back if that write fails);
//   - anything else (a device such as /dev/null or /dev/full, a pipe) is opened and written
//     directly, and every error is reported: "no space left" from /dev/full is a failure.
// Every file the run has read (ReadWholeFileBytes) is an input: writing over one is refused, so a
// slip such as `wav P P` or `build m.toml -o m.toml` destroys nothing. Commands compare their
// outputs with their inputs first (RefuseSameFile), before any work.
#pragma once

#include <string>
#include <vector>

// True when both paths name the same existing file (device and inode, links followed).
bool SameFile(const std::string& a, const std::string& b);
// False, with a message naming both, when `output` is the same file as one of `inputs`.
bool RefuseSameFile(const std::vector<std::string>& inputs, const std::string& output, std::string* error);
// Remembers a file the run has read; WriteFileAtomically then refuses to write over it.
void NoteInputFile(const std::string& path);
// Lets the run write over an input after all (`set` patches its own input in place).
void AllowWritingInput(const std::string& path);
// Deletes a file this run wrote (render --out undoing its frames); a missing file is no error.
void RemoveWrittenFile(const std::string& path);
