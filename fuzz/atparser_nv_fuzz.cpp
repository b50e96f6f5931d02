// The AT parser library and the factory NV store together, as ferrid's
// rows use them. The input is lines: "@testnv ", "@histnv " or "@fdata "
// and bytes replace that store file (a device left in any state); any
// other line is an AT command, taken apart by every parser call (output
// buffers of the exact size the line's length picks) and, for the NV and
// factory-data commands, applied to the store. What is stored reads back.
#include <atparser.h>
#include <factoryutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string g_root;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Heap {
    explicit Heap(size_t n) : p(static_cast<char *>(std::malloc(n))), size(n) { std::memset(p, 0x5A, n); }
    ~Heap() { std::free(p); }
    char *p;
    size_t size;
};

// result texts: at most 8 characters and their terminator
struct Result : Heap {
    Result() : Heap(9) {}
    bool fits() const { return memchr(p, 0, 9) != nullptr; }
};

void store(const char *name, const std::string &bytes)
{
    std::ofstream(g_root + "/nvd/factory/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string upper_name(const std::string &line)
{
    std::string name = line.substr(0, line.find('='));
    FactoryStrupr(name.data());
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    return name;
}

void command(const std::string &line)
{
    const char *text = CheckCommandValidate(line.c_str());
    check(text == nullptr || text == line.c_str());
    std::unique_ptr<char, decltype(&std::free)> param(GetParameter(line.c_str()), &std::free);
    const int attr = GetAttr(param.get());
    const size_t out_size = line.size() % 24;  // 0: no room at all
    const int fields = param ? CountNumberOfChar(param.get(), ",") + 1 : 0;
    for (int i = -1; i <= fields; i++) {
        Heap out(out_size ? out_size : 1);
        const int n = GetParam(i, param.get(), out_size ? out.p : nullptr, out_size);
        check(n < 0 || (size_t(n) < out_size && std::strlen(out.p) == size_t(n)));
    }
    {
        Heap out(out_size ? out_size : 1);
        const int n = GetRawParam(param.get(), out_size ? out.p : nullptr, out_size);
        check(n < 0 || (size_t(n) < out_size && std::strlen(out.p) == size_t(n)));
    }
    if (const char *hit = FactoryStrncasestr(line.data(), line.size(), "nv", 2))
        check(hit >= line.data() && hit + 2 <= line.data() + line.size());
    if (!text || !param)
        return;

    const std::string name = upper_name(line);
    Result result;
    if (name == "AT+SETTESTNV" || name == "AT+SETFDATA") {
        const bool nv = name == "AT+SETTESTNV";
        char value[3] = {};
        GetParam(1, param.get(), value, nv ? 3 : 2);
        const int ok = nv ? SetTestNV(attr, value, result.p) : SetFdata(attr, value, result.p);
        check(result.fits());
        if (ok) {
            Result back;
            check(nv ? GetTestNV(attr, back.p) : GetFdata(attr, back.p));
            check(back.p[0] == value[0] && back.p[1] == 0);
        }
    } else if (name == "AT+GETTESTNV") {
        GetTestNV(attr, result.p);
        check(result.fits());
    } else if (name == "AT+GETFDATA") {
        GetFdata(attr, result.p);
        check(result.fits());
    } else if (name == "AT+SETFULLTESTNV") {
        if (SetFullTestNV(param.get())) {
            Heap back(FACTORY_TEST_NV_SIZE + 1);
            check(GetFullTestNV(back.p) && std::strcmp(back.p, param.get()) == 0);
        }
        result.p[0] = '\0';
    } else if (name == "AT+SETFULLFDATA") {
        SetFullFdata(param.get());
        Heap back(FACTORY_FDATA_SIZE + 1);
        check(GetFullFdata(back.p) && std::strlen(back.p) <= FACTORY_FDATA_SIZE);
        result.p[0] = '\0';
    } else if (name == "AT+LOGERASE") {
        DelHistNv(result.p);
        check(result.fits());
    } else {
        result.p[0] = '\0';  // no row of the store
    }
    Heap all(FACTORY_TEST_NV_SIZE + 1), hist(FACTORY_HIST_NV_SIZE + 1);
    check(GetFullTestNV(all.p) && std::strlen(all.p) <= FACTORY_TEST_NV_SIZE);
    check(GetFullHistNv(hist.p) && std::strlen(hist.p) <= FACTORY_HIST_NV_SIZE);
    std::unique_ptr<char, decltype(&std::free)> reply(MakeResponse("\r\n+NV:", result.p, "\r\nOK\r\n"), &std::free);
    std::unique_ptr<char, decltype(&std::free)> indexed(AddIndex(param.get(), reply.get()), &std::free);
    check(reply && indexed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        char tmpl[] = "/tmp/atparser_nv_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        g_root = tmpl;
        setenv("PLATFORM_ROOT", tmpl, 1);
        std::filesystem::create_directories(g_root + "/nvd/factory");
        atexit([] { std::filesystem::remove_all(g_root); });
        return true;
    }();
    (void)ready;
    for (const char *name : {"testnv", "histnv", "fdata"})
        std::filesystem::remove(g_root + "/nvd/factory/" + name);
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    for (int lines = 0; at <= input.size() && lines < 64; lines++) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(at, end - at);
        at = end + 1;
        for (const char *name : {"testnv", "histnv", "fdata"}) {
            const std::string tag = std::string("@") + name + " ";
            if (line.rfind(tag, 0) == 0) {
                store(name, line.substr(tag.size()));
                line.clear();
            }
        }
        if (!line.empty())
            command(line.substr(0, strnlen(line.c_str(), line.size())));
    }
    return 0;
}
