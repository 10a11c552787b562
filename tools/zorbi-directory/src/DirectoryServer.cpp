#include "DirectoryServer.h"

#include "EventText.h"
#include "MessageFramer.h"

#include <array>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <deque>
#include <span>
#include <utility>

namespace zorbi::directory {

namespace {

using asio::ip::tcp;

// Bytes taken from one connection at a time, and times per wake-up, so that
// one busy client does not starve the others.
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kReadsPerWake = 4;
// Above this much unsent output a connection's messages wait until it reads.
constexpr std::size_t kOutputHighWater = 256 * 1024;
// After an accept failure (descriptors used up) try again after this pause.
constexpr auto kAcceptRetry = std::chrono::milliseconds(250);
// A connection told to go that does not take its last bytes is cut off.
constexpr auto kGracefulClose = std::chrono::seconds(10);
constexpr auto kIdleSweep = std::chrono::seconds(1);
// Replies handed to the kernel in one call.
constexpr std::size_t kGatherBuffers = 16;

}  // namespace

struct DirectoryServer::Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}

    tcp::socket socket;
    std::string address;
    std::uint16_t peerPort = 0;
    MessageFramer framer{kMaxMessageBytes};
    // Replies not yet sent; the list is shared with other connections.
    std::deque<std::shared_ptr<const std::string>> output;
    std::size_t sentOfFirst = 0;
    std::size_t unsent = 0;
    bool reading = false;   // waiting for bytes to read
    bool writing = false;   // waiting for room to write
    bool closing = false;   // told to go; its last reply still leaving
    bool shutDown = false;  // the last reply left; waiting for the client to close
    bool awaitingLogin = true;
    Clock::time_point lastHeard = Clock::now();
    std::list<ConnectionId>::iterator awaitingPlace;
    std::unique_ptr<asio::steady_timer> closeTimer;

    // False while its last reply or too much output waits to leave: reading
    // resumes once it has.
    bool reads() const { return !(closing && !shutDown) && unsent <= kOutputHighWater; }
};

std::string listedAddress(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

DirectoryServer::DirectoryServer(asio::io_context& io, DirectoryConfig config, EventLog log,
                                 std::unique_ptr<UserTable> users)
    : io_(io),
      service_(std::move(config), std::move(users)),
      log_(std::move(log)),
      acceptor_(io),
      acceptRetry_(io),
      idleSweep_(io),
      readBuffer_(kReadChunk)
{
}

DirectoryServer::~DirectoryServer()
{
    close();
}

bool DirectoryServer::listen(const asio::ip::address& address, std::uint16_t port)
{
    std::error_code error;
    const tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error && address.is_v6())
        acceptor_.set_option(asio::ip::v6_only(false), error);
    // Accepted sockets take these over: a client gone without a word is
    // found out, and each reply leaves at once.
    if (!error)
        acceptor_.set_option(tcp::socket::keep_alive(true), error);
    if (!error)
        acceptor_.set_option(tcp::no_delay(true), error);
    if (!error)
        acceptor_.bind(endpoint, error);
    // Many clients may connect at the same moment; past the connection limit
    // they wait in this queue rather than use up descriptors.
    if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        error_ = error.message();
        acceptor_.close(error);
        return false;
    }
    const DirectoryConfig& config = service_.config();
    log_.write("listening on " + listedAddress(address) + ":" + std::to_string(this->port()) + " for at most "
               + std::to_string(config.maxUsers) + " users, naming " + std::to_string(config.peers.size())
               + " other directories");
    accept();
    sweepIdle();
    return true;
}

std::uint16_t DirectoryServer::port() const
{
    std::error_code error;
    const tcp::endpoint endpoint = acceptor_.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void DirectoryServer::close()
{
    std::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    idleSweep_.cancel();
    for (auto& [id, connection] : connections_)
        connection->socket.close(ignored);
    connections_.clear();
    perAddress_.clear();
    awaitingLogin_.clear();
}

std::size_t DirectoryServer::unsentBytes() const
{
    std::size_t total = 0;
    for (const auto& [id, connection] : connections_)
        total += connection->unsent;
    return total;
}

void DirectoryServer::accept()
{
    acceptor_.async_accept(acceptedPeer_, [this](const std::error_code& error, tcp::socket socket) {
        accepted(error, std::move(socket));
    });
}

void DirectoryServer::accepted(const std::error_code& error, tcp::socket socket)
{
    if (error == asio::error::operation_aborted || !acceptor_.is_open())
        return;
    if (error) {
        const int code = error.value();
        if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
            log_.write("cannot accept a connection (" + error.message() + "), trying again");
            acceptRetry_.expires_after(kAcceptRetry);
            acceptRetry_.async_wait([this](const std::error_code& cancelled) {
                if (!cancelled)
                    accept();
            });
        } else {
            accept();  // the client left before it was taken
        }
        return;
    }
    const tcp::endpoint peer = acceptedPeer_;
    std::string address = listedAddress(peer.address());
    const std::size_t cap = service_.config().maxPerAddress;
    std::size_t& fromAddress = perAddress_[address];
    if (cap != 0 && fromAddress >= cap) {
        log_.write("refused " + address + ":" + std::to_string(peer.port()) + ": " + std::to_string(fromAddress)
                   + " connections from that address already");
        accept();
        return;
    }
    ++fromAddress;
    std::error_code ignored;
    socket.non_blocking(true, ignored);

    const ConnectionId id = nextId_++;
    auto owned = std::make_unique<Connection>(std::move(socket));
    Connection& connection = *owned;
    connection.address = address;
    connection.peerPort = peer.port();
    connection.awaitingPlace = awaitingLogin_.insert(awaitingLogin_.end(), id);
    connections_.emplace(id, std::move(owned));
    service_.open(id, std::move(address));
    logEvent(id, connection, "connected, " + std::to_string(connections_.size()) + " connections");
    waitReadable(id, connection);

    if (connections_.size() >= connectionLimit_) {
        log_.write("at the limit of " + std::to_string(connectionLimit_)
                   + " connections; new clients wait until one leaves");
        atLimit_ = true;
        return;
    }
    accept();
}

void DirectoryServer::waitReadable(ConnectionId id, Connection& connection)
{
    if (connection.reading)
        return;
    await(id, connection, tcp::socket::wait_read, &Connection::reading, &DirectoryServer::readable);
}

// Waits until the socket is ready, then calls `ready`; a failed wait is the
// client gone. `pending` tells that the wait is under way.
void DirectoryServer::await(ConnectionId id, Connection& connection, asio::socket_base::wait_type type,
                            bool Connection::*pending, void (DirectoryServer::*ready)(ConnectionId))
{
    connection.*pending = true;
    connection.socket.async_wait(type, [this, id, pending, ready](const std::error_code& error) {
        const auto found = connections_.find(id);
        if (found == connections_.end() || error == asio::error::operation_aborted)
            return;
        (*found->second).*pending = false;
        if (error)
            closedByClient(id);
        else
            (this->*ready)(id);
    });
}

void DirectoryServer::readable(ConnectionId id)
{
    for (int read = 0; read < kReadsPerWake; ++read) {
        Connection& connection = *connections_.at(id);
        if (!connection.reads())
            return;
        std::error_code error;
        const std::size_t got = connection.socket.read_some(asio::buffer(readBuffer_), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            waitReadable(id, connection);
            return;
        }
        if (error) {
            closedByClient(id);
            return;
        }
        if (connection.shutDown)
            continue;  // what a leaving client still sends is not heard
        connection.framer.append(std::string_view(readBuffer_.data(), got));
        if (!serveMessages(id, connection))
            return;
        // A read short of the buffer took all the kernel had: what comes
        // later is news the loop tells of, so no read is spent to learn that
        // nothing more is there.
        if (got < readBuffer_.size()) {
            if (connection.reads())
                waitReadable(id, connection);
            return;
        }
    }
    readLater(id);
}

// Reads on after the other connections have had their turn. The loop tells
// only of bytes that arrive, not of bytes left unread, so a connection is
// read until the kernel has nothing more, or until a read comes back short,
// before it waits again.
void DirectoryServer::readLater(ConnectionId id)
{
    asio::post(io_, [this, id] {
        if (connections_.count(id))
            readable(id);
    });
}

// Answers the connection's whole messages until its output is over the mark.
// False when the connection is gone.
bool DirectoryServer::serveMessages(ConnectionId id, Connection& connection)
{
    while (!connection.closing) {
        if (connection.unsent > kOutputHighWater) {
            if (!flush(id, connection))
                return false;
            if (connection.unsent > kOutputHighWater)
                return true;
        }
        std::optional<std::string> message = connection.framer.next();
        if (!message) {
            if (connection.framer.overflowed()) {
                drop(id, "dropped: sent more than " + std::to_string(kMaxMessageBytes) + " bytes without \"<ET>\"");
                return false;
            }
            break;
        }
        ServiceReply reply = service_.handle(id, *message);
        heard(id, connection);
        if (!reply.event.empty())
            logEvent(id, connection, reply.event);
        if (!reply.bytes.empty()) {
            connection.unsent += reply.bytes.size();
            connection.output.push_back(std::make_shared<const std::string>(std::move(reply.bytes)));
        }
        if (reply.shared) {
            connection.unsent += reply.shared->size();
            connection.output.push_back(std::move(reply.shared));
        }
        if (reply.closeAfterSending) {
            finishAfterReply(id, connection, "closing after its last reply");
            break;
        }
    }
    return flush(id, connection);
}

// Sends what the kernel takes now and waits for room for the rest. False when
// the connection is gone.
bool DirectoryServer::flush(ConnectionId id, Connection& connection)
{
    while (!connection.writing && !connection.output.empty()) {
        std::array<asio::const_buffer, kGatherBuffers> buffers;
        std::size_t count = 0;
        for (auto chunk = connection.output.begin(); chunk != connection.output.end() && count < buffers.size();
             ++chunk, ++count) {
            const std::size_t skip = count == 0 ? connection.sentOfFirst : 0;
            buffers[count] = asio::buffer(**chunk) + skip;
        }
        std::error_code error;
        std::size_t sent = connection.socket.write_some(std::span(buffers.data(), count), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            await(id, connection, tcp::socket::wait_write, &Connection::writing, &DirectoryServer::resume);
            return true;
        }
        if (error) {
            closedByClient(id);
            return false;
        }
        connection.unsent -= sent;
        while (sent > 0) {
            const std::size_t left = connection.output.front()->size() - connection.sentOfFirst;
            if (sent < left) {
                connection.sentOfFirst += sent;
                break;
            }
            sent -= left;
            connection.output.pop_front();
            connection.sentOfFirst = 0;
        }
    }
    if (connection.closing && connection.output.empty() && !connection.shutDown) {
        // The last reply has left: the client sees the end, and closes in turn.
        std::error_code ignored;
        connection.socket.shutdown(tcp::socket::shutdown_send, ignored);
        connection.shutDown = true;
        readLater(id);
    }
    return true;
}

// Room to write again: send, then answer the messages that waited for it.
void DirectoryServer::resume(ConnectionId id)
{
    Connection& connection = *connections_.at(id);
    if (!flush(id, connection) || connection.closing || connection.unsent > kOutputHighWater)
        return;
    if (serveMessages(id, connection))
        readable(id);
}

void DirectoryServer::finishAfterReply(ConnectionId id, Connection& connection, std::string_view reason)
{
    const std::optional<std::string> name = service_.close(id);
    logEvent(id, connection, std::string(reason) + (name ? ", user " + quoted(*name) + " forgotten" : ""));
    connection.closing = true;
    if (connection.awaitingLogin) {
        awaitingLogin_.erase(connection.awaitingPlace);
        connection.awaitingLogin = false;
    }
    connection.closeTimer = std::make_unique<asio::steady_timer>(io_, kGracefulClose);
    connection.closeTimer->async_wait([this, id](const std::error_code& cancelled) {
        if (!cancelled && connections_.count(id))
            drop(id, "cut off: did not take its last reply");
    });
}

void DirectoryServer::drop(ConnectionId id, std::string_view reason)
{
    const Connection& connection = *connections_.at(id);
    const std::optional<std::string> name = service_.close(id);
    logEvent(id, connection, std::string(reason) + (name ? ", user " + quoted(*name) + " forgotten" : ""));
    remove(id);
}

void DirectoryServer::closedByClient(ConnectionId id)
{
    const Connection& connection = *connections_.at(id);
    const std::optional<std::string> name = service_.close(id);
    logEvent(id, connection,
             "disconnected" + (name ? ", user " + quoted(*name) + " forgotten" : std::string()) + ", "
                 + std::to_string(connections_.size() - 1) + " connections");
    remove(id);
}

void DirectoryServer::remove(ConnectionId id)
{
    const auto found = connections_.find(id);
    Connection& connection = *found->second;
    const auto fromAddress = perAddress_.find(connection.address);
    if (fromAddress != perAddress_.end() && --fromAddress->second == 0)
        perAddress_.erase(fromAddress);
    if (connection.awaitingLogin)
        awaitingLogin_.erase(connection.awaitingPlace);
    std::error_code ignored;
    connection.socket.close(ignored);  // pending waits end as aborted and find the connection gone
    connections_.erase(found);
    if (atLimit_ && connections_.size() < connectionLimit_ && acceptor_.is_open()) {
        log_.write("taking waiting clients again");
        atLimit_ = false;
        accept();
    }
}

// A message arrived: a connection that has not logged in starts its idle time again.
void DirectoryServer::heard(ConnectionId id, Connection& connection)
{
    if (!connection.awaitingLogin)
        return;
    if (service_.loggedIn(id)) {
        awaitingLogin_.erase(connection.awaitingPlace);
        connection.awaitingLogin = false;
        return;
    }
    connection.lastHeard = Clock::now();
    awaitingLogin_.splice(awaitingLogin_.end(), awaitingLogin_, connection.awaitingPlace);
}

void DirectoryServer::sweepIdle()
{
    const auto timeout = service_.config().idleTimeout;
    const auto now = Clock::now();
    while (!awaitingLogin_.empty()) {
        const ConnectionId id = awaitingLogin_.front();
        if (connections_.at(id)->lastHeard + timeout > now)
            break;
        drop(id, "closed: no login and no message for " + std::to_string(timeout.count()) + " s");
    }
    idleSweep_.expires_after(kIdleSweep);
    idleSweep_.async_wait([this](const std::error_code& cancelled) {
        if (!cancelled)
            sweepIdle();
    });
}

void DirectoryServer::logEvent(ConnectionId id, const Connection& connection, std::string_view text) const
{
    log_.write('#' + std::to_string(id) + ' ' + connection.address + ':' + std::to_string(connection.peerPort) + ' '
               + std::string(text));
}

}  // namespace zorbi::directory
