// A PPP stack that only records: each of the nine operations appends one
// line to "/ppp_stack.log" (through the sandbox), so a test sees what the
// modem side asked of the stack. dialupd_recording links it for the
// relay's own tests.
#include <dialupd/dialupd.h>

#include <platform/sandbox.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void record(const std::string &line)
{
    const int fd = sandbox_open("/ppp_stack.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

std::string hex(const uint8_t *bytes, int count)
{
    std::string s;
    char pair[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        s += pair;
    }
    return s;
}

std::string dotted(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    return text;
}

void init() { record("init"); }
void deinit() { record("deinit"); }
void terminate() { record("terminate"); }
void reset() { record("reset"); }
void setCid(uint8_t cid) { record("setCid " + std::to_string(cid)); }
void markNetworkTerminated() { record("markNetworkTerminated"); }
void frameIn(const uint8_t *bytes, int count) { record("frameIn " + hex(bytes, count)); }
void relayFromCp(const uint8_t *bytes, int count) { record("relayFromCp " + hex(bytes, count)); }
void updateIpParams(const IpParamsRecord *p)
{
    record("updateIpParams " + dotted(p->ipv4Address) + " " + dotted(p->primaryDns) + " " + dotted(p->secondaryDns) +
           " " + hex(p->interfaceId, 8));
}

}  // namespace

extern "C" void PppRegisterOps(PppStackOps *ops)
{
    *ops = PppStackOps{init, deinit, terminate, reset, setCid, markNetworkTerminated, frameIn, relayFromCp,
                       updateIpParams};
}
