/* A peer that connects to a host over ENet and misbehaves in one way, for the
 * end-to-end tests of a host that must go on hosting:
 *   hostile_peer HOST PORT silent          connects and never greets
 *   hostile_peer HOST PORT leave           connects and leaves at once
 *   hostile_peer HOST PORT send HEX        connects and sends these bytes as its greeting
 *   hostile_peer HOST PORT reply [EDIT...] answers with the host's own greeting,
 *                                          as a joiner, edited: OFFSET=BYTE, +tail, -N (cut N bytes)
 *   hostile_peer 0 PORT host-leave          hosts on PORT, and lets the first joiner in and go at once
 * then stays silent. It prints what the host did ("dropped", "busy", "bound":
 * still linked after the wait) and leaves with 0 when the host dropped it or
 * said it was busy, 1 otherwise. */
#include <enet/enet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hex(char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; }

int main(int argc, char **argv) {
    if (argc < 4 || enet_initialize() != 0) return 2;
    if (strcmp(argv[3], "host-leave") == 0) {
        ENetAddress any = {ENET_HOST_ANY, (enet_uint16)atoi(argv[2])};
        ENetHost *server = enet_host_create(&any, 1, 2, 0, 0);
        ENetEvent ev;
        for (int waited = 0; server && waited < 20000; waited += 20) {
            if (enet_host_service(server, &ev, 20) <= 0) continue;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                enet_peer_disconnect(ev.peer, 0);
                for (int i = 0; i < 50; i++) enet_host_service(server, &ev, 20);
                puts("let go");
                return 0;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
        return 1;
    }
    ENetHost *host = enet_host_create(NULL, 1, 2, 0, 0);
    ENetAddress address;
    enet_address_set_host(&address, argv[1]);
    address.port = (enet_uint16)atoi(argv[2]);
    ENetPeer *peer = enet_host_connect(host, &address, 2, 0);
    const char *mode = argv[3];
    ENetEvent e;
    int connected = 0, waitMs = 9000;
    while (waitMs > 0 && !connected) {
        if (enet_host_service(host, &e, 50) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected = 1;
        waitMs -= 50;
    }
    if (!connected) {
        puts("no connection");
        return 1;
    }
    if (strcmp(mode, "leave") == 0) {
        enet_peer_disconnect(peer, 0);
        enet_host_flush(host);
        puts("left");
        return 0;
    }
    if (strcmp(mode, "send") == 0 && argc > 4) {
        unsigned char bytes[512];
        size_t n = 0;
        for (const char *p = argv[4]; p[0] && p[1] && n < sizeof bytes; p += 2) bytes[n++] = (unsigned char)(hex(p[0]) << 4 | hex(p[1]));
        enet_peer_send(peer, 0, enet_packet_create(bytes, n, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    int replied = strcmp(mode, "reply") != 0;
    for (waitMs = 9000; waitMs > 0; waitMs -= 20) {
        if (enet_host_service(host, &e, 20) <= 0) continue;
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            puts("dropped");
            return 0;
        }
        if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
        if (e.packet->dataLength == 1 && e.packet->data[0] == 4) {
            puts("busy");
            return 0;
        }
        if (!replied && e.packet->data[0] == 1) {
            /* The host's greeting, turned into a joiner's: side 1, a key of its own
             * (the 32 bytes from 16); the rest as the host sent it, each field one
             * the game takes. */
            unsigned char bytes[600];
            size_t n = e.packet->dataLength < 512 ? e.packet->dataLength : 512;
            memcpy(bytes, e.packet->data, n);
            if (n > 15) bytes[15] = 1;
            for (size_t i = 16; i < n && i < 48; i++) bytes[i] = (unsigned char)(rand() & 0xff);
            for (int a = 4; a < argc; a++) {
                if (argv[a][0] == '+') bytes[n++] = 0;
                else if (argv[a][0] == '-') n -= (size_t)atoi(argv[a] + 1);
                else {
                    int at = atoi(argv[a]);
                    const char *v = strchr(argv[a], '=');
                    if (v && at >= 0 && at < (int)n) bytes[at] = (unsigned char)strtol(v + 1, NULL, 0);
                }
            }
            enet_peer_send(peer, 0, enet_packet_create(bytes, n, ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(host);
            replied = 1;
        }
        enet_packet_destroy(e.packet);
    }
    puts("bound");
    return 1;
}
