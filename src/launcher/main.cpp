/*
 * Hands the command line to runLauncher and exits with its result.
 */
#include "launcher/Entry.h"

int main(int argc, char** argv) { return kickmere::runLauncher(argc, argv); }
