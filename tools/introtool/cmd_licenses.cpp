// licenses: prints the notices of the libraries that players link statically (the repository's
// THIRD-PARTY file, compiled in by cmake/licenses.cmake), for a maker to ship beside a player.
#include <cstdio>

#include "tools/introtool/commands.hpp"

namespace {

const unsigned char kThirdParty[] = {
#include "third_party.inc"
};

}  // namespace

void RegisterLicensesCommand(CLI::App& app) {
    auto* licenses = app.add_subcommand(
        "licenses", "Print the licence notices of the libraries inside the players (ship them beside a player)");
    licenses->callback([] {
        if (std::fwrite(kThirdParty, 1, sizeof kThirdParty, stdout) != sizeof kThirdParty || std::fflush(stdout) != 0)
            Fail("cannot write the licence notices to standard output");
    });
}
