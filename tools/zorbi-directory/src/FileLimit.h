// The process's open-file limit, raised as far as it may be.
#pragma once

namespace zorbi::directory {

// Raises this process's limit of open files to the most it may have, as every
// client connection holds one. Returns the limit now in force (0 if unknown).
unsigned long raiseOpenFileLimit();

// Descriptors this process has open now.
unsigned long descriptorsInUse();

}  // namespace zorbi::directory
