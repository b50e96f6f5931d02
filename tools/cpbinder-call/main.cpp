// cpbinder-call [--tty PATH] NAME CODE ITEM... [-- CODE ITEM...]: looks NAME
// up on the CP and sends each transaction to the handle found, printing
// "N STATUS REPLYHEX" per transaction (numbered from 1).
//   ITEM  t:DESCRIPTOR i:N l:N c:TEXT s8:TEXT s16:TEXT x:HEX b:null oneway
// REPLYHEX is the reply's bytes, "-" when empty.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <platform/log_capture.h>

#include "cpbinder/Binder.h"

using namespace velotra;

namespace {

[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr, "cpbinder-call: %s\n", why.c_str());
    std::fprintf(stderr, "usage: cpbinder-call [--tty PATH] NAME CODE ITEM... [-- CODE ITEM...]\n"
                         "  ITEM: t:DESC i:N l:N c:TEXT s8:TEXT s16:TEXT x:HEX b:null oneway\n");
    std::exit(2);
}

bool parseInt(const std::string &s, long long lo, long long hi, long long *out)
{
    if (s.empty())
        return false;
    char *end;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool parseHex(const std::string &s, std::vector<uint8_t> *out)
{
    if (s.size() % 2)
        return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string hex(const uint8_t *p, size_t n)
{
    if (n == 0)
        return "-";
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Fills data from items; returns the flags.
uint32_t fill(const std::vector<std::string> &items, Parcel *data)
{
    uint32_t flags = 0;
    for (const std::string &it : items) {
        long long v;
        if (it == "oneway") {
            flags |= FLAG_ONEWAY;
        } else if (it.rfind("t:", 0) == 0) {
            data->writeInterfaceToken(android::String16(it.c_str() + 2));
        } else if (it.rfind("i:", 0) == 0) {
            if (!parseInt(it.substr(2), INT32_MIN, UINT32_MAX, &v))
                usage("bad item " + it);
            data->writeInt32(int32_t(uint32_t(v)));
        } else if (it.rfind("l:", 0) == 0) {
            if (!parseInt(it.substr(2), LLONG_MIN, LLONG_MAX, &v))
                usage("bad item " + it);
            data->writeInt64(v);
        } else if (it.rfind("c:", 0) == 0) {
            data->writeCString(it.c_str() + 2);
        } else if (it.rfind("s8:", 0) == 0) {
            data->writeString8(android::String8(it.c_str() + 3));
        } else if (it.rfind("s16:", 0) == 0) {
            data->writeString16(android::String16(it.c_str() + 4));
        } else if (it.rfind("x:", 0) == 0) {
            std::vector<uint8_t> b;
            if (!parseHex(it.substr(2), &b))
                usage("bad item " + it);
            if (!b.empty())
                data->write(b.data(), b.size());
        } else if (it == "b:null") {
            data->writeStrongBinder(nullptr);
        } else {
            usage("bad item " + it);
        }
    }
    return flags;
}

}  // namespace

int main(int argc, char **argv)
{
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--tty") == 0) {
        if (i + 1 >= argc)
            usage("--tty PATH");
        ProcessState::setTtyPath(argv[i + 1]);
        i += 2;
    }
    if (i >= argc)
        usage("NAME missing");
    const char *name = argv[i++];
    std::vector<std::vector<std::string>> txns(1);
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            txns.emplace_back();
        else
            txns.back().push_back(argv[i]);
    }
    std::vector<std::pair<long long, std::vector<std::string>>> parsed;
    for (auto &t : txns) {
        long long code;
        if (t.empty() || !parseInt(t[0], 0, UINT32_MAX, &code))
            usage("CODE missing or bad");
        parsed.emplace_back(code, std::vector<std::string>(t.begin() + 1, t.end()));
    }
    platform::log_set_stderr_priority(5);
    android::sp<IBinder> target = defaultServiceManager()->findService(name);
    if (target == nullptr) {
        std::fprintf(stderr, "cpbinder-call: no service %s on the CP\n", name);
        return 1;
    }
    int n = 1;
    for (auto &t : parsed) {
        Parcel data, reply;
        uint32_t flags = fill(t.second, &data);
        status_t st = target->transact(uint32_t(t.first), data, &reply, flags);
        std::printf("%d %d %s\n", n++, st, hex(reply.data(), reply.dataSize()).c_str());
        std::fflush(stdout);
    }
    return 0;
}
