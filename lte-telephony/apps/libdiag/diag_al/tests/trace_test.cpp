#include <diag/diag_al.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture.h"

namespace {

std::vector<uint8_t> payloadOf(const std::vector<uint8_t> &r) { return {r.begin() + 16, r.end()}; }

}  // namespace

TEST(Trace, ValueAndTextGiveFiveBytes) {
    startCapture();
    static const DiagTraceParam params[] = {{3, 1}, {9, 1}};
    static const DiagTraceDescriptor d = {7, 42, 2, params};
    ASSERT_EQ(diagTraceGate(&d), 1);
    diagPrintf_Extend(diagTraceCurrent, "%d %s", 7, "ab");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(le16(g_reports[0], 0), 21);
    EXPECT_EQ(le16(g_reports[0], 4), 0x8000);
    EXPECT_EQ(le16(g_reports[0], 8), 7);
    EXPECT_EQ(le16(g_reports[0], 10), 42);
    EXPECT_EQ(payloadOf(g_reports[0]), (std::vector<uint8_t>{0x07, 0x00, 0x61, 0x62, 0x00}));
    diagSetReportSender(nullptr);
}

TEST(Trace, SerialiserTable) {
    uint8_t big[300];
    for (int i = 0; i < 300; ++i) big[i] = static_cast<uint8_t>(i);
    const uint8_t counted[] = {3, 'x', 'y', 'z', 'q'};
    const uint16_t counted16[] = {2, 0x1122, 0x3344};
    const uint32_t counted32[] = {1, 0xA1B2C3D4};
    const uint16_t words[] = {0x0102, 0x0304, 0x0506};
    struct Case {
        const char *name;
        std::vector<DiagTraceParam> params;
        size_t length;   // payload bytes
        size_t nextAt;   // where the trailing u8 marker 0xEE lands
    };
    // Every case ends with a type-0 marker whose position shows how far the payload advanced.
    auto run = [&](std::vector<DiagTraceParam> params, auto... values) {
        params.push_back({0, 1});
        DiagTraceDescriptor d = {1, 2, static_cast<uint16_t>(params.size()), params.data()};
        std::vector<uint8_t> out(DIAG_MAX_PAYLOAD);
        auto call = [&](DiagTraceDescriptor *desc, ...) {
            va_list ap;
            va_start(ap, desc);
            uint32_t n = diagSerializeTrace(desc, &ap, out.data(), nullptr);
            va_end(ap);
            return n;
        };
        uint32_t n = call(&d, values..., 0xEE);
        out.resize(n);
        return out;
    };
    auto a = run({{1, 300}}, static_cast<const void *>(big));  // 300-byte type 1 copies 256
    ASSERT_EQ(a.size(), 257u);
    EXPECT_EQ(std::memcmp(a.data(), big, 256), 0);
    EXPECT_EQ(a[256], 0xEE);
    auto b = run({{13, 5}}, static_cast<const void *>(nullptr));  // null pointer: nothing
    EXPECT_EQ(b, std::vector<uint8_t>{0xEE});
    auto c = run({{2, 1}}, static_cast<const void *>(counted));  // count 3 adds 4
    EXPECT_EQ(c, (std::vector<uint8_t>{3, 'x', 'y', 'z', 0xEE}));
    auto e = run({{16, 1}}, static_cast<const void *>(counted16));
    EXPECT_EQ(e, (std::vector<uint8_t>{2, 0, 0x22, 0x11, 0x44, 0x33, 0xEE}));
    auto f = run({{18, 1}}, static_cast<const void *>(counted32));
    EXPECT_EQ(f, (std::vector<uint8_t>{1, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0xEE}));
    auto g = run({{4, 0x8002}}, static_cast<const void *>(words));  // length AND 0x7FFF elements
    EXPECT_EQ(g, (std::vector<uint8_t>{2, 1, 4, 3, 0xEE}));
    auto h = run({{6, 1}, {10, 1}, {11, 1}}, 0xDEADBEEFu, 0x1FF, 0x12345);
    EXPECT_EQ(h, (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0xFF, 0x45, 0x23, 0xEE}));
    auto i = run({{7, 0x4100}}, static_cast<const void *>(big));  // 4 x 256 elements capped at 256
    EXPECT_EQ(i.size(), 257u);
    auto j = run({{19, 1}, {9, 1}}, "hi");  // unknown type takes no value
    EXPECT_EQ(j, (std::vector<uint8_t>{'h', 'i', 0, 0xEE}));
}

TEST(Trace, SpecialCountGivesTwoReports) {
    startCapture();
    DiagProgram program = {0, 0, nullptr, 0, 0, 2, 3, 4, 5};
    diagSetProgram(&program);
    static const DiagTraceDescriptor d = {9, 10, 254, nullptr};
    ASSERT_EQ(diagTraceGate(&d), 1);
    diagPrintf_Extend(diagTraceCurrent, "x");
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].size(), 16u);
    EXPECT_EQ(le16(g_reports[0], 8), 2);
    EXPECT_EQ(le16(g_reports[0], 10), 5);
    EXPECT_EQ(le16(g_reports[1], 0), 16);
    EXPECT_EQ(le16(g_reports[1], 8), 9);
    EXPECT_EQ(le16(g_reports[1], 10), 10);
    diagSetReportSender(nullptr);
    diagSetProgram(nullptr);
}

TEST(Trace, ParameterlessAndBinaryReports) {
    startCapture();
    ASSERT_EQ(diagTraceGateIds(3, 4), 1);
    diagSendEmptyReport(diagTraceCurrent);
    static const DiagTraceDescriptor d = {5, 6, 0, nullptr};
    ASSERT_EQ(diagTraceGate(&d), 1);
    const uint8_t data[] = {1, 2, 3};
    diagSendBinaryReport(diagTraceCurrent, data, 3);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].size(), 16u);
    EXPECT_EQ(le16(g_reports[0], 8), 3);
    EXPECT_EQ(le16(g_reports[0], 10), 4);
    EXPECT_EQ(payloadOf(g_reports[1]), (std::vector<uint8_t>{1, 2, 3}));
    diagSetReportSender(nullptr);
}

TEST(Trace, DispatchOutOfRangeSendsTrace) {
    startCapture();
    static int called = -1;
    static uint32_t gotLength = 0;
    static const DiagCommandHandler table[] = {
        [](const uint8_t *, uint32_t) { called = 10; },
        [](const uint8_t *p, uint32_t n) { called = p[0]; gotLength = n; },
    };
    DiagProgram program = {10, 11, table, 0, 0, 2, 3, 4, 5};
    diagSetProgram(&program);
    const uint8_t payload[] = {77};
    diagDispatchCommand(11, payload, 1);
    EXPECT_EQ(called, 77);
    EXPECT_EQ(gotLength, 1u);
    EXPECT_TRUE(g_reports.empty());
    diagDispatchCommand(12, payload, 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(le16(g_reports[0], 10), 3);
    EXPECT_EQ(payloadOf(g_reports[0]), (std::vector<uint8_t>{12, 0, 0, 0}));
    diagSetReportSender(nullptr);
    diagSetProgram(nullptr);
}
