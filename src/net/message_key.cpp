/*
 * Makes a session's keys with libsodium and checks bytes against them. A key pair and the other
 * side's public half give one key for each way; these check single messages, and are hashed
 * further into a key for whole datagrams and a secret for coming back. Both sides must feed each
 * hash the same bytes in the same order, or their results differ. The sealing and opening
 * functions do not start libsodium themselves: they count on the functions that made their keys
 * having done it.
 */
#include "net/message_key.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

namespace {

void start_sodium() {
    // Safe to call again and from any thread; it fails only without a random source.
    if (sodium_init() < 0) std::abort();
}

}  // namespace

void make_key_pair(cNetKeyPair &pair) {
    start_sodium();
    crypto_kx_keypair(pair.publicKey, pair.secretKey);
}

// The server and client calls mirror each other, so the two games must pass different sides or
// their keys will not match. Both calls fill the receive key first. After false the keys are not
// to be used.
bool agree_keys(int side, const cNetKeyPair &own, const uint8_t peerPublic[kNetKeyBytes], cNetKeys &keys) {
    start_sodium();
    static_assert(crypto_kx_PUBLICKEYBYTES == kNetKeyBytes && crypto_kx_SESSIONKEYBYTES == kNetKeyBytes, "key sizes");
    // The host answers as the exchange's server, the joiner as its client.
    const int failed = side == 0
                           ? crypto_kx_server_session_keys(keys.receive, keys.send, own.publicKey, own.secretKey, peerPublic)
                           : crypto_kx_client_session_keys(keys.receive, keys.send, own.publicKey, own.secretKey, peerPublic);
    return failed == 0;
}

void seal(const uint8_t key[kNetKeyBytes], std::vector<uint8_t> &message) {
    uint8_t tag[kNetTagBytes];
    static_assert(kNetTagBytes >= crypto_generichash_BYTES_MIN, "tag size");
    // The hash is taken before the message grows, so it covers the message alone and not itself.
    crypto_generichash(tag, sizeof tag, message.data(), message.size(), key, kNetKeyBytes);
    message.insert(message.end(), tag, tag + sizeof tag);
}

bool unseal(const uint8_t key[kNetKeyBytes], const uint8_t *data, size_t &size) {
    // Without this a message of 10 bytes would make body wrap around to a huge length.
    if (size < kNetTagBytes) return false;
    const size_t body = size - kNetTagBytes;
    uint8_t tag[kNetTagBytes];
    crypto_generichash(tag, sizeof tag, data, body, key, kNetKeyBytes);
    if (crypto_verify_16(tag, data + body) != 0) return false;
    // Changed only once the hash has matched: a refused message leaves size as it was.
    size = body;
    return true;
}

void derive_return_secret(int side, const cNetKeys &keys, uint8_t secret[kNetReturnBytes]) {
    start_sodium();
    // Both ways' keys in the same order on both sides: the host's way first.
    uint8_t both[2 * kNetKeyBytes];
    const uint8_t *hostWay = side == 0 ? keys.send : keys.receive;
    const uint8_t *joinerWay = side == 0 ? keys.receive : keys.send;
    std::copy(hostWay, hostWay + kNetKeyBytes, both);
    std::copy(joinerWay, joinerWay + kNetKeyBytes, both + kNetKeyBytes);
    uint8_t master[crypto_kdf_KEYBYTES];
    // The key derivation takes one key of a fixed size, so both keys are first hashed down to it.
    crypto_generichash(master, sizeof master, both, sizeof both, nullptr, 0);
    static_assert(kNetReturnBytes >= crypto_kdf_BYTES_MIN && kNetReturnBytes <= crypto_kdf_BYTES_MAX, "secret size");
    // A context of its own: the secret is no key the messages are checked with.
    crypto_kdf_derive_from_key(secret, kNetReturnBytes, 1, "return__", master);
    // Either buffer is enough to work the secret out again, so neither is left on the stack.
    sodium_memzero(both, sizeof both);
    sodium_memzero(master, sizeof master);
}

void make_return_proof(const uint8_t secret[kNetReturnBytes], const uint8_t hostPublic[kNetKeyBytes],
                       const uint8_t joinerPublic[kNetKeyBytes], uint8_t proof[kNetReturnBytes]) {
    start_sodium();
    static const char kContext[] = "kiwi-derby return";
    crypto_generichash_state st;
    crypto_generichash_init(&st, secret, kNetReturnBytes, kNetReturnBytes);
    // sizeof counts the closing zero too. Each part hashed here has a fixed length, so no lengths
    // need to go between them.
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t *>(kContext), sizeof kContext);
    crypto_generichash_update(&st, hostPublic, kNetKeyBytes);
    crypto_generichash_update(&st, joinerPublic, kNetKeyBytes);
    crypto_generichash_final(&st, proof, kNetReturnBytes);
}

bool return_proof_holds(const uint8_t secret[kNetReturnBytes], const uint8_t hostPublic[kNetKeyBytes],
                        const uint8_t joinerPublic[kNetKeyBytes], const uint8_t proof[kNetReturnBytes]) {
    uint8_t want[kNetReturnBytes];
    make_return_proof(secret, hostPublic, joinerPublic, want);
    return sodium_memcmp(want, proof, kNetReturnBytes) == 0;
}

namespace {
const uint8_t kEnvelopeMark[2] = {0x4f, 0xfe};
}

// The way's key is the hash's key and the context its input, so datagrams and messages are checked
// under different keys although both come from one.
void envelope_key(const uint8_t wayKey[kNetKeyBytes], uint8_t key[kNetKeyBytes]) {
    start_sodium();
    static const char kContext[] = "kiwi-derby datagram";
    crypto_generichash(key, kNetKeyBytes, reinterpret_cast<const uint8_t *>(kContext), sizeof kContext, wayKey,
                       kNetKeyBytes);
}

bool is_envelope(const uint8_t *data, size_t size) {
    // The size is tested first, so the two mark bytes are there to read. True means only that the
    // bytes look like an envelope; the hash is not checked here.
    return size >= kNetEnvelopeBytes && data[0] == kEnvelopeMark[0] && data[1] == kEnvelopeMark[1];
}

void wrap_datagram(const uint8_t key[kNetKeyBytes], uint64_t counter, const uint8_t *data, size_t size,
                   std::vector<uint8_t> &out) {
    // A datagram of 100 bytes becomes 126: 2 of mark, 8 of counter, the 100, and a 16 byte hash
    // over the 110 before it. data must not point into out, which may move here.
    out.resize(kNetEnvelopeBytes + size);
    out[0] = kEnvelopeMark[0];
    out[1] = kEnvelopeMark[1];
    // Highest byte first: a counter of 258 ends in the bytes 1, 2.
    for (int i = 0; i < 8; i++) out[2 + i] = uint8_t(counter >> (56 - 8 * i));
    std::copy(data, data + size, out.begin() + kNetEnvelopeHead);
    crypto_generichash(out.data() + kNetEnvelopeHead + size, kNetTagBytes, out.data(), kNetEnvelopeHead + size, key,
                       kNetKeyBytes);
}

bool open_datagram(const uint8_t key[kNetKeyBytes], const uint8_t *data, size_t size, uint64_t &counter) {
    if (!is_envelope(data, size)) return false;
    const size_t body = size - kNetTagBytes;
    uint8_t tag[kNetTagBytes];
    crypto_generichash(tag, sizeof tag, data, body, key, kNetKeyBytes);
    if (crypto_verify_16(tag, data + body) != 0) return false;
    // The counter is given out only after the hash matched. Whether it was taken before is for the
    // caller to judge.
    counter = 0;
    for (int i = 0; i < 8; i++) counter = counter << 8 | data[2 + i];
    return true;
}
