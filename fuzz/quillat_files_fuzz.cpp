// libquillat file readers over one input: the colour and gray bitmap
// loaders, the raw-frame path, a filter's and a flow's parameter files,
// profile text files and LENC setting files (each applied to a small
// frame, the profile file also merged).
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

    int profile[QUILLAT_PROFILE_COUNT], wb[6];
    if (LoadData(profile, txt.data(), QUILLAT_PROFILE_COUNT) != 1 || LoadData(wb, txt.data(), 6) != 1)
        abort();
    CCFAImage small;
    if (!small.SetSize(13, 7, 1))
        abort();
    for (int i = 0; i < 13 * 7; i++)
        small.m_pData[i] = static_cast<unsigned short>(i * 37);
    CBsplineLensShadingFilter shading;
    shading.Initialize();
    if (shading.InitializeParas(profile, QUILLAT_PROFILE_COUNT) != 1)
        abort();
    shading.ProcessImage(&small);
    for (int form : {0, 1}) {
        shading.m_nParaForm = form;
        if (shading.LoadLensShadingParameterFile(txt.data()) != 1)
            abort();
        shading.ProcessImage(&small);
    }
    // A merge of the profile with itself, for profiles the white balance
    // lets through; only for short inputs that start with a tab, to keep the
    // runs quick.
    if (size < 24 && size > 0 && data[0] == '\t') {
        int copies[3][QUILLAT_PROFILE_COUNT];
        for (auto &c : copies)
            std::memcpy(c, profile, sizeof profile);
        MergeProfiles(profile, copies[0], copies[1], copies[2], wb, QUILLAT_PROFILE_COUNT);
    }
    return 0;
}
