#pragma once
// Where a joiner keeps the return secret of its match with a host
// (net/message_key.h), so that a game killed mid-race can come back to it:
// one file for each host, "return-" and the host's player id, readable by
// this user alone, in a folder of this user's alone (app/net_loop.h's
// return_folder). A file that anyone else could have read or written is no
// secret: it is not taken.
#include <cstdint>
#include <string>

#include "net/message_key.h"

// False when no secret is taken: problem "" when there is no file, else why
// the file there is not taken (its name in the words).
bool load_return_secret(const std::string &folder, uint64_t host, uint8_t secret[kNetReturnBytes],
                        std::string &problem);
// Written whole or not at all: a new file, then renamed over the old. The
// folder is made where it is missing; its parents must be there.
bool save_return_secret(const std::string &folder, uint64_t host, const uint8_t secret[kNetReturnBytes],
                        std::string &problem);
void forget_return_secret(const std::string &folder, uint64_t host);

// This login's player id, beside the return secrets: a random secret made
// the first time ("player-id", readable by this user alone), so that no one
// can work it out from the machine's name or the user's id. False with why
// when it can be neither read nor made; the id is then a fresh one for this
// game alone.
bool player_id(const std::string &folder, uint64_t &id, std::string &problem);
