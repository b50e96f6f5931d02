// Per-picture MD5s of our decode of an Annex B stream (NAL unit by NAL
// unit, then the picture buffer drained), in output order; shared by the
// decoder's and the encoder's peer tests.
#ifndef VIDCODEC_S264D_DECODE_MD5_H
#define VIDCODEC_S264D_DECODE_MD5_H

#include <stdint.h>

#include <string>
#include <vector>

// *refused (when given) counts the NAL units the decoder refused;
// thread_mode is the create record's (0: one thread).
std::vector<std::string> s264d_decode_md5(const std::vector<uint8_t> &stream, int *refused = nullptr,
                                          int thread_mode = 0);

#endif
