// Devices lost under the running program, and whether standard error is a terminal.
//
// A back end notes a loss (the window destroyed by another client, the display connection broken,
// the audio device removed) from wherever it learns of it, an X error handler or its audio thread
// among them, so the note is one atomic pointer to a static text: safe to set from any thread or
// handler, read once per frame by the driver. The first loss is kept; later ones add nothing.
#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/internal.hpp"

namespace {

struct LossState {
    std::atomic<const char*> reason{nullptr};
};
LossState loss;

}  // namespace

void NoteDeviceLost(const char* reason) {
    const char* none = nullptr;
    loss.reason.compare_exchange_strong(none, reason);
}

void ForgetDeviceLoss() { loss.reason.store(nullptr); }

const char* DeviceLost() { return loss.reason.load(); }

bool ErrorOutputIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}
