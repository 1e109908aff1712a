// The files this run has read, and the refusals that keep introtool from writing over them (see
// files.hpp). State: their identities.
#include <algorithm>
#include <vector>

#include "production/file_identity.hpp"
#include "production/files.hpp"

namespace {

// Identities of the files noted as read during this run; RefuseWritingInput checks output paths
// against them, and AllowWritingInput takes entries out again.
struct InputFilesState {
    std::vector<FileId> inputs;
};
InputFilesState inputFiles;

// Only volume and index are compared, so two different paths to one file match; the stored path
// serves only in messages.
bool Same(const FileId& a, const FileId& b) { return a.volume == b.volume && a.index == b.index; }

std::string SameFileMessage(const std::string& output, const std::string& input) {
    return output + ": is the same file as the input " + input + "; refusing to write over it (nothing was changed)";
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    FileId x, y;
    return IdentifyFile(a, &x) && IdentifyFile(b, &y) && Same(x, y);
}

// Empty names are skipped, and a path that cannot be identified (such as an output not yet made)
// never matches.
bool RefuseSameFile(const std::vector<std::string>& inputs, const std::string& output, std::string* error) {
    for (const std::string& in : inputs) {
        if (!in.empty() && !output.empty() && SameFile(in, output)) {
            *error = SameFileMessage(output, in);
            return false;
        }
    }
    return true;
}

void NoteInputFile(const std::string& path) {
    FileId id;
    // A path that cannot be identified is not recorded, so later writes to it are not refused.
    if (IdentifyFile(path, &id)) inputFiles.inputs.push_back(id);
}

void AllowWritingInput(const std::string& path) {
    FileId id;
    if (!IdentifyFile(path, &id)) return;
    std::erase_if(inputFiles.inputs, [&](const FileId& f) { return Same(f, id); });
}

bool RefuseWritingInput(const std::string& path, std::string* error) {
    FileId id;
    // An output that cannot be identified cannot be a recorded input, so it is allowed.
    if (!IdentifyFile(path, &id)) return true;
    for (const FileId& in : inputFiles.inputs) {
        if (Same(in, id)) {
            *error = SameFileMessage(path, in.path);
            return false;
        }
    }
    return true;
}
