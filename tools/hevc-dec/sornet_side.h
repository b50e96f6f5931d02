#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Decodes with libsornet; 0 when every call succeeded (and, with
// checkHash, every picture equals its MD5 SEI). yuv (may be null) gets
// the cropped pictures as raw planes.
int hevc_dec_sornet(const std::vector<uint8_t> &data, FILE *out, FILE *headers, FILE *yuv, int threads,
                    int filterMode, bool checkHash, uint32_t skipFlags = 0);
