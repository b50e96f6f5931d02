// The free-space table from the system's `df` (Android toolbox columns).
#include "flavour.h"

#include <platform/sandbox.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace devinfo::DEVINFO_NS {

namespace {

// Appends one piece of a line: runs of spaces followed by another
// character become ':', trailing spaces vanish, the line feed (or, for a
// piece without one, an added end) becomes ';'.
size_t append_segment(const char *line, size_t n, char *out, size_t at)
{
    bool pending_space = false;
    for (size_t i = 0; i < n; ++i) {
        if (line[i] == ' ') {
            pending_space = true;
            continue;
        }
        if (pending_space)
            out[at++] = ':';
        pending_space = false;
        if (line[i] == '\n')
            break;
        out[at++] = line[i];
    }
    out[at++] = ';';
    return at;
}

uint32_t to_kb(const char *field)
{
    float value = 0;
    if (strchr(field, 'G'))
        value = strtof(field, nullptr) * 1048576.0f;
    else if (strchr(field, 'M'))
        value = strtof(field, nullptr) * 1024.0f;
    else if (strchr(field, 'K'))
        return uint32_t(strtoul(field, nullptr, 10) & 0xFFFFFFFFu);
    else
        return 0;
    if (!(value > 0))
        return 0;  // also NaN
    return value >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(value);
}

uint32_t to_u32(const char *field)
{
    const unsigned long long v = strtoull(field, nullptr, 10);
    return field[0] == '-' ? 0 : v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

FILE *start_df(pid_t *pid)
{
    static const char *const kArgv[] = {"df", nullptr};
    return popen_argv(kArgv, pid);
}

}  // namespace

size_t size_check_text(FILE *df_output, char *out)
{
    size_t length = 0;
    char line[256];
    while (fgets(line, sizeof(line), df_output)) {
        const size_t n = strlen(line);
        if (length + n > kSizeCheckTextMax) {
            log("[dr_process_size_check] l + len >= 2000, break");
            break;
        }
        // A segment is never longer than its piece plus the ';' that may
        // take the place of a missing line feed; keep that within bounds.
        const size_t before = length;
        length = append_segment(line, n, out, length);
        if (length > kSizeCheckTextMax) {
            length = before;
            break;
        }
    }
    if (length)
        --length;  // the last ';'
    out[length] = 0;
    return length;
}

size_t size_check_records(FILE *df_output, SizeCheckRecord *records, size_t capacity, size_t *lines)
{
    size_t filled = 0, count = 0;
    char line[512];
    bool continuation = false;
    while (fgets(line, sizeof(line), df_output)) {
        const size_t n = strlen(line);
        const bool whole = n && line[n - 1] == '\n';
        if (continuation) {  // the rest of an over-long line
            continuation = !whole;
            continue;
        }
        continuation = !whole;
        ++count;
        char *save = nullptr;
        char *field = strtok_r(line, " \t\r\n", &save);
        if (!field || strcmp(field, "Filesystem") == 0 || !records || filled >= capacity)
            continue;
        SizeCheckRecord &r = records[filled++];
        memset(&r, 0, sizeof(r));
        snprintf(r.name, sizeof(r.name), "%s", field);
        uint32_t *values[] = {&r.total_kb, &r.used_kb, &r.free_kb};
        for (uint32_t *value : values) {
            if (!(field = strtok_r(nullptr, " \t\r\n", &save)))
                break;
            *value = to_kb(field);
        }
        if (field && (field = strtok_r(nullptr, " \t\r\n", &save)))
            r.block_size = to_u32(field);
    }
    if (lines)
        *lines = count;
    return filled;
}

#if !DEVINFO_PCSYNCD
int dr_process_size_check(char *buffer, int length)
{
    pid_t pid = 0;
    FILE *df = start_df(&pid);
    if (!df) {
        log("[dr_process_size_check] memory size can not be calculated\n");
        return 0;
    }
    char text[kSizeCheckTextMax + 1];
    const size_t n = size_check_text(df, text);
    const int status = pclose_argv(df, pid);
    log("shall's state is %d", status);
    memcpy(buffer + length, text, n + 1);
    return length + int(n);
}
#else
int kvxSystemApiKwuGetFileSystemCount()
{
    pid_t pid = 0;
    FILE *df = start_df(&pid);
    if (!df)
        return 0;
    size_t lines = 0;
    size_check_records(df, nullptr, 0, &lines);
    pclose_argv(df, pid);
    return lines ? int(lines - 1) : 0;
}

int kvxSystemApiKWUGetSizeCheck(SizeCheckRecord *records, size_t capacity)
{
    pid_t pid = 0;
    FILE *df = start_df(&pid);
    if (!df) {
        log("[kvxSystemApiKWUGetSizeCheck] memory size can not be calculated\n");
        return 0;
    }
    size_check_records(df, records, capacity, nullptr);
    pclose_argv(df, pid);
    return 1;
}
#endif

}  // namespace devinfo::DEVINFO_NS
