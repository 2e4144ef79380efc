#include "app/watch_view.h"

#include <cstdio>
#include <cstdlib>

#include "app/close_request.h"
#include "app/replay_view.h"
#include "net/address.h"
#include "net/enet_link.h"
#include "app/net_options.h"
#include "net/join_code.h"
#include "net/watch.h"

namespace {

// Ticks held in hand before the race is shown, so that a chunk a little late
// does not stop it (the chunks come ten a second); more than twice that
// behind it plays two a frame, more than a second behind four, so a watcher
// who comes late catches up and one who fell behind gets close again.
constexpr size_t kWatchLead = 12, kWatchBehind = 60;

class cWatchTicks : public cReplayTicks {
public:
    cWatchTicks(cGameState &state, cReplay &replay, const cGameSounds &sounds, cWatchLink &link)
        : cReplayTicks(state, replay, sounds), replay_(replay), link_(link) {}
    std::string problem;

    bool between_ticks() override {
        if (closed_) return true;
        const size_t before = bytes_.size();
        const cWatchLink::State s = link_.poll(bytes_, kReplayMostBytes, problem);
        if (s == cWatchLink::Failed) return false;
        closed_ = s == cWatchLink::Closed;
        if (bytes_.size() == before) return true;
        std::string error;
        // A stream that stops inside a chunk is one cut short: the rest comes next.
        if (!parse_replay(bytes_.data(), bytes_.size(), "the match", replay_, error)) {
            problem = error;
            return false;
        }
        if (!checked_) {
            checked_ = true;
            if (!replay_made_here("the match", replay_)) {
                problem = "not the same game";
                return false;
            }
            state_.create(replay_.header.seed);
        }
        return true;
    }
    bool ended() const override { return closed_ && next_ >= replay_.bits.size(); }
    bool tick(const cInput &) override {
        const size_t behind = replay_.bits.size() - next_;
        if (!playing_ && (behind >= kWatchLead || closed_)) playing_ = true;
        if (!playing_) return false;
        for (int i = behind > kWatchBehind ? 4 : behind > 2 * kWatchLead ? 2 : 1; i > 0 && next_ < replay_.bits.size(); i--)
            step();
        return true;
    }

private:
    cReplay &replay_;
    cWatchLink &link_;
    std::vector<uint8_t> bytes_;
    bool closed_ = false, checked_ = false, playing_ = false;
};

}  // namespace

bool parse_watch_address(const std::string &where, std::vector<cWatchLink::cPlace> &places, std::string &problem) {
    places.clear();
    cJoinCode code;
    if (join_code_read(where, code)) {
        if (code.lanIp) places.push_back({net_ip_text(code.lanIp), code.localPort});
        // Outside, the router maps the watchers' TCP port at the game's own number, or failing that at
        // the outside number the code carries for the UDP port.
        if (code.outside.ip) places.push_back({net_ip_text(code.outside.ip), code.localPort});
        if (code.outside.ip && code.outside.port && code.outside.port != code.localPort)
            places.push_back({net_ip_text(code.outside.ip), code.outside.port});
        if (places.empty()) problem = "--watch '" + where + "': the join code holds no address to watch at";
        return !places.empty();
    }
    if (join_code_shaped(where)) {
        problem = "--watch '" + where + "': " + kCodeMistake;
        return false;
    }
    const size_t colon = where.rfind(':');
    const std::string host = where.substr(0, colon);
    uint16_t port = kNetDefaultPort;
    if (where.find(':') != colon) {
        problem = "--watch '" + where + "': an IPv6 address cannot be watched; give a name or an IPv4 address";
        return false;
    }
    if (colon != std::string::npos) {
        const std::string digits = where.substr(colon + 1);
        char *end = nullptr;
        const long p = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end || p < 1 || p > 65535) {
            problem = "--watch '" + where + "': the port must be a number from 1 to 65535";
            return false;
        }
        port = uint16_t(p);
    }
    if (host.empty()) {
        problem = "--watch '" + where + "': no host to watch";
        return false;
    }
    places.push_back({host, port});
    return true;
}

int watch_loop(cGame &game, const std::vector<cWatchLink::cPlace> &places) {
    cWatchLink link;
    std::string error;
    if (!link.connect(places, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
        return 1;
    }
    watch_close_requests();
    cShown shown;
    // Needs at least one place, which parse_watch_address ensures whenever it gives true.
    const std::string where = places[0].host + ":" + std::to_string(places[0].port);
    std::fprintf(stderr, "kiwi-derby: watching the match at %s\n", where.c_str());
    show_lines(game, shown, {"WATCHING THE MATCH AT", where});
    static cReplay replay;
    const cFrameAssets &a = *game.assets;
    cWatchTicks ticks(*game.state, replay, {a.titleMusic, a.kiwiSound, a.winSound}, link);
    if (run_loop(game, ticks, shown)) return 0;
    // The loop also stops when between_ticks fails; then the stream is not closed and played out,
    // and problem holds the reason.
    if (!ticks.ended()) {
        std::fprintf(stderr, "kiwi-derby: cannot watch the match at %s: %s\n", where.c_str(), ticks.problem.c_str());
        return 1;
    }
    show_final_score(game, shown, ticks, "match");
    return 0;
}
