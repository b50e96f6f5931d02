// Error-resilience tools of the AAC decoder: reversible scalefactor codes
// (RVLC) and Huffman codeword reordering (HCR) of ER AAC channel streams.
#pragma once

#include <stdint.h>

namespace saacd {

struct saacd_ics;

// RVLC side information and results of one channel.
struct er_rvlc {
    uint8_t sf_concealment;
    uint8_t rev_global_gain;
    uint8_t sf_escapes_present;
    uint8_t noise_used;
    uint8_t intensity_used;
    uint16_t length_of_rvlc_sf;       // bits of scalefactor codes (dpcm_noise_nrg taken off)
    uint16_t dpcm_noise_nrg;
    uint16_t length_of_rvlc_escapes;
    uint16_t dpcm_noise_last_position;
    uint32_t status;
    int16_t bwd[8 * 64];              // the backward pass's values
};

// RVLC status bits
enum : uint32_t {
    RVLC_FWD_CODE = 0x1,      // a symbol beyond 9 bits or an invalid code
    RVLC_FWD_ESC = 0x2,       // escape list ran out or an escape code beyond 20 bits
    RVLC_FWD_LENGTH = 0x4,    // length_of_rvlc_sf went below 0
    RVLC_FWD_RANGE = 0x8,     // a value out of its range
    RVLC_BWD_CODE = 0x10,
    RVLC_BWD_ESC = 0x20,
    RVLC_BWD_LENGTH = 0x40,
    RVLC_BWD_RANGE = 0x80,
    RVLC_DATA = 0x100,        // the coded lengths reach past the unit
};

// HCR status bits
enum : uint32_t {
    HCR_LENGTH = 0x1,         // reordered length limited (channel limit or end of unit)
    HCR_LONGEST = 0x2,        // longest codeword limited to 49, or 0 with data
    HCR_SEGMENTS = 0x4,       // no segment fits
    HCR_SETS = 0x8,           // more than 270 codeword sets
    HCR_PCW = 0x10,           // a priority codeword longer than its segment
    HCR_BODY = 0x200,         // unfinished codewords, by the state they stopped in
    HCR_SIGN = 0x400,
    HCR_ESC_PREFIX = 0x800,
    HCR_ESC_WORD = 0x1000,
};

constexpr int kHcrMaxSegments = 512;
constexpr int kHcrMaxSets = 270;

// Scalefactors, intensity positions and noise energies of s from the RVLC
// data at bit pos of [d, d + bits): forward pass into s->sf, backward pass
// into r->bwd. Returns the bit position after the scalefactor and escape
// data. Never fails: errors go to r->status, undecoded bands are 0.
uint32_t rvlc_decode(const uint8_t *d, uint32_t bits, uint32_t pos, saacd_ics *s, er_rvlc *r);

// Spectrum of s from length bits of reordered data at bit pos of
// [d, d + bits) (length and longest already limited by the caller);
// spec gets 1024 values. vcb11: the section data used virtual codebooks.
// Returns the HCR status word.
uint32_t hcr_decode(const uint8_t *d, uint32_t bits, uint32_t pos, uint32_t length, int longest,
                    const saacd_ics *s, bool vcb11, int32_t *spec);

}  // namespace saacd
