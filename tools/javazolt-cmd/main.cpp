// javazolt-cmd CODE [ARG] [--body FILE]
// Sends one command to the companion service application (under
// PLATFORM_ROOT) and prints "result R count N", then one line per slot:
// "I LEN HEX", with "-" for a slot without text.
#include <javazolt/javazolt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char **argv)
{
    const char *arg = "";
    const char *body_path = nullptr;
    std::vector<const char *> plain;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--body") == 0 && i + 1 < argc)
            body_path = argv[++i];
        else
            plain.push_back(argv[i]);
    }
    if (plain.empty() || plain.size() > 2) {
        std::fprintf(stderr, "usage: javazolt-cmd CODE [ARG] [--body FILE]\n");
        return 2;
    }
    char *end = nullptr;
    long code = std::strtol(plain[0], &end, 10);
    if (*end || code < 0 || code > 999) {
        std::fprintf(stderr, "javazolt-cmd: bad code %s\n", plain[0]);
        return 2;
    }
    if (plain.size() == 2)
        arg = plain[1];
    std::string body;
    if (body_path) {
        std::ifstream in(body_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "javazolt-cmd: cannot read %s\n", body_path);
            return 2;
        }
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The daemon's numbered log copy goes to stdout; keep it on stderr so
    // that stdout holds only the result lines.
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;

    static JavazoltResult result;
    int r = android_javazolt_cmd(static_cast<int>(code), arg, body_path ? body.data() : nullptr,
                                 static_cast<uint32_t>(body.size()), &result);
    std::fprintf(out, "result %d count %u\n", r, result.count);
    for (uint32_t i = 0; i < result.count && i < JAVAZOLT_MAX_FIELDS; ++i) {
        if (!result.texts[i]) {
            std::fprintf(out, "%u -\n", i);
            continue;
        }
        std::fprintf(out, "%u %u ", i, result.lengths[i]);
        for (uint32_t k = 0; k < result.lengths[i]; ++k)
            std::fprintf(out, "%02x", static_cast<unsigned char>(result.texts[i][k]));
        std::fprintf(out, "\n");
    }
    kvxJavaResultFree(&result);
    android_javazolt_close();
    std::fclose(out);
    return 0;
}
