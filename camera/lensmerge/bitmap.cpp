// Bitmap and raw files of the gray and colour images.
#include <quillat/image.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

void put16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

unsigned get16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

uint32_t get32(const unsigned char *p)
{
    return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16);
}

size_t row_size(int width, int bits)
{
    return (static_cast<size_t>(width) * bits + 31) / 32 * 4;
}

void make_headers(unsigned char *h, int width, int height)
{
    std::memset(h, 0, kHeadersSize);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(row_size(width, 24) * height + kHeadersSize));
    put32(h + 10, kHeadersSize);
    put32(h + 14, kInfoHeaderSize);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height));
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 38, 75);
    put32(h + 42, 75);
}

// Writes 24-bit rows; row(i) gives the i-th row to write as B-G-R bytes.
template <typename RowFn>
int write_bitmap(const char *path, int width, int height, RowFn row)
{
    if (!path || width < 1 || height < 1)
        return 0;
    FILE *fp = std::fopen(path, "wb");
    if (!fp)
        return 0;
    unsigned char headers[kHeadersSize];
    make_headers(headers, width, height);
    std::vector<unsigned char> line(row_size(width, 24), 0);
    bool ok = std::fwrite(headers, 1, sizeof headers, fp) == sizeof headers;
    for (int i = 0; ok && i < height; i++) {
        row(i, line.data());
        ok = std::fwrite(line.data(), 1, line.size(), fp) == line.size();
    }
    ok = (std::fclose(fp) == 0) && ok;
    return ok ? 1 : 0;
}

struct BitmapInfo {
    int width;
    int height;
    int bits;
    uint32_t offset;
};

// Reads and checks the two headers: "BM", a 40-byte information header,
// positive sizes within the limit, no compression, an accepted bit count
// and pixel rows that the file holds in full.
bool read_headers(FILE *fp, bool accept8, BitmapInfo &info)
{
    unsigned char h[kHeadersSize];
    if (std::fread(h, 1, sizeof h, fp) != sizeof h)
        return false;
    if (h[0] != 'B' || h[1] != 'M' || get32(h + 14) != kInfoHeaderSize)
        return false;
    const int32_t width = static_cast<int32_t>(get32(h + 18));
    const int32_t height = static_cast<int32_t>(get32(h + 22));
    const unsigned bits = get16(h + 28);
    if (width < 1 || height < 1 || get32(h + 30) != 0)
        return false;
    if (bits != 24 && !(accept8 && bits == 8))
        return false;
    if (static_cast<long long>(width) * height > QUILLAT_MAX_BITMAP_PIXELS)
        return false;
    info.width = width;
    info.height = height;
    info.bits = static_cast<int>(bits);
    info.offset = get32(h + 10);
    if (info.offset < kHeadersSize)
        return false;
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        return false;
    const unsigned long long need =
        info.offset + static_cast<unsigned long long>(row_size(width, info.bits)) * height;
    if (static_cast<unsigned long long>(st.st_size) < need)
        return false;
    return std::fseek(fp, static_cast<long>(info.offset), SEEK_SET) == 0;
}

// Fills a fresh image from the bitmap rows, the last image row first.
// pixel(dst, src) turns one file pixel into the image's.
template <typename Image, typename PixelFn>
bool read_rows(FILE *fp, const BitmapInfo &info, Image &img, int channels, PixelFn pixel)
{
    if (!img.SetSize(info.width, info.height, channels))
        return false;
    const int step = info.bits / 8;
    std::vector<unsigned char> line(row_size(info.width, info.bits));
    for (int i = 0; i < info.height; i++) {
        if (std::fread(line.data(), 1, line.size(), fp) != line.size())
            return false;
        unsigned char *dst =
            img.m_pData + static_cast<size_t>(info.height - 1 - i) * info.width * channels;
        for (int x = 0; x < info.width; x++)
            pixel(dst + static_cast<size_t>(x) * channels, line.data() + static_cast<size_t>(x) * step);
    }
    return true;
}

bool ends_with_raw(const char *path)
{
    const size_t n = std::strlen(path);
    return n >= 4 && std::strcmp(path + n - 4, ".raw") == 0;
}

}  // namespace

int CBGRImage::SaveBitmapFile(char *path, bool bottomUp)
{
    if (!m_pData || m_nChannels != 3)
        return 0;
    const int w = m_nWidth, h = m_nHeight;
    return write_bitmap(path, w, h, [&](int i, unsigned char *line) {
        const int y = bottomUp ? h - 1 - i : i;
        std::memcpy(line, m_pData + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
    });
}

int CGrayImage::SaveBitmapFile(char *path)
{
    if (!m_pData || m_nChannels != 1)
        return 0;
    const int w = m_nWidth, h = m_nHeight;
    return write_bitmap(path, w, h, [&](int i, unsigned char *line) {
        const unsigned char *src = m_pData + static_cast<size_t>(h - 1 - i) * w;
        for (int x = 0; x < w; x++)
            line[x * 3] = line[x * 3 + 1] = line[x * 3 + 2] = src[x];
    });
}

int CBGRImage::LoadBitmapFile(char *path)
{
    if (!path)
        return 0;
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return 0;
    CBGRImage img;
    bool ok;
    if (ends_with_raw(path)) {
        ok = img.Create(QUILLAT_RAW_WIDTH, QUILLAT_RAW_HEIGHT);
        std::vector<unsigned char> line(QUILLAT_RAW_WIDTH);
        for (int y = 0; ok && y < QUILLAT_RAW_HEIGHT; y++) {
            ok = std::fread(line.data(), 1, line.size(), fp) == line.size();
            unsigned char *dst = img.m_pData + static_cast<size_t>(y) * QUILLAT_RAW_WIDTH * 3;
            for (int x = 0; ok && x < QUILLAT_RAW_WIDTH; x++)
                dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = line[x];
        }
    } else {
        BitmapInfo info;
        ok = read_headers(fp, true, info);
        if (ok && info.bits == 24)
            ok = read_rows(fp, info, img, 3, [](unsigned char *d, const unsigned char *s) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            });
        else if (ok)
            ok = read_rows(fp, info, img, 3,
                           [](unsigned char *d, const unsigned char *s) { d[0] = d[1] = d[2] = s[0]; });
    }
    std::fclose(fp);
    if (!ok)
        return 0;
    Swap(img);
    return 1;
}

int CGrayImage::LoadBitmapFile(char *path)
{
    if (!path)
        return 0;
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return 0;
    CGrayImage img;
    BitmapInfo info;
    bool ok = read_headers(fp, false, info) &&
              read_rows(fp, info, img, 1, [](unsigned char *d, const unsigned char *s) {
                  d[0] = static_cast<unsigned char>((2 * s[0] + 9 * s[1] + 5 * s[2]) >> 4);
              });
    std::fclose(fp);
    if (!ok)
        return 0;
    Swap(img);
    return 1;
}
