#include "Backends.h"

#include "Platform.h"

void registerBackends()
{
    // 1. service discovery: registered as the mDNS browser lands.
}
