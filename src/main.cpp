/*
 * Runs Halvo with the command arguments and exits with its result.
 */
#include "server/startup.h"
#include "platform/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  halvo::platform::exitProcess(halvo::runHalvo(halvo::platform::commandArgs(argc, argv)));
}
