#include "jig.h"

#include <fstream>
#include <sstream>

namespace mirabex_test {

CpChannels::CpChannels(const std::vector<std::string> &devices) : devices_(devices)
{
    for (size_t i = 0; i < devices.size(); ++i) {
        nodes_.push_back(nullptr);
        cps_.push_back(nullptr);
        replace(i);
    }
}

bool CpChannels::ok() const
{
    for (const auto &n : nodes_)
        if (!n || !n->ok())
            return false;
    return true;
}

void CpChannels::hang_up(size_t index)
{
    cps_[index].reset();
    nodes_[index].reset();
}

bool CpChannels::replace(size_t index)
{
    cps_[index].reset();
    nodes_[index].reset();  // its destructor removes the link
    nodes_[index] = std::make_unique<devsim::testing::PtyNode>(devices_[index]);
    if (!nodes_[index]->ok())
        return false;
    cps_[index] = std::make_unique<SimulatedCp>(nodes_[index]->master());
    return true;
}

const std::vector<std::string> &sim1_devices()
{
    static const std::vector<std::string> d = {"/dev/mdmc_atsol0", "/dev/mdmc_atunsol0", "/dev/mdmc_at0_1"};
    return d;
}

const std::vector<std::string> &sim2_devices()
{
    static const std::vector<std::string> d = {"/dev/mdmc_atsol1", "/dev/mdmc_atunsol1"};
    return d;
}

void set_cp_status(int status)
{
    write_file(devsim::testing::rooted("/dev/cp_status"), std::to_string(status) + "\n");
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::vector<devsim::testing::IoctlLine> ioctls_of(const std::string &node)
{
    std::vector<devsim::testing::IoctlLine> out;
    for (const auto &l : devsim::testing::read_ioctl_log())
        if (l.node == node)
            out.push_back(l);
    return out;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace mirabex_test
