// The video export where introtool is built without FFmpeg's libraries (introtool.exe): the
// command stays, and says plainly why it cannot run there.
#ifdef _WIN32
#include "tools/video/video.hpp"

bool VideoFormatForPath(const std::string& path, VideoFormat*, std::string* error) {
    *error = path + ": video export needs FFmpeg's libraries, which this introtool is built without; "
                    "use the Linux introtool";
    return false;
}

bool ExportVideo(const std::vector<uint8_t>&, const std::vector<uint8_t>&, const VideoOptions&,
                 const std::atomic<bool>*, VideoSummary*, std::string* error) {
    *error = "video export needs FFmpeg's libraries, which this introtool is built without";
    return false;
}
#endif
