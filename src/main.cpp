// zelkmirl: the port's options, the virtual PC, then the show.
#include "control/demo_sequence.h"
#include "platform/machine/system.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    auto parsed = platform::parse_options(argc, argv);
    if (parsed.outcome == platform::ParseOutcome::exit_success) {
        std::fputs(parsed.message.c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == platform::ParseOutcome::exit_usage) {
        std::fprintf(stderr, "%s\n", parsed.message.c_str());
        return 2;
    }
    if (!platform::platform_start(parsed.options)) {
        platform::platform_shutdown();
        return 2;
    }
    try {
        // The show's own ending, unless an output fails as it closes.
        program_exit(run_demo(parsed.options.show_argc));
    } catch (const std::exception& e) {
        // Nothing of the show throws; a platform failure ends the run with one line.
        std::fprintf(stderr, "zelkmirl: %s\n", e.what());
        platform::platform_shutdown();
        return 1;
    }
}
