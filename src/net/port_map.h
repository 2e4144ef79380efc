#pragma once
// Asks the home router to let the internet in to the game's UDP port: UPnP
// IGD first, then NAT-PMP. The asking blocks on the network, so it runs on a
// thread of its own; the lease (an hour) is renewed every half hour while
// hosting, and the mapping is taken away when the mapper goes.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/address.h"

struct cPortMapping {
    bool done = false;    // the router has answered, or none did
    bool mapped = false;  // the port is open at outside
    cNetEndpoint outside;
    std::string how;      // "UPnP" or "NAT-PMP"
    std::string problem;  // why not, when not mapped
};

class cPortMapper {
public:
    cPortMapper() = default;
    ~cPortMapper();
    cPortMapper(const cPortMapper &) = delete;
    cPortMapper &operator=(const cPortMapper &) = delete;

    void start(uint16_t port);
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
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    cPortMapping result_;
    // UPnP's control address, kept to renew and to take the mapping away.
    std::string controlUrl_, serviceType_, lanAddress_;
};
