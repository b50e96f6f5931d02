// The audio data queue and its mixers against a scalar model of the same
// bytes laid out flat: random buffer sizes, partial consumption, the
// narrow/wide rate rules and the saturation table.
#include <velotra/AudioGroup.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace velotra;

namespace {

// The range is symmetric: -32768 becomes -32767, and 32768 becomes 32767.
int16_t sat(int32_t v) { return int16_t(v >= 32768 ? 32767 : v < -32767 ? -32767 : v); }

TEST(AudioMix, SaturationTable)
{
    const struct {
        int32_t in;
        int16_t out;
    } cases[] = {{0, 0},          {32767, 32767},   {32768, 32767},   {65534, 32767},
                 {-32767, -32767}, {-32768, -32767}, {-40000, -32767}, {-65536, -32767},
                 {-1, -1},         {12345, 12345}};
    for (const auto &c : cases)
        EXPECT_EQ(c.out, saturate16(c.in)) << c.in;
    // Through a mixer: 30000 + 30000 and -20000 + -20000.
    AudioData d(true);
    MediaBufferWrapper *b = new MediaBufferWrapper(4);
    // The test never releases the buffer itself; this reference goes into the queue with it.
    b->add_ref();
    int16_t v[2] = {30000, -20000};
    memcpy(b->data(), v, 4);
    android::Mutex::Autolock l(d.lock_);
    ASSERT_EQ(android::OK, d.push(b));
    int16_t dst[2] = {30000, -20000};
    // The length is in bytes, so 4 covers both samples. The sums 60000 and -40000 are clipped to
    // 32767 and -32767.
    d.mix(dst, 4);
    EXPECT_EQ(32767, dst[0]);
    EXPECT_EQ(-32767, dst[1]);
}

// The queue's bytes as one vector.
struct Model {
    std::vector<int16_t> s;
    size_t pos = 0;  // samples consumed
    // In bytes, to compare with size_: 5 samples with 2 consumed give 6.
    size_t size() const { return (s.size() - pos) * 2; }
};

TEST(AudioMix, QueueMatchesScalarModel)
{
    // A fixed seed repeats the same sequence of operations, so a failing round and op can be run
    // again.
    std::mt19937 rng(59);
    for (int round = 0; round < 200; round++) {
        const bool wb = round & 1;
        AudioData d(wb);
        Model m;
        android::Mutex::Autolock l(d.lock_);
        for (int op = 0; op < 60; op++) {
            const int kind = int(rng() % 6);
            if (kind <= 1) {  // push a buffer of 0..400 samples with a random range offset
                // n may be 0, so empty buffers are queued as well and must not disturb the byte
                // count.
                const size_t n = rng() % 401, off = rng() % 3;
                MediaBufferWrapper *b = new MediaBufferWrapper((n + off) * 2);
                b->add_ref();
                int16_t *p = static_cast<int16_t *>(b->data());
                for (size_t i = 0; i < n + off; i++)
                    p[i] = int16_t(rng());
                b->set_range(off * 2, n * 2);
                // Copied before the push, as the buffer belongs to the queue afterwards.
                m.s.insert(m.s.end(), p + off, p + off + n);
                ASSERT_EQ(android::OK, d.push(b));
            } else if (kind == 2) {  // consume or read whole samples
                const size_t n = (rng() % 700) * 2;
                // The extra element keeps the vector non-empty when n is 0.
                std::vector<int16_t> got(n / 2 + 1, 7);
                const bool reading = rng() & 1;
                const size_t r = reading ? d.read(got.data(), n) : d.consume(n);
                // Reading and consuming are all or nothing: with 100 bytes queued, asking for 102
                // returns 0 and leaves all 100.
                if (m.size() < n) {
                    EXPECT_EQ(0u, r);
                } else {
                    EXPECT_EQ(n, r);
                    if (reading) {
                        for (size_t i = 0; i < n / 2; i++)
                            ASSERT_EQ(m.s[m.pos + i], got[i]);
                    }
                    m.pos += n / 2;
                }
            } else {  // one of the three mixers into a frame of random content
                const size_t n = kind == 3 ? 640 : kind == 4 ? 640 : 320;
                std::vector<int16_t> dst(n / 2), want(n / 2);
                for (auto &x : dst)
                    x = int16_t(rng());
                want = dst;
                // Bytes that must be queued for the mix to happen; with fewer, the frame has to
                // stay as it was. The mixers only look at the data: m.pos does not move, and the
                // size check after each operation confirms that nothing was consumed.
                size_t need;
                if (kind == 3) {
                    need = n;
                    if (m.size() >= need)
                        for (size_t i = 0; i < n / 2; i++)
                            want[i] = sat(want[i] + m.s[m.pos + i]);
                    d.mix(dst.data(), n);
                } else if (kind == 4) {
                    // A narrow queue is doubled up to 16 kHz: output samples 0 and 1 both take
                    // queued sample 0, so 320 bytes fill a 640-byte frame.
                    need = wb ? n : n / 2;
                    if (m.size() >= need)
                        for (size_t i = 0; i < n / 2; i++)
                            want[i] = sat(want[i] + m.s[m.pos + (wb ? i : i / 2)]);
                    d.mixInto16K(dst.data(), n);
                } else {
                    // A wide queue gives every second sample: output 0, 1, 2 take 0, 2, 4, so a
                    // 320-byte frame needs 640 queued bytes.
                    need = wb ? 2 * n : n;
                    if (m.size() >= need)
                        for (size_t i = 0; i < n / 2; i++)
                            want[i] = sat(want[i] + m.s[m.pos + (wb ? 2 * i : i)]);
                    d.mixInto8K(dst.data(), n);
                }
                ASSERT_EQ(want, dst) << "round " << round << " op " << op << " kind " << kind;
            }
            ASSERT_EQ(m.size(), d.size_);
        }
    }
}

// A null buffer is accepted with OK but adds nothing, so the queue is still empty when 2 bytes are
// asked for.
TEST(AudioMix, NullPushChangesNothing)
{
    AudioData d(false);
    android::Mutex::Autolock l(d.lock_);
    EXPECT_EQ(android::OK, d.push(nullptr));
    EXPECT_EQ(0u, d.size_);
    EXPECT_EQ(0u, d.consume(2));
}

}  // namespace
