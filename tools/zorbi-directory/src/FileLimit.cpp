/*
 * Raises the soft limit on open files to the hard limit and counts the descriptors in use.
 */
#include "FileLimit.h"

#include <sys/resource.h>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace zorbi::directory {

unsigned long raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising fails, `limit` keeps the old value, which is still the one in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}

unsigned long descriptorsInUse()
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error)
        return 0;
    // The count includes the descriptor the iterator itself holds on the directory.
    return static_cast<unsigned long>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace zorbi::directory
