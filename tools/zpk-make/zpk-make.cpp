// zpk-make IN.png OUT.zpk: writes a charging picture as the decoder reads
// it: a 12-byte header chunk ("ZPKH", width, height as u32 little-endian)
// and the PNG itself as the second chunk, each after its u32 length.
// A picture the charging loader would refuse is refused here with the
// reason and no output: a width or height of 0 or over 16384, more than
// 2^26 pixels, a PNG whose chunks run past its end or fail their CRC, a
// file over the loader's 64 MiB, and, where this build's decoder reads
// PNG, anything the decoder itself refuses.
#include <koru/koru.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What the loader reads at most (chargemode's image loader).
constexpr size_t kMaxZpkBytes = size_t(64) << 20;

void put_u32le(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(v >> (8 * i)));
}

uint32_t get_u32be(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t crc32(const unsigned char *p, size_t n)
{
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Every chunk inside the file with its CRC, up to IEND; "" or the reason.
std::string check_chunks(const std::vector<unsigned char> &png)
{
    size_t at = 8;
    for (;;) {
        if (png.size() - at < 12)
            return "cut at byte " + std::to_string(png.size()) + " (a chunk header or CRC is missing)";
        const uint32_t length = get_u32be(&png[at]);
        const std::string type(reinterpret_cast<const char *>(&png[at + 4]), 4);
        if (length > png.size() - at - 12)
            return "cut at byte " + std::to_string(png.size()) + " (chunk " + type + " at byte " +
                   std::to_string(at) + " holds " + std::to_string(length) + " bytes)";
        if (crc32(&png[at + 4], size_t(length) + 4) != get_u32be(&png[at + 8 + length]))
            return "chunk " + type + " at byte " + std::to_string(at) + " fails its CRC";
        at += size_t(length) + 12;
        if (type == "IEND")
            return "";
    }
}

// The decoder's workers, run in line.
struct InlineWorker {
    int result = 0;
};
void *worker_create(void *, int)
{
    return new InlineWorker;
}
int worker_run(void *w, korud_work_fn fn, void *arg)
{
    static_cast<InlineWorker *>(w)->result = fn(arg);
    return 0;
}
int worker_wait(void *w, int *result)
{
    if (result)
        *result = static_cast<InlineWorker *>(w)->result;
    return 0;
}
int worker_destroy(void *w)
{
    delete static_cast<InlineWorker *>(w);
    return 0;
}

// Both chunks through the decoder; "" or the reason. A build whose decoder
// reads no PNG checks the header chunk only.
std::string check_decoder(const std::vector<unsigned char> &zpk, size_t header_size)
{
    if (koru_init() != KORU_OK)
        return "the decoder does not start";
    korud_mtal table{};
    table.create = worker_create;
    table.run = worker_run;
    table.wait = worker_wait;
    table.destroy = worker_destroy;
    table.worker_count = 1;
    const korud_cdsc desc{1, &table};
    korud *decoder = korud_create(&desc, nullptr);
    if (!decoder)
        return "the decoder does not start";
    korud_bitb first{}, second{};
    first.addr = zpk.data() + 4;
    first.size = int32_t(header_size);
    second.addr = zpk.data() + 8 + header_size;
    second.size = int32_t(zpk.size() - 8 - header_size);
    std::string why;
    int r = korud_decode(decoder, &first, nullptr);
    if (r < 0)
        why = "the decoder refuses its header (error " + std::to_string(r) + ")";
    else if ((r = korud_decode(decoder, &second, nullptr)) < 0 && r != KORU_ERR_UNSUPPORTED)
        why = "the decoder refuses the PNG (error " + std::to_string(r) + ")";
    korud_delete(decoder);
    return why;
}

std::string refusal(const std::vector<unsigned char> &png)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The IHDR chunk comes first: length 13, "IHDR", width, height.
    if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0 || get_u32be(&png[8]) != 13 ||
        std::memcmp(&png[12], "IHDR", 4) != 0)
        return "not a PNG (no signature and IHDR chunk)";
    const uint32_t width = get_u32be(&png[16]), height = get_u32be(&png[20]);
    if (width == 0 || height == 0)
        return "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is empty";
    if (width > KORUD_MAX_SIDE || height > KORUD_MAX_SIDE)
        return std::to_string(width) + "x" + std::to_string(height) + " is over " + std::to_string(KORUD_MAX_SIDE) +
               " pixels on a side";
    if (uint64_t(width) * height > KORUD_MAX_PIXELS)
        return std::to_string(width) + "x" + std::to_string(height) + " is over " +
               std::to_string(KORUD_MAX_PIXELS) + " pixels";
    if (png.size() > kMaxZpkBytes - 24)
        return "over the " + std::to_string(kMaxZpkBytes >> 20) + " MiB a charging picture may take";
    return check_chunks(png);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zpk-make IN.png OUT.zpk\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zpk-make: %s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why = refusal(png);
    std::vector<unsigned char> out;
    if (why.empty()) {
        put_u32le(out, 12);
        out.insert(out.end(), {'Z', 'P', 'K', 'H'});
        put_u32le(out, get_u32be(&png[16]));
        put_u32le(out, get_u32be(&png[20]));
        put_u32le(out, uint32_t(png.size()));
        out.insert(out.end(), png.begin(), png.end());
        why = check_decoder(out, 12);
    }
    if (!why.empty()) {
        std::fprintf(stderr, "zpk-make: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    o.close();
    if (!o) {
        std::fprintf(stderr, "zpk-make: %s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
