#pragma once
// Root's rights to read and search what mode bits forbid (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH). The tests run as root, for whom a mode 000 file is
// readable; without these two it is not, as for any user. Header only: the
// end-to-end host uses it too, without the rest of the test support.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvatest {

enum class DacOverride {
  Off,             // out of the calling thread's effective set
  On,              // back in it, where the permitted set still holds them
  DroppedForGood,  // out of the effective, permitted and inheritable sets
};

// False where the capabilities cannot be read or changed.
inline bool setDacOverride(DacOverride how) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const unsigned bit = 1u << (cap % 32);
    __user_cap_data_struct& d = data[cap / 32];
    if (how == DacOverride::On) {
      d.effective |= d.permitted & bit;
      continue;
    }
    d.effective &= ~bit;
    if (how == DacOverride::DroppedForGood) {
      d.permitted &= ~bit;
      d.inheritable &= ~bit;
    }
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace orvatest
