/* Faults of the link, one process each (ctest runs every test alone):
 * the link cannot be reopened within a process. */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <platform/log_capture.h>

#include "cp_sim.h"
#include "cpbinder/Binder.h"

using namespace velotra;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Link {
    CpSim sim;
    Link()
    {
        platform::log_set_stderr_priority(5);
        ProcessState::setTtyPath(sim.slaveName().c_str());
        sim.setScript(CpSim::echo);
        Parcel d, r;
        d.writeInt32(1);
        EXPECT_EQ(IPCThreadState::self()->transact(3, 1, d, &r, 0), NO_ERROR);  // ready
    }
};

// A waiting call wakes with UNKNOWN_ERROR when the link ends, later calls fail at once.
void expectLinkEnded(CpSim &sim, const std::vector<uint8_t> &bad)
{
    sim.setScript([bad](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() == 2)
            return {bad};
        return {};
    });
    Parcel d, r;
    auto t0 = Clock::now();
    EXPECT_EQ(IPCThreadState::self()->transact(3, 2, d, &r, 0), UNKNOWN_ERROR);
    EXPECT_LT(since(t0), 2.0);
    t0 = Clock::now();
    EXPECT_EQ(IPCThreadState::self()->transact(3, 2, d, &r, 0), UNKNOWN_ERROR);
    EXPECT_LT(since(t0), 0.5);
}

TEST(CpFault, TwoGiBSizeWordEndsTheLink)
{
    Link l;
    platform::log_capture_begin();
    expectLinkEnded(l.sim, simFrame(0x6301, ~0u, 0, 0, {}, 0x80000000u));
    bool logged = false;
    for (auto &s : platform::log_capture_end())
        logged |= s.find("refused") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(CpFault, FrameOverOneMiBEndsTheLink)
{
    Link l;
    expectLinkEnded(l.sim, simFrame(0x6300, 0, 10000, 0x10, {}, (1u << 20) + 1));
}

TEST(CpFault, PartialFrameEndsTheLink)
{
    Link l;
    l.sim.setScript([&](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() == 2) {
            auto b = simFrame(0x6301, ~0u, 0, 0, le32(5));
            l.sim.send(std::vector<uint8_t>(b.begin(), b.begin() + 46));
            l.sim.closeMaster();
        }
        return {};
    });
    Parcel d, r;
    auto t0 = Clock::now();
    EXPECT_EQ(IPCThreadState::self()->transact(3, 2, d, &r, 0), UNKNOWN_ERROR);
    EXPECT_LT(since(t0), 2.0);
}

TEST(CpFault, ClosedMasterFailsTheWrite)
{
    Link l;
    l.sim.closeMaster();
    usleep(100000);  // the hang-up reaches the slave side
    Parcel d;
    d.writeInt32(1);
    // The frame cannot be sent: the call fails instead of waiting for a reply.
    auto t0 = Clock::now();
    EXPECT_EQ(IPCThreadState::self()->writeTransactionData(CMD_TRANSACTION, 0x10, 3, 4, d, nullptr), UNKNOWN_ERROR);
    Parcel r;
    EXPECT_EQ(IPCThreadState::self()->transact(3, 4, d, &r, 0), UNKNOWN_ERROR);
    EXPECT_LT(since(t0), 2.0);
}

TEST(CpFault, ParcelInErrorIsNotSent)
{
    Link l;
    l.sim.clear();
    Parcel d, r;
    d.setError(NO_MEMORY);
    EXPECT_EQ(IPCThreadState::self()->transact(3, 4, d, &r, 0), NO_MEMORY);
    EXPECT_EQ(r.errorCheck(), NO_MEMORY);
    usleep(50000);
    EXPECT_TRUE(l.sim.frames().empty());
}

}  // namespace
