// Helpers for tests that ask a peer (numpy, PIL, ImageMagick) through
// /usr/bin/python3 or a command line and read back what it prints.
#ifndef QUILLAT_TESTS_PEER_UTIL_H
#define QUILLAT_TESTS_PEER_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillat_test {

// A fresh directory under TMPDIR, removed when the object goes.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quillat.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string run_capture(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

inline std::string source_dir()
{
    const char *s = std::getenv("TEST_SRC_DIR");
    return s ? s : ".";
}

// The numpy/PIL helper script of these tests.
inline std::string python_peer(const std::string &args, int *status = nullptr)
{
    return run_capture("/usr/bin/python3 " + source_dir() +
                           "/camera/lensmerge/tests/peer/quillat_peer.py " + args,
                       status);
}

inline std::vector<double> parse_doubles(const std::string &text)
{
    std::vector<double> v;
    std::istringstream in(text);
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

inline bool write_file(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
    return static_cast<bool>(f);
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace quillat_test

#endif
