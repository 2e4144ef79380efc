#pragma once
// The seat rules of a host: who may race in the joiner's seat, and when a
// match held for its player goes on. Beside the rollback (net/session.h),
// which only runs the race it is given: the session asks these rules what a
// greeting and a proof get, the app asks them what to hold and when a
// staying host goes on hosting.
//
// A seat is free, held (a match lost without a farewell, kept a while for
// its player to come back to), or racing. Only the seat's own player may
// take a held or racing seat, and only with its proof (a keyed hash under
// the match's return secret, net/message_key.h): its player id alone is no
// proof, since anyone who saw a greeting on the wire has it.
#include <cstdint>

#include "game/game_state.h"
#include "net/packet.h"

constexpr size_t kNetReturnBytes = 32;

// How long a host holds a match that ended without a farewell for its
// player to come back to.
constexpr uint32_t kNetHoldMs = 60000;

// A match a host holds for its player: the state both sides last agreed on
// (after `tick` ticks), the score then, and until when it is held.
struct cNetHeld {
    uint64_t player = 0;  // 0: none held
    uint32_t tick = 0;
    cGameState state;
    int wins[2] = {0, 0};
    uint32_t untilMs = 0;
    // The match's return secret: only a player that proves it holds it gets
    // the match back (net/message_key.h).
    uint8_t secret[kNetReturnBytes] = {};
};

// Racing: the seat's link is live. RacingSilent: nothing has come through
// it for the notice's time (a hiccup, or its game was killed).
enum class cSeat { Free, Held, Racing, RacingSilent };
// Who greets: the seat's own player by its id, or anyone else.
enum class cSeatGreeting { Another, ItsPlayer };
// The proof a greeter sent: none, one that holds for this connection, one that does not.
enum class cSeatProof { None, Holds, Fails };
// OwnMatch: a match of its own starts. AwaitProof: nothing starts until its
// proof is in. GoesOn: the seat's match goes on with it. Busy: it is told the
// host has a race on, and let go; the seat stays as it was.
enum class cSeatOutcome { OwnMatch, AwaitProof, GoesOn, Busy };

// What a greeting gets, before any proof.
cSeatOutcome seat_on_greeting(cSeat seat, cSeatGreeting who);
// What the proof of one that was awaited gets.
cSeatOutcome seat_on_proof(cSeat seat, cSeatProof proof);
// Both: what a greeter gets in the end.
cSeatOutcome seat_outcome(cSeat seat, cSeatGreeting who, cSeatProof proof);

// A held match is a seat only while it is in time and has a race to go on with.
bool seat_held(const cNetHeld &held, uint32_t nowMs);

// What the host's greeting says about the player its score is kept for: a
// keyed hash of that player's id under this greeting's public half, which
// only that player can tell from another's (0: none kept). The id itself
// never goes to a newcomer.
uint64_t carried_mark(uint64_t player, const uint8_t hostPublic[kNetKeyBytes]);

// The host's one held match. A new hold never clears another player's that
// is still in time; only that player's own match going on takes it.
class cNetHolds {
public:
    // A match ended; lostLink: without a farewell, and `held` is it. Its
    // player has a minute from heardMs, when its last packet came (not from
    // the lost-link verdict, which comes the link limit later). True when it
    // is held now.
    bool ended(bool lostLink, const cNetHeld &held, uint32_t nowMs, uint32_t heardMs);
    // A race began: a held match it went on with is no longer held.
    void started(uint64_t player, bool resumed);
    // The match held now, or nullptr.
    const cNetHeld *current(uint32_t nowMs) const;

private:
    cNetHeld held_;
};

// How a session ended, for a host that stays for the evening: whether it
// waits for the next match (anything but its own player quitting: a stranger
// that sends what no honest game sends is dropped, not obeyed).
enum class cNetEnd;
bool host_waits_again(cNetEnd end);
