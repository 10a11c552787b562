/*
 * Caches the list reply built from the mirror and hands out the same shared string until the
 * mirror's change count differs from the one stored with it.
 */
#include "store/MirroredUserTable.h"

#include "DirectoryConfig.h"
#include "store/ListReply.h"

namespace zorbi::directory {

std::shared_ptr<const std::string> MirroredUserTable::listReply() const
{
    if (reply_ && replyChangeCount_ == changeCount())
        return reply_;
    const std::vector<const SharedUser*> records = firstListed(kMaxListedRecords);
    reply_ = std::make_shared<const std::string>(listReplyText(size(), listedCount(), records));
    replyChangeCount_ = changeCount();
    return reply_;
}

}  // namespace zorbi::directory
