// Test helper: a report sender that records every report.
#pragma once
#include <diag/diag_al.h>

#include <cstdint>
#include <mutex>
#include <vector>

inline std::mutex g_captureMutex;
inline std::vector<std::vector<uint8_t>> g_reports;

inline int captureSender(const void *packet, uint32_t length) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    const uint8_t *p = static_cast<const uint8_t *>(packet);
    g_reports.emplace_back(p, p + length);
    return static_cast<int>(length);
}

inline void startCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    g_reports.clear();
    diagSetReportSender(captureSender);
}

inline uint16_t le16(const std::vector<uint8_t> &v, size_t at) { return static_cast<uint16_t>(v[at] | v[at + 1] << 8); }
