#include "app/net_loop.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/close_request.h"
#include "frame/present.h"
#include "net/enet_link.h"
#include "net/session.h"
#include "platform/asset_hash.h"
#include "platform/desktop.h"
#include "platform/speed_counter.h"
#include "platform/startup.h"

namespace {

uint32_t clock_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A message alone on the screen, in the game's font, one line or two.
void show_message(const cGame &game, cShown &shown, const std::string &line1, const std::string &line2 = "") {
    BITMAP *b = game.buffer;
    clear_bitmap(b);
    const int white = makecol(255, 255, 255), h = text_height(game.assets->font);
    textout_centre_ex(b, game.assets->font, line1.c_str(), kPlayfieldWidth / 2, kPlayfieldHeight / 2 - h * 3 / 2,
                      white, -1);
    if (!line2.empty())
        textout_centre_ex(b, game.assets->font, line2.c_str(), kPlayfieldWidth / 2, kPlayfieldHeight / 2, white, -1);
    present_frame(screen, b, game.screenWidth, game.screenHeight);
    clear_bitmap(b);
    shown = cShown();  // the next frame goes out whole
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Shows why the race ended until a few seconds pass or ESC or ENTER.
void show_end(const cGame &game, cShown &shown, const std::string &line1, const std::string &line2) {
    show_message(game, shown, line1, line2);
    const uint32_t until = clock_ms() + 3000;
    while (int32_t(until - clock_ms()) > 0 && !key[KEY_ESC] && !close_requested() && !key[KEY_ENTER]) rest(10);
}

// How the match went, for whoever looks at stderr.
void report_stats(const cNetSession &session) {
    const cNetStats &st = session.stats();
    std::fprintf(stderr,
                 "kiwi-derby: %u ticks, %llu corrections (longest %d ticks), %llu waits, %llu stalls, "
                 "%llu bytes sent, round trip %u ms\n",
                 unsigned(session.now()), (unsigned long long)st.rollbacks, st.longestRollback,
                 (unsigned long long)st.waits, (unsigned long long)st.stalls, (unsigned long long)st.bytesSent,
                 unsigned(session.rtt_ms()));
}

// The race through the rollback session. The link is served on both sides of
// the tick, so what came in counts and what goes out leaves at once; frames
// start once the race is on. No pause without the focus here: the other
// player's race goes on.
class cNetTicks : public cTickSource {
public:
    cNetTicks(cNetSession &session, cEnetLink &link, const cAssets &assets)
        : session_(session), link_(link), assets_(assets) {}
    bool started = false, unreachable = false;

    const cGameState &state() const override { return session_.state(); }
    const int *wins() const override { return session_.wins(); }
    bool waits_without_focus() const override { return false; }
    bool between_ticks() override {
        const cEnetLink::Event event = link_.poll(session_, clock_ms());
        if (event == cEnetLink::Connected) everConnected_ = true;
        if (event == cEnetLink::Lost && !everConnected_) unreachable = true;
        return !unreachable;
    }
    bool ended() const override { return session_.phase() == cNetPhase::Ended; }
    bool tick(const cInput &in) override {
        // Either layout of the keys, and either pad, steers this player's own horse.
        const uint8_t own = net_bits(in.up[0] || in.up[1], in.down[0] || in.down[1], in.enter);
        const bool ticked = session_.tick(own, clock_ms());
        link_.poll(session_, clock_ms());
        if (!started && session_.phase() == cNetPhase::Playing) {
            started = true;
            std::fprintf(stderr, "kiwi-derby: playing with the other player (round trip %u ms, input delay %d)\n",
                         unsigned(session_.rtt_ms()), session_.delay());
            play_sample(assets_.intro, 1024, 128, 1000, 0);
            speed_counter = 0;
            firstFrame_ = true;
        }
        const bool due = started && (ticked || firstFrame_);
        firstFrame_ = false;
        return due;
    }

private:
    cNetSession &session_;
    cEnetLink &link_;
    const cAssets &assets_;
    bool everConnected_ = false, firstFrame_ = false;
};

}  // namespace

int net_loop(cGame &game, const cNetOptions &options) {
    uint64_t assetHash;
    std::string error;
    if (!hash_asset_files(assetHash, error)) {
        report_fault("%s", error.c_str());
        return 1;
    }
    // Ticks run again play these: a frame of silence each, made once.
    SAMPLE *silence[3];
    for (SAMPLE *&s : silence) {
        s = create_sample(8, 0, 11025, 1);
        if (!s) {
            report_fault("not enough memory for the network game's sounds");
            return 1;
        }
        static_cast<unsigned char *>(s->data)[0] = 128;
    }
    const cAssets &a = *game.assets;
    const int side = options.mode == cNetOptions::Host ? 0 : 1;
    cNetSession session(side, assetHash, *game.state, {a.titleMusic, a.kiwiSound, a.winSound},
                        {silence[0], silence[1], silence[2]});

    cEnetLink link;
    const std::string port = std::to_string(options.port);
    const bool opened = side == 0 ? link.host(options.port, error) : link.join(options.address, options.port, error);
    if (!opened) {
        report_fault("%s", error.c_str());
        return 1;
    }
    watch_close_requests();
    cShown shown;
    if (side == 0) {
        std::fprintf(stderr, "kiwi-derby: waiting for the other player on UDP port %s\n", port.c_str());
        show_message(game, shown, "WAITING FOR THE OTHER PLAYER", "ON UDP PORT " + port);
    } else {
        std::fprintf(stderr, "kiwi-derby: connecting to %s:%s\n", options.address.c_str(), port.c_str());
        show_message(game, shown, "CONNECTING TO", upper(options.address) + ":" + port);
    }

    cNetTicks ticks(session, link, *game.assets);
    const bool quit = run_loop(game, ticks, shown);
    if (quit) session.leave();
    if (ticks.unreachable) {
        report_fault("cannot reach %s:%s (no game hosting there?)", options.address.c_str(), port.c_str());
        return 1;
    }
    link.close(session, 300);
    if (ticks.started) report_stats(session);
    if (quit) return 0;
    switch (session.end()) {
    case cNetEnd::PeerLeft:
        std::fprintf(stderr, "kiwi-derby: %s\n", session.end_message().c_str());
        show_end(game, shown, "THE OTHER PLAYER LEFT", "");
        return 0;
    case cNetEnd::Refused:
        std::fprintf(stderr, "kiwi-derby: refused: %s\n", session.end_message().c_str());
        show_end(game, shown, "THE OTHER PLAYER'S GAME", "IS NOT THE SAME AS THIS ONE");
        return 1;
    case cNetEnd::Desync:
        std::fprintf(stderr, "kiwi-derby: %s\n", session.end_message().c_str());
        show_end(game, shown, "THE TWO GAMES WENT OUT OF STEP", "");
        return 1;
    default:
        return 0;
    }
}
