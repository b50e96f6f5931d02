// thumbdec-dec vc1: an RCV file (SMPTE 421M Annex L; media type 107) or an
// advanced-profile stream starting 00 00 01 0F (media type 118), passed
// whole with option 0.
#include "inputs.h"

bool vc1_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    if (file.size() < 8) return false;
    const bool adv = file[0] == 0 && file[1] == 0 && file[2] == 1 && file[3] == 0x0F;
    if (!adv && file[3] != 0xC5) return false;
    in->mt = adv ? 118 : 107;
    in->option = 0;
    in->block = file;
    return true;
}
