/*
 * Keeps a router port mapping alive from a worker thread. start() stores the port and lease and
 * launches run(), which tries UPnP, then NAT-PMP, and publishes the outcome in result_. If the
 * port was mapped, the worker goes on renewing it until stop() wakes it, then deletes it. lock_
 * guards result_ and stop_, which both threads use; port_ and lease_ are set before the thread
 * exists, and the UPnP strings are touched by the worker alone.
 */
#include "net/port_map.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include <chrono>

namespace {

constexpr int kDiscoverMs = 1500;
// NAT-PMP retries by itself for a minute; the game asks for two seconds.
constexpr int kNatPmpMs = 2000;

const char kDescription[] = "Kiwi Derby";

// One NAT-PMP answer, waiting at most until the deadline.
bool natpmp_answer(natpmp_t &n, natpmpresp_t &answer, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        timeval tv;
        // The library says how long until it would resend; the wait is cut to the deadline if that
        // comes first. With 1250000 microseconds left and a resend due in 2 s, select waits 1 s
        // and 250000 microseconds.
        getnatpmprequesttimeout(&n, &tv);
        const long leftUs = long(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
        if (tv.tv_sec * 1000000L + tv.tv_usec > leftUs) {
            tv.tv_sec = leftUs / 1000000L;
            tv.tv_usec = leftUs % 1000000L;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(n.s, &fds);
        // The result is not needed: after a packet or a timeout alike, the next call reads the
        // answer or resends the request, and NATPMP_TRYAGAIN brings the loop round again.
        select(n.s + 1, &fds, nullptr, nullptr, &tv);
        const int r = readnatpmpresponseorretry(&n, &answer);
        if (r == 0) return true;
        if (r != NATPMP_TRYAGAIN) return false;
    }
}

}  // namespace

cPortMapper::~cPortMapper() { stop(); }

// One start per object: stop_ is not reset, and assigning over a std::thread that is still
// joinable ends the program.
void cPortMapper::start(uint16_t port, int leaseSeconds) {
    port_ = port;
    // At least 2, so that the renewal wait of lease_ / 2 is at least a second; a lease of 1 would
    // give 0 and renew without pause.
    lease_ = leaseSeconds < 2 ? 2 : leaseSeconds;
    thread_ = std::thread(&cPortMapper::run, this);
}

void cPortMapper::stop() {
    {
        // Set under the lock, so the worker cannot check stop_, miss the notify and then sleep out
        // half a lease.
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // Not joinable when start() was not called or stop() already ran, as when the destructor
    // follows it. Otherwise this blocks until any router request under way and the removal are
    // over.
    if (thread_.joinable()) thread_.join();
}

cPortMapping cPortMapper::result() {
    std::lock_guard<std::mutex> g(lock_);
    return result_;
}

bool cPortMapper::wait_stop(int seconds) {
    std::unique_lock<std::mutex> g(lock_);
    return wake_.wait_for(g, std::chrono::seconds(seconds), [this] { return stop_; });
}

void cPortMapper::run() {
    cPortMapping m;
    if (!try_upnp(m) && !try_natpmp(m, uint32_t(lease_))) {
        m.mapped = false;
        if (m.problem.empty()) m.problem = "the router answered neither UPnP nor NAT-PMP";
    }
    m.done = true;
    {
        std::lock_guard<std::mutex> g(lock_);
        result_ = m;
    }
    if (!m.mapped) return;
    // Renewed at every half of the lease while the game hosts; taken away when it stops.
    while (!wait_stop(lease_ / 2)) {
        // A scratch answer: result() goes on giving the first outcome.
        cPortMapping again;
        if (m.how == "UPnP") try_upnp(again);
        else try_natpmp(again, uint32_t(lease_));
    }
    remove_mapping();
}

bool cPortMapper::try_upnp(cPortMapping &m) {
    const std::string port = std::to_string(port_);
    // Discovery runs only while no control address is kept, so a renewal normally goes straight to
    // the known router.
    if (controlUrl_.empty()) {
        int error = 0;
        UPNPDev *devices = upnpDiscover(kDiscoverMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
        if (!devices) {
            m.problem = "no UPnP router answered";
            return false;
        }
        UPNPUrls urls;
        IGDdatas data;
        char lan[64] = "";
        const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
        freeUPNPDevlist(devices);
        // 2 is a router that calls itself "not connected", as one behind a
        // carrier's NAT (an outside address that is not public) does: it may
        // still map, so it is asked all the same.
        if (found != 1 && found != 2) {
            // A result of 3 also leaves strings allocated in urls, so they are freed before giving
            // up.
            if (found == 3) FreeUPNPUrls(&urls);
            m.problem = "no UPnP internet gateway answered";
            return false;
        }
        controlUrl_ = urls.controlURL;
        serviceType_ = data.first.servicetype;
        lanAddress_ = lan;
        FreeUPNPUrls(&urls);
    }
    char outside[40] = "";
    if (UPNP_GetExternalIPAddress(controlUrl_.c_str(), serviceType_.c_str(), outside) != UPNPCOMMAND_SUCCESS)
        outside[0] = 0;
    const std::string lease = std::to_string(lease_);
    const int r = UPNP_AddPortMapping(controlUrl_.c_str(), serviceType_.c_str(), port.c_str(), port.c_str(),
                                      lanAddress_.c_str(), kDescription, "UDP", nullptr, lease.c_str());
    if (r != UPNPCOMMAND_SUCCESS) {
        m.problem = "the UPnP router refused the mapping (error " + std::to_string(r) + ")";
        // Makes the next try discover again. It also steers remove_mapping(): if NAT-PMP then maps
        // the port, the empty address sends the removal by NAT-PMP.
        controlUrl_.clear();
        return false;
    }
    m.mapped = true;
    m.how = "UPnP";
    m.outside.port = port_;
    if (!net_parse_ipv4(outside, m.outside.ip)) m.outside.ip = 0;
    m.watchMapped = UPNP_AddPortMapping(controlUrl_.c_str(), serviceType_.c_str(), port.c_str(), port.c_str(),
                                        lanAddress_.c_str(), kDescription, "TCP", nullptr,
                                        lease.c_str()) == UPNPCOMMAND_SUCCESS;
    m.watchPort = m.watchMapped ? port_ : 0;
    return true;
}

bool cPortMapper::try_natpmp(cPortMapping &m, uint32_t lifetime) {
    natpmp_t n;
    if (initnatpmp(&n, 0, 0) != 0) {
        if (m.problem.empty()) m.problem = "no router to ask";
        return false;
    }
    // One deadline for all the requests below, not two seconds for each.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNatPmpMs);
    natpmpresp_t answer;
    uint32_t outsideIp = 0;
    if (sendpublicaddressrequest(&n) >= 0 && natpmp_answer(n, answer, until) &&
        answer.type == NATPMP_RESPTYPE_PUBLICADDRESS)
        outsideIp = ntohl(answer.pnu.publicaddress.addr.s_addr);
    bool ok = false;
    if (sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, port_, port_, lifetime) >= 0 &&
        natpmp_answer(n, answer, until) && answer.type == NATPMP_RESPTYPE_UDPPORTMAPPING) {
        ok = true;
        // A lifetime of 0 is a removal: the answer counts as success, but nothing is mapped.
        m.mapped = lifetime > 0;
        m.how = "NAT-PMP";
        // The router may grant another outside port than the one asked for, so its answer is
        // taken, not port_.
        m.outside = {outsideIp, answer.pnu.newportmapping.mappedpublicport};
        // The watchers' port, asked for at the same outside number.
        if (sendnewportmappingrequest(&n, NATPMP_PROTOCOL_TCP, port_, m.outside.port, lifetime) >= 0 &&
            natpmp_answer(n, answer, until) && answer.type == NATPMP_RESPTYPE_TCPPORTMAPPING) {
            m.watchMapped = lifetime > 0;
            m.watchPort = answer.pnu.newportmapping.mappedpublicport;
        }
    } else if (m.problem.empty() || m.problem.find("UPnP") != std::string::npos) {
        // Joins both failures into one text, such as "no UPnP router answered; no NAT-PMP answer".
        m.problem += m.problem.empty() ? "" : "; ";
        m.problem += "no NAT-PMP answer";
    }
    closenatpmp(&n);
    return ok;
}

void cPortMapper::remove_mapping() {
    cPortMapping m;
    if (!controlUrl_.empty()) {
        UPNP_DeletePortMapping(controlUrl_.c_str(), serviceType_.c_str(), std::to_string(port_).c_str(), "UDP",
                               nullptr);
        UPNP_DeletePortMapping(controlUrl_.c_str(), serviceType_.c_str(), std::to_string(port_).c_str(), "TCP",
                               nullptr);
    } else {
        try_natpmp(m, 0);  // a lifetime of 0 takes it away
    }
}
