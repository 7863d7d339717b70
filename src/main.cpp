#include "app/startup.h"
#include "platform/platform.h"

int main() { halvo::platform::exitProcess(halvo::runHalvo()); }
