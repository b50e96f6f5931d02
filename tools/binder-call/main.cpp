// binder-call TXN [-- TXN]...: makes binder transactions and prints, per
// transaction (numbered from 1), "N STATUS REPLYHEX OBJECTS".
//   TXN     TARGET CODE ITEM...  |  sleep MS
//   TARGET  a service name, or @N[.K]: the K-th (default first) binder
//           object of transaction N's reply
//   ITEM    t:DESCRIPTOR i:N l:N c:TEXT s8:TEXT s16:TEXT x:HEX fd:PATH
//           b:@N[.K] b:null oneway
// REPLYHEX is the reply's bytes, OBJECTS the ids of its binder objects
// (equal for the same remote object); "-" stands for an empty field.
#include <binder/BpBinder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace android;

namespace {

struct Reply {
    std::vector<sp<IBinder>> objects;
};

std::vector<Reply> gReplies;
std::map<const IBinder *, int> gLocalIds;
std::map<std::pair<uint64_t, uint64_t>, int> gRemoteIds;
int gNextId = 1;

[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr, "binder-call: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: binder-call TXN [-- TXN]...\n"
                 "  TXN: TARGET CODE ITEM... | sleep MS\n"
                 "  TARGET: service name | @N[.K]\n"
                 "  ITEM: t:DESC i:N l:N c:TEXT s8:TEXT s16:TEXT x:HEX fd:PATH b:@N[.K] b:null oneway\n");
    std::exit(2);
}

bool parseInt(const std::string &s, long long lo, long long hi, long long *out)
{
    if (s.empty())
        return false;
    char *end;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// "@N[.K]" of an earlier transaction.
sp<IBinder> objectRef(const std::string &ref, size_t current)
{
    if (ref.size() < 2 || ref[0] != '@')
        usage("bad reference " + ref);
    const size_t dot = ref.find('.');
    long long n, k = 1;
    if (!parseInt(ref.substr(1, dot == std::string::npos ? std::string::npos : dot - 1), 1,
                  (long long)current - 1, &n) ||
        (dot != std::string::npos && !parseInt(ref.substr(dot + 1), 1, INT_MAX, &k)))
        usage("bad reference " + ref);
    const Reply &r = gReplies[size_t(n - 1)];
    if (size_t(k) > r.objects.size())
        usage("transaction " + std::to_string(n) + " has no object " + std::to_string(k));
    return r.objects[size_t(k - 1)];
}

int objectId(const sp<IBinder> &b)
{
    if (b == nullptr)
        return 0;
    if (BpBinder *p = b->remoteBinder()) {
        auto key = std::make_pair(p->ownerKey(), p->node());
        auto it = gRemoteIds.find(key);
        if (it != gRemoteIds.end())
            return it->second;
        return gRemoteIds[key] = gNextId++;
    }
    auto it = gLocalIds.find(b.get());
    if (it != gLocalIds.end())
        return it->second;
    return gLocalIds[b.get()] = gNextId++;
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

bool parseHex(const std::string &s, std::vector<uint8_t> *out)
{
    if (s.size() % 2)
        return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

void run(const std::vector<std::string> &t, size_t number)
{
    if (t.empty())
        usage("empty transaction");
    if (t[0] == "sleep") {
        long long ms;
        if (t.size() != 2 || !parseInt(t[1], 0, 3600000, &ms))
            usage("sleep MS");
        usleep(useconds_t(ms * 1000));
        gReplies.emplace_back();
        std::printf("%zu 0 - -\n", number);
        std::fflush(stdout);
        return;
    }
    if (t.size() < 2)
        usage("TARGET CODE ITEM...");
    long long code;
    if (!parseInt(t[1], 0, UINT32_MAX, &code))
        usage("bad code " + t[1]);
    Parcel data;
    uint32_t flags = 0;
    for (size_t i = 2; i < t.size(); ++i) {
        const std::string &it = t[i];
        const size_t colon = it.find(':');
        const std::string kind = it.substr(0, colon), value = colon == std::string::npos ? "" : it.substr(colon + 1);
        long long v;
        if (it == "oneway") {
            flags |= IBinder::FLAG_ONEWAY;
        } else if (colon == std::string::npos) {
            usage("bad item " + it);
        } else if (kind == "t") {
            data.writeInterfaceToken(String16(value.c_str()));
        } else if (kind == "i") {
            if (!parseInt(value, INT32_MIN, UINT32_MAX, &v))
                usage("bad int32 " + value);
            data.writeInt32(int32_t(uint32_t(v)));
        } else if (kind == "l") {
            if (!parseInt(value, LLONG_MIN, LLONG_MAX, &v))
                usage("bad int64 " + value);
            data.writeInt64(v);
        } else if (kind == "c") {
            data.writeCString(value.c_str());
        } else if (kind == "s8") {
            data.writeString8(String8(value.c_str()));
        } else if (kind == "s16") {
            data.writeString16(String16(value.c_str()));
        } else if (kind == "x") {
            std::vector<uint8_t> bytes;
            if (!parseHex(value, &bytes))
                usage("bad hex " + value);
            data.write(bytes.data(), bytes.size());
        } else if (kind == "fd") {
            const int fd = open(value.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                usage("cannot open " + value + ": " + std::strerror(errno));
            data.writeFileDescriptor(fd, true);
        } else if (kind == "b") {
            data.writeStrongBinder(value == "null" ? nullptr : objectRef(value, number));
        } else {
            usage("bad item " + it);
        }
    }
    sp<IBinder> target;
    if (t[0][0] == '@') {
        target = objectRef(t[0], number);
        if (target == nullptr)
            usage("no object at " + t[0]);
    } else {
        target = defaultServiceManager()->getService(String16(t[0].c_str()));
    }
    Parcel reply;
    const status_t st = target == nullptr ? NAME_NOT_FOUND : target->transact(uint32_t(code), data, &reply, flags);
    Reply r;
    std::string ids;
    for (size_t off : reply.objectOffsets()) {
        reply.setDataPosition(off);
        sp<IBinder> b = reply.readStrongBinder();
        if (b == nullptr)
            continue;
        r.objects.push_back(b);
        ids += (ids.empty() ? "" : ",") + std::to_string(objectId(b));
    }
    std::printf("%zu %d %s %s\n", number, int(st), hex(reply.data(), reply.dataSize()).c_str(),
                ids.empty() ? "-" : ids.c_str());
    std::fflush(stdout);
    gReplies.push_back(std::move(r));
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::vector<std::string>> txns(1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            txns.emplace_back();
        else
            txns.back().push_back(argv[i]);
    }
    if (argc < 2)
        usage("no transaction");
    for (const auto &t : txns)
        if (t.empty())
            usage("empty transaction");
    for (size_t i = 0; i < txns.size(); ++i)
        run(txns[i], i + 1);
    return 0;
}
