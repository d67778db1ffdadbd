/*
 * Runs the driver on the standard streams and returns its exit status.
 */
#include <cstdio>

#include "TavaExportDriver.h"

int main(int argc, char* argv[]) { return TavaExportDriver::main(argc, argv, stdout, stderr); }
