// What the modem tests share: a sandbox with the three device nodes, the
// simulated CP on the AT channel, and readers of the stack log, the
// ioctl log and sys.ppp.cid.
#ifndef DIALUPD_TESTS_COMMON_H
#define DIALUPD_TESTS_COMMON_H

#include "sim_cp.h"

#include <cutils/properties.h>
#include <devsim/testing.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct ModemNodes {
    devsim::testing::Launcher root;
    std::unique_ptr<devsim::testing::PtyNode> pc, cpTty;
    std::unique_ptr<devsim::testing::SocketNode> ppprd;
    std::unique_ptr<SimulatedCp> cp;

    // The CP's channel as a socket node instead (a CP whose end can go
    // away at once): cpSocket, and no simulated CP.
    std::unique_ptr<devsim::testing::SocketNode> cpSocket;

    explicit ModemNodes(bool cpAsSocket = false)
    {
        root.enter();
        pc = std::make_unique<devsim::testing::PtyNode>("/dev/ttyGS0");
        ppprd = std::make_unique<devsim::testing::SocketNode>("/dev/ppprd");
        if (cpAsSocket) {
            cpSocket = std::make_unique<devsim::testing::SocketNode>("/dev/mdmc_atdun0");
            return;
        }
        cpTty = std::make_unique<devsim::testing::PtyNode>("/dev/mdmc_atdun0");
        cp = std::make_unique<SimulatedCp>(cpTty->master());
    }
    bool ok() const
    {
        return !root.root().empty() && pc->ok() && ppprd->ok() && (cpSocket ? cpSocket->ok() : cpTty->ok());
    }

    std::vector<std::string> stack_log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(root.root() + "/ppp_stack.log");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    size_t stack_count(const std::string &line) const
    {
        size_t n = 0;
        for (const std::string &l : stack_log())
            n += l == line;
        return n;
    }
    // "/dev/ppprd" ioctls as "0xREQ ARG".
    std::vector<std::string> ppprd_requests() const
    {
        std::vector<std::string> out;
        for (const auto &l : devsim::testing::read_ioctl_log())
            if (l.node == "/dev/ppprd") {
                char req[16];
                std::snprintf(req, sizeof(req), "0x%X", l.request);
                out.push_back(std::string(req) + " " + l.arg_hex);
            }
        return out;
    }
    static std::string cid_property()
    {
        char v[PROPERTY_VALUE_MAX];
        property_get("sys.ppp.cid", v, "");
        return v;
    }
    void file(const std::string &path, const std::string &text) const
    {
        std::ofstream(devsim::testing::rooted(path)) << text;
    }
};

#endif
