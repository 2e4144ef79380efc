// --host [PORT] and --join HOST[:PORT]: what each line gives, and the lines refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/net_options.h"

namespace {

bool parse(std::vector<std::string> args, cNetOptions &o, std::string &error) {
    args.insert(args.begin(), "kiwi-derby");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return parse_net_options(int(argv.size()), argv.data(), o, error);
}

TEST(NetOptions, WhatEachLineGives) {
    const struct {
        std::vector<std::string> args;
        cNetOptions::Mode mode;
        const char *address;
        uint16_t port;
    } table[] = {
        {{}, cNetOptions::Local, "", 26940},
        {{"--help", "junk"}, cNetOptions::Local, "", 26940},
        {{"--host"}, cNetOptions::Host, "", 26940},
        {{"--host", "27000"}, cNetOptions::Host, "", 27000},
        {{"--host", "-x"}, cNetOptions::Host, "", 26940},
        {{"--join", "192.0.2.7"}, cNetOptions::Join, "192.0.2.7", 26940},
        {{"--join", "gamebox:65535"}, cNetOptions::Join, "gamebox", 65535},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        ASSERT_TRUE(parse(row.args, o, error)) << error;
        EXPECT_EQ(o.mode, row.mode);
        EXPECT_EQ(o.address, row.address);
        EXPECT_EQ(o.port, row.port);
    }
}

TEST(NetOptions, RefusedLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } table[] = {
        {{"--host", "0"}, "not a port number"},
        {{"--host", "65536"}, "not a port number"},
        {{"--host", "80x"}, "not a port number"},
        {{"--join"}, "needs the host"},
        {{"--join", "box:"}, "not a port number"},
        {{"--join", "box:99999"}, "not a port number"},
        {{"--join", ":27000"}, "no host name"},
        {{"--host", "--join", "box"}, "one at a time"},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        EXPECT_FALSE(parse(row.args, o, error)) << row.args[0];
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
}

}  // namespace
