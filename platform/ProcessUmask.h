#pragma once
// The process's file mode creation mask, read without changing it: umask()
// can only be read by setting it, which for a moment gives every thread of
// the process another mask.

#include <sys/types.h>

namespace mivra::platform {

// The mask as the kernel reports it ("Umask:" of /proc/self/status); 077
// (nothing for group and others) when the kernel does not say.
mode_t ProcessUmask();

}  // namespace mivra::platform
