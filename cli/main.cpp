// The vorn command: everything but parsing the process arguments lives in vorn_cli_lib.
#include "cli/command_line.h"

int main(int argc, char** argv) { return vorn::runCommandLine(argc, argv); }
