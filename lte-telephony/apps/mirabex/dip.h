// DIP frequency handling: the "+DIP:" indication, the channel table
// DipChannelChange.txt and the requests to "/dev/simple_dip".
#ifndef MIRABEX_DIP_H
#define MIRABEX_DIP_H

#include <cstdint>
#include <string>

namespace mirabex {

struct DipFreqEntry {
    int32_t kind;  // 0 CPU, 1 DDR, 2 LCD
    int32_t max;
    int32_t min;
};

struct DipFreqRequest {
    int32_t count;
    DipFreqEntry *entries;
};

// "+DIP:" band, arfcn, service_type, networkMode, dip_option, screenState.
struct DipIndication {
    long band = 0;
    long arfcn = 0;
    long serviceType = 0;
    long networkMode = 0;
    long dipOption = 0;
    long screenState = 0;
};
bool parse_dip_indication(const char *line, DipIndication *out);

// One line of DipChannelChange.txt.
enum DipTableLine {
    kDipComment,    // '#' (also a line of white space only is not this: it is kDipNoBand)
    kDipEnd,        // "0xff"
    kDipData,       // four values (the bit map may have logged kDipNoBitMap)
    kDipNoBand,     // empty: "error parsing band"
    kDipNoArfcn,    // "error parsing arfcn"
    kDipNoMode,     // "error parsing network mode"
};
struct DipTableEntry {
    long band = 0;
    long arfcn = 0;
    long mode = 0;
    uint32_t bitMap = 0;
    bool bitMapMissing = false;  // "error parsing bit map", read from what remains
};
DipTableLine parse_dip_table_line(const char *line, DipTableEntry *out);

// Max and min indices of a frequency byte: the highest set bit and the
// last set bit of the run below it. False for 0.
bool dip_bit_indices(uint32_t bits, int *maxIndex, int *minIndex);

// Fills count values from a list file; 0 or -1.
int get_available_freq(const char *path, uint32_t *values, int count);
int get_freq(const char *path, uint32_t bitMap, int32_t *max, int32_t *min);

void postDipIndication(const char *line, const char *pdu);
void handle_dip_internal(char *line);
void init_dip_config();

}  // namespace mirabex

#endif
