// The verbs of introtool.exe that need what it is built without: `font` needs FreeType and
// `preview` the Linux build's desktop presenter. They stay listed, so `--help` names them, and say
// plainly where to run them instead.
#include "tools/introtool/commands.hpp"

void RegisterFontCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("font", "Make the player's font images (needs the Linux introtool)");
    cmd->allow_extras();
    cmd->callback([] {
        Fail("fonts are made from font files by FreeType, which this introtool is built without; "
             "use the Linux introtool (or give the font as a PNG grid)");
    });
}

void RegisterPreviewCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("preview", "Show a production live in a window (needs the Linux introtool)");
    cmd->allow_extras();
    cmd->callback([] { Fail("the live preview runs in the Linux introtool; this one renders with `render` and `wav`"); });
}
