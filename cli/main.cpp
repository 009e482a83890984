/*
 * Passes the arguments to CliMain, whose result becomes the exit status.
 */
#include "cli/cli_run.h"

int main(int argc, char** argv) { return melvanta::CliMain(argc, argv); }
