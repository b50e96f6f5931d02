// vornff-dump: the thumbnail engine's QCP parser (one packet per read).
#include <cinttypes>
#include <cstdio>

#include <mediathumb/sqcpfd.h>

#include "dump.h"

namespace {

class QcpStream : public vdump::Stream {
public:
    QcpStream(sqcpfd *h, int32_t max) : h_(h), max_(max) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override
    {
        // a buffer that holds one packet of the largest rate and no more
        frame->assign(size_t(max_), 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = sqcpfd_get_frm(h_, frame->data(), max_, &len, &st, &en);
        if (r != 0) return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override { return sqcpfd_seek(h_, &target, reached); }

private:
    sqcpfd *h_;
    int32_t max_;
};

class QcpSource : public vdump::Source {
public:
    QcpSource(sqcpfd *h, const sqcpfd_info &info) : h_(h), info_(info) {}
    ~QcpSource() override { sqcpfd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override
    {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = 311;
        char f[320];
        std::snprintf(f, sizeof f,
                      "codec=%.4s rate=%d channels=%d bit_rate=%d packet_size=%d packets=%u offsets=%d duration=%" PRId64,
                      reinterpret_cast<const char *>(&info_.fourcc), info_.sampling_rate, info_.channels,
                      info_.avg_bit_rate, info_.packet_size, info_.packet_count, info_.offsets_present,
                      info_.duration);
        t.fields = f;
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override
    {
        *error = 0;
        int32_t max = 1;
        for (uint8_t b : info_.rate_map)
            if (b + 2 > max) max = b + 2;
        return std::make_unique<QcpStream>(h_, max);
    }

private:
    sqcpfd *h_;
    sqcpfd_info info_;
};

std::unique_ptr<vdump::Source> open_qcp(scmn_mfal *table, int *error)
{
    sqcpfd_info info;
    int32_t err = 0;
    const int64_t hint = 0;
    sqcpfd *h = sqcpfd_create(table, &hint, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<QcpSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_qcp = {"qcp", open_qcp};
}
