#include "net/message_key.h"

#include <sodium.h>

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
    crypto_generichash(tag, sizeof tag, message.data(), message.size(), key, kNetKeyBytes);
    message.insert(message.end(), tag, tag + sizeof tag);
}

bool unseal(const uint8_t key[kNetKeyBytes], const uint8_t *data, size_t &size) {
    if (size < kNetTagBytes) return false;
    const size_t body = size - kNetTagBytes;
    uint8_t tag[kNetTagBytes];
    crypto_generichash(tag, sizeof tag, data, body, key, kNetKeyBytes);
    if (crypto_verify_16(tag, data + body) != 0) return false;
    size = body;
    return true;
}
