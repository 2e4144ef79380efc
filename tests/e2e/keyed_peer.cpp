// A joiner that speaks the game's keyed protocol (the game's own session and
// link, so its greeting, keys and checks are the real ones) and then does
// what no honest game does, for the end-to-end tests of a host:
//   keyed_peer HOST PORT impostor ID [forged]  greets as player ID (hex), with no
//                                             return secret, or a made-up one
//   keyed_peer HOST PORT bad-hash              races, then sends a keyed state hash
//                                             for tick 60 that no game has
//   keyed_peer HOST PORT bad-bits              races, then sends keyed inputs with
//                                             a bit no game sets
// Run from the game's data folder (the data files' hash goes in the greeting).
// It prints how its session ended ("busy", "racing" when it still raced at
// the end of its wait, else "ended: " and why) and leaves with 0.
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/enet_link.h"
#include "net/packet.h"
#include "net/session.h"
#include "platform/asset_hash.h"

namespace {

uint32_t clock_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The keyed message that no honest game sends, once the race is on.
std::vector<uint8_t> misdeed(const std::string &mode, const cNetSession &session) {
    cNetInputs m{};
    m.stamp = clock_ms();
    m.echoHeld = 0xffff;
    m.now = session.now();
    m.ack = 0;
    m.first = session.next_input_tick();
    m.count = 0;
    m.hashTick = kNetNoHash;
    std::vector<uint8_t> bytes;
    if (mode == "bad-hash") {
        m.hashTick = 60;
        m.hash = 0x0123456789abcdefull;
        encode_inputs(m, bytes);
    } else {
        m.count = 1;
        m.inputs[0] = kNetDown;
        std::vector<uint8_t> down;
        encode_inputs(m, down);
        m.inputs[0] = kNetUp;
        encode_inputs(m, bytes);
        // The one input's bits, found where the two encodings differ (so the
        // message's layout can change around them), past the ones the game has.
        for (size_t at = 0; at < bytes.size() && at < down.size(); at++)
            if (bytes[at] != down[at]) {
                bytes[at] = 0x80;
                break;
            }
    }
    session.seal_as_sent(bytes);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: keyed_peer HOST PORT impostor ID [forged] | bad-hash | bad-bits\n");
        return 2;
    }
    const std::string mode = argv[3];
    uint64_t assetHash;
    std::string error;
    if (!hash_asset_files(assetHash, error)) {
        std::fprintf(stderr, "keyed_peer: %s\n", error.c_str());
        return 2;
    }
    cGameState start;
    start.create();
    cNetSession session(1, assetHash, start);
    uint64_t id = 0;
    if (sodium_init() < 0) return 2;
    if (mode == "impostor" && argc > 4) id = std::strtoull(argv[4], nullptr, 16);
    else randombytes_buf(&id, sizeof id);
    session.carry_score(id ? id : 1, 0, 0, 0);
    const bool forged = argc > 5 && std::string(argv[5]) == "forged";
    session.find_return = [forged](uint64_t, uint8_t secret[kNetReturnBytes]) {
        if (forged) randombytes_buf(secret, kNetReturnBytes);
        return forged;
    };
    cEnetLink link;
    if (!link.join(argv[1], uint16_t(std::atoi(argv[2])), error)) {
        std::fprintf(stderr, "keyed_peer: %s\n", error.c_str());
        return 2;
    }
    const uint32_t begun = clock_ms();
    uint32_t playingSince = 0;
    bool sent = false;
    while (clock_ms() - begun < 15000 && session.phase() != cNetPhase::Ended) {
        const uint32_t now = clock_ms();
        (void)link.poll(session, now);
        (void)session.tick(0, now);
        if (session.phase() == cNetPhase::Playing && !playingSince) playingSince = now;
        // Raced a second (past the first checked tick), it misbehaves once.
        if (mode != "impostor" && playingSince && !sent && now - playingSince > 1500) {
            session.outbox().push_back({false, misdeed(mode, session)});
            sent = true;
        }
        (void)link.poll(session, now);
        if (mode == "impostor" && playingSince && now - playingSince > 2000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const cNetPhase phase = session.phase();
    if (phase == cNetPhase::Ended && session.end() == cNetEnd::Busy) std::puts("busy");
    else if (phase == cNetPhase::Playing || phase == cNetPhase::Measuring) std::puts("racing");
    else std::printf("ended: %s\n", session.end_message().c_str());
    std::fflush(stdout);
    link.close(session, 200);
    return 0;
}
