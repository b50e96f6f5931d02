// quillat-shade PROFILE W H IN OUT: applies a lens-shading profile (192
// integers, one a line) with the B-spline shading filter to a W x H Bayer
// frame of 10-bit samples stored as 16-bit little-endian words. A profile
// that does not hold 192 whole numbers is refused.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quillat/quillat.h>

#include "profile_check.h"

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "quillat-shade: %s\n", what);
    return 1;
}

bool parse_side(const char *text, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 1 || v > 65536)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: quillat-shade PROFILE W H IN OUT\n");
        return 2;
    }
    int profile[QUILLAT_PROFILE_COUNT];
    const std::string why = quillat_check_values(argv[1], QUILLAT_PROFILE_COUNT);
    if (!why.empty()) {
        std::fprintf(stderr, "quillat-shade: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    if (!LoadData(profile, argv[1], QUILLAT_PROFILE_COUNT))
        return fail("cannot read the profile");
    int w, h;
    if (!parse_side(argv[2], &w) || !parse_side(argv[3], &h) ||
        static_cast<long long>(w) * h > (1LL << 26))
        return fail("bad frame size");
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<unsigned char> bytes(n * 2);
    FILE *in = std::fopen(argv[4], "rb");
    if (!in)
        return fail("cannot open the input frame");
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    const bool extra = std::fgetc(in) != EOF;
    std::fclose(in);
    if (got != bytes.size() || extra)
        return fail("the input frame does not hold W x H samples");

    CCFAImage frame;
    if (!frame.SetSize(w, h, 1))
        return fail("out of memory");
    frame.m_nBits = 10;
    for (size_t i = 0; i < n; i++)
        frame.m_pData[i] = static_cast<unsigned short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    if (!filter.InitializeParas(profile, QUILLAT_PROFILE_COUNT))
        return fail("profile refused");
    filter.ProcessImage(&frame);
    for (size_t i = 0; i < n; i++) {
        bytes[2 * i] = static_cast<unsigned char>(frame.m_pData[i] & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(frame.m_pData[i] >> 8);
    }
    FILE *out = std::fopen(argv[5], "wb");
    if (!out)
        return fail("cannot create the output frame");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return fail("cannot write the output frame");
    return 0;
}
