/*
 * Ends the process at once after flushing the C output streams.
 */
#include "platform/ProcessEnd.h"

#include <unistd.h>

#include <cstdio>

void ProcessEnd::leave(int status) {
    std::fflush(nullptr);
    _exit(status);
}
