// The reference replayer: libopenmpt, the one file of the program that includes it. Modules are
// created with a silent log and ignored errors (a module either loads or it does not); no dither,
// so the same song renders the same samples on every run and a master volume scales exactly.
#include "platform/replayer.hpp"
#include "platform/replayer_internal.hpp"

#ifdef INTRO_WITHOUT_REFERENCE_REPLAYER

// A build that carries only our own replayer (INTRO_REFERENCE_REPLAYER off).
std::unique_ptr<Replay> OpenReferenceReplay(const uint8_t*, size_t, const ReplayOptions&, ShortText* reason) {
    *reason = "this build carries no reference replayer";
    // The caller gets the same null-with-reason result as for a module this replayer cannot play.
    return nullptr;
}

#else

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <cmath>
#include <new>

namespace {

// The object owns ext_. module_ is taken from ext_ and is only valid while ext_ lives, which ends
// in the destructor.
class ReferenceReplay final : public Replay {
public:
    ReferenceReplay(openmpt_module_ext* ext, const ReplayOptions& options)
        : ext_(ext), module_(openmpt_module_ext_get_module(ext)), rate_(options.rate) {}
    ~ReferenceReplay() override { openmpt_module_ext_destroy(ext_); }

    size_t Render(int16_t* stereo, size_t frames) override {
        // Returns the frame count libopenmpt wrote. With a repeat count of 0 this falls short once
        // the song has ended.
        return openmpt_module_read_interleaved_stereo(module_, rate_, frames, stereo);
    }
    void Restart() override { openmpt_module_set_position_order_row(module_, 0, 0); }
    ModuleInfo Info() override {
        ModuleInfo info;
        // libopenmpt allocates the metadata string, so it is freed with openmpt_free_string once
        // ShortText has copied it.
        if (const char* type = openmpt_module_get_metadata(module_, "type")) {
            info.format = type;
            openmpt_free_string(type);
        }
        info.orders = openmpt_module_get_num_orders(module_);
        info.patterns = openmpt_module_get_num_patterns(module_);
        info.instruments = openmpt_module_get_num_instruments(module_);
        info.samples = openmpt_module_get_num_samples(module_);
        info.channels = openmpt_module_get_num_channels(module_);
        const double seconds = openmpt_module_get_duration_seconds(module_);
        // A non-finite or non-positive duration is reported as 0.
        info.seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        return info;
    }

    openmpt_module_ext* ext_;
    openmpt_module* module_;
    int rate_;
};

}  // namespace

std::unique_ptr<Replay> OpenReferenceReplay(const uint8_t* bytes, size_t size, const ReplayOptions& options,
                                            ShortText* reason) {
    int error = 0;
    openmpt_module_ext* ext = openmpt_module_ext_create_from_memory(
        bytes, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
    if (ext == nullptr) {
        *reason = "the reference replayer does not recognise it as a module it can play";
        return nullptr;
    }
    openmpt_module* module = openmpt_module_ext_get_module(ext);
    // A repeat count of -1 repeats for ever and 0 plays the song once, which is how options.loop
    // maps onto it.
    openmpt_module_set_repeat_count(module, options.loop ? -1 : 0);
    openmpt_module_ctl_set_integer(module, "dither", 0);
    // At 0 the interpolation is left at libopenmpt's default; any other value is passed on as the
    // filter length.
    if (options.interpolation > 0)
        openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                        options.interpolation);
    if (options.soloChannel >= 0) {
        const int channels = openmpt_module_get_num_channels(module);
        // Until a ReferenceReplay exists nothing owns ext, so every failure path from here on
        // destroys it before returning.
        if (options.soloChannel >= channels) {
            openmpt_module_ext_destroy(ext);
            *reason = "the module has only " + DecimalText(channels) + " channels";
            return nullptr;
        }
        openmpt_module_ext_interface_interactive interactive{};
        // A result of 0 means this libopenmpt does not provide the interactive interface, which is
        // what can mute channels.
        if (openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                             sizeof(interactive)) == 0) {
            openmpt_module_ext_destroy(ext);
            *reason = "this libopenmpt cannot mute channels";
            return nullptr;
        }
        // Every channel except the solo one is muted.
        for (int c = 0; c < channels; ++c) interactive.set_channel_mute_status(ext, c, c != options.soloChannel);
    }
    // ext passes to the ReferenceReplay only if the nothrow allocation succeeds; otherwise it is
    // destroyed on the next line.
    std::unique_ptr<Replay> replay(new (std::nothrow) ReferenceReplay(ext, options));
    if (replay == nullptr) openmpt_module_ext_destroy(ext);
    return replay;
}

#endif
