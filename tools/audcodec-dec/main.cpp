// audcodec-dec IN OUT.wav [--bits 16|24] [--format NAME]
// Decodes a coded audio file with libaudcodec into a WAV file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dec_input.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: audcodec-dec IN OUT.wav [--bits 16|24] [--format NAME]\n  formats:");
    for (const dec_input *const *p = dec_input_table(); *p; ++p)
        fprintf(stderr, " %s", (*p)->name);
    fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *in = nullptr, *out = nullptr;
    dec_options opt;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--bits") && i + 1 < argc) {
            opt.bits = atoi(argv[++i]);
            if (opt.bits != 16 && opt.bits != 24)
                return usage();
        } else if (!strcmp(argv[i], "--format") && i + 1 < argc) {
            opt.format = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!in || !out)
        return usage();

    // streamed: only a window of the file is in memory at a time
    in_file file(in);
    if (!file.ok()) {
        fprintf(stderr, "audcodec-dec: cannot read %s (not a readable regular file)\n", in);
        return 1;
    }
    const dec_input *pick = nullptr;
    int best = 0;
    for (const dec_input *const *p = dec_input_table(); *p; ++p) {
        if (!opt.format.empty()) {
            if (opt.format == (*p)->name)
                pick = *p;
            continue;
        }
        const int s = (*p)->probe(file.head().data(), file.head().size(), file.size());
        if (s > best) {
            best = s;
            pick = *p;
        }
    }
    if (!pick) {
        fprintf(stderr, "audcodec-dec: %s: unknown format\n", in);
        return 1;
    }
    wav_writer w;
    if (!w.open(out)) {
        fprintf(stderr, "audcodec-dec: cannot write %s\n", out);
        return 1;
    }
    const int r = pick->decode(file, opt, w);
    if (!w.close() && r == 0) {
        fprintf(stderr, "audcodec-dec: write error on %s\n", out);
        return 1;
    }
    return r;
}
