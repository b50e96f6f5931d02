// zpk-make IN.png OUT.zpk: writes a charging picture as the decoder reads
// it: a 12-byte header chunk ("ZPKH", width, height as u32 little-endian)
// and the PNG itself as the second chunk, each after its u32 length.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void put_u32le(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(v >> (8 * i)));
}

uint32_t get_u32be(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zpk-make IN.png OUT.zpk\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The IHDR chunk comes first: length, "IHDR", width, height.
    if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || std::memcmp(&png[12], "IHDR", 4) != 0) {
        std::fprintf(stderr, "zpk-make: %s is not a PNG\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> out;
    put_u32le(out, 12);
    out.insert(out.end(), {'Z', 'P', 'K', 'H'});
    put_u32le(out, get_u32be(&png[16]));
    put_u32le(out, get_u32be(&png[20]));
    put_u32le(out, uint32_t(png.size()));
    out.insert(out.end(), png.begin(), png.end());
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return o ? 0 : 1;
}
