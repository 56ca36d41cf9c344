// The vorn command line (CLI11): subcommands demo, render, params and wave, -h/--help on each,
// --version.
#pragma once

#include <iostream>

namespace vorn {

// Parses argv and runs the command. Returns the exit status: 0 done, 1 bad command line (help
// and version are done), 2 bad input or a failed render.
int runCommandLine(int argc, const char* const* argv, std::ostream& out = std::cout,
                   std::ostream& err = std::cerr);

}  // namespace vorn
