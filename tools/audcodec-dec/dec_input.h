// audcodec-dec: one input per coded format, chosen by probing the file.
//
// Adding a format: write input_<fmt>.cpp defining
//     extern const dec_input input_<fmt> = {"<fmt>", probe, decode};
// and add one X(input_<fmt>) line to DEC_INPUT_LIST in inputs.cpp. The
// CMakeLists picks up every input_*.cpp by itself. The file is streamed:
// inputs that read through a libvornff parser hand it in_file::table(),
// the others read with in_file::read_at or an in_window.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <vornscmn/scmn_mfal.h>

#include "read_file.h"
#include "wav_writer.h"

struct dec_options {
    int bits = 16;          // output sample width: 16 or 24
    std::string format;     // forced input name, empty to probe
};

// The input file: its size, its first bytes for the probes and reads at
// any offset.
class in_file {
public:
    explicit in_file(const char *path);
    ~in_file();
    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    const std::vector<uint8_t> &head() const { return head_; }
    // Bytes read at off (fewer at the end of the file).
    size_t read_at(uint64_t off, void *dst, size_t n) const;
    // A libvornff file table over the same file (buffered handles).
    const scmn_mfal *table() { return rf_.table(); }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> head_;
    vdump::ReadFile rf_;
};

// A sliding window over the file for inputs that walk it frame by frame.
class in_window {
public:
    explicit in_window(const in_file &f) : f_(f), buf_(1 << 18) {}
    // Bytes at pos, with at least need of them unless the file ends first;
    // *avail gets how many are there.
    const uint8_t *at(uint64_t pos, size_t need, size_t *avail);

private:
    const in_file &f_;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0;
    size_t len_ = 0;
};

struct dec_input {
    const char *name;
    // Score for the file from its first bytes (0: not this format; higher
    // wins). size is the whole file's.
    int (*probe)(const uint8_t *head, size_t head_size, uint64_t size);
    // Decodes the file into out (format set before the first samples); 0
    // on success, else prints why on stderr and returns 1. Decoding nothing
    // at all is a failure.
    int (*decode)(in_file &in, const dec_options &opt, wav_writer &out);
};

const dec_input *const *dec_input_table();
