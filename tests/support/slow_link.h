#pragma once

// A race-day uplink on loopback: a TCP proxy on 127.0.0.1 that forwards to a
// server on 127.0.0.1 with a round trip, a rate limit per direction and an
// outage switch. Tests and benchmarks put it in front of a RecordingServer
// (HTTP or HTTPS; TLS passes through untouched) and point the station at it.
//
// Each direction delivers a piece of data half the round trip after it was
// read, and no faster than the rate allows (a piece leaves once the link has
// carried the pieces before it). While the link is down every connection is
// cut and new ones are accepted and closed at once, as a phone uplink that
// lost its signal does. It runs a Qt event loop on its own thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class SlowLinkWorker;

class SlowLink {
public:
    struct Shape {
        std::chrono::milliseconds roundTrip{0};
        std::uint64_t upBitsPerSecond = 0;   // client -> server; 0: unlimited
        std::uint64_t downBitsPerSecond = 0; // server -> client; 0: unlimited
    };

    SlowLink(int serverPort, Shape shape);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>" or with https, as the server behind it speaks.
    std::string BaseUrl(bool tls) const;

    // Cuts every connection and refuses new ones (down), or lets them through.
    void SetDown(bool down);
    // Connections accepted while up, so far.
    std::size_t ConnectionCount() const;

private:
    std::unique_ptr<SlowLinkWorker> worker_;
};

} // namespace testsupport
