#pragma once

// A race-day uplink that TCP itself has to cross (Linux, as root): two
// network namespaces of this process, each with a TUN device, and a
// forwarder that carries the IPv4 packets between them with a one-way delay,
// jitter, a rate and a loss probability per direction. Unlike the loopback
// proxy of slow_link.h, the kernel's own TCP pays every round trip here: the
// handshakes, slow start after an idle connection, the acknowledgements and
// the retransmissions of lost packets.
//
//   client side   10.77.0.1/30  (the station, the bare client)
//   service side  10.77.0.2/30  (the web service)
//
// A thread enters a side with Enter(): the sockets it makes from then on are
// in that side's namespace (a socket stays in the namespace it was made in),
// and so are the threads it starts. Both namespaces and their devices go away
// with the object, or with the process, whatever ends it: nothing is left on
// the machine.
//
// Each direction is a queue in front of a link of the given rate: a packet
// waits for the packets before it, takes its size at the rate, and arrives
// its delay later (delay ± jitter, drawn for each packet, never before the
// packet sent before it: a link delivers in order). A lost packet has taken
// its time on the link and does not arrive; a packet that finds the queue
// full is dropped at once. The draws come from a generator seeded by the
// shape's seed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class EmulatedLinkForwarder;

class EmulatedLink {
public:
    // One direction.
    struct Way {
        std::chrono::microseconds delay{0};  // one way
        std::chrono::microseconds jitter{0}; // each packet's delay lies within delay ± jitter
        std::uint64_t bitsPerSecond = 0;     // 0: unlimited
        double loss = 0;                     // the probability that a packet is lost
    };
    struct Shape {
        Way up;   // client side -> service side
        Way down; // service side -> client side
        std::uint64_t seed = 1;
        std::size_t queuePackets = 1000; // packets that may wait for the link, per direction
    };
    // What one direction carried since the link was made or its counts were reset.
    struct Counts {
        std::uint64_t packets = 0;    // offered to the link
        std::uint64_t bytes = 0;      // their IP bytes
        std::uint64_t lost = 0;       // lost on the way
        std::uint64_t overflowed = 0; // dropped because the queue was full
    };
    enum class Side { Client, Service };

    static constexpr const char* kClientAddress = "10.77.0.1";
    static constexpr const char* kServiceAddress = "10.77.0.2";

    // Makes both namespaces and starts the forwarder. TCP across the link
    // uses `congestionControl` ("cubic", set on the route between the two
    // sides) or, when empty, the system's default. Throws std::runtime_error
    // with the reason when it cannot (not root, no /dev/net/tun, no network
    // namespaces, an algorithm the kernel does not have).
    explicit EmulatedLink(const Shape& shape, const std::string& congestionControl = {});
    ~EmulatedLink();
    EmulatedLink(const EmulatedLink&) = delete;
    EmulatedLink& operator=(const EmulatedLink&) = delete;

    // Moves the calling thread into a side's namespace. Throws when it cannot.
    void Enter(Side side) const;

    // The shape for the packets that come from now on; the generator starts
    // again from the new seed. Packets on the way keep their times.
    void SetShape(const Shape& shape);
    Counts Up() const;
    Counts Down() const;
    void ResetCounts();

private:
    int clientNamespace_ = -1;
    int serviceNamespace_ = -1;
    std::unique_ptr<EmulatedLinkForwarder> forwarder_;
};

} // namespace testsupport
