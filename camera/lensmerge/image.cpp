// Image classes: storage, copies, colour conversions, Bayer sampling and
// renderings for viewing.
#include <quillat/image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

// SetSize divides this by sizeof(T), so it bounds bytes: 2^30 elements of unsigned char, but 2^28
// of int.
constexpr long long kMaxElements = 1LL << 30;

// Compares in 64 bits before narrowing: 300 gives 255 and -5 gives 0, where a bare cast would turn
// 300 into 44.
inline unsigned char clamp_byte(long long v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// 0 blue, 1 green, 2 red: the byte of a B-G-R pixel that a Bayer place
// takes.
inline int bayer_channel(int x, int y)
{
    if ((y & 1) == 0 && (x & 1) == 0)
        return 0;
    if ((y & 1) == 1 && (x & 1) == 1)
        return 2;
    return 1;
}

// C++ leaves a shift by the full width of the type or more undefined, so those cases yield 0
// explicitly. The 64-bit count lets a caller add 1 to the largest unsigned shift without wrapping.
inline unsigned shift_right(unsigned v, unsigned long long s)
{
    return s >= 32 ? 0 : v >> s;
}

// Shows one channel as gray: the offset is added first, then divisor is the value that maps to
// 255. With offset 0 and divisor 1023, a value of 512 becomes 512 * 255 / 1023 = 127. Results
// outside a byte are clamped. The caller owns the returned image.
template <typename Pixel>
CBGRImage *render_single(const CImageDataArray<Pixel> &img, int channel, int divisor, int offset)
{
    if (channel < 0 || channel >= img.m_nChannels || divisor == 0 || !img.m_pData)
        return nullptr;
    CBGRImage *out = new (std::nothrow) CBGRImage;
    if (!out)
        return nullptr;
    if (!out->Create(img.m_nWidth, img.m_nHeight)) {
        delete out;
        return nullptr;
    }
    const size_t count = static_cast<size_t>(img.m_nWidth) * img.m_nHeight;
    for (size_t i = 0; i < count; i++) {
        // Widening here keeps the sum with offset and the product with 255 within range even for
        // int pixels at their limits.
        const long long v = img.m_pData[i * img.m_nChannels + channel];
        const unsigned char g = clamp_byte((v + offset) * 255 / divisor);
        out->m_pData[i * 3] = out->m_pData[i * 3 + 1] = out->m_pData[i * 3 + 2] = g;
    }
    return out;
}

// Entry k of the three arrays drives byte k of the B-G-R output, so channels[0] supplies blue and
// channels[2] red. The same channel may be named more than once. Each array must hold three
// entries, and the caller owns the result.
template <typename Pixel>
CBGRImage *render_three(const CImageDataArray<Pixel> &img, const int *channels, const int *divisors,
                        const int *offsets)
{
    if (!channels || !divisors || !offsets || !img.m_pData)
        return nullptr;
    for (int k = 0; k < 3; k++)
        if (channels[k] < 0 || channels[k] >= img.m_nChannels || divisors[k] == 0)
            return nullptr;
    CBGRImage *out = new (std::nothrow) CBGRImage;
    if (!out)
        return nullptr;
    if (!out->Create(img.m_nWidth, img.m_nHeight)) {
        delete out;
        return nullptr;
    }
    const size_t count = static_cast<size_t>(img.m_nWidth) * img.m_nHeight;
    for (size_t i = 0; i < count; i++) {
        for (int k = 0; k < 3; k++) {
            const long long v = img.m_pData[i * img.m_nChannels + channels[k]];
            out->m_pData[i * 3 + k] = clamp_byte((v + offsets[k]) * 255 / divisors[k]);
        }
    }
    return out;
}

}  // namespace

template <typename T>
CImageDataArray<T>::CImageDataArray() : m_nWidth(0), m_nHeight(0), m_nChannels(0), m_pData(nullptr)
{
}

template <typename T>
CImageDataArray<T>::~CImageDataArray()
{
    delete[] m_pData;
}

template <typename T>
int CImageDataArray<T>::SetSize(int width, int height, int channels)
{
    // The old pixels go before the new size is checked, so pointers into them are invalid even
    // after a refusal. Copy methods must therefore rule out self-copy before they get here.
    delete[] m_pData;
    m_pData = nullptr;
    m_nWidth = m_nHeight = m_nChannels = 0;
    if (width < 1 || height < 1 || channels < 1)
        return 0;
    // Widening before the first product matters: 50000 x 50000 already exceeds an int.
    const long long count = static_cast<long long>(width) * height * channels;
    if (count > kMaxElements / static_cast<long long>(sizeof(T)))
        return 0;
    m_pData = new (std::nothrow) T[static_cast<size_t>(count)];
    if (!m_pData)
        return 0;
    // Sizes are set after the allocation succeeds, so an image sized here has nonzero dimensions
    // together with a buffer. The colour conversions rely on this and test just the channel count.
    m_nWidth = width;
    m_nHeight = height;
    m_nChannels = channels;
    return 1;
}

// Exchanging the pointers along with the sizes leaves each buffer with one owner, so it is freed
// once and no pixel is copied.
template <typename T>
void CImageDataArray<T>::Swap(CImageDataArray &other)
{
    std::swap(m_nWidth, other.m_nWidth);
    std::swap(m_nHeight, other.m_nHeight);
    std::swap(m_nChannels, other.m_nChannels);
    std::swap(m_pData, other.m_pData);
}

// The member bodies live in this source file and the header declares these instantiations extern,
// so another pixel type needs its own line in both places.
template class CImageDataArray<unsigned char>;
template class CImageDataArray<unsigned short>;
template class CImageDataArray<short>;
template class CImageDataArray<int>;

int CGrayImage::Create(int width, int height)
{
    return SetSize(width, height, 1);
}

int CBGRImage::Create(int width, int height)
{
    return SetSize(width, height, 3);
}

// Works in place, leaving Y, Cb, Cr where B, G, R were. The image does not record its colour
// space, so the caller must keep track and pick the matching inverse.
void CBGRImage::BGR2YCbCr()
{
    if (m_nChannels != 3)
        return;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = m_pData + i * 3;
        const int B = p[0], G = p[1], R = p[2];
        // Weights are scaled by 2^14: the Y weights sum to 16384, so white stays 255, and 8192
        // rounds to nearest. The Cb and Cr weights each sum to 0, so any gray gives 128.
        const int Y = (4897 * R + 9611 * G + 1876 * B + 8192) >> 14;
        const int Cb = ((8192 * B - 5428 * G - 2764 * R) >> 14) + 128;
        const int Cr = ((8192 * R - 6853 * G - 1339 * B) >> 14) + 128;
        p[0] = clamp_byte(Y);
        p[1] = clamp_byte(Cb);
        p[2] = clamp_byte(Cr);
    }
}

// Expects bytes in the order BGR2YCbCr leaves them. Rounding makes the trip inexact: pure blue
// (255, 0, 0) has Y 29 and Cb 255, and its blue returns as 29 + 224 = 253.
void CBGRImage::YCbCr2BGR()
{
    if (m_nChannels != 3)
        return;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = m_pData + i * 3;
        const int Y = p[0], u = p[1] - 128, v = p[2] - 128;
        p[0] = clamp_byte(Y + ((29016 * u) >> 14));
        p[1] = clamp_byte(Y - ((11706 * v + 5662 * u) >> 14));
        p[2] = clamp_byte(Y + ((22974 * v) >> 14));
    }
}

void CBGRImage::BGR2YUV()
{
    if (m_nChannels != 3)
        return;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = m_pData + i * 3;
        const int B = p[0], G = p[1], R = p[2];
        const int Y = (4897 * R + 9611 * G + 1876 * B + 8192) >> 14;
        p[0] = clamp_byte(Y);
        // The differences are stored unscaled around 128, so those outside -128..127 are cut. Pure
        // blue has Y 29, and 255 - 29 + 128 = 354 is stored as 255.
        p[1] = clamp_byte(B - Y + 128);
        p[2] = clamp_byte(R - Y + 128);
    }
}

void CBGRImage::YUV2BGR()
{
    if (m_nChannels != 3)
        return;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = m_pData + i * 3;
        const int Y = p[0], u = p[1] - 128, v = p[2] - 128;
        p[0] = clamp_byte(Y + u);
        // Blue and red come back by adding their differences to Y; green has none stored and is
        // worked out from the other two.
        p[1] = clamp_byte(Y - ((3141 * u + 8350 * v) >> 14));
        p[2] = clamp_byte(Y + v);
    }
}

CCFAImage::CCFAImage() : m_nBits(0) {}

int CCFAImage::Copy(const CCFAImage *src)
{
    // Copying onto itself succeeds without touching anything, since SetSize would free the source.
    // A null or empty source is refused with the destination unchanged.
    if (!src || !src->m_pData || src == this)
        return src == this ? 1 : 0;
    if (!SetSize(src->m_nWidth, src->m_nHeight, 1))
        return 0;
    m_nBits = src->m_nBits;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    if (src->m_nChannels == 1) {
        std::memcpy(m_pData, src->m_pData, count * sizeof(unsigned short));
    } else {
        // A source with several interleaved channels contributes its first one, so the result has
        // a single channel either way.
        for (size_t i = 0; i < count; i++)
            m_pData[i] = src->m_pData[i * src->m_nChannels];
    }
    return 1;
}

int CCFAImage::GetCFADataFromImage(CBGRImage *src, int bits)
{
    if (!src)
        return 0;
    // An empty source passes width 0 here and is refused by the range check of the other overload.
    return GetCFADataFromImage(src, 0, 0, src->m_nWidth, src->m_nHeight, bits);
}

int CCFAImage::GetCFADataFromImage(CBGRImage *src, int x0, int y0, int width, int height, int bits)
{
    if (!src || !src->m_pData || src->m_nChannels != 3 || bits < 8 || bits > 16)
        return 0;
    // The sums are formed in 64 bits so that a large origin plus size cannot wrap and pass the
    // test.
    if (x0 < 0 || y0 < 0 || width < 1 || height < 1 ||
        static_cast<long long>(x0) + width > src->m_nWidth ||
        static_cast<long long>(y0) + height > src->m_nHeight)
        return 0;
    if (!SetSize(width, height, 1))
        return 0;
    m_nBits = bits;
    const int up = bits - 8;
    // Filling the low bits lets full scale reach the top of the range: at 10 bits, 255 becomes
    // 1023 and 0 becomes 3. At 8 bits the fill is 0.
    const unsigned fill = (1u << up) - 1;
    for (int y = 0; y < height; y++) {
        const unsigned char *row = src->m_pData + (static_cast<size_t>(y0 + y) * src->m_nWidth + x0) * 3;
        unsigned short *out = m_pData + static_cast<size_t>(y) * width;
        // The Bayer place is taken from window coordinates, so the result starts with blue at its
        // own corner even when x0 or y0 is odd.
        for (int x = 0; x < width; x++)
            out[x] = static_cast<unsigned short>((row[x * 3 + bayer_channel(x, y)] << up) | fill);
    }
    return 1;
}

CBGRImage *CCFAImage::GetBMPFromCFAData(unsigned int shift, bool demosaic)
{
    if (!m_pData || m_nChannels != 1)
        return nullptr;
    // Demosaicing reads whole 2 x 2 cells; an odd size would run past the last column or row.
    if (demosaic && ((m_nWidth & 1) || (m_nHeight & 1)))
        return nullptr;
    CBGRImage *out = new (std::nothrow) CBGRImage;
    if (!out)
        return nullptr;
    if (!out->Create(m_nWidth, m_nHeight)) {
        delete out;
        return nullptr;
    }
    const int w = m_nWidth;
    if (demosaic) {
        for (int y = 0; y < m_nHeight; y += 2) {
            const unsigned short *top = m_pData + static_cast<size_t>(y) * w;
            const unsigned short *bottom = top + w;
            for (int x = 0; x < w; x += 2) {
                // One extra shift halves the sum of the two greens: 400 and 404 with shift 2 give
                // 804 >> 3 = 100.
                const unsigned char colour[3] = {
                    clamp_byte(shift_right(top[x], shift)),
                    clamp_byte(shift_right(top[x + 1] + bottom[x], shift + 1ULL)),
                    clamp_byte(shift_right(bottom[x + 1], shift)),
                };
                // All four pixels of the cell get the same colour, so the output keeps the frame's
                // size at half its detail.
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        std::memcpy(out->m_pData + ((static_cast<size_t>(y + dy) * w) + x + dx) * 3,
                                    colour, 3);
            }
        }
    } else {
        const size_t count = static_cast<size_t>(w) * m_nHeight;
        for (size_t i = 0; i < count; i++) {
            // The shift is the caller's choice and m_nBits is not consulted. A 10-bit 1023 gives
            // 255 with shift 2, while too small a shift saturates.
            const unsigned char g = clamp_byte(shift_right(m_pData[i], shift));
            out->m_pData[i * 3] = out->m_pData[i * 3 + 1] = out->m_pData[i * 3 + 2] = g;
        }
    }
    return out;
}

int CRAW8Image::Copy(const CRAW8Image *src)
{
    if (!src || !src->m_pData || src == this)
        return src == this ? 1 : 0;
    if (!SetSize(src->m_nWidth, src->m_nHeight, 1))
        return 0;
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    // Going element by element with the source's channel count as stride takes the first channel
    // of each pixel.
    for (size_t i = 0; i < count; i++)
        m_pData[i] = src->m_pData[i * src->m_nChannels];
    return 1;
}

int CRAW8Image::GetRAW8DataFromImage(CBGRImage *src)
{
    if (!src || !src->m_pData || src->m_nChannels != 3)
        return 0;
    const int w = src->m_nWidth, h = src->m_nHeight;
    if (!SetSize(w, h, 1))
        return 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *row = src->m_pData + static_cast<size_t>(y) * w * 3;
        unsigned char *out = m_pData + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++)
            out[x] = row[x * 3 + bayer_channel(x, y)];
    }
    return 1;
}

// With split, even and odd columns go to the left and right halves, and rows likewise to top and
// bottom, giving one quadrant per Bayer place. For width 6, columns 0, 2, 4 land on 0, 1, 2 and
// columns 1, 3, 5 on 3, 4, 5.
CBGRImage *CRAW8Image::GetBMPFromRAW8Data(bool split)
{
    if (!m_pData || m_nChannels != 1)
        return nullptr;
    CBGRImage *out = new (std::nothrow) CBGRImage;
    if (!out)
        return nullptr;
    const int w = m_nWidth, h = m_nHeight;
    if (!out->Create(w, h)) {
        delete out;
        return nullptr;
    }
    // With odd sizes two places can share a target; the rest stays 0.
    std::memset(out->m_pData, 0, static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++) {
        const int ty = split ? ((y & 1) ? h / 2 : 0) + y / 2 : y;
        for (int x = 0; x < w; x++) {
            const int tx = split ? ((x & 1) ? w / 2 : 0) + x / 2 : x;
            unsigned char *p = out->m_pData + (static_cast<size_t>(ty) * w + tx) * 3;
            p[0] = p[1] = p[2] = m_pData[static_cast<size_t>(y) * w + x];
        }
    }
    return out;
}

int CMultiChannelImage::Copy(const CMultiChannelImage *src)
{
    if (!src || !src->m_pData || src == this)
        return src == this ? 1 : 0;
    if (!SetSize(src->m_nWidth, src->m_nHeight, src->m_nChannels))
        return 0;
    // SetSize has just given this image the source's three dimensions, so one block copy covers
    // all the interleaved channels.
    std::memcpy(m_pData, src->m_pData,
                static_cast<size_t>(m_nWidth) * m_nHeight * m_nChannels * sizeof(short));
    return 1;
}

CBGRImage *CMultiChannelImage::RenderSingleChannel(int channel, int divisor, int offset)
{
    return render_single(*this, channel, divisor, offset);
}

CBGRImage *CMultiChannelImage::RenderThreeChannel(int *channels, int *divisors, int *offsets)
{
    return render_three(*this, channels, divisors, offsets);
}

CMultiChannelHDRImage::CMultiChannelHDRImage() : m_pChannelDesc(nullptr) {}

CMultiChannelHDRImage::~CMultiChannelHDRImage()
{
    delete[] m_pChannelDesc;
}

// Replaces the pair table together with the pixels, so descriptions of the former channels do not
// survive. The new pairs start at 0.
int CMultiChannelHDRImage::Create(int width, int height, int channels)
{
    delete[] m_pChannelDesc;
    m_pChannelDesc = nullptr;
    if (channels >= 1 && channels <= (1 << 20)) {
        m_pChannelDesc = new (std::nothrow) int[static_cast<size_t>(channels) * 2];
        if (m_pChannelDesc)
            std::fill(m_pChannelDesc, m_pChannelDesc + static_cast<size_t>(channels) * 2, 0);
    }
    return SetSize(width, height, channels);
}

int CMultiChannelHDRImage::Copy(const CMultiChannelHDRImage *src)
{
    if (!src || !src->m_pData || src == this)
        return src == this ? 1 : 0;
    // Create is used rather than SetSize so that the pair table is resized to the new channel
    // count.
    if (!Create(src->m_nWidth, src->m_nHeight, src->m_nChannels))
        return 0;
    std::memcpy(m_pData, src->m_pData,
                static_cast<size_t>(m_nWidth) * m_nHeight * m_nChannels * sizeof(int));
    return 1;
}

CBGRImage *CMultiChannelHDRImage::RenderSingleChannel(int channel, int divisor, int offset)
{
    return render_single(*this, channel, divisor, offset);
}

CBGRImage *CMultiChannelHDRImage::RenderThreeChannel(int *channels, int *divisors, int *offsets)
{
    return render_three(*this, channels, divisors, offsets);
}
