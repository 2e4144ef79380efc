#pragma once
// Asks the home router to let the internet in to the game's UDP port: UPnP
// IGD first, then NAT-PMP; and to its TCP port of the same number beside it,
// where the match's watchers connect (net/watch.h). The asking blocks on the network, so it runs on a
// thread of its own; the lease (an hour unless set) is renewed at every half
// of it while hosting, and the mapping is taken away when the mapper goes.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/address.h"

constexpr int kPortLeaseSeconds = 3600;

struct cPortMapping {
    bool done = false;    // the router has answered, or none did
    bool mapped = false;  // the port is open at outside
    cNetEndpoint outside;
    std::string how;      // "UPnP" or "NAT-PMP"
    std::string problem;  // why not, when not mapped
    // The watchers' TCP port is open at outside too (the race needs none of
    // it: asked once the UDP port is mapped, by the same way), at this port.
    bool watchMapped = false;
    uint16_t watchPort = 0;
};

class cPortMapper {
public:
    cPortMapper() = default;
    ~cPortMapper();
    cPortMapper(const cPortMapper &) = delete;
    cPortMapper &operator=(const cPortMapper &) = delete;

    // Asks for the port, leased for leaseSeconds (at least 2).
    void start(uint16_t port, int leaseSeconds = kPortLeaseSeconds);
    // Takes the mapping away; waits for the thread.
    void stop();
    cPortMapping result();

private:
    void run();
    bool try_upnp(cPortMapping &m);
    bool try_natpmp(cPortMapping &m, uint32_t lifetime);
    void remove_mapping();
    bool wait_stop(int seconds);  // true when stopped meanwhile

    uint16_t port_ = 0;
    int lease_ = kPortLeaseSeconds;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    cPortMapping result_;
    // UPnP's control address, kept to renew and to take the mapping away.
    std::string controlUrl_, serviceType_, lanAddress_;
};
