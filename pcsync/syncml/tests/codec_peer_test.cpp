// The codecs against python's hashlib, base64 and quopri.
#include <pcsync/kvx_buffer.h>
#include <pcsync/sml_codec.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Python prints one case a line: kind, then hex fields.
const char kScript[] = R"PY(
import base64, hashlib, quopri, random
rng = random.Random(96)
h = lambda b: b.hex() or '-'
for n in range(301):
    d = bytes(rng.randrange(256) for _ in range(n))
    print('b64', h(d), h(base64.b64encode(d)))
    e = base64.encodebytes(d)  # with line breaks every 76 characters
    print('b64d', h(e), h(base64.b64decode(e)))
for i in range(200):
    d = bytes(rng.randrange(256) for _ in range(rng.randrange(400)))
    e = quopri.encodestring(d, quotetabs=True)
    assert quopri.decodestring(e) == d
    print('qp', h(e.replace(b'\n', b'\r\n')), h(d.replace(b'\n', b'\r\n')))
def cred(t, user, pw, nonce, body):
    b = lambda x: base64.b64encode(x)
    m = lambda x: hashlib.md5(x).digest()
    if t == 0:
        return b(user + b':' + pw)
    h1 = b(m(user + b':' + pw))
    if t == 1:
        return b(m(h1 + b':' + nonce))
    return b(m(h1 + b':' + nonce + b':' + b(m(body))))
for i in range(60):
    t = i % 3
    user = bytes(rng.randrange(33, 127) for _ in range(rng.randrange(1, 20)))
    pw = bytes(rng.randrange(33, 127) for _ in range(rng.randrange(0, 20)))
    nonce = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 65)))
    body = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 500)))
    print('cred', t, h(user), h(pw), h(nonce), h(body), h(cred(t, user, pw, nonce, body)))
for n in range(0, 200, 7):
    d = bytes(rng.randrange(256) for _ in range(n * 13))
    print('md5', h(d), hashlib.md5(d).hexdigest())
)PY";

std::vector<uint8_t> unhex(const std::string &s)
{
    std::vector<uint8_t> out;
    if (s == "-")
        return out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::string str(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

std::vector<std::vector<std::string>> python_cases()
{
    char path[] = "/tmp/pcsync_codec_peerXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    if (write(fd, kScript, sizeof kScript - 1) != ssize_t(sizeof kScript - 1)) {
        close(fd);
        return {};
    }
    close(fd);
    std::string cmd = std::string("/usr/bin/python3 ") + path;
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    char buf[8192];
    while (p && std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n')
            continue;
        std::istringstream in(line);
        std::vector<std::string> row;
        for (std::string f; in >> f;)
            row.push_back(f);
        rows.push_back(row);
        line.clear();
    }
    if (p)
        pclose(p);
    unlink(path);
    return rows;
}

TEST(SmlCodecPeer, AgainstPython)
{
    auto rows = python_cases();
    ASSERT_GT(rows.size(), 880u) << "python3 did not run";
    int counts[5] = {};
    for (const auto &r : rows) {
        if (r[0] == "b64") {
            auto d = unhex(r[1]);
            char *t = nullptr;
            ASSERT_EQ(kvxBase64Encode(d.data() ? d.data() : reinterpret_cast<const uint8_t *>(""),
                                      uint32_t(d.size()), &t), 1);
            EXPECT_EQ(std::string(t), str(unhex(r[2]))) << d.size();
            uint8_t *back = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(kvxBase64Decode(t, &back, &n), 1);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(back), n), str(d));
            kvxMemFree(back);
            kvxMemFree(t);
            ++counts[0];
        } else if (r[0] == "b64d") {
            std::string text = str(unhex(r[1]));
            uint8_t *back = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(kvxBase64Decode(text.c_str(), &back, &n), 1);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(back), n), str(unhex(r[2])));
            kvxMemFree(back);
            ++counts[1];
        } else if (r[0] == "qp") {
            std::string text = str(unhex(r[1]));
            char *out = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(kvxQuotedPrintableDecode(text.c_str(), &out, &n), 0);
            EXPECT_EQ(std::string(out, n), str(unhex(r[2])));
            kvxMemFree(out);
            ++counts[2];
        } else if (r[0] == "cred") {
            int type = std::atoi(r[1].c_str());
            std::string user = str(unhex(r[2])), pw = str(unhex(r[3]));
            auto nonce = unhex(r[4]), body = unhex(r[5]);
            char *c = kvxAuthMakeDigestMD5(type, user.c_str(), pw.c_str(), nonce.data(), uint32_t(nonce.size()),
                                           body.data(), uint32_t(body.size()));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(std::string(c), str(unhex(r[6]))) << "type " << type;
            kvxMemFree(c);
            ++counts[3];
        } else if (r[0] == "md5") {
            auto d = unhex(r[1]);
            uint8_t digest[16];
            kvxMd5(d.data(), uint32_t(d.size()), digest);
            std::vector<uint8_t> got(digest, digest + 16);
            EXPECT_EQ(got, unhex(r[2])) << d.size();
            ++counts[4];
        }
    }
    EXPECT_EQ(counts[0], 301);
    EXPECT_EQ(counts[1], 301);
    EXPECT_EQ(counts[2], 200);
    EXPECT_EQ(counts[3], 60);
    EXPECT_GT(counts[4], 20);
}

}  // namespace
