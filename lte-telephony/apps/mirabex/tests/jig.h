// The simulated CP of mirabex's tests: one pty per AT channel, each served
// by dialupd's simulated CP (scripted replies, unsolicited lines), and a
// hang-up (end of file) that can be undone with a fresh pty.
#ifndef MIRABEX_TESTS_JIG_H
#define MIRABEX_TESTS_JIG_H

#include "sim_cp.h"

#include <devsim/testing.h>

#include <memory>
#include <string>
#include <vector>

namespace mirabex_test {

class CpChannels {
public:
    // Under the current PLATFORM_ROOT.
    explicit CpChannels(const std::vector<std::string> &devices);
    bool ok() const;
    SimulatedCp &cp(size_t index) { return *cps_[index]; }
    // The master goes away: the daemon reads end of file.
    void hang_up(size_t index);
    // A fresh pty at the same node.
    bool replace(size_t index);

private:
    std::vector<std::string> devices_;
    std::vector<std::unique_ptr<devsim::testing::PtyNode>> nodes_;
    std::vector<std::unique_ptr<SimulatedCp>> cps_;
};

const std::vector<std::string> &sim1_devices();
const std::vector<std::string> &sim2_devices();

// The CP link status the channels report ("/dev/cp_status").
void set_cp_status(int status);
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &text);
// Lines of "/ioctl.log" for node.
std::vector<devsim::testing::IoctlLine> ioctls_of(const std::string &node);
std::string hex(const std::string &bytes);
std::string unhex(const std::string &text);

}  // namespace mirabex_test

#endif
