// libquillat file readers over one input: the colour and gray bitmap
// loaders, the raw-frame path, a filter's and a flow's parameter files.
// A bitmap that loads is saved and loaded again and must come back
// the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <quillat/quillat.h>

namespace {

std::string g_dir;

void remove_dir()
{
    if (g_dir.empty())
        return;
    for (const char *n : {"/in.bmp", "/in.raw", "/in.txt", "/out.bmp"})
        unlink((g_dir + n).c_str());
    rmdir(g_dir.c_str());
}

bool write_all(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

class Demo : public CFilter {
public:
    explicit Demo(const char *name) : name_(name) {}
    void CreateFilter() override { std::snprintf(m_szFilterName, sizeof m_szFilterName, "%s", name_); }
    void InitParamList() override
    {
        m_ParamList.Add(const_cast<char *>("a"), &a);
        m_ParamList.Add(const_cast<char *>("b"), &b);
        m_ParamList.AddMatrixRow(const_cast<char *>("m"), m, 1, 3);
    }
    int a = 0, b = 0, m[3] = {0, 0, 0};

private:
    const char *name_;
};

class Flow : public CMultiFilterProcessFlow {
public:
    Flow() : first("Demo"), second("Demo") {}
    void CreateFilter() override { std::strcpy(m_szFilterName, "Flow"); }
    void CreateFlow() override
    {
        first.Initialize();
        second.Initialize();
        AddFilter(&first, const_cast<char *>("_1"));
        AddFilter(&second, const_cast<char *>("_2"));
    }
    void InitParamList() override { m_ParamList.Add(const_cast<char *>("gain"), &gain); }
    int gain = 0;
    Demo first, second;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/quillat_fuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        g_dir = tmpl;
        std::atexit(remove_dir);
        // The parameter loaders print their refusals.
        if (!std::freopen("/dev/null", "w", stdout))
            abort();
    }
    std::string bmp = g_dir + "/in.bmp", raw = g_dir + "/in.raw", txt = g_dir + "/in.txt";
    std::string out = g_dir + "/out.bmp";
    if (!write_all(bmp, data, size) || !write_all(raw, data, size) || !write_all(txt, data, size))
        abort();

    CBGRImage colour;
    if (colour.LoadBitmapFile(bmp.data())) {
        if (!colour.SaveBitmapFile(out.data(), true))
            abort();
        CBGRImage back;
        if (!back.LoadBitmapFile(out.data()) || back.m_nWidth != colour.m_nWidth ||
            back.m_nHeight != colour.m_nHeight ||
            std::memcmp(back.m_pData, colour.m_pData,
                        static_cast<size_t>(colour.m_nWidth) * colour.m_nHeight * 3) != 0)
            abort();
    }
    CGrayImage gray;
    gray.LoadBitmapFile(bmp.data());
    CBGRImage frame;
    frame.LoadBitmapFile(raw.data());

    Demo demo("Demo");
    demo.Initialize();
    demo.LoadParameterFile(txt.data());
    Flow flow;
    flow.Initialize();
    flow.LoadParameterFile(txt.data());
    return 0;
}
