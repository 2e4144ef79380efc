/*
 * Opens the local UDP port, asks a STUN server through it and turns the probe's last state into a
 * printed line and an exit status. Link and probe are tied by two lambdas: the probe sends through
 * the link's raw send, and the link offers arriving datagrams to the probe. The loop drives both
 * until the probe is no longer asking.
 */
#include "app/public_address.h"

#include <chrono>
#include <cstdio>

#include "net/enet_link.h"
#include "net/stun.h"

namespace {

uint32_t clock_ms() {
    using namespace std::chrono;
    // The cast to 32 bits makes this wrap after about 49.7 days; steady_clock keeps it free of
    // changes to the system's time.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int print_public_address(const cNetOptions &o) {
    if (o.stunServer.ip == 0) {
        std::fprintf(stderr, "kiwi-derby: --public-address needs a STUN server to ask: --stun HOST[:PORT]\n");
        return 1;
    }
    cEnetLink link;
    std::string error;
    if (!link.open(o.localPort, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
        return 1;
    }
    cStunProbe probe([&link](const cNetEndpoint &to, const uint8_t *data, size_t size) {
        link.send_raw(to, data, size);
    });
    link.on_datagram = [&probe](const cNetEndpoint &from, const uint8_t *data, size_t size) {
        return probe.take(from, data, size, clock_ms());
    };
    probe.start(o.stunServer, clock_ms());
    while (probe.state() == cStunProbe::Asking) {
        link.serve(10);
        probe.poll(clock_ms());
    }
    // The hook holds a reference to probe, which is declared after link and so destroyed before
    // it; cleared here, it cannot outlive what it refers to.
    link.on_datagram = nullptr;
    const std::string server = net_endpoint_text(o.stunServer);
    switch (probe.state()) {
    case cStunProbe::NoAnswer:
        std::fprintf(stderr,
                     "kiwi-derby: the STUN server %s did not answer (is it there, and may UDP go out to it?)\n",
                     server.c_str());
        return 1;
    case cStunProbe::PerDestination:
        std::fprintf(stderr,
                     "kiwi-derby: the router gives UDP port %u a new outside port for every destination, so no hole "
                     "can be made through it: forward UDP port %u on the router to this machine, or let the other "
                     "player host\n",
                     unsigned(o.localPort), unsigned(o.localPort));
        return 1;
    default:
        std::printf("kiwi-derby: public address %s\n", net_endpoint_text(probe.outside()).c_str());
        if (!probe.checked())
            std::fprintf(stderr,
                         "kiwi-derby: the STUN server has no second address: whether the router keeps the port for "
                         "every destination is not known\n");
        return 0;
    }
}
