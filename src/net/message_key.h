#pragma once
// The keyed check on every message of a session but the greeting: both sides
// make a fresh key pair for the session, send the public half in their
// greeting and agree two keys from the halves (libsodium's crypto_kx, an
// X25519 exchange), one for each way. Every later message ends with a keyed
// BLAKE2b hash of its bytes under its way's key; a message whose hash is not
// right is dropped before it counts. A sender off the path between the two
// games never sees the greetings, and one on it cannot work the keys out of
// the public halves, so neither can make a message the session takes, nor an
// ENet farewell it believes (net/enet_link.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/packet.h"
#include "net/seats.h"

constexpr size_t kNetTagBytes = 16;

struct cNetKeyPair {
    uint8_t publicKey[kNetKeyBytes];
    uint8_t secretKey[kNetKeyBytes];
};

struct cNetKeys {
    uint8_t send[kNetKeyBytes];
    uint8_t receive[kNetKeyBytes];
};

// A fresh pair from the system's random source.
void make_key_pair(cNetKeyPair &pair);

// The two ways' keys from this side's pair and the other's public half: the
// host's send key is the joiner's receive key and the other way round. False
// for a public half no honest peer sends (one that gives a known key).
bool agree_keys(int side, const cNetKeyPair &own, const uint8_t peerPublic[kNetKeyBytes], cNetKeys &keys);

// Appends the keyed hash of the message.
void seal(const uint8_t key[kNetKeyBytes], std::vector<uint8_t> &message);

// True when the message ends with the right keyed hash of what comes before
// it; size is then what comes before.
bool unseal(const uint8_t key[kNetKeyBytes], const uint8_t *data, size_t &size);

// What lets a joiner that drops mid-race come back to the same match: a
// secret of the match, worked out on both sides from its keys (so it never
// goes over the wire; the messages are checked, not hidden), kept by the
// joiner in a file only its user reads (net/return_file.h). Coming back on a
// new connection, it proves it holds the secret without sending it: a keyed
// hash, under the secret, of both sides' public halves of that connection,
// which no earlier connection's proof fits.
void derive_return_secret(int side, const cNetKeys &keys, uint8_t secret[kNetReturnBytes]);
void make_return_proof(const uint8_t secret[kNetReturnBytes], const uint8_t hostPublic[kNetKeyBytes],
                       const uint8_t joinerPublic[kNetKeyBytes], uint8_t proof[kNetReturnBytes]);
// In constant time.
bool return_proof_holds(const uint8_t secret[kNetReturnBytes], const uint8_t hostPublic[kNetKeyBytes],
                        const uint8_t joinerPublic[kNetKeyBytes], const uint8_t proof[kNetReturnBytes]);

// The keyed envelope over a whole datagram once a link's keys are agreed
// (net/enet_link.cpp): ENet's own commands (acknowledgements, throttle,
// pings, farewells) carry no check of their own, so the link wraps every
// datagram it sends and opens every one it takes. The envelope starts with
// two bytes ENet would read as a compressed datagram for a peer that is never
// there (it drops those itself), then a counter that grows with every
// datagram sent that way, the datagram, and a keyed hash of all that under
// a key of the way's own: a datagram seen on the wire and sent again carries
// a counter already taken, and is dropped.
constexpr size_t kNetEnvelopeHead = 2 + 8;
constexpr size_t kNetEnvelopeBytes = kNetEnvelopeHead + kNetTagBytes;

// The envelope's key for one way, from that way's message key.
void envelope_key(const uint8_t wayKey[kNetKeyBytes], uint8_t key[kNetKeyBytes]);
bool is_envelope(const uint8_t *data, size_t size);
// The datagram in its envelope, in out.
void wrap_datagram(const uint8_t key[kNetKeyBytes], uint64_t counter, const uint8_t *data, size_t size,
                   std::vector<uint8_t> &out);
// True when the envelope's hash is right; the datagram is then the bytes from
// kNetEnvelopeHead on, size - kNetEnvelopeBytes of them.
bool open_datagram(const uint8_t key[kNetKeyBytes], const uint8_t *data, size_t size, uint64_t &counter);
