// The user table of a directory that runs alone: this process's users only.
#pragma once

#include "store/MirroredUserTable.h"

namespace zorbi::directory {

class LocalUserTable final : public MirroredUserTable {
public:
    void put(ConnectionId connection, const SharedUser& user) override;
    void remove(ConnectionId connection) override;

private:
    std::int64_t nextLogin_ = 1;  // orders the logins; no clock is needed within one process
};

}  // namespace zorbi::directory
