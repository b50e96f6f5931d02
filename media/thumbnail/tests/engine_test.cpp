// The engine over real files: adapter rules, covers, tag demotion, and
// a failing file-access table at every step leaking nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fixture_util.h"
#include "sthmb_ctx.h"

namespace {

// The engine's path source behind a wrapper that fails call number
// `fail_at` and counts the handles it has open.
struct Faulty {
    scmn_mfal t{};
    std::string path;
    int64_t calls = 0, fail_at = -1;
    std::set<void *> live;
    int misuse = 0;

    static Faulty *self(const scmn_mfal *t) { return static_cast<Faulty *>(t->reserved8[0]); }
    static thread_local Faulty *current;
    bool fault() { return calls++ == fail_at; }

    explicit Faulty(const std::string &p) : path(p)
    {
        t.open = [](const scmn_mfal *tab, int32_t mode) -> void * {
            Faulty *f = self(tab);
            if (f->fault()) return nullptr;
            scmn_mfal inner{};
            inner.user = const_cast<char *>(f->path.c_str());
            void *h = sthmb_file_open(&inner, mode);
            if (h) f->live.insert(h);
            return h;
        };
        t.close = [](void *h) -> int32_t {
            if (!current->live.erase(h)) ++current->misuse;
            return sthmb_file_close(h);
        };
        t.read = [](void *h, void *b, int32_t n) -> int32_t {
            if (current->fault()) return -1;
            return sthmb_file_read(h, b, n);
        };
        t.write = sthmb_file_write;
        t.tell = [](void *h, int64_t *p) -> int32_t { return current->fault() ? -1 : sthmb_file_tell(h, p); };
        t.seek = [](void *h, const int64_t *p) -> int32_t { return current->fault() ? -1 : sthmb_file_seek(h, p); };
        t.skip = [](void *h, const int64_t *d) -> int32_t { return current->fault() ? -1 : sthmb_file_skip(h, d); };
        t.size = [](void *h, int64_t *s) -> int32_t { return current->fault() ? -1 : sthmb_file_size(h, s); };
        t.reserved8[0] = this;
        current = this;
    }
};
thread_local Faulty *Faulty::current = nullptr;

// Open, extract every video track and cover, close.
int32_t scenario(const scmn_mfal *t)
{
    sthmb_info info;
    int32_t err = 0;
    sthmb_ctx *c = sthmb_open_mfal(t, &info, &err);
    if (!c) return err;
    for (int i = 0; i < info.video_count + info.image_count; ++i) {
        YuvPic pic(64, 48);
        sthmb_req req{};
        req.track = i;
        int64_t found;
        sthmb_extract(c, &req, &pic.img, &found);
    }
    sthmb_close(c);
    return 0;
}

sthmb_ctx *open(const std::string &name, sthmb_info &info)
{
    int32_t err = 0;
    sthmb_ctx *c = sthmb_open(fixture(name).c_str(), &info, &err);
    EXPECT_NE(c, nullptr) << name << ": " << err;
    return c;
}

} // namespace

TEST(Engine, FailingTableAtEveryStepLeaksNothing)
{
    for (const char *name : {"vp9_opus.webm", "h264_aac.mp4", "h264_aac.mkv", "cover.flac", "rv20.rm", "adts.aac",
                             "unknown.bin"}) {
        SCOPED_TRACE(name);
        Faulty clean(fixture(name));
        const int32_t rc = scenario(&clean.t);
        EXPECT_EQ(rc, std::string(name) == "unknown.bin" ? -5 : 0);
        EXPECT_TRUE(clean.live.empty());
        const int64_t total = clean.calls;
        EXPECT_GT(total, 3);
        const int64_t step = total / 200 + 1;
        for (int64_t n = 0; n < total; n += step) {
            Faulty f(fixture(name));
            f.fail_at = n;
            scenario(&f.t);
            ASSERT_TRUE(f.live.empty()) << "fault at " << n << " of " << total;
            ASSERT_EQ(f.misuse, 0);
        }
    }
}

TEST(Engine, AdapterRules)
{
    sthmb_info info;
    // MP4 with one video track and a cover: index 1 is refused
    sthmb_ctx *c = open("h264_aac.mp4", info);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(info.container_type, 2000);
    EXPECT_EQ(info.video_count, 1);
    EXPECT_EQ(info.image_count, 1);
    EXPECT_EQ(info.images[0].type, 501);
    YuvPic pic(64, 48);
    sthmb_req req{};
    int64_t found = -5;
    req.track = 1;
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), -1);
    req.track = 0;
    req.time = info.duration + 1;
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), -1) << "beyond the duration";
    // time -1 asks for the key frame after the first one
    req.time = -1;
    sthmb_bitb f{};
    ASSERT_EQ(c->adapter_extract(c, &req, &f, &found), 0);
    EXPECT_GT(found, 3000000);
    EXPECT_LT(found, 6000000);
    EXPECT_EQ(f.mt, 104);
    c->adapter_release(c, &f);
    sthmb_close(c);

    // VP9 in WebM: an IVF frame header with the little-endian length
    c = open("vp9_opus.webm", info);
    ASSERT_NE(c, nullptr);
    req = sthmb_req{};
    f = sthmb_bitb{};
    ASSERT_EQ(c->adapter_extract(c, &req, &f, &found), 0);
    ASSERT_GT(f.data_size, 12);
    const uint32_t len = f.addr[0] | f.addr[1] << 8 | f.addr[2] << 16 | uint32_t(f.addr[3]) << 24;
    EXPECT_EQ(int64_t(len), f.data_size - 12);
    EXPECT_EQ(f.mt, 121);
    c->adapter_release(c, &f);
    // flags 0x40000 at 1.3 s: the key frame nearest, 1.447 s
    req.time = 13000000;
    req.flags = STHMB_FLAG_SEEK_NEAREST;
    // (a build without libvpx has no VP9 decoder; the seek still stands)
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), sthmbc_find_decoder(121) ? 0 : -3);
    EXPECT_EQ(found, 14470000);
    sthmb_close(c);

    // audio-only files serve covers only
    c = open("cover.flac", info);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(info.container_type, 322);
    ASSERT_EQ(info.image_count, 1);
    req = sthmb_req{};
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), -3) << "no image decoder";
    req.track = 1;
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), -1);
    sthmb_close(c);
    c = open("adts.aac", info);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(info.audio[0].detail, 1);
    req = sthmb_req{};
    EXPECT_EQ(sthmb_extract(c, &req, &pic.img, &found), -1);
    sthmb_close(c);
}

TEST(Engine, NamesTagsAndUnknownFiles)
{
    sthmb_info info;
    // no MPEG-audio adapter yet: a ".MP3" name does not skip the probes
    sthmb_ctx *c = open("adts.MP3", info);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(info.container_type, 2007);
    sthmb_close(c);

    c = open("badutf8.webm", info);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(info.tags, nullptr);
    EXPECT_EQ(info.tags->title.text.encoding, 700);
    ASSERT_GE(info.tags->title.text.length, 10);
    EXPECT_EQ(std::memcmp(info.tags->title.text.data, "bad\xff\xfetitle", 10), 0);
    sthmb_close(c);

    int32_t err = 0;
    EXPECT_EQ(sthmb_open(fixture("unknown.bin").c_str(), &info, &err), nullptr);
    EXPECT_EQ(err, -5);
}

TEST(Engine, Vp9WrapperChecksFrameLengths)
{
    if (!sthmbc_find_decoder(121)) GTEST_SKIP() << "built without libvpx";
    sthmb_info info;
    sthmb_ctx *c = open("vp9_opus.webm", info);
    ASSERT_NE(c, nullptr);
    sthmb_req req{};
    sthmb_bitb f{};
    int64_t found;
    ASSERT_EQ(c->adapter_extract(c, &req, &f, &found), 0);
    std::vector<uint8_t> block(f.addr, f.addr + f.data_size);
    c->adapter_release(c, &f);
    sthmb_close(c);

    auto decode = [](std::vector<uint8_t> b, int32_t option) {
        int32_t err = 0;
        void *h = svp9td_create(option, &err);
        if (!h) return err;
        sthmb_bitb in{};
        in.addr = b.data();
        in.data_size = int64_t(b.size());
        sthmbc_opt opt{};
        YuvPic pic(176, 144);
        sthmbc_info inf{};
        int32_t rc = svp9td_decode(h, &in, &opt, &pic.img, &inf);
        if (rc == 0 && (inf.decoded_width != 176 || inf.picture != 1)) rc = -9999;
        svp9td_delete(h);
        return rc;
    };
    EXPECT_EQ(decode(block, 2), 0);
    std::vector<uint8_t> two = block;
    two.insert(two.end(), block.begin(), block.end());
    EXPECT_EQ(decode(two, 2), 0);
    std::vector<uint8_t> cut(block.begin(), block.end() - 1);
    EXPECT_EQ(decode(cut, 2), -2000) << "a frame longer than what is left";
    std::vector<uint8_t> zero = block;
    zero[0] = zero[1] = zero[2] = zero[3] = 0;
    EXPECT_EQ(decode(zero, 2), -2000);
    EXPECT_EQ(decode({1, 2, 3, 4}, 2), -306);
    EXPECT_EQ(decode(block, 0), -103);
}
