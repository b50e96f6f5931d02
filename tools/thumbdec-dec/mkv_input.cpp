// thumbdec-dec: the first video frame of a Matroska file, read with
// libvornff's Matroska parser over the file's bytes in memory.
#include <cstring>

#include <mediathumb/sthmb.h>
#include <vornff/smkvd.h>

#include "inputs.h"

bool mkv_first_frame(const std::vector<uint8_t> &file, int32_t *width, int32_t *height, std::vector<uint8_t> *frame)
{
    sthmb_mem_src src{file.data(), 0, int64_t(file.size())};
    scmn_mfal t;
    std::memset(&t, 0, sizeof t);
    t.open = sthmb_mem_open;
    t.close = sthmb_mem_close;
    t.read = sthmb_mem_read;
    t.write = sthmb_mem_write;
    t.tell = sthmb_mem_tell;
    t.seek = sthmb_mem_seek;
    t.skip = sthmb_mem_skip;
    t.size = sthmb_mem_size;
    t.user = &src;
    smkvd_info info;
    int32_t err = 0;
    smkvd *h = smkvd_create(&t, 0, &info, &err);
    if (!h) return false;
    bool ok = false;
    for (int32_t i = 0; i < info.stream_count && i < SMKVD_MAX_STREAMS && !ok; ++i) {
        if (info.kind[i] != SMKVD_KIND_VIDEO) continue;
        smkvd_info_vid v;
        smkvds *s = smkvd_get_info_vid(h, i, &v) == 0 ? smkvds_open(h, i, &err) : nullptr;
        if (!s) break;
        int32_t len = 0;
        if (smkvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr) == 0 && len > 0) {
            frame->resize(size_t(len));
            int32_t got = 0;
            ok = smkvds_get_frm(s, frame->data(), len, &got, nullptr, nullptr) == 0 && got == len;
            *width = v.width;
            *height = v.height;
        }
        smkvds_close(s);
        break;
    }
    smkvd_delete(h);
    return ok && *width > 0 && *width < 65536 && *height > 0 && *height < 65536;
}
