#include "emulated_link.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The device's name in both namespaces.
constexpr const char* kDevice = "uplink0";
// 255.255.255.252: the two addresses and nothing else.
constexpr const char* kNetmask = "255.255.255.252";
constexpr const char* kNetwork = "10.77.0.0";
constexpr unsigned char kPrefixLength = 30;
// Larger than any packet of a device with the standard MTU.
constexpr std::size_t kPacketRoom = 65536;

std::string Failed(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

// A file descriptor closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

in_addr Ipv4(const char* address) {
    in_addr in{};
    if (::inet_pton(AF_INET, address, &in) != 1) {
        throw std::runtime_error(std::string("not an IPv4 address: ") + address);
    }
    return in;
}

ifreq Request(const char* device) {
    ifreq request{};
    std::strncpy(request.ifr_name, device, IFNAMSIZ - 1);
    return request;
}

void SetAddress(int socket, const char* device, unsigned long command, const char* address) {
    ifreq request = Request(device);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr = Ipv4(address);
    static_assert(sizeof(in) <= sizeof(request.ifr_addr));
    std::memcpy(&request.ifr_addr, &in, sizeof(in));
    if (::ioctl(socket, command, &request) != 0) {
        throw std::runtime_error(Failed(std::string("setting an address of ") + device));
    }
}

void BringUp(int socket, const char* device) {
    ifreq request = Request(device);
    if (::ioctl(socket, SIOCGIFFLAGS, &request) != 0) {
        throw std::runtime_error(Failed(std::string("reading the flags of ") + device));
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(socket, SIOCSIFFLAGS, &request) != 0) {
        throw std::runtime_error(Failed(std::string("bringing up ") + device));
    }
}

// Where a netlink message's payload begins.
constexpr std::size_t kNetlinkHeader = NLMSG_ALIGN(sizeof(nlmsghdr));

// A route message for the kernel: the header, the route, then its
// attributes one by one.
class RouteMessage {
public:
    RouteMessage(const nlmsghdr& header, const rtmsg& route)
        : message_(true), bytes_(kNetlinkHeader + NLMSG_ALIGN(sizeof(rtmsg))) {
        std::memcpy(bytes_.data(), &header, sizeof(header));
        std::memcpy(bytes_.data() + kNetlinkHeader, &route, sizeof(route));
    }
    // Attributes alone, to be nested in another one.
    RouteMessage() = default;

    void Add(unsigned short type, const void* data, std::size_t size) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + RTA_SPACE(size));
        rtattr attribute{};
        attribute.rta_type = type;
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        std::memcpy(bytes_.data() + at, &attribute, sizeof(attribute));
        std::memcpy(bytes_.data() + at + RTA_LENGTH(0), data, size);
    }
    // The bytes, with the message's length in its header.
    const std::vector<unsigned char>& Bytes() {
        if (message_) {
            const auto length = static_cast<std::uint32_t>(bytes_.size());
            std::memcpy(bytes_.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof(length));
        }
        return bytes_;
    }

private:
    bool message_ = false; // a header and a route come first
    std::vector<unsigned char> bytes_;
};

// Replaces the route between the two sides, which the address's netmask
// made, by one whose TCP connections use the congestion control `algorithm`.
// (A namespace's own default may be set to fewer algorithms than a route.)
void UseCongestionControl(const char* address, const std::string& algorithm) {
    const unsigned device = ::if_nametoindex(kDevice);
    if (device == 0) {
        throw std::runtime_error(Failed("finding the TUN device"));
    }
    nlmsghdr header{};
    header.nlmsg_type = RTM_NEWROUTE;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE;
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_dst_len = kPrefixLength;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_protocol = RTPROT_KERNEL;
    route.rtm_scope = RT_SCOPE_LINK;
    route.rtm_type = RTN_UNICAST;
    RouteMessage message(header, route);
    const in_addr network = Ipv4(kNetwork);
    const in_addr source = Ipv4(address);
    message.Add(RTA_DST, &network, sizeof(network));
    message.Add(RTA_OIF, &device, sizeof(device));
    message.Add(RTA_PREFSRC, &source, sizeof(source));
    // RTA_METRICS holds attributes of its own: the algorithm's name.
    RouteMessage metrics;
    metrics.Add(RTAX_CC_ALGO, algorithm.c_str(), algorithm.size() + 1);
    message.Add(RTA_METRICS, metrics.Bytes().data(), metrics.Bytes().size());
    const std::vector<unsigned char>& bytes = message.Bytes();

    const Descriptor kernel(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (kernel.Get() < 0 || ::send(kernel.Get(), bytes.data(), bytes.size(), 0) < 0) {
        throw std::runtime_error(Failed("asking the kernel for the route"));
    }
    std::array<unsigned char, 4096> answer{};
    const ssize_t size = ::recv(kernel.Get(), answer.data(), answer.size(), 0);
    nlmsghdr reply{};
    nlmsgerr error{};
    if (size < static_cast<ssize_t>(kNetlinkHeader + sizeof(error))) {
        throw std::runtime_error("the kernel did not answer for the route");
    }
    std::memcpy(&reply, answer.data(), sizeof(reply));
    std::memcpy(&error, answer.data() + kNetlinkHeader, sizeof(error));
    if (reply.nlmsg_type != NLMSG_ERROR) {
        throw std::runtime_error("the kernel did not answer for the route");
    }
    if (error.error != 0) {
        errno = -error.error;
        throw std::runtime_error(Failed("TCP congestion control \"" + algorithm + "\" on the link's route"));
    }
}

// One end of the link: a namespace of its own and the TUN device in it.
struct End {
    Descriptor space; // the namespace
    Descriptor tun;   // the device: what the kernel sends out of it is read here
};

// Makes a namespace on a thread of its own (the namespace a thread is in is
// its own), with its loopback up and the device at `address`.
End MakeEnd(const char* address, const std::string& congestionControl) {
    End end;
    std::string error;
    std::thread maker([&] {
        try {
            if (::unshare(CLONE_NEWNET) != 0) {
                throw std::runtime_error(Failed("making a network namespace"));
            }
            end.space = Descriptor(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
            if (end.space.Get() < 0) {
                throw std::runtime_error(Failed("opening the network namespace"));
            }
            // The device belongs to the namespace the opener is in.
            end.tun = Descriptor(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
            if (end.tun.Get() < 0) {
                throw std::runtime_error(Failed("opening /dev/net/tun"));
            }
            ifreq request = Request(kDevice);
            request.ifr_flags = IFF_TUN | IFF_NO_PI;
            if (::ioctl(end.tun.Get(), TUNSETIFF, &request) != 0) {
                throw std::runtime_error(Failed("making a TUN device"));
            }
            const Descriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            if (control.Get() < 0) {
                throw std::runtime_error(Failed("a socket to configure the devices"));
            }
            BringUp(control.Get(), "lo");
            SetAddress(control.Get(), kDevice, SIOCSIFADDR, address);
            SetAddress(control.Get(), kDevice, SIOCSIFNETMASK, kNetmask);
            BringUp(control.Get(), kDevice);
            if (!congestionControl.empty()) {
                UseCongestionControl(address, congestionControl);
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    maker.join();
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
    return end;
}

struct Packet {
    Clock::time_point due;
    std::vector<unsigned char> bytes;
};

// One direction's queue, link and way. Its draws repeat on purpose, from
// the shape's seed.
struct Lane {                             // NOLINT(cert-msc51-cpp)
    int from = -1;                        // the device its packets are read from
    int to = -1;                          // and the one they are written to
    std::deque<Packet> packets;           // on the way, in order of arrival
    std::deque<Clock::time_point> queued; // when each packet still waiting for the link is sent
    Clock::time_point linkFreeAt{};       // the link carries the earlier packets until then
    Clock::time_point lastDue{};          // the latest arrival planned
    std::mt19937_64 random;               // Seed() starts it from the shape's seed
    EmulatedLink::Counts counts;
};

} // namespace

// The forwarder's thread and its state. The lanes are the thread's own; the
// shape and the counts are shared under the mutex.
class EmulatedLinkForwarder {
public:
    EmulatedLinkForwarder(End client, End service, const EmulatedLink::Shape& shape)
        : client_(std::move(client)), service_(std::move(service)), shape_(shape),
          wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (wake_.Get() < 0) {
            throw std::runtime_error(Failed("an eventfd for the forwarder"));
        }
        up_.from = client_.tun.Get();
        up_.to = service_.tun.Get();
        down_.from = service_.tun.Get();
        down_.to = client_.tun.Get();
        Seed();
        thread_ = std::thread([this] { Run(); });
    }

    ~EmulatedLinkForwarder() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        Wake();
        thread_.join();
    }
    EmulatedLinkForwarder(const EmulatedLinkForwarder&) = delete;
    EmulatedLinkForwarder& operator=(const EmulatedLinkForwarder&) = delete;

    // The namespaces, for the link to hand out (they stay open as long as the forwarder).
    int ClientNamespace() const { return client_.space.Get(); }
    int ServiceNamespace() const { return service_.space.Get(); }

    void SetShape(const EmulatedLink::Shape& shape) {
        {
            const std::lock_guard lock(mutex_);
            shape_ = shape;
            reseed_ = true;
        }
        Wake();
    }

    EmulatedLink::Counts Counts(bool up) const {
        const std::lock_guard lock(mutex_);
        return up ? up_.counts : down_.counts;
    }

    void ResetCounts() {
        const std::lock_guard lock(mutex_);
        up_.counts = {};
        down_.counts = {};
    }

private:
    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.Get(), &one, sizeof(one));
    }

    // Under the mutex.
    void Seed() {
        up_.random.seed(shape_.seed);
        down_.random.seed(shape_.seed ^ 0x9e3779b97f4a7c15ULL);
    }

    void Run() {
        std::vector<unsigned char> room(kPacketRoom);
        std::array<pollfd, 3> watched{};
        watched[0] = {up_.from, POLLIN, 0};
        watched[1] = {down_.from, POLLIN, 0};
        watched[2] = {wake_.Get(), POLLIN, 0};
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                if (reseed_) {
                    reseed_ = false;
                    Seed();
                }
            }
            Deliver(up_);
            Deliver(down_);
            timespec wait{};
            timespec* bound = nullptr;
            if (const auto next = NextDue()) {
                const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
                wait.tv_sec = static_cast<time_t>(seconds.count());
                wait.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
                bound = &wait;
            }
            for (pollfd& entry : watched) {
                entry.revents = 0;
            }
            if (::ppoll(watched.data(), watched.size(), bound, nullptr) < 0 && errno != EINTR) {
                return;
            }
            if ((watched[2].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(wake_.Get(), &count, sizeof(count));
            }
            if ((watched[0].revents & POLLIN) != 0) {
                Take(up_, true, room);
            }
            if ((watched[1].revents & POLLIN) != 0) {
                Take(down_, false, room);
            }
        }
    }

    std::optional<Clock::time_point> NextDue() const {
        std::optional<Clock::time_point> next;
        for (const Lane* lane : {&up_, &down_}) {
            if (!lane->packets.empty()) {
                const Clock::time_point due = lane->packets.front().due;
                next = next ? std::min(*next, due) : due;
            }
        }
        return next;
    }

    // Reads every packet the kernel sent out of the lane's device.
    void Take(Lane& lane, bool up, std::vector<unsigned char>& room) {
        for (;;) {
            const ssize_t size = ::read(lane.from, room.data(), room.size());
            if (size <= 0) {
                return; // EAGAIN: nothing more for now
            }
            // The link carries IPv4 only (what the kernel may say over IPv6 stays home).
            if ((room[0] >> 4U) != 4) {
                continue;
            }
            const std::lock_guard lock(mutex_);
            Admit(lane, up ? shape_.up : shape_.down, room.data(), static_cast<std::size_t>(size));
        }
    }

    // Under the mutex: the packet joins the queue, takes its time on the
    // link, and is planned to arrive or lost.
    void Admit(Lane& lane, const EmulatedLink::Way& way, const unsigned char* data, std::size_t size) {
        const Clock::time_point now = Clock::now();
        ++lane.counts.packets;
        lane.counts.bytes += size;
        while (!lane.queued.empty() && lane.queued.front() <= now) {
            lane.queued.pop_front();
        }
        if (shape_.queuePackets > 0 && lane.queued.size() >= shape_.queuePackets) {
            ++lane.counts.overflowed;
            return;
        }
        const Clock::time_point start = std::max(now, lane.linkFreeAt);
        Clock::duration carry{};
        if (way.bitsPerSecond > 0) {
            carry = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                static_cast<std::int64_t>(size * 8 * 1'000'000'000ULL / way.bitsPerSecond)));
        }
        lane.linkFreeAt = start + carry;
        lane.queued.push_back(lane.linkFreeAt);
        if (way.loss > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(lane.random) < way.loss) {
            ++lane.counts.lost;
            return;
        }
        std::chrono::microseconds delay = way.delay;
        if (way.jitter.count() > 0) {
            delay += std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                -way.jitter.count(), way.jitter.count())(lane.random));
            delay = std::max(delay, std::chrono::microseconds(0));
        }
        const Clock::time_point due = std::max(lane.linkFreeAt + delay, lane.lastDue);
        lane.lastDue = due;
        lane.packets.push_back({due, std::vector<unsigned char>(data, data + size)});
    }

    // Writes the packets that have arrived into the other side's device.
    static void Deliver(Lane& lane) {
        const Clock::time_point now = Clock::now();
        while (!lane.packets.empty() && lane.packets.front().due <= now) {
            const std::vector<unsigned char>& bytes = lane.packets.front().bytes;
            // A packet the other side cannot take now is lost, as on any link.
            [[maybe_unused]] const auto written = ::write(lane.to, bytes.data(), bytes.size());
            lane.packets.pop_front();
        }
    }

    End client_;
    End service_;
    mutable std::mutex mutex_;
    EmulatedLink::Shape shape_;
    bool reseed_ = false;
    bool stopping_ = false;
    Descriptor wake_;
    Lane up_;
    Lane down_;
    std::thread thread_;
};

EmulatedLink::EmulatedLink(const Shape& shape, const std::string& congestionControl) {
    End client = MakeEnd(kClientAddress, congestionControl);
    End service = MakeEnd(kServiceAddress, congestionControl);
    forwarder_ = std::make_unique<EmulatedLinkForwarder>(std::move(client), std::move(service), shape);
    clientNamespace_ = forwarder_->ClientNamespace();
    serviceNamespace_ = forwarder_->ServiceNamespace();
}

EmulatedLink::~EmulatedLink() = default;

void EmulatedLink::Enter(Side side) const {
    if (::setns(side == Side::Client ? clientNamespace_ : serviceNamespace_, CLONE_NEWNET) != 0) {
        throw std::runtime_error(Failed("entering a namespace of the emulated link"));
    }
}

void EmulatedLink::SetShape(const Shape& shape) {
    forwarder_->SetShape(shape);
}

EmulatedLink::Counts EmulatedLink::Up() const {
    return forwarder_->Counts(true);
}

EmulatedLink::Counts EmulatedLink::Down() const {
    return forwarder_->Counts(false);
}

void EmulatedLink::ResetCounts() {
    forwarder_->ResetCounts();
}

} // namespace testsupport
