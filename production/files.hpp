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
// slip such as `wav P P` or `build m.toml -o m.toml` destroys nothing. Commands declare all their
// outputs with all the inputs they know of first (CheckOutputs), before any work: an output that is
// an input, or the same file as another output of the run, a folder, a read-only file or a file in
// a missing folder is refused then, so a refusal never comes after part of the work was written.
// Several files that belong together (extract's manifest and payloads, font's images and sheets)
// are written all or nothing (WriteFilesTogether). A file made in pieces (a video) is written to a
// temporary file that PlaceTemporaryFile puts where it belongs by the same rules. Every temporary
// file is on a list that a terminating signal (HUP, INT, QUIT, PIPE, TERM, USR1, USR2, ...)
// removes before the program ends (InstallTemporaryFileCleanup, called by introtool's main).
#pragma once

#include <cstdint>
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

// False with a message naming the file when an output is one of `inputs` or of the files the run
// has read, names the same file as another of `outputs` (also through a link or another spelling),
// is a folder or a read-only file, or lies in a folder that does not exist. Empty names are skipped.
bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* error);

// Files written all or nothing: every one is prepared (a regular file's new bytes wait in a
// temporary file beside it) before any is put in place; a failure leaves every one as it was.
struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
    uint32_t mode = 0644;
};
bool WriteFilesTogether(const std::vector<OutputFile>& files, std::string* error);

// A temporary file for an output written in pieces: beside the file it will replace (links
// followed), or in the temporary folder for a device or pipe. It is on the cleanup list until it is
// placed or discarded.
bool MakeTemporaryFor(const std::string& output, std::string* temporary, std::string* error);
// Puts a finished temporary file in place as `output` (rename for a regular file; copied into a
// device, a pipe or a file with other hard links), or removes it on failure.
bool PlaceTemporaryFile(const std::string& temporary, const std::string& output, uint32_t mode, std::string* error);
void DiscardTemporaryFile(const std::string& temporary);
// The signal handlers that remove the listed temporary files and then end the program by the same
// signal. A command with handlers of its own calls RemoveTemporaryFilesNow (async-signal-safe).
void InstallTemporaryFileCleanup();
void RemoveTemporaryFilesNow();
// The signals that end a program unless handled (HUP, INT, QUIT, PIPE, TERM, USR1, USR2, ...;
// INT and TERM on Windows), and `handler` for each of them, for a command that stops cleanly on
// every one (nohup's ignored SIGHUP stays ignored).
const std::vector<int>& TerminatingSignals();
void HandleTerminatingSignals(void (*handler)(int));
