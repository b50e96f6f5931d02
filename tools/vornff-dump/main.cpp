// vornff-dump FILE: tracks and frames of a media file as libvornff reads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mfal/mfal_testing.h>

#include "dump.h"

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
            opt.seek_time = std::strtoll(argv[++i], nullptr, 10);
        } else if (a == "--mode" && i + 1 < argc) {
            opt.mode = std::atoi(argv[++i]);
            mode_given = true;
        } else if (a == "--hint" && i + 1 < argc) {
            vdump::parser_hint = std::atoi(argv[++i]);
        } else if (a == "--parser" && i + 1 < argc) {
            opt.parser = argv[++i];
        } else if (!file && a[0] != '-') {
            file = argv[i];
        } else {
            std::fputs(vdump::kHelp, stderr);
            return 1;
        }
    }
    if (!file || (mode_given && !opt.seek)) {
        std::fputs(vdump::kHelp, stderr);
        return 1;
    }
    FILE *probe = std::fopen(file, "rb");
    if (!probe) {
        std::fprintf(stderr, "vornff-dump: cannot open %s\n", file);
        return 1;
    }
    std::fclose(probe);
    mfal::PosixFile pf(file);
    std::string out, used;
    int r = vdump::dump(pf.table(), opt, &out, &used);
    if (r == 2) {
        std::fprintf(stderr, "vornff-dump: no parser accepts %s\n", file);
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
