// Packet and payload headers, shared by frame reading and seeking.
#ifndef MEDIATHUMB_SWMFDS_PACKET_H
#define MEDIATHUMB_SWMFDS_PACKET_H

#include "swmf_internal.h"

namespace swmf {

struct Payload {
    int32_t hdr_pos;
    int32_t sn;
    int32_t key;
    uint32_t off;
    int32_t rep_len;
    int32_t rep_pos;
    bool compressed;
    uint32_t obj_size;
    int64_t delta; // 100 ns
    int64_t time;  // 100 ns, Preroll removed
    int32_t data_pos;
    int32_t data_len;
};

bool stream_ok(const swmfds *s);
int32_t packet_size(const swmfd *f);
// Parses the header of the n bytes at b; P stands in for an absent packet
// length. check_sn requires the stream number length type 01.
int32_t parse_packet_header(swmfds *s, const uint8_t *b, int32_t n, int32_t P, bool check_sn);
int32_t parse_payload(const swmfds *s, const uint8_t *b, int32_t n, int32_t P, int32_t pos, Payload *pl);
void finish_packet(swmfds *s);
int32_t end_of_packet(swmfds *s, int32_t P, bool strict);

} // namespace swmf

#endif
