// The network game's costs: a correction of 8 ticks (the saved state back,
// then 8 ticks run again) against one plain tick and one whole 4K pass of the
// loop's budget, and the bytes a second each side sends over a 100 ms, 5 %
// loss link (the messages only: ENet adds its header, UDP and IP theirs),
// and the keyed envelope round each datagram of a link beside the send and
// the read of that datagram through a loopback socket.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "net/session.h"
#include "net_sim.h"

namespace {

// A race under way: ENTER pressed after the intro, both horses steering.
cGameState race_state() {
    cGameState s;
    s.create();
    for (int t = 0; t < 600; t++) {
        cInput in = net_input(t % 50 < 25 ? kNetUp : kNetDown, t % 70 < 30 ? kNetDown : kNetUp);
        in.enter = t == 230;
        (void)s.step(in);
    }
    return s;
}

void BM_OneTick(benchmark::State &st) {
    cGameState s = race_state();
    const cInput in = net_input(kNetUp, kNetDown);
    for (auto _ : st) {
        benchmark::DoNotOptimize(s.step(in));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_OneTick);

void BM_Rollback8(benchmark::State &st) {
    const cGameState saved = race_state();
    cGameState s;
    const cInput in = net_input(kNetUp, kNetDown);
    for (auto _ : st) {
        s = saved;
        for (int t = 0; t < 8; t++) benchmark::DoNotOptimize(s.step(in));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Rollback8);

void BM_StateCopy(benchmark::State &st) {
    const cGameState saved = race_state();
    cGameState s;
    for (auto _ : st) {
        s = saved;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StateCopy);

// A minute of a match on the target link; the counters are per second of it.
void BM_MinuteAt100Ms5PercentLoss(benchmark::State &st) {
    for (auto _ : st) {
        cSimLink link;
        link.oneWayMs = 45;
        link.jitterMs = 10;
        link.loss = 0.05;
        cSimMatch match(link);
        match.run_to(60000, [](int side, uint32_t tick) {
            return uint8_t((tick / (9 + side * 4)) % 3 == 0 ? kNetUp : (tick / 7) % 2 ? kNetDown : 0);
        });
        st.counters["bytes_per_s_host"] = double(match.bytes(0)) / 60.0;
        st.counters["bytes_per_s_joiner"] = double(match.bytes(1)) / 60.0;
        // ENet's protocol header and command (some 12 bytes) and UDP/IP's 28, 60 times a second.
        st.counters["on_the_wire_host"] = double(match.bytes(0)) / 60.0 + 60 * (12 + 28 + kNetEnvelopeBytes);
        st.counters["reruns_per_tick"] =
            double(match.side(0).stats().ticksRunAgain) / double(match.side(0).now());
    }
}
BENCHMARK(BM_MinuteAt100Ms5PercentLoss)->Iterations(1)->Unit(benchmark::kMillisecond);

// One input datagram's envelope made and opened, as the two games do, against
// what every datagram costs anyway: its send and read on a loopback socket,
// in the same run. The counter "envelope_per_send" is the ratio.
void BM_EnvelopeBesideALoopbackSend(benchmark::State &st) {
    cNetKeyPair a, b;
    make_key_pair(a);
    make_key_pair(b);
    cNetKeys ka, kb;
    agree_keys(0, a, b.publicKey, ka);
    agree_keys(1, b, a.publicKey, kb);
    uint8_t sendKey[kNetKeyBytes], takeKey[kNetKeyBytes];
    envelope_key(ka.send, sendKey);
    envelope_key(kb.receive, takeKey);
    // ENet's header and command, and an inputs message with its keyed check: some 70 bytes.
    const std::vector<uint8_t> datagram(70, 0x5a);

    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&to), &len) != 0) {
        st.SkipWithError("no loopback socket");
        return;
    }
    using clock = std::chrono::steady_clock;
    clock::duration enveloped{}, sent{};
    std::vector<uint8_t> env;
    uint8_t in[256];
    uint64_t counter = 0, read = 0;
    for (auto _ : st) {
        const auto t0 = clock::now();
        wrap_datagram(sendKey, ++counter, datagram.data(), datagram.size(), env);
        benchmark::DoNotOptimize(open_datagram(takeKey, env.data(), env.size(), read));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to));
        benchmark::DoNotOptimize(recv(s, in, sizeof in, 0));
        const auto t2 = clock::now();
        enveloped += t1 - t0;
        sent += t2 - t1;
    }
    close(s);
    const double n = double(st.iterations());
    st.counters["envelope_ns"] = std::chrono::duration<double, std::nano>(enveloped).count() / n;
    st.counters["loopback_ns"] = std::chrono::duration<double, std::nano>(sent).count() / n;
    st.counters["envelope_per_send"] = double(enveloped.count()) / double(sent.count());
    st.counters["bytes_added"] = double(kNetEnvelopeBytes);
}
BENCHMARK(BM_EnvelopeBesideALoopbackSend);

}  // namespace

int main(int argc, char **argv) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "bench_net: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
