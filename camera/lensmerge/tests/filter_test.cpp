// Filter parameter files: lines in each output format, loading back,
// refusals and their messages, flows of several filters.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

using namespace quillat_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Saves small filters to text files and loads them back, checking the exact text, the values, the
// return codes and the printed messages. Demo is a filter with two integers; Flow holds two of
// them plus a parameter of its own, so its file has a section for each. Initialize has to run
// before a save or load, since the overrides it triggers set the name and register the parameters.
// The list keeps addresses of the integers, so a load writes straight into the object and the
// tests read its fields.
class Demo : public CFilter {
public:
    explicit Demo(const char *name = "Demo") : name_(name) {}
    void CreateFilter() override { std::snprintf(m_szFilterName, sizeof m_szFilterName, "%s", name_); }
    void InitParamList() override
    {
        a = 5;
        b = -3;
        m_ParamList.Add(const_cast<char *>("a"), &a);
        m_ParamList.Add(const_cast<char *>("b"), &b);
    }
    void UpdateInternalParameter() override { updates++; }
    int a = 0, b = 0, updates = 0;

private:
    // Held as a pointer, so the string given to the constructor has to stay alive until
    // CreateFilter has formatted it.
    const char *name_;
};

class Flow : public CMultiFilterProcessFlow {
public:
    void CreateFilter() override { std::strcpy(m_szFilterName, "Flow"); }
    // Both members name themselves Demo, so the suffixes are what tells their sections apart: the
    // file and FindItem use Demo_1 and Demo_2.
    void CreateFlow() override
    {
        first.Initialize();
        second.Initialize();
        AddFilter(&first, const_cast<char *>("_1"));
        AddFilter(&second, const_cast<char *>("_2"));
    }
    void InitParamList() override { m_ParamList.Add(const_cast<char *>("gain"), &gain); }
    int gain = 7;
    Demo first, second;
};

// The output format is static and shared by all lists. Resetting it in a destructor covers an
// early return from a failed ASSERT as well, so later tests still write decimal.
struct FormatReset {
    ~FormatReset() { CFilterParameterList::m_tOutputFormat = 0; }
};

TEST(ParameterFile, DemoSavesAndLoads)
{
    TempDir dir;
    std::string path = dir.file("demo.txt");
    Demo d;
    d.Initialize();
    ASSERT_EQ(d.SaveParameterFile(path.data()), 1);
    EXPECT_EQ(read_file(path), "\nDemo\na=5\nb=-3\n");
    Demo e;
    e.Initialize();
    // Cleared so that the 5 and -3 checked below can only come from the file, not from
    // InitParamList.
    e.a = 0, e.b = 0;
    EXPECT_EQ(e.LoadParameterFile(path.data()), 1);
    EXPECT_EQ(e.a, 5);
    EXPECT_EQ(e.b, -3);
    // A completed load calls UpdateInternalParameter once; the count also shows that Initialize
    // did not call it.
    EXPECT_EQ(e.updates, 1);
    // Lines in any order, blank lines and CR LF ends.
    write_file(path, "\r\n  Demo\r\n\r\nb=12\r\na=-7\r\n");
    EXPECT_EQ(e.LoadParameterFile(path.data()), 1);
    EXPECT_EQ(e.a, -7);
    EXPECT_EQ(e.b, 12);
}

TEST(ParameterFile, HexadecimalForms)
{
    FormatReset reset;
    TempDir dir;
    std::string path = dir.file("hex.txt");
    Demo d;
    d.Initialize();
    d.a = 255;
    d.b = -1;
    // The format sets a minimum digit count: 255 gives two digits in format 1, four in format 2
    // and eight in formats 3 and -1. It does not cut longer values, so -1 takes eight digits in
    // each.
    const struct {
        int format;
        const char *text;
    } cases[] = {
        {1, "\nDemo\na=HFF\nb=HFFFFFFFF\n"},
        {2, "\nDemo\na=H00FF\nb=HFFFFFFFF\n"},
        {3, "\nDemo\na=H000000FF\nb=HFFFFFFFF\n"},
        {-1, "\nDemo\na=H000000FF\nb=HFFFFFFFF\n"},
    };
    for (const auto &c : cases) {
        CFilterParameterList::m_tOutputFormat = c.format;
        ASSERT_EQ(d.SaveParameterFile(path.data()), 1);
        EXPECT_EQ(read_file(path), c.text) << c.format;
        Demo e;
        e.Initialize();
        EXPECT_EQ(e.LoadParameterFile(path.data()), 1);
        EXPECT_EQ(e.a, 255);
        EXPECT_EQ(e.b, -1);
    }
    CFilterParameterList list;
    char name[64];
    int v = 0;
    // Decimal text has to fit a signed int, while hexadecimal may use all 32 bits, so HFFFFFFFF
    // reads as -1 and H100000000 is refused. A missing equals sign or missing digits refuse the
    // line, but text after valid digits is ignored, as in 12junk. The value column is not compared
    // for refused lines.
    const struct {
        const char *line;
        int ok, value;
    } lines[] = {
        {"a=hff", 1, 255},       {"a=H00FF", 1, 255}, {"a=HFFFFFFFF", 1, -1},
        {"a=-2147483648", 1, INT32_MIN}, {"a=2147483647", 1, INT32_MAX},
        {"a=2147483648", 0, 0},  {"a=H100000000", 0, 0}, {"a=H", 0, 0},
        {"a=", 0, 0},            {"a=x1", 0, 0},       {"a 5", 0, 0},
        {"a=12junk", 1, 12},
    };
    for (const auto &l : lines) {
        v = 0;
        EXPECT_EQ(list.GetNameValue(const_cast<char *>(l.line), name, v), l.ok) << l.line;
        if (l.ok) {
            EXPECT_STREQ(name, "a");
            EXPECT_EQ(v, l.value) << l.line;
        }
    }
    // 64 characters plus the terminator would need 65 bytes, one more than name holds.
    std::string longName(64, 'n');
    longName += "=1";
    EXPECT_EQ(list.GetNameValue(longName.data(), name, v), 0);
}

TEST(ParameterFile, Refusals)
{
    TempDir dir;
    std::string path = dir.file("p.txt");
    Demo d;
    d.Initialize();

    write_file(path, "\nOther\na=1\nb=2\n");
    // Only one capture of stdout can be active at a time, so each one is closed by
    // GetCapturedStdout before the next starts.
    CaptureStdout();
    EXPECT_EQ(d.LoadParameterFile(path.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Can not match file name Other!!!\n");
    EXPECT_EQ(d.a, 5);

    write_file(path, "\nDemo\na=9\nc=1\n");
    CaptureStdout();
    EXPECT_EQ(d.LoadParameterFile(path.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Unknown Parameter c!!!\n");
    EXPECT_EQ(d.a, 9);  // read before the unknown line
    // A refused load can leave some parameters changed, yet it does not reach
    // UpdateInternalParameter.
    EXPECT_EQ(d.updates, 0);

    write_file(path, "\nDemo\na 3\nb=2\n");
    CaptureStdout();
    EXPECT_EQ(d.LoadParameterFile(path.data()), 0);
    // A line that cannot be parsed is refused silently, unlike an unknown name.
    EXPECT_EQ(GetCapturedStdout(), "");

    write_file(path, "\nDemo\na=1\n");  // one line short
    EXPECT_EQ(d.LoadParameterFile(path.data()), 0);
    write_file(path, "\nDemo\na=1\nb=" + std::string(300, '1') + "\n");
    EXPECT_EQ(d.LoadParameterFile(path.data()), 0);

    std::string missing = dir.file("none.txt");
    EXPECT_EQ(d.LoadParameterFile(missing.data()), 0);
    std::string unwritable = dir.file("no/such/dir.txt");
    EXPECT_EQ(d.SaveParameterFile(unwritable.data()), 0);
    EXPECT_EQ(d.m_ParamList.LoadFromFile(nullptr), 0);
    EXPECT_EQ(d.m_ParamList.SaveToFile(nullptr), 0);
}

TEST(ParameterList, VectorAndMatrixRowNames)
{
    CFilterParameterList list;
    int v[3] = {1, 2, 3};
    // The third argument is the row put into the names and the fourth the number of entries: row 2
    // with two entries gives m_2_0 and m_2_1. Both calls share v, so m_2_1 and v_1 point at the
    // same integer.
    EXPECT_EQ(list.AddMatrixRow(const_cast<char *>("m"), v, 2, 2), 1);
    EXPECT_EQ(list.AddVector(const_cast<char *>("v"), v, 3), 1);
    ASSERT_EQ(list.m_nCount, 5);
    EXPECT_STREQ(list.m_pFirst->name, "m_2_0");
    EXPECT_STREQ(list.m_pFirst->next->name, "m_2_1");
    EXPECT_EQ(list.FindItem(const_cast<char *>("m_2_1"))->value, &v[1]);
    EXPECT_EQ(list.FindItem(const_cast<char *>("v_2"))->value, &v[2]);
    EXPECT_EQ(list.FindItem(const_cast<char *>("v_3")), nullptr);
    std::string longName(100, 'x');
    EXPECT_EQ(list.Add(longName.data(), v), 1);
    EXPECT_EQ(std::strlen(list.m_pLast->name), 63u);
    list.Clear();
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.m_pFirst, nullptr);
}

TEST(ParameterFile, FlowRoundTrips)
{
    TempDir dir;
    std::string path = dir.file("flow.txt");
    Flow f;
    f.Initialize();
    // Each object gets a change in a different field, so a section loaded into the wrong member
    // would show.
    f.gain = 11;
    f.first.a = 100;
    f.second.b = -200;
    ASSERT_EQ(f.SaveParameterFile(path.data()), 1);
    EXPECT_EQ(read_file(path),
              "\nFlow\ngain=11\n\nDemo_1\na=100\nb=-3\n\nDemo_2\na=5\nb=-200\n");
    Flow g;
    g.Initialize();
    EXPECT_EQ(g.FindItem(const_cast<char *>("Demo_2")), &g.second);
    EXPECT_EQ(g.LoadParameterFile(path.data()), 1);
    EXPECT_EQ(g.gain, 11);
    EXPECT_EQ(g.first.a, 100);
    EXPECT_EQ(g.second.b, -200);
    // Loading the flow also updates its members, once each.
    EXPECT_EQ(g.first.updates, 1);

    // Members may come in any order.
    write_file(path, "\nFlow\ngain=1\n\nDemo_2\na=2\nb=3\n\nDemo_1\na=4\nb=5\n");
    EXPECT_EQ(g.LoadParameterFile(path.data()), 1);
    EXPECT_EQ(g.second.a, 2);
    EXPECT_EQ(g.first.b, 5);

    write_file(path, "\nFlow\ngain=1\n\nDemo_3\na=2\nb=3\n");
    CaptureStdout();
    EXPECT_EQ(g.LoadParameterFile(path.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Can not find filter name Demo_3!!!\n");

    // A member that refuses its lines fails the whole load.
    write_file(path, "\nFlow\ngain=1\n\nDemo_1\na=2\nc=3\n\nDemo_2\na=2\nb=3\n");
    CaptureStdout();
    EXPECT_EQ(g.LoadParameterFile(path.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Unknown Parameter c!!!\n");

    write_file(path, "\nFlow\ngain=1\n\nDemo_1\na=2\nb=3\n");  // second member missing
    EXPECT_EQ(g.LoadParameterFile(path.data()), 0);
}

}  // namespace
