// The emulated uplink with the kernel's own sockets on both sides: TCP pays
// its round trips and the rate, gets every byte through loss intact, and a
// datagram stream arrives in order, minus exactly what the link says it lost
// or dropped.

#include "emulated_link.h"
#include "testmain.h"

#include <QObject>
#include <QTest>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testsupport::EmulatedLink;
using Clock = std::chrono::steady_clock;

// QFETCH and addColumn carry values through Qt's meta-type system, which needs these declarations
// at global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(EmulatedLink::Shape)
Q_DECLARE_METATYPE(std::string)

namespace {

// A socket closed with the object.
class Socket {
public:
    // A socket belongs to the side its creating thread has entered, so Enter has to come before
    // this constructor. When it throws, the destructor does not run and no invalid descriptor is
    // closed.
    explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) {
            throw std::runtime_error("no socket");
        }
    }
    ~Socket() { ::close(fd_); }
    // A copy would close the same descriptor a second time, possibly after the system had given
    // that number to another socket.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Address(const char* address, std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

// Binds to the service side's address on a port the system picks; returns the port.
std::uint16_t BindService(int fd) {
    // Port 0 asks the system for a free port. After the bind, getsockname writes the real one into
    // the same structure, from which it is returned in host byte order.
    sockaddr_in in = Address(EmulatedLink::kServiceAddress, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof(in)) != 0) {
        throw std::runtime_error(std::string("cannot bind: ") + std::generic_category().message(errno));
    }
    socklen_t length = sizeof(in);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    return ntohs(in.sin_port);
}

// This is 64-bit FNV-1a. The running hash is passed in and returned, so a stream hashed in pieces
// of whatever size gives the same result as one call over the whole, and bytes in a different
// order give another.
std::uint64_t Fingerprint(const unsigned char* data, std::size_t size, std::uint64_t hash) {
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    }
    return hash;
}

constexpr std::uint64_t kFingerprintStart = 0xcbf29ce484222325ULL;

// The delay, jitter and loss apply to each direction, so a delay of 30 ms makes a round trip of 60
// ms. The bit rate is set upwards only. Loss is a fraction, 0.03 for 3 %, and the seed is fixed so
// that runs do not differ by it.
EmulatedLink::Shape Shape(std::chrono::milliseconds delay, std::chrono::milliseconds jitter,
                          std::uint64_t upBits, double loss, std::size_t queue = 1000) {
    EmulatedLink::Shape shape;
    shape.up = {delay, jitter, upBits, loss};
    shape.down = {delay, jitter, 0, loss};
    shape.queuePackets = queue;
    shape.seed = 7;
    return shape;
}

// The link, or the reason why it cannot be made here.
std::unique_ptr<EmulatedLink> MakeLink(const EmulatedLink::Shape& shape, std::string& why,
                                       const std::string& congestionControl = {}) {
    // A failure to build the link becomes a null pointer and a text, which lets the tests skip on
    // a machine that cannot make one instead of failing.
    try {
        return std::make_unique<EmulatedLink>(shape, congestionControl);
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

} // namespace

// Both tests call Enter on threads they start themselves, so the test's own thread is not moved to
// either side of the link.
class EmulatedLinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A TCP connection from the client side to a listener on the service
    // side: its handshake pays a round trip, its bytes the rate, and what was
    // sent arrives whole, through jitter and loss, with the congestion
    // control asked for.
    void tcpPaysTheLinkAndGetsThrough_data() {
        QTest::addColumn<EmulatedLink::Shape>("shape");
        QTest::addColumn<int>("handshakeAtLeastMs");
        QTest::addColumn<std::string>("congestionControl");
        // The least handshake time is one round trip, 30 + 30 = 60 ms. With 10 ms of jitter each
        // way may be as short as 20 ms, which gives the 40 of the next row.
        QTest::newRow("30 ms each way, 2 Mbit/s up") << Shape(30ms, 0ms, 2'000'000, 0) << 60 << std::string();
        QTest::newRow("30 ms ± 10 ms") << Shape(30ms, 10ms, 2'000'000, 0) << 40 << std::string();
        QTest::newRow("3 % loss, reno") << Shape(30ms, 0ms, 2'000'000, 0.03) << 60 << std::string("reno");
    }
    void tcpPaysTheLinkAndGetsThrough() {
        QFETCH(EmulatedLink::Shape, shape);
        QFETCH(int, handshakeAtLeastMs);
        QFETCH(std::string, congestionControl);
        std::string why;
        const auto link = MakeLink(shape, why, congestionControl);
        if (!link) {
            QSKIP(("the emulated link cannot be made here: " + why).c_str());
        }
        constexpr std::size_t kBytes = 300'000;
        std::vector<unsigned char> payload(kBytes);
        for (std::size_t i = 0; i < kBytes; ++i) {
            // The bytes vary with their position, so that pieces delivered in the wrong order
            // change the fingerprint; a constant fill would hide that.
            payload[i] = static_cast<unsigned char>((i * 2654435761U) >> 13U);
        }

        // These variables are shared with the threads without a lock. The first thread is joined
        // before the others start, the service and client threads write different variables, and
        // the results are read after both have been joined.
        std::uint16_t port = 0;
        std::uint64_t received = 0;
        std::uint64_t receivedFingerprint = kFingerprintStart;
        Clock::time_point allIn{};
        std::string serviceError;
        std::unique_ptr<Socket> listener;
        // The listener is made on the service side; the accepting thread may be anywhere.
        std::thread([&] {
            link->Enter(EmulatedLink::Side::Service);
            listener = std::make_unique<Socket>(SOCK_STREAM);
            port = BindService(listener->Get());
            ::listen(listener->Get(), 1);
        }).join();
        std::thread service([&] {
            const int connection = ::accept(listener->Get(), nullptr, nullptr);
            if (connection < 0) {
                serviceError = "accept failed";
                return;
            }
            std::vector<unsigned char> room(65536);
            for (;;) {
                // A read returns whatever has arrived, not the pieces that were written. It gives
                // 0 once the client has shut down its sending side and all data has been taken; an
                // error ends the loop too, and a short count then fails the test.
                const ssize_t n = ::read(connection, room.data(), room.size());
                if (n <= 0) {
                    break;
                }
                receivedFingerprint =
                    Fingerprint(room.data(), static_cast<std::size_t>(n), receivedFingerprint);
                received += static_cast<std::uint64_t>(n);
            }
            allIn = Clock::now();
            ::close(connection);
        });

        Clock::time_point start{};
        Clock::time_point connected{};
        bool sent = false;
        std::string algorithm;
        std::thread client([&] {
            link->Enter(EmulatedLink::Side::Client);
            const Socket socket(SOCK_STREAM);
            const sockaddr_in to = Address(EmulatedLink::kServiceAddress, port);
            // A blocking connect returns when the answer of the service side is back, so the time
            // from here to its return is the handshake's round trip.
            start = Clock::now();
            if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
                return;
            }
            connected = Clock::now();
            std::array<char, 16> name{};
            socklen_t length = name.size();
            ::getsockopt(socket.Get(), IPPROTO_TCP, TCP_CONGESTION, name.data(), &length);
            // The name is read back from the connected socket, so the test checks what the kernel
            // really uses and not merely what was asked for.
            algorithm = name.data();
            std::size_t done = 0;
            while (done < payload.size()) {
                // A write may accept only part of the rest, so the loop goes on from the number of
                // bytes taken so far.
                const ssize_t n = ::write(socket.Get(), payload.data() + done, payload.size() - done);
                if (n <= 0) {
                    return;
                }
                done += static_cast<std::size_t>(n);
            }
            ::shutdown(socket.Get(), SHUT_WR);
            sent = true;
            char ignored = 0;
            // This waits until the service side has read to the end and closed. It depends on the
            // shutdown before it: without that the service would go on waiting for data and both
            // threads would hang.
            [[maybe_unused]] const auto closed = ::read(socket.Get(), &ignored, 1);
        });
        // The client has to be joined first, because its result tells whether the service thread
        // may still sit in accept. Joining the service first would wait forever if the connection
        // was never made.
        client.join();
        if (!sent) {
            ::shutdown(listener->Get(), SHUT_RDWR); // the accept ends
        }
        service.join();

        QVERIFY2(serviceError.empty(), serviceError.c_str());
        QVERIFY(sent);
        QCOMPARE(received, std::uint64_t{kBytes});
        QCOMPARE(receivedFingerprint, Fingerprint(payload.data(), payload.size(), kFingerprintStart));
        const auto handshake = std::chrono::duration_cast<std::chrono::milliseconds>(connected - start);
        QVERIFY2(handshake.count() >= handshakeAtLeastMs, std::to_string(handshake.count()).c_str());
        // The handshake, then the bytes at the rate (headers left aside) and one way.
        const auto floor = std::chrono::milliseconds(
            handshakeAtLeastMs / 2 + static_cast<int>(kBytes * 8 * 1000 / shape.up.bitsPerSecond));
        // For the first row the floor is 60 / 2 + 300'000 * 8 * 1000 / 2'000'000 = 30 + 1200 =
        // 1230 ms. The upward rate is a divisor there, so a new row for this test needs one above
        // 0.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(allIn - connected);
        QVERIFY2(took >= floor, (std::to_string(took.count()) + " ms").c_str());
        const EmulatedLink::Counts up = link->Up();
        // The link may count more than the payload, since headers and repeated segments also pass
        // through it, hence a lower bound and not an equal value.
        QVERIFY(up.bytes >= kBytes);
        QCOMPARE(up.overflowed, std::uint64_t{0});
        if (!congestionControl.empty()) {
            QCOMPARE(algorithm, congestionControl);
        }
        if (shape.up.loss > 0) {
            QVERIFY(up.lost > 0);
        } else {
            QCOMPARE(up.lost, std::uint64_t{0});
        }
    }

    // Datagrams sent at once from the client side: they arrive in the order
    // sent, whatever the jitter, and exactly those arrive that the link
    // neither lost nor dropped from a full queue.
    void datagramsInOrderAndCounted_data() {
        QTest::addColumn<EmulatedLink::Shape>("shape");
        // Each row lets one cause take datagrams away: here chance, with the default queue of 1000
        // well above the 200 sent, and in the next row a queue of 10 with no loss.
        QTest::newRow("10 % loss, 5 ms ± 5 ms") << Shape(5ms, 5ms, 0, 0.1);
        QTest::newRow("a queue of 10 at 1 Mbit/s") << Shape(5ms, 0ms, 1'000'000, 0, 10);
    }
    void datagramsInOrderAndCounted() {
        QFETCH(EmulatedLink::Shape, shape);
        std::string why;
        const auto link = MakeLink(shape, why);
        if (!link) {
            QSKIP(("the emulated link cannot be made here: " + why).c_str());
        }
        constexpr std::uint32_t kDatagrams = 200;
        std::unique_ptr<Socket> receiver;
        std::uint16_t port = 0;
        std::thread([&] {
            link->Enter(EmulatedLink::Side::Service);
            receiver = std::make_unique<Socket>(SOCK_DGRAM);
            // Nothing is read until all datagrams have passed the link, so the socket has to hold
            // them all meanwhile. With too small a buffer the kernel would drop some that the link
            // does not count, and the sums below would not match.
            const int room = 8 << 20;
            ::setsockopt(receiver->Get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room));
            port = BindService(receiver->Get());
        }).join();
        std::thread([&] {
            link->Enter(EmulatedLink::Side::Client);
            const Socket sender(SOCK_DGRAM);
            const sockaddr_in to = Address(EmulatedLink::kServiceAddress, port);
            std::vector<unsigned char> datagram(1000);
            for (std::uint32_t i = 0; i < kDatagrams; ++i) {
                // Each datagram starts with its own number, from which the receiving part tells
                // the order.
                std::memcpy(datagram.data(), &i, sizeof(i));
                ::sendto(sender.Get(), datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            }
        }).join();
        // The packet count includes those lost or dropped, so it reaches 200 in either row. Taking
        // the counters earlier could give an expected number that is still growing.
        QTRY_COMPARE_WITH_TIMEOUT(link->Up().packets, std::uint64_t{kDatagrams}, 5000);
        const EmulatedLink::Counts up = link->Up();
        // With 200 packets, 20 of them lost and none dropped, 180 have to arrive.
        const std::uint64_t expected = up.packets - up.lost - up.overflowed;
        if (shape.up.loss > 0) {
            QVERIFY(up.lost > 0);
        }
        if (shape.queuePackets < kDatagrams) {
            QVERIFY(up.overflowed > 0);
        }

        std::vector<std::uint32_t> arrived;
        // The deadline turns a missing datagram into a failed comparison instead of an endless
        // wait, and the short poll of 100 ms lets the loop look at the clock again.
        const auto deadline = Clock::now() + 10s;
        while (arrived.size() < expected && Clock::now() < deadline) {
            pollfd readable{receiver->Get(), POLLIN, 0};
            if (::poll(&readable, 1, 100) == 1) {
                std::uint32_t number = 0;
                std::vector<unsigned char> datagram(2000);
                if (::recv(receiver->Get(), datagram.data(), datagram.size(), 0) >= 4) {
                    std::memcpy(&number, datagram.data(), sizeof(number));
                    arrived.push_back(number);
                }
            }
        }
        QCOMPARE(arrived.size(), expected);
        // The numbers must rise strictly, which also rules out duplicates. Gaps are fine: 0, 1, 3
        // passes, while 0, 3, 1 does not.
        for (std::size_t i = 1; i < arrived.size(); ++i) {
            QVERIFY2(arrived[i - 1] < arrived[i], std::to_string(i).c_str());
        }
        // Nothing more comes: what the link counted as gone is gone.
        pollfd readable{receiver->Get(), POLLIN, 0};
        // The result 0 means that 200 ms went by with nothing to read; a late or doubled datagram
        // would make it 1.
        QCOMPARE(::poll(&readable, 1, 200), 0);
    }
};

ORVANA_TEST_CLASS(EmulatedLinkTest)
#include "tst_emulatedlink.moc"
