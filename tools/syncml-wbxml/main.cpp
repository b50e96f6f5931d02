// syncml-wbxml: runs the SyncML WBXML codec over a message file.
//   trace IN.wbxml [--version 2|3]
//   roundtrip IN.wbxml OUT.wbxml [--version 2|3]
//   devinf 11|12 OUT.wbxml [--notes] [--utc]   the phone's DevInf document
// Both exit 0 only for result 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <android/log.h>
#include <platform/log_capture.h>

#include "syncml_wbxml.h"

#include <pcsync/kvx_buffer.h>
#include <pcsync/smlds.h>

namespace {

bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int usage()
{
    std::fprintf(stderr, "usage: syncml-wbxml trace IN.wbxml [--version 2|3]\n"
                         "       syncml-wbxml devinf 11|12 OUT.wbxml [--notes] [--utc]\n"
                         "       syncml-wbxml roundtrip IN.wbxml OUT.wbxml [--version 2|3]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> args;
    int version = 0;
    int notes = 0, utc = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0) {
            notes = 1;
            continue;
        }
        if (std::strcmp(argv[i], "--utc") == 0) {
            utc = 1;
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = std::atoi(argv[++i]);
            if (version != 2 && version != 3)
                return usage();
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty())
        return usage();
    std::string cmd = args[0];
    if (cmd == "devinf") {
        if (args.size() != 3 || (std::strcmp(args[1], "11") != 0 && std::strcmp(args[1], "12") != 0))
            return usage();
        if (!std::getenv("SYNCML_WBXML_LOG"))
            platform::log_set_stderr_priority(ANDROID_LOG_WARN);
        uint8_t *doc = nullptr;
        uint32_t length = 0;
        uint32_t r = smldsDevInfEncode(std::strcmp(args[1], "12") == 0 ? 3 : 2, notes, utc, &doc, &length);
        FILE *f = r == 0 ? std::fopen(args[2], "wb") : nullptr;
        bool ok = f && std::fwrite(doc, 1, length, f) == length;
        if (f)
            ok = std::fclose(f) == 0 && ok;
        kvxMemFree(doc);
        if (!ok)
            std::fprintf(stderr, "syncml-wbxml: DevInf not written (0x%04x)\n", static_cast<unsigned>(r));
        return ok ? 0 : 1;
    }
    if ((cmd == "trace" && args.size() != 2) || (cmd == "roundtrip" && args.size() != 3) ||
        (cmd != "trace" && cmd != "roundtrip"))
        return usage();
    // The codec's information lines reach stderr only with SYNCML_WBXML_LOG set.
    if (!std::getenv("SYNCML_WBXML_LOG"))
        platform::log_set_stderr_priority(ANDROID_LOG_WARN);

    // The codec's numbered log copy (kvxLogLine) writes to standard output;
    // here it goes to stderr so that stdout holds only the tool's lines.
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;

    std::vector<uint8_t> in;
    if (!read_file(args[1], in)) {
        std::fprintf(stderr, "syncml-wbxml: cannot read %s\n", args[1]);
        return 1;
    }
    if (version == 0)
        version = syncml_wbxml::detect_version(in.data(), in.size());
    if (version == 0)
        version = 3;

    uint32_t r;
    if (cmd == "trace") {
        std::vector<std::string> lines;
        r = syncml_wbxml::trace(in.data(), in.size(), static_cast<uint8_t>(version), &lines);
        for (const std::string &l : lines)
            std::fprintf(out, "%s\n", l.c_str());
    } else {
        std::vector<uint8_t> out;
        r = syncml_wbxml::roundtrip(in.data(), in.size(), static_cast<uint8_t>(version), &out);
        if (r == 0) {
            FILE *f = std::fopen(args[2], "wb");
            if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "syncml-wbxml: cannot write %s\n", args[2]);
                return 1;
            }
        }
    }
    std::fprintf(out, "result 0x%04x\n", static_cast<unsigned>(r));
    std::fflush(stdout);
    return std::fclose(out) == 0 && r == 0 ? 0 : 1;
}
