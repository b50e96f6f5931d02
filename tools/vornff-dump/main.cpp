// vornff-dump FILE: tracks and frames of a media file as libvornff reads it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

#include "dump.h"
#include "read_file.h"

namespace {

// A whole decimal number, nothing after it.
bool parse_int64(const char *s, int64_t *v) {
    if (!*s) return false;
    char *end = nullptr;
    errno = 0;
    long long x = std::strtoll(s, &end, 10);
    if (errno || *end) return false;
    *v = x;
    return true;
}

int bad_usage() {
    std::fputs(vdump::kHelp, stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    vdump::Options opt;
    const char *file = nullptr;
    bool mode_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(vdump::kHelp, stdout);
            return 0;
        } else if (a == "--seek" && i + 1 < argc) {
            opt.seek = true;
            if (!parse_int64(argv[++i], &opt.seek_time)) return bad_usage();
        } else if (a == "--mode" && i + 1 < argc) {
            int64_t m = -1;
            if (!parse_int64(argv[++i], &m) || m < 0 || m > 3) return bad_usage();
            opt.mode = int(m);
            mode_given = true;
        } else if (a == "--hint" && i + 1 < argc) {
            int64_t h = -1;
            if (!parse_int64(argv[++i], &h) || h < 0 || h > INT32_MAX) return bad_usage();
            vdump::parser_hint = int(h);
        } else if (a == "--parser" && i + 1 < argc) {
            opt.parser = argv[++i];
        } else if (!file && a[0] != '-') {
            file = argv[i];
        } else {
            return bad_usage();
        }
    }
    if (!file || (mode_given && !opt.seek)) return bad_usage();
    // every parser opens the file again: a pipe, a FIFO or a device would
    // be read once (or block), so only regular files are taken
    struct stat st;
    if (stat(file, &st) != 0) {
        std::fprintf(stderr, "vornff-dump: cannot open %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "vornff-dump: %s is not a regular file\n", file);
        return 1;
    }
    FILE *probe = std::fopen(file, "rb");
    if (!probe) {
        std::fprintf(stderr, "vornff-dump: cannot open %s\n", file);
        return 1;
    }
    std::fclose(probe);
    static char out_buf[1 << 16];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    vdump::ReadFile pf(file);
    std::string used;
    bool write_failed = false;
    int r = vdump::dump(
        pf.table(), opt,
        [&write_failed](const char *text, size_t n) {
            if (!write_failed && std::fwrite(text, 1, n, stdout) != n) write_failed = true;
        },
        &used);
    if (r == 2) {
        std::fprintf(stderr, "vornff-dump: no parser accepts %s\n", file);
        return 2;
    }
    if (std::fflush(stdout) != 0 || write_failed) {
        std::fprintf(stderr, "vornff-dump: write error\n");
        return 1;
    }
    return 0;
}
