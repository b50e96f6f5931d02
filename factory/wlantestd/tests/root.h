// A private PLATFORM_ROOT for the tests, with the files the daemon reads
// and the records the fake driver logs.
#ifndef WLANTESTD_TESTS_ROOT_H
#define WLANTESTD_TESTS_ROOT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wlantest::testing {

// One manufacturing command as the fake driver logged it.
struct Record {
    uint16_t size = 0;
    uint16_t sequence = 0;
    uint32_t id = 0;
    uint32_t action = 0;
    std::vector<uint8_t> bytes;
    uint32_t word(size_t offset) const
    {
        uint32_t v = 0;
        if (offset + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
};

class Root {
public:
    Root()
    {
        char tmpl[] = "/tmp/w.XXXXXX";  // short: socket paths live under it
        if (mkdtemp(tmpl))
            path_ = tmpl;
        chmod(path_.c_str(), 0755);
        for (const char *d : {"/wext", "/bin", "/etc", "/etc/rigdesk", "/system", "/system/etc",
                              "/system/etc/firmware", "/system/etc/firmware/tlqn"})
            mkdir((path_ + d).c_str(), 0755);
    }
    ~Root()
    {
        if (!path_.empty())
            (void)!std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &path() const { return path_; }
    void write(const std::string &name, const std::string &text, mode_t mode = 0644) const
    {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        chmod(p.c_str(), mode);
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void remove(const std::string &name) const { unlink((path_ + "/" + name).c_str()); }
    // The records logged since the last call.
    std::vector<Record> records()
    {
        std::vector<Record> out;
        std::istringstream in(read("wext/cmds.log"));
        std::string line;
        size_t n = 0;
        while (std::getline(in, line)) {
            if (n++ < seen_)
                continue;
            Record r;
            for (size_t i = 0; i + 1 < line.size(); i += 2)
                r.bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
            if (r.bytes.size() >= 20) {
                std::memcpy(&r.size, &r.bytes[2], 2);
                std::memcpy(&r.sequence, &r.bytes[4], 2);
                r.id = r.word(8);
                r.action = r.word(12);
            }
            out.push_back(r);
        }
        seen_ = n;
        return out;
    }
    // What wifutl was run with: one line per run, "ARGC [arg]...".
    void install_wifutl() const
    {
        write("bin/wifutl",
              "#!/bin/sh\n"
              "r=$PLATFORM_ROOT\n"
              "{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >>\"$r/wifutl.log\"\n"
              "f=\"$r/wifutl.fail.$2\"\n"
              "if [ -s \"$f\" ]; then n=$(cat \"$f\"); echo $((n - 1)) >\"$f\"; [ \"$n\" -gt 0 ] && exit 1; fi\n"
              "exit 0\n",
              0755);
    }

private:
    std::string path_;
    size_t seen_ = 0;
};

}  // namespace wlantest::testing

#endif
