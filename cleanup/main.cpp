/*
 * Entry point: hands the command line to RunOrvantaCleanup and returns its code.
 */
#include "cleanup/orvanta_cleanup.h"

int main(int argc, char** argv) { return RunOrvantaCleanup(argc, argv); }
