// audcodec-dec: one input per coded format, chosen by probing the file.
//
// Adding a format: write input_<fmt>.cpp defining
//     extern const dec_input input_<fmt> = {"<fmt>", probe, decode};
// and add one X(input_<fmt>) line to DEC_INPUT_LIST in inputs.cpp. The
// CMakeLists picks up every input_*.cpp by itself. Inputs that read through
// a libvornff parser wrap the file bytes in a mem_file (mem_file.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "wav_writer.h"

struct dec_options {
    int bits = 16;          // output sample width: 16 or 24
    std::string format;     // forced input name, empty to probe
};

struct dec_input {
    const char *name;
    // Score for the file (0: not this format; higher wins).
    int (*probe)(const uint8_t *data, size_t size);
    // Decodes the whole file into out (format set before the first
    // samples); 0 on success, else prints why on stderr and returns 1.
    int (*decode)(const std::vector<uint8_t> &file, const dec_options &opt, wav_writer &out);
};

const dec_input *const *dec_input_table();
