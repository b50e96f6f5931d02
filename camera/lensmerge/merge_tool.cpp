#include "merge_tool.h"
#include "profile_check.h"

#include <cstdio>
#include <cstring>

#include <quillat/merge.h>

namespace {

constexpr size_t kNameSize = 2048;
constexpr char kSuffix[] = "_new.txt";

int usage()
{
    std::fprintf(stderr, "usage: quillat_merge REF P1 P2 P3 WB\n"
                         "  writes P1, P2 and P3 without their last four characters plus "
                         "\"_new.txt\"\n");
    return -1;
}

// The file checked, then loaded; false (with the reason on stderr) when it
// cannot be read or does not hold count numbers.
bool load(int *data, char *path, int count)
{
    const std::string why = quillat_check_values(path, count);
    if (!why.empty()) {
        std::fprintf(stderr, "quillat_merge: %s: %s\n", path, why.c_str());
        return false;
    }
    if (!LoadData(data, path, count)) {
        std::fprintf(stderr, "quillat_merge: %s: cannot be read\n", path);
        return false;
    }
    return true;
}

}  // namespace

int quillat_merge_main(int argc, char **argv)
{
    if (argc < 6 || !argv)
        return usage();
    // Profile names lose their last four characters: each must have them,
    // and the output name must fit its buffer.
    for (int k = 2; k <= 4; k++) {
        const size_t len = std::strlen(argv[k]);
        if (len < 4 || len - 4 + sizeof kSuffix > kNameSize)
            return usage();
    }
    int reference[QUILLAT_PROFILE_COUNT], profiles[3][QUILLAT_PROFILE_COUNT], wb[6];
    if (!load(reference, argv[1], QUILLAT_PROFILE_COUNT))
        return -1;
    for (int k = 0; k < 3; k++)
        if (!load(profiles[k], argv[k + 2], QUILLAT_PROFILE_COUNT))
            return -1;
    if (!load(wb, argv[5], 6))
        return -1;
    // A refused merge (white balance of 0 or below) writes nothing.
    if (!MergeProfiles(reference, profiles[0], profiles[1], profiles[2], wb, QUILLAT_PROFILE_COUNT)) {
        std::fprintf(stderr, "quillat_merge: white-balance values must be above 0\n");
        return -1;
    }
    for (int k = 0; k < 3; k++) {
        char *name = argv[k + 2];
        name[std::strlen(name) - 4] = '\0';
        char out[kNameSize];
        std::snprintf(out, sizeof out, "%s%s", name, kSuffix);
        if (!SaveData(profiles[k], out, QUILLAT_PROFILE_COUNT)) {
            std::fprintf(stderr, "quillat_merge: %s: cannot be written\n", out);
            return -1;
        }
    }
    return 0;
}
