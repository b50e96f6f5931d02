// EBML primitives and the buffered file reader of the Matroska parser.
#include <cstring>

#include "mkv_internal.h"

namespace mkv {

int64_t sat_add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t sat_mul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

int64_t u2s(uint64_t v) { return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v); }

bool File::open(const scmn_mfal *table, int32_t mode) {
    t = table;
    h = t->open(t, mode);
    pos = real = bpos = 0;
    blen = 0;
    return h != nullptr;
}

void File::close() {
    if (h) t->close(h);
    h = nullptr;
}

bool File::read(void *dst, int64_t n) {
    auto *out = static_cast<uint8_t *>(dst);
    if (n < 0 || pos < 0) return false;
    while (n > 0) {
        if (pos >= bpos && pos < bpos + blen) {
            int64_t k = bpos + blen - pos;
            if (k > n) k = n;
            std::memcpy(out, buf + (pos - bpos), size_t(k));
            out += k;
            n -= k;
            pos += k;
            continue;
        }
        if (real != pos) {
            if (t->seek(h, &pos) != 0) return false;
            real = pos;
        }
        if (n >= int64_t(sizeof buf)) {
            // large reads go straight to the caller's memory
            int32_t want = n > (1 << 30) ? (1 << 30) : int32_t(n);
            int32_t got = t->read(h, out, want);
            if (got <= 0) return false;
            if (got > want) got = want;
            real += got;
            pos += got;
            out += got;
            n -= got;
            if (got < want) return false;
            continue;
        }
        int32_t got = t->read(h, buf, int32_t(sizeof buf));
        if (got <= 0) {
            blen = 0;
            return false;
        }
        if (got > int32_t(sizeof buf)) got = int32_t(sizeof buf);
        bpos = pos;
        blen = got;
        real += got;
    }
    return true;
}

bool File::id(uint32_t *id, int *len) {
    uint8_t b[4];
    if (!read(b, 1) || b[0] == 0) return false;
    int l = smkvd_get_clz(b[0]) + 1;
    if (l > 4 || !read(b + 1, l - 1)) return false;
    *id = uint32_t(be_uint(b, l));
    if (len) *len = l;
    return true;
}

bool File::vint(uint64_t *v, int *len, int maxlen) {
    uint8_t b[8];
    if (!read(b, 1) || b[0] == 0) return false;
    int l = smkvd_get_clz(b[0]) + 1;
    if (l > maxlen || !read(b + 1, l - 1)) return false;
    b[0] &= uint8_t(0xFF >> l);
    *v = be_uint(b, l);
    if (len) *len = l;
    return true;
}

bool File::header(uint32_t *i, int64_t *size) {
    uint64_t s;
    if (!id(i) || !vint(&s)) return false;
    *size = u2s(s);
    return true;
}

uint64_t be_uint(const uint8_t *p, int64_t n) {
    uint64_t v = 0;
    for (int64_t i = 0; i < n; i++) v = (v << 8) | p[i];
    return v;
}

bool be_float(const uint8_t *p, int64_t n, double *out) {
    if (n == 4) {
        uint32_t u = uint32_t(be_uint(p, 4));
        float f;
        std::memcpy(&f, &u, 4);
        *out = f;
        return true;
    }
    if (n == 8) {
        uint64_t u = be_uint(p, 8);
        std::memcpy(out, &u, 8);
        return true;
    }
    return false;
}

static int mem_vint(const uint8_t *p, int64_t avail, int maxlen, bool keep_marker, uint64_t *v) {
    if (avail < 1 || p[0] == 0) return -1;
    int l = smkvd_get_clz(p[0]) + 1;
    if (l > maxlen || l > avail) return -1;
    uint8_t b[8];
    std::memcpy(b, p, size_t(l));
    if (!keep_marker) b[0] &= uint8_t(0xFF >> l);
    *v = be_uint(b, l);
    return l;
}

bool Mem::next(uint32_t *id, const uint8_t **data, int64_t *size) {
    uint64_t i, s;
    int a = mem_vint(p + off, n - off, 4, true, &i);
    if (a < 0) return false;
    int b = mem_vint(p + off + a, n - off - a, 8, false, &s);
    if (b < 0) return false;
    int64_t left = n - off - a - b;
    if (s > uint64_t(left)) return false;
    *id = uint32_t(i);
    *data = p + off + a + b;
    *size = int64_t(s);
    off += a + b + int64_t(s);
    return true;
}

} // namespace mkv

using namespace mkv;

extern "C" {

int32_t smkvd_get_clz(int32_t byte) {
    static const uint8_t nib[16] = {4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    byte &= 0xFF;
    return byte >> 4 ? nib[byte >> 4] : 4 + nib[byte & 15];
}

// The exported primitives read unbuffered through the table's slots.
static bool raw_read(const scmn_mfal *t, void *f, uint8_t *b, int n) {
    return n == 0 || (t->read(f, b, n) == n);
}

static int32_t raw_vint(const scmn_mfal *t, void *f, int maxlen, bool marker, uint64_t *v, int *len) {
    uint8_t b[8];
    if (!raw_read(t, f, b, 1) || b[0] == 0) return -1;
    int l = smkvd_get_clz(b[0]) + 1;
    if (l > maxlen || !raw_read(t, f, b + 1, l - 1)) return -1;
    if (!marker) b[0] &= uint8_t(0xFF >> l);
    *v = be_uint(b, l);
    if (len) *len = l;
    return 0;
}

int32_t smkvd_ebml_get_id_len64(const scmn_mfal *t, void *f, int32_t *id, int64_t *size) {
    uint64_t i, s;
    if (!t || !id || !size || raw_vint(t, f, 4, true, &i, nullptr) || raw_vint(t, f, 8, false, &s, nullptr))
        return -1;
    *id = int32_t(uint32_t(i));
    *size = u2s(s);
    return 0;
}

int32_t smkvd_ebml_get_id_len32(const scmn_mfal *t, void *f, int32_t *id, int32_t *size) {
    uint64_t i, s;
    if (!t || !id || !size || raw_vint(t, f, 4, true, &i, nullptr) || raw_vint(t, f, 4, false, &s, nullptr))
        return -1;
    *id = int32_t(uint32_t(i));
    *size = int32_t(uint32_t(s));
    return 0;
}

int32_t smkvd_ebml_get_len64(const scmn_mfal *t, void *f, int64_t *value) {
    uint64_t v;
    if (!t || !value || raw_vint(t, f, 8, false, &v, nullptr)) return -1;
    *value = u2s(v);
    return 0;
}

int32_t smkvd_ebml_get_len32(const scmn_mfal *t, void *f, int32_t *value) {
    uint64_t v;
    if (!t || !value || raw_vint(t, f, 4, false, &v, nullptr)) return -1;
    *value = int32_t(uint32_t(v));
    return 0;
}

int32_t smkvd_ebml_get_len32_rel(const scmn_mfal *t, void *f, int32_t *value, int32_t *bytes) {
    uint64_t v;
    int l;
    if (!t || !value || !bytes || raw_vint(t, f, 4, false, &v, &l)) return -1;
    *value = int32_t(uint32_t(v));
    *bytes = l;
    return 0;
}

int32_t smkvd_ebml_get_id_len64_buff(const uint8_t *p, int32_t avail, int32_t *id, int64_t *size) {
    uint64_t i, s;
    if (!p || !id || !size) return -1;
    int a = mem_vint(p, avail, 4, true, &i);
    if (a < 0) return -1;
    int b = mem_vint(p + a, avail - a, 8, false, &s);
    if (b < 0 || a + b >= avail) return -1;
    *id = int32_t(uint32_t(i));
    *size = u2s(s);
    return a + b;
}

uint64_t smkvd_b2v_u64(const uint8_t *p, int32_t n) { return p && n > 0 ? be_uint(p, n) : 0; }
uint32_t smkvd_b2v_u32(const uint8_t *p, int32_t n) { return uint32_t(smkvd_b2v_u64(p, n)); }

int32_t get_aac_frequency_index(int32_t rate) {
    static const int32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; i++)
        if (rates[i] == rate) return i;
    return -1;
}

} // extern "C"
