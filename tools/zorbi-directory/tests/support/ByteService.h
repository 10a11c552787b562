// Test support: the DirectoryService seen through Qt byte arrays.
#pragma once

#include "DirectoryService.h"

#include <QByteArray>
#include <optional>

namespace zorbi::directory {

// A reply as the tests compare it: everything the client receives as one array.
struct ByteReply {
    QByteArray bytes;
    bool closeAfterSending = false;
    QByteArray event;
};

// The DirectoryService taking and giving QByteArray, so that the tests keep
// their byte-array tables.
class ByteService {
public:
    explicit ByteService(DirectoryConfig config) : service_(std::move(config)) {}

    void open(ConnectionId id, const QByteArray& address) { service_.open(id, address.toStdString()); }
    ByteReply handle(ConnectionId id, const QByteArray& message)
    {
        const ServiceReply reply = service_.handle(id, message.toStdString());
        return {QByteArray::fromStdString(reply.text()), reply.closeAfterSending,
                QByteArray::fromStdString(reply.event)};
    }
    std::optional<QByteArray> close(ConnectionId id)
    {
        const std::optional<std::string> name = service_.close(id);
        return name ? std::optional<QByteArray>(QByteArray::fromStdString(*name)) : std::nullopt;
    }

    std::size_t usersOnLine() const { return service_.usersOnLine(); }
    std::size_t usersListed() const { return service_.usersListed(); }
    std::size_t connections() const { return service_.connections(); }

private:
    DirectoryService service_;
};

}  // namespace zorbi::directory
