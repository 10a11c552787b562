// Arbitrary bytes as zorb.log: loading stays within its bounds, and saving
// then loading again gives the same number of entries.
#include "settings/ActivityLog.h"

#include <cstdint>
#include <cstdlib>

using namespace zorbi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ActivityLog log;
    log.loadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (log.entries().size() > ActivityLog::kMaxEntries)
        std::abort();
    for (const QString& entry : log.entries()) {
        if (entry.size() > ActivityLog::kMaxLineLength)
            std::abort();
    }

    ActivityLog reloaded;
    reloaded.loadFromBytes(log.toBytes());
    if (reloaded.entries().size() != log.entries().size())
        std::abort();
    return 0;
}
