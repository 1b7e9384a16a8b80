/*
 * Raises the soft limit on open files and reports the limit that really holds: the old one if
 * setrlimit refuses, 0 if it cannot be read.
 */
#include "OpenFileLimit.hpp"

#include <sys/resource.h>

#include <fstream>

namespace vxdemo {

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlim_t wanted = limit.rlim_max;
        if (wanted == RLIM_INFINITY) {
            // The soft limit cannot be infinite: the kernel's own ceiling.
            wanted = 1 << 20;
            std::ifstream nrOpen("/proc/sys/fs/nr_open");
            unsigned long value = 0;
            // If the file cannot be read, the 1048576 set above stays.
            if (nrOpen >> value && value > 0) wanted = value;
        }
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace vxdemo
