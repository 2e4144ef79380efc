#pragma once
// The session's messages over UDP with ENet: the greeting and the farewell on
// a reliable channel, the inputs unreliable and sequenced (a late packet is
// dropped; the next one repeats its inputs anyway).
//
// A host has a few connection slots: each newcomer gets this side's greeting
// and a short time to answer with its own. The first whose greeting fits is
// bound to the session; one that fails (silent, malformed, another version,
// other data, the same side) is dropped with a line on stderr and the host goes
// on waiting; while one is bound, later joiners hear the greeting too and, on
// answering, are told the host is busy, unless one greets with the bound
// player's id while the bound link is silent (Returned): it gets a session of
// its own beside the bound one (a trial), and the seat only when that session
// has its proof (net/seats.h); until then the race goes on as it was.
// Every datagram from the bound peer's address is looked at before ENet reads
// it: one carrying a message without the session's keyed check, or an ENet
// disconnect before the session has ended, is dropped whole, so a sender
// forging the peer's address can neither feed the race nor end it. Once the
// keys are agreed, every datagram between the two goes in a keyed envelope
// with a counter (net/message_key.h), ENet's own commands with the rest: one
// without it, or with a counter already taken, never reaches ENet. Each side
// seals a peer's datagrams, both ways, once it has taken a keyed message or an
// envelope from it, so that it knows the other has the keys: until then (a
// round trip after the greetings) a greeting sent again, or a host's
// unchecked "busy", still gets through. A trial's peer (the player back on a
// new connection) has its envelope too, and keeps it when it takes the seat.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/message_key.h"
#include "net/session.h"

class cTurnClient;

struct _ENetHost;
struct _ENetPeer;

constexpr uint16_t kNetDefaultPort = 26940;
// Connections a host holds at once, the bound one among them.
constexpr int kNetSlots = 8;

class cEnetLink {
public:
    cEnetLink() = default;
    ~cEnetLink();
    cEnetLink(const cEnetLink &) = delete;
    cEnetLink &operator=(const cEnetLink &) = delete;

    // Waits for peers on the port (any address). False with the reason.
    bool host(uint16_t port, std::string &error);
    // Starts connecting; the link is up when poll() says so.
    bool join(const std::string &address, uint16_t port, std::string &error);
    // Starts connecting to every one of the addresses at once, from the local
    // port given (0: any); the first to answer is the link.
    bool join(const std::vector<cNetEndpoint> &targets, uint16_t localPort, std::string &error);
    // Asks every address again, after none answered.
    bool join_again(std::string &error);
    // Only the socket, on the port given (0: any), for datagrams of our own.
    bool open(uint16_t port, std::string &error);

    // A datagram of our own (a STUN request, a hole punch) from the game's
    // socket, so that routers see the same mapping as for the game's packets.
    void send_raw(const cNetEndpoint &to, const uint8_t *data, size_t size);
    // Datagrams that are not the network library's are handed here first;
    // true when taken.
    std::function<bool(const cNetEndpoint &from, const uint8_t *data, size_t size)> on_datagram;
    // Serves the socket for up to waitMs without a session (before a link).
    void serve(uint32_t waitMs);
    uint16_t local_port() const;
    // A relay allocated from this socket: what comes from it for a peer is
    // handed to the network library as that peer's own datagram, and what the
    // library sends to a peer reached through it goes through it.
    cTurnClient *relay = nullptr;
    // The bound peer's address (ip 0: none).
    cNetEndpoint peer_address() const;

    enum Event { Nothing, Connected, Lost, Returned };
    // Sends what the session has queued, hands it what came in from the bound
    // peer; at most one connect or loss a call. Connected: a peer is bound to
    // the session (a host: its greeting fits; a joiner: the link is up).
    // Returned: a newcomer greets with the bound peer's player id while the
    // bound link is silent; bind_trial() a session for it.
    Event poll(cNetSession &session, uint32_t nowMs);
    // A host: binds that newcomer to a session of its own (one made with the
    // same key pair as the one it greeted) beside the bound one; poll() then
    // serves both. Connected when bound.
    Event bind_trial(cNetSession &trial, uint32_t nowMs);
    // The trial proved it: the bound peer is dropped at once, sent nothing
    // more (its game is gone, and the new one may have its address, where the
    // old link's last packets would only be in the way), and the trial's is
    // bound to its session in its place.
    void promote_trial(cNetSession &trial);
    // The trial ended: what its session queued (the host is busy) goes out,
    // and its peer is let go.
    void end_trial(cNetSession &trial);
    // Sends the rest of the outbox and says goodbye, waiting up to waitMs for
    // it to be acknowledged.
    void close(cNetSession &session, uint32_t waitMs);
    // A host: lets the bound peer go after sending what its session has
    // queued (it ended before the race), and waits for the next.
    void release(cNetSession &session);
    bool connected() const { return peer_ != nullptr && up_; }

    // Told each peer a host drops or turns away, and why, for stderr.
    std::function<void(const std::string &)> on_note;
    // Datagrams from the bound peer's address dropped before ENet read them.
    uint64_t forged() const { return forged_; }
    // Of those, envelopes that were right but not newer than one taken.
    uint64_t replayed() const { return replayed_; }

    // Every datagram ENet sends from a link's socket comes here first (the
    // library's own send is interposed in net/enet_link.cpp).
    using RawSend = int (*)(int socket, const void *address, const void *buffers, size_t count);
    static int send_datagram(RawSend real, int socket, const void *address, const void *buffers, size_t count);

private:
    struct Candidate {
        _ENetPeer *peer;
        uint32_t since;
    };
    // A peer's keyed envelope: the two ways' keys, the counters sent and
    // taken, and whether its datagrams must come sealed and ours go so.
    struct Envelope {
        uint8_t sendKey[kNetKeyBytes];
        uint8_t receiveKey[kNetKeyBytes];
        uint64_t sent = 0, taken = 0;
        bool sealed = false;
    };
    void arm();
    void arm(const _ENetPeer *peer, const cNetSession *session);
    bool armed_with(const _ENetPeer *peer, const cNetSession &session);
    void learn_seal(const _ENetHost *host, const _ENetPeer *peer, const cNetSession &session);
    Envelope *envelope_of(const _ENetPeer *peer);
    int open_envelope(_ENetHost *host);
    void flush(cNetSession &session);
    bool make_host(uint16_t port, size_t peers, std::string &error);
    static int intercept(_ENetHost *host, struct _ENetEvent *event);
    bool forged_datagram(const uint8_t *data, size_t size) const;
    static bool new_connection(const uint8_t *data, size_t size);
    void note(_ENetPeer *peer, const std::string &what);
    Event greet(cNetSession &session, _ENetPeer *peer, const uint8_t *data, size_t size, uint32_t nowMs);
    void bind(cNetSession &session, _ENetPeer *peer);
    void turn_away(_ENetPeer *peer);

    _ENetHost *host_ = nullptr;
    _ENetPeer *peer_ = nullptr;
    std::vector<cNetEndpoint> targets_;
    std::vector<_ENetPeer *> trying_;  // joining: every address asked, until one answers
    bool up_ = false;
    bool started_ = false;  // enet_initialize was called
    bool hosting_ = false;
    std::vector<Candidate> candidates_;     // hosting: newcomers not yet greeted
    std::vector<_ENetPeer *> letGo_;        // hosting: asked to go, their disconnects awaited
    _ENetPeer *returned_ = nullptr;         // hosting: a newcomer with the bound player's id
    std::vector<uint8_t> returnedHello_;    // ... and its greeting
    _ENetPeer *trialPeer_ = nullptr;        // ... once bound to a trial session
    cNetSession *trial_ = nullptr;
    const cNetSession *watched_ = nullptr;  // the bound peer's session, for the look at its datagrams
    uint32_t pollMs_ = 0;                   // the session's clock at the latest poll
    bool muted_ = false;                    // nothing goes to the bound peer until muteUntil_ (ENet's clock)
    uint32_t muteUntil_ = 0;
    uint64_t forged_ = 0, replayed_ = 0;
    std::map<const _ENetPeer *, Envelope> envelopes_;  // peers whose keys are agreed
};
