// RIFF/WAVE writer: PCM (1-2 channels, <= 16 bits) or WAVE_FORMAT_EXTENSIBLE.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

class wav_writer {
public:
    ~wav_writer();
    bool open(const char *path);
    // channel_mask 0 picks the default mask for the count.
    bool set_format(int channels, int rate, int bits, uint32_t channel_mask = 0);
    bool formatted() const { return channels_ != 0; }
    int channels() const { return channels_; }
    int bits() const { return bits_; }
    int rate() const { return rate_; }
    // Interleaved little-endian samples of the set format.
    bool write(const void *data, size_t bytes);
    bool close();

private:
    std::vector<char> buf_;  // stdio buffer of f_
    FILE *f_ = nullptr;
    int channels_ = 0, rate_ = 0, bits_ = 0;
    uint32_t mask_ = 0;
    uint64_t data_bytes_ = 0;
    bool header(bool final);
};
