#include "app/net_loop.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/close_request.h"
#include "app/join_screen.h"
#include "app/play_sounds.h"
#include "frame/present.h"
#include "net/enet_link.h"
#include "net/link_figures.h"
#include "net/reach.h"
#include "net/return_file.h"
#include "net/session.h"
#include "net/watch.h"
#include "platform/asset_hash.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/speed_counter.h"
#include "platform/startup.h"
#include "replay/recorder.h"

namespace {

uint32_t clock_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void show_message(const cGame &game, cShown &shown, const std::string &line1, const std::string &line2 = "") {
    show_lines(game, shown, {line1, line2});
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Shows why the race ended until a few seconds pass or ESC or ENTER.
void show_end(const cGame &game, cShown &shown, const std::vector<std::string> &lines) {
    show_lines(game, shown, lines);
    const uint32_t until = clock_ms() + 3000;
    while (int32_t(until - clock_ms()) > 0 && !key[KEY_ESC] && !close_requested() && !key[KEY_ENTER]) rest(10);
}

void show_end(const cGame &game, cShown &shown, const std::string &line1, const std::string &line2) {
    show_end(game, shown, std::vector<std::string>{line1, line2});
}

// How the match went, for whoever looks at stderr.
void report_stats(const cNetSession &session, const cEnetLink &link) {
    const cNetStats &st = session.stats();
    std::fprintf(stderr,
                 "kiwi-derby: %u ticks, %llu corrections (longest %d ticks), %llu waits, %llu stalls, "
                 "%llu bytes sent, round trip %u ms, %llu forged datagrams dropped\n",
                 unsigned(session.now()), (unsigned long long)st.rollbacks, st.longestRollback,
                 (unsigned long long)st.waits, (unsigned long long)st.stalls, (unsigned long long)st.bytesSent,
                 unsigned(session.rtt_ms()), (unsigned long long)(link.forged() + st.forged));
}

// Words cut at spaces into lines the screen holds (53 of the font's letters across).
std::vector<std::string> wrap(const std::string &text, size_t width = 50) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The score a staying host keeps for the player of its last match.
struct cCarried {
    uint64_t ownId = 0, forPlayer = 0;
    int wins[2] = {0, 0};
};

const char kCodeHint[] = "TYPE OR CTRL+V THE CODE THEIR SCREEN SHOWS, ENTER";

// Until the link is up: the ways in are gathered and shown, and through two
// routers the first tries can be turned away until both have sent, so the
// joiner asks again, for up to 20 s in all (two minutes from the title,
// where the host's player types this game's code). A host takes the
// joiner's code on its waiting screen and sends to it, so that its own
// router lets the joiner in.
struct cReachWait {
    cNetReach *reach = nullptr;
    const cGame *game = nullptr;
    cShown *shown = nullptr;
    int side = 0;
    std::string port, where;
    bool throughRouters = false;
    uint32_t startMs = 0;
    bool failed = false;  // no way through in time
    bool mayGoBack = false, wentBack = false;  // BACKSPACE, from the title
    uint32_t limitMs = kReachMs;
    bool takesCode = false;  // hosting: the joiner's code line
    cAddressEntry code;
    std::string codeNote;
    const cCarried *kept = nullptr;  // the score kept for the last match's player

    static constexpr uint32_t kReachMs = 20000, kFromTitleMs = 120000;

    // The waiting screen with every way in that is known so far.
    void show() const {
        std::vector<std::string> lines;
        if (side == 0) lines = {"WAITING FOR THE OTHER PLAYER", "ON UDP PORT " + port};
        else lines = {"CONNECTING TO", upper(where)};
        if (!reach->code().empty())
            lines.push_back((side == 0 ? "JOIN CODE " : "YOUR CODE FOR THE HOST ") + reach->code());
        if (!reach->public_text().empty()) lines.push_back("PUBLIC " + reach->public_text());
        if (!reach->relay_text().empty()) lines.push_back("THROUGH THE RELAY AT " + reach->relay_text());
        if (side == 0)
            for (const std::string &lan : reach->lan_texts()) lines.push_back("AT HOME " + lan);
        if (reach->per_destination()) {
            lines.push_back("THIS ROUTER GIVES A NEW PORT FOR EVERY DESTINATION");
            // With an address at the relay the joiner gets in all the same.
            if (reach->relay_text().empty())
                for (const std::string &l : wrap(upper(reach->what_would_help()))) lines.push_back(l);
        }
        if (takesCode) {
            lines.push_back("THE JOINER'S CODE " + upper(code.text) + "_");
            lines.push_back(codeNote.empty() ? kCodeHint : codeNote);
        }
        // After a match: the score that goes on if the same player comes back.
        if (kept && kept->forPlayer)
            lines.push_back("SCORE KEPT FOR THE LAST PLAYER: BLUE " + std::to_string(kept->wins[0]) + "  RED " +
                            std::to_string(kept->wins[1]));
        show_lines(*game, *shown, lines);
    }

    // A new joiner: an empty line.
    void clear_code() {
        code = cAddressEntry();
        codeNote.clear();
    }

    // The tick's key presses on the host's line, as the join screen takes them.
    void type(const std::vector<int> &presses, const std::vector<int> *typed) {
        bool changed = false;
        for (size_t i = 0; i < presses.size() && !wentBack; i++) {
            const int character = typed && i < typed->size() ? (*typed)[i] : 0;
            const bool ctrl = key[KEY_LCONTROL] || key[KEY_RCONTROL], shift = key[KEY_LSHIFT] || key[KEY_RSHIFT];
            const std::string before = code.text;
            switch (code.press(presses[i], character, ctrl, shift)) {
            case cAddressEntry::Back:
                wentBack = mayGoBack;
                break;
            case cAddressEntry::Paste: {
                std::string pasted;
                if (read_clipboard(pasted)) code.paste(pasted);
                else codeNote = "NOTHING TO PASTE";
                break;
            }
            case cAddressEntry::Go:
                take_code();
                break;
            default:
                break;
            }
            changed = changed || code.text != before || presses[i] == KEY_ENTER || presses[i] == KEY_ENTER_PAD;
        }
        if (changed) show();
    }

    // ENTER on the line: the holes go to every address the code holds.
    void take_code() {
        std::vector<cNetEndpoint> to;
        std::string error;
        if (net_targets(code.text, kNetDefaultPort, to, error) != 0 || to.empty()) {
            if (to.empty() && error.empty()) error = "that code holds no address";
            std::fprintf(stderr, "kiwi-derby: the joiner's code \"%s\": %s\n", code.text.c_str(), error.c_str());
            codeNote = upper(error.substr(0, 50));
            return;
        }
        std::string all;
        for (const cNetEndpoint &e : to) all += (all.empty() ? "" : ", ") + net_endpoint_text(e);
        std::fprintf(stderr, "kiwi-derby: sending to the joiner at %s, so that the router lets it in\n", all.c_str());
        reach->punch_to(to);
        codeNote = "SENDING TO " + net_endpoint_text(to[0]);
    }

    // False when waiting is over without a link.
    bool serve(cEnetLink &link, cEnetLink::Event event, bool &unreachable) {
        if (mayGoBack && !takesCode && key[KEY_BACKSPACE]) wentBack = true;
        if (wentBack) return false;
        reach->poll(clock_ms());
        if (reach->take_changed()) show();
        const bool late = clock_ms() - startMs >= limitMs;
        std::string error;
        if (throughRouters && (late || event == cEnetLink::Lost) && (late || !link.join_again(error))) {
            failed = true;
            return false;
        }
        if (event == cEnetLink::Lost && !throughRouters) unreachable = true;
        return !unreachable;
    }
};

// This player, the same for every game of this login: a random secret kept
// beside the return secrets (net/return_file.h), so no one works it out.
uint64_t net_player_id() {
    const std::string folder = return_folder();
    const size_t parent = folder.rfind('/');
    std::string problem;
    uint64_t id = 0;
    if (parent != std::string::npos && parent > 0) (void)make_folders(folder.substr(0, parent), problem);
    if (!player_id(folder, id, problem))
        std::fprintf(stderr, "kiwi-derby: %s; this game has a player id of its own\n", problem.c_str());
    return id;
}

// The race through the rollback session. The link is served on both sides of
// the tick, so what came in counts and what goes out leaves at once, and
// whatever either serving brings is taken alike; frames start once the race
// is on. No pause without the focus here: the other player's race goes on.
// A host whose joiner fails before the race lets it go and waits for the
// next with a fresh session.
class cNetTicks : public cTickSource {
public:
    cNetTicks(std::unique_ptr<cNetSession> &session, std::function<std::unique_ptr<cNetSession>()> make,
              cEnetLink &link, const cFrameAssets &assets, cReachWait &wait, cCarried *stay, cNetHolds *holds)
        : session_(session),
          make_(std::move(make)),
          link_(link),
          assets_(assets),
          wait_(wait),
          stay_(stay),
          holds_(holds) {}
    bool started = false, unreachable = false;
    // A staying host's match is over; holding: it is held for its player.
    std::function<void(bool holding)> on_wait_again;
    // A race has begun: a match of its own, or one that goes on where it stood.
    std::function<void(bool resumed)> on_match_start;

    const cGameState &state() const override { return session_->state(); }
    const int *wins() const override { return session_->wins(); }
    bool waits_without_focus() const override { return false; }
    bool between_ticks() override {
        // The host's line takes the letters while it waits, M among them.
        if (wait_.game->controls) wait_.game->controls->lineTaken = wait_.takesCode && !everConnected_;
        wait_.reach->keep(clock_ms());
        if (!serve_link()) return false;
        if (!everConnected_) return wait_.serve(link_, lastEvent_, unreachable);
        return true;
    }
    bool ended() const override {
        if (session_->phase() != cNetPhase::Ended) return false;
        // A host that stays waits for the next match instead.
        return !(stay_ && started && host_waits_again(session_->end()));
    }
    bool tick(const cInput &in) override {
        // Either layout of the keys, and either pad, steers this player's own horse.
        const uint8_t own = net_bits(in.up[0] || in.up[1], in.down[0] || in.down[1], in.enter);
        if (wait_.takesCode && !everConnected_ && wait_.game->presses)
            wait_.type(*wait_.game->presses, wait_.game->typed);
        const bool ticked = session_->tick(own, clock_ms());
        // The labels by the horses for the first seconds of each race.
        if (between_races(session_->state()))
            raceTicks_ = -1;
        else if (ticked && raceTicks_ < kLabelTicks)
            raceTicks_++;
        play_tick_sounds(session_->sounds(), {assets_.titleMusic, assets_.kiwiSound, assets_.winSound});
        serve_link();
        // F3 shows the link's figures in a corner, or hides them.
        const bool f3 = key[KEY_F3];
        if (f3 && !f3Held_) showFigures_ = !showFigures_;
        f3Held_ = f3;
        if (started) {
            figures_.update(*session_, clock_ms());
            if (session_->delay() != shownDelay_) {
                shownDelay_ = session_->delay();
                std::fprintf(stderr, "kiwi-derby: input delay now %d (round trip %u ms, jitter %u ms)\n",
                             shownDelay_, unsigned(session_->rtt_ms()), unsigned(session_->jitter_ms()));
            }
        }
        if (!started && session_->phase() == cNetPhase::Playing) {
            started = true;
            std::fprintf(stderr, "kiwi-derby: playing with the other player (round trip %u ms, input delay %d)\n",
                         unsigned(session_->rtt_ms()), session_->delay());
            if (session_->resumed()) {
                const int *w = session_->wins();
                std::fprintf(stderr, "kiwi-derby: the match goes on where it stood at tick %u (BLUE %d RED %d)\n",
                             unsigned(session_->start()), w[0], w[1]);
            }
            if (session_->first_to() > 0)
                std::fprintf(stderr, "kiwi-derby: the match is the host's: the first to %d wins takes it\n",
                             session_->first_to());
            // Which way the race goes: through the relay, and what it adds.
            way_[0] = 0;
            if (wait_.reach->through_relay(link_.peer_address())) {
                const uint32_t rtt = wait_.reach->relay_rtt_ms();
                std::snprintf(way_, sizeof way_, "THROUGH THE RELAY AT %s", upper(relayName).c_str());
                if (rtt) std::snprintf(way_ + std::strlen(way_), sizeof way_ - std::strlen(way_), ", +%u MS", unsigned(rtt));
                std::fprintf(stderr, "kiwi-derby: the race goes through the relay at %s (+%u ms to the relay and back)\n",
                             relayName.c_str(), unsigned(rtt));
            }
            if (on_match_start) on_match_start(session_->resumed());
            play_sample(assets_.intro, 1024, 128, 1000, 0);
            speed_counter = 0;
            firstFrame_ = true;
            shownDelay_ = session_->delay();
        }
        // The notice over a frozen race comes, counts its tenths and goes with frames of its own.
        const uint32_t outage = session_->outage_ms(clock_ms());
        const int tenths = outage >= kNetNoticeMs ? int(outage / 100) : -1;
        const bool noticeChanged = tenths != shownTenths_;
        shownTenths_ = tenths;
        if (tenths >= 0) std::snprintf(seconds_, sizeof seconds_, "%d.%d S", tenths / 10, tenths % 10);
        if (tenths >= 0 && !hiccup_) {
            hiccup_ = true;
            std::fprintf(stderr, "kiwi-derby: nothing from the other player for %u ms, waiting\n", unsigned(outage));
        } else if (tenths < 0 && hiccup_) {
            hiccup_ = false;
            // A session that ended on the silence has no notice either: that is no return.
            if (session_->phase() == cNetPhase::Playing)
                std::fprintf(stderr, "kiwi-derby: the other player's connection is back\n");
        }
        bool watchersChanged = false;
        if (watch && kept) {
            watch->serve(kept->stream());
            watchersChanged = watch->watchers() != shownWatchers_;
            if (watchersChanged) {
                shownWatchers_ = watch->watchers();
                std::snprintf(watching_, sizeof watching_, "WATCHING: %d", shownWatchers_);
                std::fprintf(stderr, "kiwi-derby: %d watching\n", shownWatchers_);
            }
        }
        const bool due = started && (ticked || firstFrame_ || noticeChanged || watchersChanged);
        firstFrame_ = false;
        if (wait_again()) return false;
        return due;
    }
    // The host streams the kept race to whoever watches, and shows how many do.
    cWatchServer *watch = nullptr;
    const cReplayRecorder *kept = nullptr;
    std::string relayName;  // the relay as the settings or the command line name it

    void over_the_race(cScreenOverlay &overlay) const override {
        overlay.firstTo = session_->first_to();
        overlay.raceScore = overlay.firstTo > 0;  // a match's score in its corner while a race runs
        overlay.ownHorse = session_->side();
        overlay.raceStart = started && raceTicks_ >= 0 && raceTicks_ < kLabelTicks;
        if (watch && watch->watchers() > 0) overlay.watching = watching_;
        if (started && way_[0]) overlay.way = way_;
        if (shownTenths_ >= 0) {
            overlay.notice[0] = "WAITING FOR THE OTHER PLAYER'S CONNECTION";
            overlay.notice[1] = seconds_;
        }
        if (!showFigures_) return;
        overlay.corner = figures_.lines();
        overlay.cornerLines = cLinkFigures::kLines;
    }

private:
    // Both servings of the link alike: a bound peer, a loss, and a host's
    // joiner that failed before the race.
    // After a farewell or a lost link a host that stays says so, keeps the
    // score for that player and waits again on the same port and code.
    bool wait_again() {
        cNetSession &s = *session_;
        if (!stay_ || !started || s.phase() != cNetPhase::Ended || !host_waits_again(s.end())) return false;
        const cNetEnd end = s.end();
        const bool lost = end == cNetEnd::Lost;
        end_trial();
        report_stats(s, link_);
        *stay_ = {stay_->ownId, s.peer_id(), {s.wins()[0], s.wins()[1]}};
        // A match lost without a farewell is held for its player a while.
        cNetHeld held;
        const uint32_t endedMs = clock_ms();
        const bool holding = lost && s.held(held) && holds_->ended(true, held, endedMs, s.last_heard_ms());
        char heldFor[96] = "";
        if (holding)
            std::snprintf(heldFor, sizeof heldFor, ", the match held for it until 60 s after its last packet (%u s more)",
                          unsigned((holds_->current(endedMs)->untilMs - endedMs + 500) / 1000));
        // What no honest game sends drops that peer, and only it (its hash
        // wrong or its bits impossible, its file is one race like any other).
        const bool dropped = end != cNetEnd::Lost && end != cNetEnd::PeerLeft;
        std::fprintf(stderr,
                     "kiwi-derby: %s%s; waiting for the other player again on UDP port %s (BLUE %d RED %d kept for "
                     "that player%s)\n",
                     dropped ? "the other player was dropped: " : "", s.end_message().c_str(), wait_.port.c_str(),
                     stay_->wins[0], stay_->wins[1], heldFor);
        link_.release(s);
        show_end(*wait_.game, *wait_.shown,
                 lost                             ? "THE CONNECTION TO THE OTHER PLAYER WAS LOST"
                 : end == cNetEnd::PeerLeft      ? "THE OTHER PLAYER LEFT"
                 : end == cNetEnd::Desync        ? "THE TWO GAMES WENT OUT OF STEP"
                 : end == cNetEnd::Fault         ? "THE RACE ENDED ON A FAULT"
                                                 : "THE OTHER PLAYER'S GAME WAS REFUSED",
                 "");
        clear_keybuf();  // the keys pressed over the words were for them, not for the joiner's line
        if (on_wait_again) on_wait_again(holding);
        session_ = make_();
        started = false;
        everConnected_ = false;
        lastEvent_ = cEnetLink::Nothing;
        wait_.reach->take_changed();
        wait_.clear_code();
        wait_.show();
        return true;
    }

    // A newcomer with the racing player's id while its link is silent: it
    // gets a session of its own beside the race (the same keys, since it
    // has the race's greeting), and the seat only once its proof holds.
    void start_trial() {
        trial_ = make_();
        trial_->reuse_keys(*session_);
        cNetHeld racing;
        if (session_->held(racing)) racing.untilMs = clock_ms() + kNetHoldMs;
        trial_->contest(racing);
        if (link_.bind_trial(*trial_, clock_ms()) != cEnetLink::Connected) trial_.reset();
    }

    // The newcomer proved it is the racing player: the race goes on with it
    // on its new connection. Else, once its session has ended (told the
    // host is busy), it is let go and the race goes on as it was.
    void settle_trial() {
        if (!trial_) return;
        (void)trial_->tick(0, clock_ms());  // its time limits
        if (trial_->phase() == cNetPhase::Ended) {
            std::fprintf(stderr, "kiwi-derby: a newcomer with the other player's id was let go (%s); the race goes on\n",
                         trial_->end_message().c_str());
            end_trial();
            return;
        }
        if (!trial_->resumed()) return;
        std::unique_ptr<cNetSession> old = std::move(session_);
        old->replaced();
        report_stats(*old, link_);
        if (stay_) *stay_ = {stay_->ownId, old->peer_id(), {old->wins()[0], old->wins()[1]}};
        std::fprintf(stderr, "kiwi-derby: the other player is back on a new connection; the match goes on from tick %u\n",
                     unsigned(trial_->start()));
        session_ = std::move(trial_);
        link_.promote_trial(*session_);
        started = false;
        hiccup_ = false;
        shownTenths_ = -1;
        lastEvent_ = cEnetLink::Connected;
    }

    void end_trial() {
        if (!trial_) return;
        link_.end_trial(*trial_);
        trial_.reset();
    }

    bool serve_link() {
        wait_again();
        lastEvent_ = link_.poll(*session_, clock_ms());
        if (lastEvent_ == cEnetLink::Returned) start_trial();
        settle_trial();
        if (lastEvent_ == cEnetLink::Connected) everConnected_ = true;
        cNetSession &s = *session_;
        if (wait_.side == 0 && !started && s.phase() == cNetPhase::Ended && s.end() != cNetEnd::Left) {
            std::fprintf(stderr, "kiwi-derby: the joiner was let go (%s); waiting for the next\n",
                         s.end_message().c_str());
            link_.release(s);
            session_ = make_();
            everConnected_ = false;
            lastEvent_ = cEnetLink::Nothing;
            wait_.show();
        }
        return true;
    }

    std::unique_ptr<cNetSession> &session_;
    int raceTicks_ = -1;  // ticks since the race under way started; -1 none under way
    std::unique_ptr<cNetSession> trial_;  // hosting: a newcomer that may be the racing player, until it proves it
    std::function<std::unique_ptr<cNetSession>()> make_;
    cEnetLink &link_;
    const cFrameAssets &assets_;
    cReachWait &wait_;
    cCarried *stay_;
    cNetHolds *holds_;
    cLinkFigures figures_;
    bool showFigures_ = false, f3Held_ = false;
    int shownDelay_ = 0;
    cEnetLink::Event lastEvent_ = cEnetLink::Nothing;
    bool everConnected_ = false, firstFrame_ = false, hiccup_ = false;
    int shownTenths_ = -1;
    char seconds_[24] = {};
    int shownWatchers_ = 0;
    char watching_[24] = {};
    char way_[120] = {};
};

}  // namespace

std::string return_folder() {
    const char *run = std::getenv("XDG_RUNTIME_DIR");
    // The base directory standard counts a relative path as unset.
    if (run && run[0] == '/') return std::string(run) + "/kiwi-derby";
    std::string data = replay_folder();  // .../kiwi-derby/replays
    const size_t slash = data.rfind('/');
    return slash == std::string::npos ? "" : data.substr(0, slash) + "/returns";
}

int net_loop(cGame &game, const cNetOptions &options, bool *quitAsked) {
    const bool fromTitle = quitAsked != nullptr;
    cShown shown;
    // From the title the display stays: a trouble is told on it, and back to the title.
    auto trouble = [&](const std::string &why, const char *line1, const char *line2) {
        if (!fromTitle) {
            report_fault("%s", why.c_str());
            return 1;
        }
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        show_end(game, shown, line1, line2);
        return 1;
    };
    uint64_t assetHash;
    std::string error;
    if (!hash_asset_files(assetHash, error)) return trouble(error, "THE GAME'S DATA FILES CANNOT BE READ", "");
    const int side = options.mode == cNetOptions::Host ? 0 : 1;
    std::unique_ptr<cNetSession> session;
    // The score kept for the player of the last match, when the host stays.
    cCarried carried;
    carried.ownId = net_player_id();
    // A host that stays keeps its first match's race: one file, one match
    // (the same match when it goes on after its player came back).
    bool keeping = true;
    // The match a host holds for its player, who may come back within a minute.
    cNetHolds holds;
    // Joining: the match's return secret, kept while the match may be come back to.
    const std::string returns = side == 1 ? return_folder() : "";
    const auto make_session = [&] {
        std::unique_ptr<cNetSession> session = std::make_unique<cNetSession>(side, assetHash, *game.state);
        session->carry_score(carried.ownId, carried.forPlayer, carried.wins[0], carried.wins[1]);
        if (side == 0) session->set_first_to(game.match ? game.match->firstTo : 0);  // the host's match holds
        if (const cNetHeld *held = holds.current(clock_ms())) session->hold(*held);
        if (options.delay >= 0) session->fix_delay(options.delay);
        if (side == 1)
            session->find_return = [&returns](uint64_t host, uint8_t secret[kNetReturnBytes]) {
                std::string problem;
                const bool found = load_return_secret(returns, host, secret, problem);
                if (!problem.empty()) std::fprintf(stderr, "kiwi-derby: %s\n", problem.c_str());
                return found;
            };
        session->set_link_limit(options.linkLimitMs         ? options.linkLimitMs
                                : game.settings ? uint32_t(game.settings->linkTimeout) * 1000
                                                : kNetLinkLimitMs);
        // The race is kept as both sides confirm it: the same records in both files.
        cNetSession *s = session.get();
        session->on_confirmed = [&game, s, &keeping](uint32_t t, const cGameState &state) {
            if (!game.recorder || !keeping) return;
            game.recorder->match_length(uint8_t(s->first_to()));
            game.recorder->tick(s->input_of(t - 1), state);
        };
        return session;
    };
    session = make_session();

    cEnetLink link;
    link.on_note = [](const std::string &note) { std::fprintf(stderr, "kiwi-derby: %s\n", note.c_str()); };
    const std::string port = std::to_string(options.port);
    const bool opened =
        side == 0 ? link.host(options.port, error) : link.join(options.targets, options.localPort, error);
    if (!opened) return trouble(error, "THE NETWORK GAME CANNOT START", upper(error).c_str());
    watch_close_requests();
    const std::string where = options.joinCode ? options.address : options.address + ":" + port;
    if (side == 0) {
        std::fprintf(stderr, "kiwi-derby: waiting for the other player on UDP port %s\n", port.c_str());
        show_message(game, shown, "WAITING FOR THE OTHER PLAYER", "ON UDP PORT " + port);
    } else {
        std::fprintf(stderr, "kiwi-derby: connecting to %s\n", where.c_str());
        show_message(game, shown, "CONNECTING TO", upper(where));
    }
    // The ways in through the home routers, gathered while waiting.
    cNetReach reach(link);
    cReachPlan plan;
    plan.hosting = side == 0;
    plan.mapPort = side == 0 && options.mapPort;
    if (game.settings) plan.mapLease = game.settings->portLease;
    plan.stun = options.stunServer;
    plan.punch = options.punch;
    plan.relay = options.relayServer;
    plan.relayUser = options.relayUser;
    plan.relayPassword = options.relayPassword;
    // The host's outside ways, not its home address, are what a joiner would relay to.
    if (side == 1)
        for (const cNetEndpoint &t : options.targets)
            if (!(options.joinCode && t == cNetEndpoint{options.code.lanIp, options.code.localPort}))
                plan.relayTargets.push_back(t);
    reach.start(plan, clock_ms());
    const bool throughRouters =
        side == 0 ? !options.punch.empty() : options.joinCode || options.localPort || options.stunServer.ip;
    cReachWait wait{};
    wait.reach = &reach;
    wait.game = &game;
    wait.shown = &shown;
    wait.side = side;
    wait.port = port;
    wait.where = where;
    wait.throughRouters = throughRouters;
    wait.startMs = clock_ms();
    wait.mayGoBack = fromTitle;
    wait.takesCode = side == 0;
    wait.kept = &carried;
    // From the title the host's player types this game's code first.
    if (side == 1 && fromTitle) wait.limitMs = cReachWait::kFromTitleMs;

    // A host stays for the evening's matches, the score kept for the same
    // player, unless told to end after the first.
    cNetTicks ticks(session, make_session, link, *game.assets, wait, side == 0 && !options.once ? &carried : nullptr, &holds);
    ticks.relayName = options.relayName;
    cWatchServer watch;
    const auto finish_kept = [&] {
        if (keeping && game.recorder && game.recorder->recording()) {
            keeping = false;
            const std::string problem = game.recorder->finish();
            if (!problem.empty()) std::fprintf(stderr, "kiwi-derby: the kept race: %s\n", problem.c_str());
            // The kept match is over for whoever watches it too.
            watch.close(game.recorder->stream());
            ticks.watch = nullptr;
        }
    };
    ticks.on_wait_again = [&](bool holding) {
        if (!holding) finish_kept();
    };
    int matches = 0;
    ticks.on_match_start = [&](bool resumed) {
        if (side == 1 && resumed && keeping) {
            // Its start was raced before this game joined: no file can replay it.
            keeping = false;
            std::fprintf(stderr, "kiwi-derby: this game keeps no replay of a match it came back to\n");
        } else if (!resumed && matches > 0) {
            finish_kept();
        }
        matches++;
        holds.started(session->peer_id(), resumed);  // a held match taken is held no more
        uint8_t secret[kNetReturnBytes];
        std::string problem;
        const size_t parent = returns.rfind('/');
        if (side == 1 && session->return_secret(secret) &&
            !(make_folders(returns.substr(0, parent == std::string::npos ? 0 : parent), problem) &&
              save_return_secret(returns, session->peer_id(), secret, problem)))
            std::fprintf(stderr, "kiwi-derby: this game could not come back to the match if it were stopped: %s\n",
                         problem.c_str());
    };
    // Whoever watches the match connects on the same port number, over TCP.
    if (side == 0 && game.recorder && game.recorder->recording()) {
        if (watch.open(options.port, error)) {
            ticks.watch = &watch;
            ticks.kept = game.recorder;
            game.recorder->chunk_every(kWatchChunkTicks);
        } else {
            std::fprintf(stderr, "kiwi-derby: nobody can watch this match: %s\n", error.c_str());
        }
    }
    const bool quit = run_loop(game, ticks, shown);
    if (game.controls) game.controls->lineTaken = false;
    if (fromTitle) *quitAsked = quit;
    if (quit) session->leave();
    // Whoever watches gets the match to its last confirmed tick before the
    // stream closes (the file itself is finished after, as it always was).
    if (ticks.watch && game.recorder) {
        game.recorder->flush();
        watch.close(game.recorder->stream());
        ticks.watch = nullptr;
    }
    if (wait.wentBack) return 0;
    if (ticks.unreachable)
        return trouble("cannot reach " + where + " (no game hosting there?)", "NO GAME HOSTING THERE", upper(where).c_str());
    if (wait.failed) {
        const std::string why = "cannot reach the other player through the routers in " +
                                std::to_string(wait.limitMs / 1000) + " s: " + reach.what_would_help();
        if (!fromTitle) return trouble(why, "", "");
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        std::vector<std::string> lines = {"NO WAY THROUGH THE ROUTERS", ""};
        for (const std::string &l : wrap(upper(reach.what_would_help()))) lines.push_back(l);
        show_end(game, shown, lines);
        return 1;
    }
    link.close(*session, 300);
    if (ticks.started) report_stats(*session, link);
    // Only a match that may be come back to keeps its secret: one lost
    // without a farewell (a killed game keeps it too, having no say).
    if (side == 1 && ticks.started && (quit || session->end() != cNetEnd::Lost))
        forget_return_secret(returns, session->peer_id());
    if (quit) return 0;
    const std::string &why = session->end_message();
    switch (session->end()) {
    case cNetEnd::PeerLeft:
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        show_end(game, shown, "THE OTHER PLAYER LEFT", "");
        return 0;
    case cNetEnd::Lost:
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        show_end(game, shown, "THE CONNECTION TO THE OTHER PLAYER WAS LOST", "");
        return kNetLostStatus;
    case cNetEnd::Busy:
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        show_end(game, shown, "A RACE IS ALREADY ON AT THAT HOST", "");
        return 1;
    case cNetEnd::Fault:
        std::fprintf(stderr, "kiwi-derby: the race ended on a fault: %s\n", why.c_str());
        show_end(game, shown, "THE RACE ENDED ON A FAULT", "IN THE GAMES' MESSAGES");
        return 1;
    case cNetEnd::Refused:
        std::fprintf(stderr, "kiwi-derby: refused: %s\n", why.c_str());
        show_end(game, shown, "THE OTHER PLAYER'S GAME", "IS NOT THE SAME AS THIS ONE");
        return 1;
    case cNetEnd::Desync:
        std::fprintf(stderr, "kiwi-derby: %s\n", why.c_str());
        // Both sides keep their file; replayed side by side they show the tick.
        if (game.recorder && game.recorder->recording())
            std::fprintf(stderr, "kiwi-derby: this match's replay is kept: %s\n", game.recorder->keep().c_str());
        show_end(game, shown, "THE TWO GAMES WENT OUT OF STEP", "");
        return 1;
    default:
        return 0;
    }
}
