// The exported interface: version, creation and its refusals, commands,
// free, and the four-call log line format.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "support.h"

using namespace srntest;

namespace {

// "[sec:usec]" with usec right-aligned in 6: what follows, or "" if the
// stamp is malformed.
std::string afterStamp(const std::string &t)
{
    size_t i = 0;
    if (t.empty() || t[i++] != '[')
        return "";
    size_t d = i;
    while (i < t.size() && isdigit((unsigned char)t[i]))
        i++;
    if (i == d || i >= t.size() || t[i++] != ':')
        return "";
    size_t f = i;
    while (i < t.size() && t[i] == ' ')
        i++;
    while (i < t.size() && isdigit((unsigned char)t[i]))
        i++;
    if (i - f < 6 || i >= t.size() || t[i++] != ']')
        return "";
    return t.substr(i);
}

// "<level>(%4d): " then, for Error, Warning and Callstack, "func(), ".
bool levelPrefix(const std::string &rest, const std::string &level, const std::string &func, std::string *msg)
{
    if (rest.compare(0, level.size(), level) != 0)
        return false;
    size_t i = level.size();
    if (rest.size() < i + 7 || rest[i] != '(' || rest.compare(i + 5, 3, "): ") != 0)
        return false;
    for (size_t k = i + 1; k < i + 5; k++)
        if (!isdigit((unsigned char)rest[k]) && rest[k] != ' ')
            return false;
    std::string tail = rest.substr(i + 8);
    if (!func.empty()) {
        std::string head = func + "(), ";
        if (tail.compare(0, head.size(), head) != 0)
            return false;
        tail = tail.substr(head.size());
    }
    if (msg)
        *msg = tail;
    return true;
}

bool lineIs(const std::string &text, const std::string &level, const std::string &func, const std::string &msg)
{
    std::string m;
    return levelPrefix(afterStamp(text), level, func, &m) && m == msg;
}

void expectWellFormed()
{
    for (auto &l : logLines()) {
        EXPECT_EQ(l.calls, 4) << l.text;
        std::string rest = afterStamp(l.text);
        size_t paren = rest.find("): ");
        std::string func;
        if (paren != std::string::npos) {
            size_t f = paren + 3, e = rest.find("(), ", f);
            if (e != std::string::npos)
                func = rest.substr(f, e - f);
        }
        std::string after = rest.find("[Enter] ") != std::string::npos ? "[Enter] " : "";
        bool ok = levelPrefix(rest, "Error    ", func, nullptr) || levelPrefix(rest, "Warning  ", func, nullptr) ||
                  levelPrefix(rest, "Info     ", "", nullptr) || levelPrefix(rest, "Debug    ", "", nullptr);
        if (!ok && rest.compare(0, 9, "Callstack") == 0) {
            size_t e = rest.find("[Enter] ");
            ok = e != std::string::npos && rest.find("(), ", e) != std::string::npos;
        }
        EXPECT_TRUE(ok) << l.text;
    }
}

} // namespace

TEST(SornetApi, VersionText)
{
    char buf[128];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(GetLibVersion_H265DEC(nullptr, 100), RUXA_STATUS_STATE_ERR);
    EXPECT_EQ(GetLibVersion_H265DEC(buf, 73), RUXA_STATUS_STATE_ERR);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(GetLibVersion_H265DEC(buf, -1), RUXA_STATUS_STATE_ERR);
    ASSERT_EQ(GetLibVersion_H265DEC(buf, 74), RUXA_STATUS_NOERR);
    EXPECT_EQ(strlen(buf), 73u);
    std::string v(buf);
    // "_BUILD_" and the compiler's date: "Mmm dd yyyy".
    // "_BUILD_" and the compiler's date: "Mmm dd yyyy".
    ASSERT_GE(v.size(), 18u);
    std::string date = v.substr(v.size() - 11);
    EXPECT_EQ(v.substr(v.size() - 18, 7), "_BUILD_") << v;
    EXPECT_TRUE(isupper((unsigned char)date[0]) && islower((unsigned char)date[1]) && date[3] == ' ' &&
                date[6] == ' ' && isdigit((unsigned char)date[10]))
        << v;
}

TEST(SornetApi, InitRefusals)
{
    struct Case {
        const char *what;
        int32_t mt;
        uint32_t threads, filter, ext;
    } cases[] = {
        {"threadNumber 17", 1, 17, 0, 0},
        {"multiThreadMode 2", 2, 4, 0, 0},
        {"filterMode 8", 1, 4, 8, 0},
        {"externalDpbMode 2", 0, 1, 0, 2},
    };
    for (const auto &c : cases) {
        for (bool withLog : {true, false}) {
            resetAlloc();
            resetLog();
            RuxaH265DecInitPar p = initPar(withLog);
            p.multiThreadMode = c.mt;
            p.threadNumber = c.threads;
            p.filterMode = c.filter;
            p.externalDpbMode = c.ext;
            RuxaH265DecState *dec = reinterpret_cast<RuxaH265DecState *>(0x1);
            EXPECT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_ARG_ERR) << c.what;
            EXPECT_EQ(dec, reinterpret_cast<RuxaH265DecState *>(0x1)) << c.what;
            EXPECT_EQ(alloc().live, 0) << c.what << ": a refused init frees what it took";
            if (withLog) {
                ASSERT_EQ(logLines().size(), 1u) << c.what;
                EXPECT_TRUE(lineIs(logLines()[0].text, "Error    ", "DecoderInitAlloc_H265Video", ""))
                    << logLines()[0].text;
                expectWellFormed();
            } else {
                EXPECT_TRUE(logLines().empty());
            }
        }
    }
}

TEST(SornetApi, InitArgumentErrorsTouchNothing)
{
    RuxaH265DecState *dec = nullptr;
    EXPECT_EQ(DecoderInitAlloc_H265Video(nullptr, &dec), RUXA_STATUS_ARG_ERR);
    RuxaH265DecInitPar p = initPar();
    EXPECT_EQ(DecoderInitAlloc_H265Video(&p, nullptr), RUXA_STATUS_ARG_ERR);
    for (int which = 0; which < 6; which++) {
        resetAlloc();
        resetLog();
        RuxaH265DecInitPar q = initPar();
        switch (which) {
        case 0: q.pfnMalloc = nullptr; break;
        case 1: q.pfnCalloc = nullptr; break;
        case 2: q.pfnFree = nullptr; break;
        case 3: q.pfnMemset = nullptr; break;
        case 4: q.pfnMemcpy = nullptr; break;
        case 5: q.pfnMemcmp = nullptr; break;
        }
        EXPECT_EQ(DecoderInitAlloc_H265Video(&q, &dec), RUXA_STATUS_ARG_ERR) << which;
        EXPECT_EQ(alloc().calls, 0);
        EXPECT_TRUE(logLines().empty());
    }
}

TEST(SornetApi, ThreadNormalisation)
{
    struct Case {
        int32_t mt;
        uint32_t threads, filter;
        const char *debug;
        bool pool;
    } cases[] = {
        {1, 1, 3, "multi-thread mode 0, thread number 1, filter mode 2", false},
        {1, 0, 1, "multi-thread mode 0, thread number 1, filter mode 0", false},
        {0, 8, 7, "multi-thread mode 0, thread number 1, filter mode 6", false},
        {1, 4, 3, "multi-thread mode 1, thread number 4, filter mode 3", true},
        {1, 16, 7, "multi-thread mode 1, thread number 16, filter mode 7", true},
    };
    for (const auto &c : cases) {
        resetAlloc();
        resetLog();
        RuxaH265DecInitPar p = initPar();
        p.multiThreadMode = c.mt;
        p.threadNumber = c.threads;
        p.filterMode = c.filter;
        RuxaH265DecState *dec = nullptr;
        ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
        EXPECT_EQ(countLines(c.debug), 1) << c.debug;
        EXPECT_EQ(countLines("pMultiThreadCtx"), c.pool ? 1 : 0);
        expectWellFormed();
        EXPECT_EQ(DecoderFree_H265Video(&dec), RUXA_STATUS_NOERR);
        EXPECT_EQ(dec, nullptr);
        EXPECT_EQ(alloc().live, 0);
    }
}

TEST(SornetApi, CommandsWithoutSequence)
{
    resetAlloc();
    resetLog();
    RuxaH265DecInitPar p = initPar();
    RuxaH265DecState *dec = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
    resetLog();
    RuxaH265DecParsedSeqInfo info;
    RuxaH265Picture pic = {reinterpret_cast<RuxaH265PicNode *>(0x1)};
    uint8_t *planes[3] = {nullptr, nullptr, nullptr};
    RuxaH265DecFrameAddrInfo addr = {416, 240, 7, planes};
    struct Case {
        int cmd;
        void *in, *out;
        int status;
        const char *message;  // nullptr: no log line
    } cases[] = {
        {0, nullptr, &info, RUXA_STATUS_ARG_ERR, nullptr},
        {0, nullptr, nullptr, RUXA_STATUS_ARG_ERR, nullptr},
        {1, nullptr, nullptr, RUXA_STATUS_NOERR, nullptr},
        {2, nullptr, &pic, RUXA_STATUS_NOERR, nullptr},
        {3, &addr, nullptr, RUXA_STATUS_ARG_ERR, "DecoderSendCmd_H265Video(), NULL input param, or SPS not available"},
        {3, nullptr, nullptr, RUXA_STATUS_ARG_ERR, "NULL input param, or SPS not available"},
        {4, nullptr, nullptr, RUXA_STATUS_NOERR, nullptr},
        {99, nullptr, nullptr, RUXA_STATUS_NOERR, nullptr},
    };
    for (const auto &c : cases) {
        resetLog();
        EXPECT_EQ(DecoderSendCmd_H265Video(c.cmd, c.in, c.out, dec), c.status) << c.cmd;
        if (c.message) {
            EXPECT_EQ(countLines(c.message), 1) << c.message;
        } else {
            EXPECT_TRUE(logLines().empty()) << c.cmd;
        }
    }
    EXPECT_EQ(pic.pOutputQueue, nullptr);
    // Without a log callback every result stays the same.
    RuxaH265DecInitPar q = initPar(false);
    RuxaH265DecState *quiet = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&q, &quiet), RUXA_STATUS_NOERR);
    for (const auto &c : cases)
        EXPECT_EQ(DecoderSendCmd_H265Video(c.cmd, c.in, c.out, quiet), c.status) << c.cmd;
    DecoderFree_H265Video(&quiet);
    DecoderFree_H265Video(&dec);
    EXPECT_EQ(alloc().live, 0);
}

TEST(SornetApi, NullHandles)
{
    RuxaH265Bitstream bs{};
    RuxaH265Picture pic{};
    int got = 7;
    EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, nullptr, &got), RUXA_STATUS_ARG_ERR);
    EXPECT_EQ(DecoderSendCmd_H265Video(0, nullptr, nullptr, nullptr), RUXA_STATUS_ARG_ERR);
    EXPECT_EQ(DecoderFlush_H265Video(nullptr), RUXA_STATUS_ARG_ERR);
    EXPECT_EQ(DecoderFree_H265Video(nullptr), RUXA_STATUS_ARG_ERR);
    RuxaH265DecState *none = nullptr;
    EXPECT_EQ(DecoderFree_H265Video(&none), RUXA_STATUS_NOERR);
}

TEST(SornetApi, FlushAndEmptyBuffer)
{
    resetAlloc();
    resetLog();
    RuxaH265DecInitPar p = initPar();
    RuxaH265DecState *dec = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
    resetLog();
    EXPECT_EQ(DecoderFlush_H265Video(dec), RUXA_STATUS_NOERR);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(lineIs(logLines()[0].text, "Callstack", "[Enter] DecoderFlush_H265Video", ""))
        << logLines()[0].text;
    // Fewer than three bytes, and no start code: no NAL unit, nothing consumed.
    uint8_t two[2] = {0, 0};
    uint8_t junk[6] = {1, 2, 3, 4, 5, 6};
    for (auto b : {std::make_pair(two, 2), std::make_pair(junk, 6)}) {
        RuxaH265Bitstream bs = {b.first, (uint32_t)b.second, b.first, 0};
        RuxaH265Picture pic{};
        int got = -1;
        resetLog();
        EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, dec, &got), RUXA_STATUS_NO_NAL_ERR);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(bs.pCurrent, b.first);
        EXPECT_EQ(countLines("appiExtractNAL_H265Dec(), "), 1);
        expectWellFormed();
    }
    DecoderFree_H265Video(&dec);
    EXPECT_EQ(alloc().live, 0);
}
