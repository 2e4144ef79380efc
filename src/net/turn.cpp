/*
 * Speaks the client side of TURN, so that two players whose routers let no direct path through can
 * race by way of a relay. The free functions turn messages into bytes and back, and cTurnClient
 * drives them: each request is kept in pending_, repeated by poll() and matched by its transaction
 * in take(), which hands the answer to answered(). The first Allocate normally goes out without a
 * credential; the relay's refusal brings the realm and nonce that the key is made from, and the
 * same question is asked again, signed. Once allocated, a peer gets a channel, and its data goes
 * in Send indications until the relay confirms it. The caller owns the socket and the clock, and
 * has to call poll() often, or repeats and renewals stop.
 */
#include "net/turn.h"

#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace {

// Attribute numbers as the STUN and TURN standards give them. turn_read steps over a type it has
// no case for by its length, so a relay may add others.
enum : uint16_t {
    kAttrUsername = 0x0006,
    kAttrIntegrity = 0x0008,
    kAttrErrorCode = 0x0009,
    kAttrChannel = 0x000C,
    kAttrLifetime = 0x000D,
    kAttrPeer = 0x0012,
    kAttrData = 0x0013,
    kAttrRealm = 0x0014,
    kAttrNonce = 0x0015,
    kAttrRelayed = 0x0016,
    kAttrTransport = 0x0019,
    kAttrMapped = 0x0020,
};
constexpr uint32_t kCookie = 0x2112A442;
// The integrity attribute takes 24 bytes: 4 of type and length, then the 20 of an HMAC-SHA1.
constexpr size_t kHeader = 20, kIntegrityAttr = 24;

// A request goes again every 400 ms, ten times: four seconds before it is given up.
constexpr uint32_t kAgainMs = 400;
// The first send counts as try 1, so nine repeats follow, and the wait after the tenth send ends
// the request.
constexpr int kTries = 10;
// Permissions last five minutes and channels ten: both are renewed well before.
constexpr uint32_t kPermissionRenewMs = 240000, kChannelRenewMs = 300000;
// A stale nonce is taken again this often in a row before the relay is given up on.
constexpr int kStaleRetries = 3;

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    put16(v, uint16_t(x >> 16));
    put16(v, uint16_t(x));
}
void set16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}

// The length field holds the size without padding, while the bytes are filled up to a multiple of
// four: 5 bytes of text give length 5, three zeros and 12 bytes in all. This relies on v being
// aligned already, which the 20-byte header sees to.
void attribute(std::vector<uint8_t> &v, uint16_t type, const void *data, size_t size) {
    put16(v, type);
    put16(v, uint16_t(size));
    const uint8_t *b = static_cast<const uint8_t *>(data);
    v.insert(v.end(), b, b + size);
    while (v.size() % 4) v.push_back(0);
}

// The value is a zero byte, family 1 (IPv4), then port and address XORed with the cookie, the port
// with its upper half: 3478 is 0x0D96 and goes out as 0x2C84.
void xor_address(std::vector<uint8_t> &v, uint16_t type, const cNetEndpoint &e) {
    std::vector<uint8_t> a = {0, 1};
    put16(a, uint16_t(e.port ^ (kCookie >> 16)));
    put32(a, e.ip ^ kCookie);
    attribute(v, type, a.data(), a.size());
}

// The type's class bits (C1 at 0x100, C0 at 0x010) and method bits around them.
uint16_t message_type(uint16_t method, int kind) {
    // Method 3 with kind 2 (success) gives 0x0103, with kind 3 (error) 0x0113; turn_read takes the
    // same bits apart again.
    return uint16_t((method & 0x000F) | ((method & 0x0070) << 1) | ((method & 0x0F80) << 2) | ((kind & 1) << 4) |
                    ((kind & 2) << 7));
}

// The bytes must already have their header length counting the integrity attribute, since the
// length is part of what is hashed.
void integrity(const uint8_t key[16], const uint8_t *bytes, size_t size, uint8_t out[20]) {
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, 16, key);
    hmac_sha1_update(&ctx, size, bytes);
    hmac_sha1_digest(&ctx, SHA1_DIGEST_SIZE, out);
}

bool read_xor_address(const uint8_t *p, size_t n, cNetEndpoint &e) {
    if (n != 8 || p[1] != 1) return false;  // IPv4 only, as the game's link
    e.port = uint16_t(get16(p + 2) ^ (kCookie >> 16));
    e.ip = get32(p + 4) ^ kCookie;
    return true;
}

std::string text_of(const uint8_t *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

}  // namespace

// Nothing is written to out unless the whole message passes. With a null key an integrity
// attribute is noted but not checked. The data found points into bytes, so it lasts only as long
// as the caller's buffer.
bool turn_read(const uint8_t *bytes, size_t size, const uint8_t key[16], cTurnMessage &out) {
    // The size is tested first, so that the reads after it stay inside the buffer. Two zero bits
    // at the top set STUN apart from channel data, whose first byte is 0x40 to 0x4F.
    if (size < kHeader || (bytes[0] & 0xC0) != 0 || get32(bytes + 4) != kCookie) return false;
    const size_t length = get16(bytes + 2);
    // The length leaves out the header and must account for the datagram exactly: a size of 56
    // needs a length of 36.
    if (length % 4 || kHeader + length != size) return false;
    const uint16_t type = get16(bytes);
    cTurnMessage m;
    m.method = uint16_t((type & 0x000F) | ((type >> 1) & 0x0070) | ((type >> 2) & 0x0F80));
    // Bit 4 becomes bit 0 and bit 8 becomes bit 1: type 0x0113 gives kind 3, an error, for method
    // 3.
    m.kind = cTurnMessage::Kind(((type >> 4) & 1) | ((type >> 7) & 2));
    std::memcpy(m.transaction, bytes + 8, 12);
    size_t at = kHeader;
    while (at < size) {
        if (at + 4 > size) return false;
        const uint16_t attr = get16(bytes + at);
        const size_t n = get16(bytes + at + 2);
        const uint8_t *v = bytes + at + 4;
        if (at + 4 + n > size) return false;
        // Whatever follows MESSAGE-INTEGRITY but FINGERPRINT is not covered by it: left unread.
        if (m.hasIntegrity) break;
        switch (attr) {
        case kAttrIntegrity: {
            if (n != 20) return false;
            m.hasIntegrity = true;
            if (key) {
                std::vector<uint8_t> covered(bytes, bytes + at);
                // The sender hashed the message with a length ending at this attribute, so the
                // copy gets that length back: with the attribute at 60 it is 60 + 24 - 20 = 64.
                // Without this, a message with a FINGERPRINT behind it would never match.
                set16(covered, 2, uint16_t(at + kIntegrityAttr - kHeader));
                uint8_t mac[20];
                integrity(key, covered.data(), covered.size(), mac);
                // Compared in constant time, so the time taken does not tell how many bytes
                // agreed.
                m.integrityHolds = sodium_memcmp(mac, v, 20) == 0;
            }
            break;
        }
        case kAttrErrorCode:
            if (n < 4) return false;
            // The hundreds are in the low three bits of the third byte, the rest in the fourth: 4
            // and 38 make 438.
            m.errorCode = (v[2] & 7) * 100 + v[3];
            m.reason = text_of(v + 4, n - 4);
            break;
        case kAttrRealm:
            m.realm = text_of(v, n);
            break;
        case kAttrNonce:
            m.nonce = text_of(v, n);
            break;
        case kAttrLifetime:
            if (n != 4) return false;
            m.lifetime = get32(v);
            break;
        case kAttrRelayed:
            if (!read_xor_address(v, n, m.relayed)) return false;
            m.hasRelayed = true;
            break;
        case kAttrMapped:
            if (!read_xor_address(v, n, m.mapped)) return false;
            m.hasMapped = true;
            break;
        case kAttrPeer:
            if (!read_xor_address(v, n, m.peer)) return false;
            m.hasPeer = true;
            break;
        case kAttrData:
            m.data = v;
            m.dataSize = n;
            break;
        default:
            break;
        }
        // The step includes the padding: a value of 5 bytes moves on by 4 + 8 = 12. As the total
        // is a multiple of four, a value that fits has room for its padding too.
        at += 4 + (n + 3) / 4 * 4;
    }
    if (m.kind == cTurnMessage::Error && m.errorCode == 0) return false;  // an error that names none
    out = m;
    return true;
}

// The order counts: integrity covers what stands before it, so it is appended last. A request with
// an empty realm goes out unsigned, as do the first question to a relay and the Send indications.
std::vector<uint8_t> turn_build(const cTurnRequest &r) {
    std::vector<uint8_t> v;
    put16(v, message_type(r.method, r.indication ? 1 : 0));
    // A placeholder for the length, which is known once the attributes are in.
    put16(v, 0);
    put32(v, kCookie);
    v.insert(v.end(), r.transaction, r.transaction + 12);
    if (r.method == kTurnAllocate) {
        // 17 is UDP's protocol number; the three bytes after it are reserved.
        const uint8_t udp[4] = {17, 0, 0, 0};
        attribute(v, kAttrTransport, udp, 4);
    }
    if (r.channel) {
        const uint8_t c[4] = {uint8_t(r.channel >> 8), uint8_t(r.channel), 0, 0};
        attribute(v, kAttrChannel, c, 4);
    }
    if (r.hasPeer) xor_address(v, kAttrPeer, r.peer);
    if (r.hasLifetime) {
        std::vector<uint8_t> l;
        put32(l, r.lifetime);
        attribute(v, kAttrLifetime, l.data(), 4);
    }
    if (r.data) attribute(v, kAttrData, r.data, r.dataSize);
    if (!r.realm.empty()) {
        attribute(v, kAttrUsername, r.user.data(), r.user.size());
        attribute(v, kAttrRealm, r.realm.data(), r.realm.size());
        attribute(v, kAttrNonce, r.nonce.data(), r.nonce.size());
        // The length has to count the 24 bytes of integrity before they are there, because the
        // relay checks the hash over a header that includes them.
        set16(v, 2, uint16_t(v.size() + kIntegrityAttr - kHeader));
        uint8_t mac[20];
        integrity(r.key, v.data(), v.size(), mac);
        attribute(v, kAttrIntegrity, mac, 20);
    }
    set16(v, 2, uint16_t(v.size() - kHeader));
    return v;
}

// The long-term credential's key is the MD5 of user:realm:password. It depends on the realm, so it
// can be made only once the relay has named one, and again if that changes.
void turn_key(const std::string &user, const std::string &realm, const std::string &password, uint8_t key[16]) {
    const std::string all = user + ":" + realm + ":" + password;
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, all.size(), reinterpret_cast<const uint8_t *>(all.data()));
    md5_digest(&ctx, MD5_DIGEST_SIZE, key);
}

// This framing costs 4 bytes a datagram, where a Send indication costs 36 (header 20, peer address
// 12, data attribute 4) before padding.
std::vector<uint8_t> turn_channel_data(uint16_t channel, const uint8_t *data, size_t size) {
    std::vector<uint8_t> v;
    v.reserve(4 + size);
    put16(v, channel);
    put16(v, uint16_t(size));
    v.insert(v.end(), data, data + size);
    return v;
}

// On false, channel and dataSize may have been written all the same; only a true result makes them
// usable. Five bytes of data are accepted in a datagram of 9 to 12 bytes. The data is not copied.
bool turn_read_channel_data(const uint8_t *bytes, size_t size, uint16_t &channel, const uint8_t *&data,
                            size_t &dataSize) {
    if (size < 4) return false;
    channel = get16(bytes);
    if (channel < 0x4000 || channel > 0x4FFF) return false;
    dataSize = get16(bytes + 2);
    // Over UDP the relay may pad the message to four bytes.
    if (4 + dataSize > size || size - (4 + dataSize) > 3) return false;
    data = bytes + 4;
    return true;
}

cTurnClient::cTurnClient(Send send) : send_(std::move(send)) {}

// This sends through send_, so whatever that callback uses must outlive the client.
cTurnClient::~cTurnClient() {
    if (state_ != Allocated) return;
    // The allocation goes back at once, not after its lifetime; nobody waits for the answer.
    cTurnRequest r;
    r.method = kTurnRefresh;
    randombytes_buf(r.transaction, sizeof r.transaction);
    r.user = user_;
    r.realm = realm_;
    r.nonce = nonce_;
    std::memcpy(r.key, key_, 16);
    r.hasLifetime = true;
    // A Refresh with lifetime 0 tells the relay to delete the allocation.
    r.lifetime = 0;
    const std::vector<uint8_t> bytes = turn_build(r);
    send_(server_, bytes.data(), bytes.size());
}

void cTurnClient::start(const cNetEndpoint &server, const std::string &user, const std::string &password,
                        uint32_t nowMs) {
    server_ = server;
    user_ = user;
    password_ = password;
    state_ = Allocating;
    request(kTurnAllocate, {}, 0, nowMs);
}

// A Binding request needs no credential, so this finds out whether the relay answers, and how
// fast, without taking an allocation. It ends as Pinged or Failed.
void cTurnClient::ping(const cNetEndpoint &server, uint32_t nowMs) {
    server_ = server;
    state_ = Pinging;
    request(kTurnBinding, {}, 0, nowMs);
}

// Builds, sends and files a request under a new random transaction. The built bytes are kept, so a
// repeat is identical and an answer to any copy finds the same entry.
void cTurnClient::request(uint16_t method, const cNetEndpoint &peer, uint16_t channel, uint32_t nowMs,
                          bool withLifetime, uint32_t lifetime) {
    Pending p;
    randombytes_buf(p.transaction, sizeof p.transaction);
    p.method = method;
    p.peer = peer;
    p.channel = channel;
    p.sentMs = p.firstMs = nowMs;
    p.tries = 1;
    // Whether this request was signed decides later how a 401 is read (first challenge or wrong
    // password) and whether a success needs the relay's own integrity.
    p.authed = haveKey_;
    cTurnRequest r;
    r.method = method;
    std::memcpy(r.transaction, p.transaction, 12);
    if (haveKey_) {
        r.user = user_;
        r.realm = realm_;
        r.nonce = nonce_;
        std::memcpy(r.key, key_, 16);
    }
    r.hasPeer = method == kTurnCreatePermission || method == kTurnChannelBind;
    r.peer = peer;
    r.channel = channel;
    r.hasLifetime = withLifetime;
    r.lifetime = lifetime;
    p.bytes = turn_build(r);
    send_(server_, p.bytes.data(), p.bytes.size());
    pending_.push_back(std::move(p));
}

// Clears pending_, so references into it are dead afterwards: callers return at once, and poll()
// and take() do nothing more in this state.
void cTurnClient::fail(const std::string &why) {
    state_ = Failed;
    problem_ = why;
    pending_.clear();
}

void cTurnClient::poll(uint32_t nowMs) {
    if (state_ == Idle || state_ == Failed) return;
    for (size_t i = 0; i < pending_.size();) {
        Pending &p = pending_[i];
        // The unsigned difference stays right when the millisecond clock wraps round.
        if (nowMs - p.sentMs < kAgainMs) {
            i++;
            continue;
        }
        if (p.tries >= kTries) {
            // Worked out before the erase, after which p no longer refers to this request. Only an
            // unanswered Allocate or ping is fatal; other requests are dropped quietly.
            const bool allocating = p.method == kTurnAllocate && state_ == Allocating;
            const bool pinging = state_ == Pinging;
            pending_.erase(pending_.begin() + long(i));
            if (pinging) {
                fail("the relay at " + net_endpoint_text(server_) + " did not answer");
                return;
            }
            if (allocating) {
                fail("the relay at " + net_endpoint_text(server_) + " did not answer");
                return;
            }
            continue;
        }
        p.tries++;
        p.sentMs = nowMs;
        send_(server_, p.bytes.data(), p.bytes.size());
        i++;
    }
    if (state_ != Allocated) return;
    // A null peer matches a request of that method to whomever it is about.
    const auto asking = [this](uint16_t method, const cNetEndpoint *peer) {
        return std::any_of(pending_.begin(), pending_.end(), [&](const Pending &p) {
            return p.method == method && (!peer || p.peer == *peer);
        });
    };
    // lifetime_ is in seconds, so times 500 is half of it in milliseconds: 600 s is refreshed
    // after 300000 ms.
    if (nowMs - allocatedMs_ >= lifetime_ * 500u && !asking(kTurnRefresh, nullptr)) {
        request(kTurnRefresh, {}, 0, nowMs, true, lifetime_);
        allocatedMs_ = nowMs;  // asked again at the next half, whatever the answer
    }
    for (size_t i = 0; i < permitted_.size(); i++)
        if (nowMs - permittedMs_[i] >= kPermissionRenewMs) {
            permittedMs_[i] = nowMs;
            // A permission goes by the IP address alone, hence port 0.
            request(kTurnCreatePermission, {permitted_[i], 0}, 0, nowMs);
        }
    // Only confirmed channels are renewed; a peer whose bind got no answer stays reachable through
    // Send indications.
    for (Peer &p : peers_)
        if (p.bound && nowMs - p.boundMs >= kChannelRenewMs && !asking(kTurnChannelBind, &p.at)) {
            p.boundMs = nowMs;
            request(kTurnChannelBind, p.at, p.channel, nowMs);
        }
}

// May be called before there is an allocation: the address is then only remembered, and the
// Allocate's success asks for it. permitted_ and permittedMs_ run in parallel and must grow
// together.
void cTurnClient::permit(uint32_t ip, uint32_t nowMs) {
    if (std::find(permitted_.begin(), permitted_.end(), ip) != permitted_.end()) return;
    permitted_.push_back(ip);
    permittedMs_.push_back(nowMs);
    if (state_ == Allocated) request(kTurnCreatePermission, {ip, 0}, 0, nowMs);
}

// Address and port must both match, so one player seen from a second port is a second peer with
// its own channel.
cTurnClient::Peer *cTurnClient::peer_at(const cNetEndpoint &at) {
    for (Peer &p : peers_)
        if (p.at == at) return &p;
    return nullptr;
}

// True as soon as a channel number is given out, before the relay has confirmed it, since
// send_to() can already reach the peer.
bool cTurnClient::relays_to(const cNetEndpoint &peer) const {
    if (state_ != Allocated) return false;
    for (const Peer &p : peers_)
        if (p.at == peer) return true;
    return false;
}

// Channel numbers count upwards and are not reused, so past 0x4FFF no further peer is added.
void cTurnClient::relay_through(const cNetEndpoint &peer, uint32_t nowMs) {
    if (state_ != Allocated || peer_at(peer) || nextChannel_ > 0x4FFF) return;
    peers_.push_back({peer, nextChannel_++, false, nowMs});
    bind(peers_.back(), nowMs);
}

// boundMs is the time of asking; bound itself turns true only when the relay's success arrives.
void cTurnClient::bind(Peer &p, uint32_t nowMs) {
    p.boundMs = nowMs;
    request(kTurnChannelBind, p.at, p.channel, nowMs);
}

// True means the datagram was the relay's business and is used up, with dataSize above 0 only if
// it carried something for the game; false leaves it to other readers of the socket. The data
// points into bytes.
bool cTurnClient::take(const cNetEndpoint &from, const uint8_t *bytes, size_t size, uint32_t nowMs,
                       cNetEndpoint &peer, const uint8_t *&data, size_t &dataSize) {
    dataSize = 0;
    if (state_ == Idle || state_ == Failed || from != server_) return false;
    uint16_t channel;
    const uint8_t *payload;
    size_t payloadSize;
    // Tried first, as it is the usual form in a race. Data on a channel no peer has is swallowed
    // with dataSize 0.
    if (turn_read_channel_data(bytes, size, channel, payload, payloadSize)) {
        for (const Peer &p : peers_)
            if (p.channel == channel) {
                peer = p.at;
                data = payload;
                dataSize = payloadSize;
            }
        return true;
    }
    cTurnMessage m;
    if (!turn_read(bytes, size, haveKey_ ? key_ : nullptr, m)) return false;
    if (m.kind == cTurnMessage::Indication) {
        if (m.method != kTurnData || state_ != Allocated) return false;
        if (!m.hasPeer || !m.data) return true;
        // Only an address let in comes through the relay; a new port of it is
        // the other player's router giving the relay a mapping of its own.
        if (std::find(permitted_.begin(), permitted_.end(), m.peer.ip) == permitted_.end()) return true;
        // The new port gets a channel so that send_to() can answer it. When the numbers have run
        // out, the data is still delivered.
        if (!peer_at(m.peer) && nextChannel_ <= 0x4FFF) {
            peers_.push_back({m.peer, nextChannel_++, false, nowMs});
            bind(peers_.back(), nowMs);
        }
        peer = m.peer;
        data = m.data;
        dataSize = m.dataSize;
        return true;
    }
    if (m.kind == cTurnMessage::Request) return false;
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending &p) {
        return std::memcmp(p.transaction, m.transaction, 12) == 0;
    });
    // Another's answer (the STUN probe's, on the same server): not ours to take.
    if (it == pending_.end()) return false;
    // Once the credential is in use, an answer to it must carry the relay's
    // proof that it knows the key: a forged one is dropped, the request stands.
    if (it->authed && m.kind == cTurnMessage::Success && !m.integrityHolds) return true;
    // A copy, because answered() may add to pending_ or clear it while it still reads the request.
    const Pending p = *it;
    pending_.erase(it);
    answered(p, m, nowMs);
    return true;
}

void cTurnClient::answered(const Pending &p, const cTurnMessage &m, uint32_t nowMs) {
    // Only requests sent once are timed: after a repeat nobody can tell which copy was answered.
    // The least figure is kept, so 40, 55 and 30 ms leave 30, and it is at least 1 because 0
    // stands for none yet.
    if (p.tries == 1 && (rtt_ == 0 || nowMs - p.sentMs < rtt_)) rtt_ = std::max<uint32_t>(1, nowMs - p.sentMs);
    if (m.kind == cTurnMessage::Error && p.method == kTurnBinding) {
        fail("the relay at " + net_endpoint_text(server_) + " said " + std::to_string(m.errorCode));
        return;
    }
    if (m.kind == cTurnMessage::Error) {
        const bool allocating = p.method == kTurnAllocate && state_ == Allocating;
        // A 401 to an unsigned request is the normal challenge. One to a signed request falls
        // through, and ends an Allocate as a refused password.
        if (m.errorCode == 401 && !p.authed) {
            if (m.realm.empty() || m.nonce.empty()) {
                if (allocating) fail("the relay at " + net_endpoint_text(server_) + " asked for a password without a realm");
                return;
            }
            realm_ = m.realm;
            nonce_ = m.nonce;
            turn_key(user_, realm_, password_, key_);
            haveKey_ = true;
            // The same question again under a new transaction, now signed; a Refresh has to get
            // its lifetime back as well.
            request(p.method, p.peer, p.channel, nowMs, p.method == kTurnRefresh, lifetime_);
            return;
        }
        // The count stops an endless exchange with a relay that calls each new nonce stale: the
        // fourth 438 without a success between is treated like any other error.
        if (m.errorCode == 438 && !m.nonce.empty() && staleInARow_ < kStaleRetries) {
            staleInARow_++;
            nonce_ = m.nonce;
            if (!m.realm.empty() && m.realm != realm_) {
                realm_ = m.realm;
                // The realm is hashed into the key, so the old key would no longer match.
                turn_key(user_, realm_, password_, key_);
            }
            request(p.method, p.peer, p.channel, nowMs, p.method == kTurnRefresh, lifetime_);
            return;
        }
        if (!allocating) return;  // a permission or a channel refused: the race finds its way without it
        if (m.errorCode == 401)
            fail("the relay at " + net_endpoint_text(server_) + " refused the user \"" + user_ + "\" or its password");
        else
            fail("the relay at " + net_endpoint_text(server_) + " said " + std::to_string(m.errorCode) +
                 (m.reason.empty() ? "" : " " + m.reason));
        return;
    }
    staleInARow_ = 0;
    switch (p.method) {
    case kTurnBinding:
        if (state_ == Pinging) state_ = Pinged;
        break;
    case kTurnAllocate:
        if (state_ != Allocating) return;
        if (!m.hasRelayed) {
            fail("the relay at " + net_endpoint_text(server_) + " gave no relayed address");
            return;
        }
        relayed_ = m.relayed;
        // A lifetime under a minute leaves the earlier figure in place; a tiny one would have
        // poll() refreshing almost without pause.
        if (m.lifetime >= 60) lifetime_ = m.lifetime;
        allocatedMs_ = nowMs;
        state_ = Allocated;
        // Sends the permissions asked for so far, and starts their renewal time from here, since
        // the relay could not hold them before the allocation.
        for (size_t i = 0; i < permitted_.size(); i++) {
            permittedMs_[i] = nowMs;
            request(kTurnCreatePermission, {permitted_[i], 0}, 0, nowMs);
        }
        break;
    case kTurnRefresh:
        if (m.lifetime >= 60) lifetime_ = m.lifetime;
        break;
    case kTurnChannelBind:
        // From here on send_to() uses the short channel framing for this peer.
        if (Peer *peer = peer_at(p.peer)) peer->bound = true;
        break;
    default:
        break;
    }
}

// Data for a peer without an entry is dropped without notice, so relay_through() or a datagram
// from that peer has to come first.
void cTurnClient::send_to(const cNetEndpoint &peer, const uint8_t *data, size_t size, uint32_t) {
    const Peer *p = peer_at(peer);
    if (!p) return;
    if (p->bound) {
        const std::vector<uint8_t> bytes = turn_channel_data(p->channel, data, size);
        send_(server_, bytes.data(), bytes.size());
        return;
    }
    // Until the channel is confirmed the data goes as an indication, which gets no answer: it is
    // not put in pending_ or repeated, and may be lost like any UDP datagram.
    cTurnRequest r;
    r.method = kTurnSend;
    r.indication = true;
    randombytes_buf(r.transaction, sizeof r.transaction);
    r.hasPeer = true;
    r.peer = peer;
    r.data = data;
    r.dataSize = size;
    const std::vector<uint8_t> bytes = turn_build(r);
    send_(server_, bytes.data(), bytes.size());
}
