// A production as one .zip archive: its manifest and the files the manifest names, kept in the
// manifest's own folder layout. The studio exports this; introtool reads it wherever it reads a
// manifest, and `introtool zip` writes it.
//
// An opened archive is never unpacked to disk: its files are held in memory and read through
// ReadInputFile under the archive's own path, as if the archive were a folder ("prod.zip/logo.png"),
// so every message names the file inside the archive. A manifest inside an archive can only name
// files inside that archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "production/production.hpp"

struct ZipEntry {
    std::string name;  // '/'-separated, relative, no "." or ".." parts
    std::vector<uint8_t> bytes;
};

// Starts with a local file header, or is an empty archive.
bool LooksLikeZip(const std::vector<uint8_t>& bytes);

// Every file of an archive held in memory, checked: stored or deflated entries, each CRC, sizes
// within bounds, names that stay inside the archive (folders are skipped). `label` names the
// archive in messages. False with a message on anything else (encrypted, ZIP64, split, cut short,
// a link, the same name twice).
bool ReadZip(const std::string& label, const uint8_t* data, size_t size, std::vector<ZipEntry>* entries,
             std::string* error);

// An archive of the entries in their order, deflated where that is smaller. The same entries
// always give the same bytes (every time stamp is 1980-01-01 00:00).
std::vector<uint8_t> WriteZip(const std::vector<ZipEntry>& entries);

// The archive of a manifest and every file it names (the manifest under its own name, the others
// by the paths the manifest gives them). Refused when the manifest names a file outside its folder,
// which the archive could not hold at the same path.
bool ZipProduction(const std::string& manifestPath, std::vector<uint8_t>* zip, std::string* error);

// Opens a production archive held in memory (named `label`): its manifest (the one .toml file
// nearest the top; several at one level must include manifest.toml) and every file the manifest
// names must be there. Its files then read as "<label>/<name>"; manifestPath receives the
// manifest's such path, for ApplyManifest and friends.
bool OpenProductionZip(const std::string& label, const std::vector<uint8_t>& zip, std::string* manifestPath,
                       std::string* error);

// For ReadInputFile: a path inside an opened archive. found is false for any other path; for one
// under an archive, out or error holds the result (a name not in it is an error, never a file read
// from disk).
bool ReadArchivedInput(const std::string& path, InputKind kind, std::vector<uint8_t>* out, std::string* error,
                       bool* found);
