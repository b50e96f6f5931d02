/*
 * Prepares a directory tree for the OMX service, creates that service and loads whole input files.
 * The root must be ready before a codec is created, because it holds the component list. Directory
 * errors are ignored along the way; the final check for the list decides the result.
 */
#include "omx_common.h"

#include <platform/omx_vidcodec.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media_codecs_xml.h"

bool omxPrepareRoot()
{
    const char *root = getenv("PLATFORM_ROOT");
    std::string dir;
    if (!root || !*root) {
        char tmpl[] = "/tmp/velotra-codec-XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        dir = tmpl;
        setenv("PLATFORM_ROOT", dir.c_str(), 1);
        // The exit handler captures nothing, so the path needs static storage. A later call finds
        // PLATFORM_ROOT set and registers no second removal.
        static std::string made = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
    } else {
        dir = root;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir + "/etc", ec);
    std::filesystem::create_directories(dir + "/dev", ec);
    if (!std::filesystem::exists(dir + "/etc/media_codecs.xml")) {
        std::ofstream(dir + "/etc/media_codecs.xml") << kMediaCodecsXml;
    }
    if (!std::filesystem::exists(dir + "/dev/ion"))
        std::ofstream(dir + "/dev/ion").put('\0');
    return std::filesystem::exists(dir + "/etc/media_codecs.xml");
}

android::sp<platform::FakeOMX> omxService()
{
    platform::omx_vidcodec_install();
    return new platform::FakeOMX(true);
}

bool readWholeFile(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
