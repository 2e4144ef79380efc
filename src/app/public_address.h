#pragma once
#include "app/net_options.h"

// --public-address --port P: asks the STUN server what the internet sees for
// local UDP port P, prints it and gives the exit status (0, or 1 with the
// reason when nobody answers or the mapping depends on the destination).
int print_public_address(const cNetOptions &options);
