// Engine open and close: sources, adapter choice, UTF-8 demotion.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "sthmb_ctx.h"

namespace {

constexpr int32_t kPathMax = 512;

struct Adapter {
    sthmb_adp_open_fn open;
    sthmb_adp_close_fn close;
    sthmb_adp_extract_fn extract;
    sthmb_adp_release_fn release;
};

#define ADAPTER(n) Adapter{sthmb_##n##_open, sthmb_##n##_close, sthmb_##n##_extract, sthmb_##n##_release}

// The adapter for a detected type, or false when there is none.
bool adapter_for(int32_t type, Adapter &a)
{
    switch (type) {
    case 2000: case 2011: a = ADAPTER(mp4); return true;
    case 2003: case 2009: a = ADAPTER(mkv); return true;
    case 2010: a = ADAPTER(rmf); return true;
    case 2007: a = ADAPTER(aac); return true;
    case 322: a = ADAPTER(flac); return true;
    case 303: case 304: case 305: a = ADAPTER(mp123); return true;
    case 2006: a = ADAPTER(wav); return true;
    case 2008: a = ADAPTER(amr); return true;
    case 311: a = ADAPTER(qcp); return true;
    case 2001: a = ADAPTER(avi); return true;
    case 2002: a = ADAPTER(wmf); return true;
    case 2004: a = ADAPTER(flv); return true;
    default: return false;
    }
}

void close_probe(sthmb_ctx *c)
{
    if (c->probe_handle) {
        c->mfal.close(c->probe_handle);
        c->probe_handle = nullptr;
    }
}

bool name_is_mp3(const char *name)
{
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char *e = name + n - 4;
    return e[0] == '.' && std::tolower(uint8_t(e[1])) == 'm' && std::tolower(uint8_t(e[2])) == 'p' && e[3] == '3';
}

int32_t select_adapter(sthmb_ctx *c, sthmb_info *info, bool name_rule)
{
    c->probe_handle = c->mfal.open(&c->mfal, 0);
    if (!c->probe_handle) return -4;
    int32_t type;
    Adapter a;
    // The name rule stands only while an MPEG-audio adapter exists.
    if (name_rule && adapter_for(305, a) && c->source_kind != 2 && name_is_mp3(static_cast<const char *>(c->mfal.user))) {
        type = 305;
    } else {
        const int32_t rc = sthmb_get_file_type(&c->mfal, c->probe_handle, &type);
        if (rc != 0) {
            close_probe(c);
            return rc;
        }
    }
    info->container_type = type;
    if (!adapter_for(type, a)) {
        close_probe(c);
        return -5;
    }
    c->adapter_open = a.open;
    c->adapter_close = a.close;
    c->adapter_extract = a.extract;
    c->adapter_release = a.release;
    return 0;
}

void demote_bad_utf8(sthmb_tagset *tags)
{
    if (!tags) return;
    scmn_text_slot *slots[8] = {&tags->title,        &tags->artist, &tags->album,    &tags->genre,
                                &tags->album_artist, &tags->author, &tags->composer, &tags->writer};
    for (scmn_text_slot *s : slots)
        if (s->text.encoding == SCMN_TEXT_UTF8 && s->text.data && !sthmb_check_utf8(s->text.data, s->text.length))
            s->text.encoding = SCMN_TEXT_8BIT;
}

bool table_ok(const scmn_mfal *t)
{
    return t && t->open && t->close && t->read && t->tell && t->seek && t->skip && t->size;
}

sthmb_ctx *open_with(const scmn_mfal *table, int32_t kind, sthmb_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (!info) return nullptr;
    std::memset(info, 0, sizeof *info);
    if (!table_ok(table)) {
        *err = -4;
        return nullptr;
    }
    auto *c = static_cast<sthmb_ctx *>(std::calloc(1, sizeof(sthmb_ctx)));
    if (!c) {
        *err = -2;
        return nullptr;
    }
    c->mfal = *table;
    c->source_kind = kind;
    int32_t rc = select_adapter(c, info, true);
    if (rc == 0) {
        rc = c->adapter_open(c, info);
        if (rc != 0 && info->container_type == 305) {
            close_probe(c);
            rc = select_adapter(c, info, false);
            if (rc == 0) rc = c->adapter_open(c, info);
        }
        if (rc != 0) close_probe(c);
    }
    if (rc != 0) {
        std::free(c);
        *err = rc;
        return nullptr;
    }
    demote_bad_utf8(info->tags);
    c->info = *info;
    c->self = c;
    c->tag = STHMB_TAG;
    *err = 0;
    return c;
}

} // namespace

extern "C" sthmb_ctx *sthmb_open_mfal(const scmn_mfal *table, sthmb_info *info, int32_t *err)
{
    return open_with(table, 0, info, err);
}

extern "C" sthmb_ctx *sthmb_open(const char *path, sthmb_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (!info) return nullptr;
    if (!path || std::strlen(path) >= size_t(kPathMax)) {
        std::memset(info, 0, sizeof *info);
        *err = -3;
        return nullptr;
    }
    char *copy = static_cast<char *>(std::malloc(kPathMax));
    if (!copy) {
        *err = -3;
        return nullptr;
    }
    std::strcpy(copy, path);
    scmn_mfal t{};
    t.open = sthmb_file_open;
    t.close = sthmb_file_close;
    t.read = sthmb_file_read;
    t.write = sthmb_file_write;
    t.tell = sthmb_file_tell;
    t.seek = sthmb_file_seek;
    t.skip = sthmb_file_skip;
    t.size = sthmb_file_size;
    t.user = copy;
    sthmb_ctx *c = open_with(&t, 1, info, err);
    if (!c) std::free(copy);
    return c;
}

extern "C" sthmb_ctx *sthmb_open_bitb(const sthmb_bitb *block, sthmb_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (!info) return nullptr;
    if (!block || !block->addr || block->data_size < 0) {
        std::memset(info, 0, sizeof *info);
        *err = -3;
        return nullptr;
    }
    auto *src = static_cast<sthmb_mem_src *>(std::malloc(sizeof(sthmb_mem_src)));
    if (!src) {
        *err = -3;
        return nullptr;
    }
    src->addr = block->addr;
    src->reserved = 0;
    // The whole 64-bit size is kept: a block of 2 GiB or more stays whole.
    src->size = block->data_size;
    scmn_mfal t{};
    t.open = sthmb_mem_open;
    t.close = sthmb_mem_close;
    t.read = sthmb_mem_read;
    t.write = sthmb_mem_write;
    t.tell = sthmb_mem_tell;
    t.seek = sthmb_mem_seek;
    t.skip = sthmb_mem_skip;
    t.size = sthmb_mem_size;
    t.user = src;
    sthmb_ctx *c = open_with(&t, 2, info, err);
    if (!c) std::free(src);
    return c;
}

extern "C" void sthmb_close(sthmb_ctx *c)
{
    if (!c || c->tag != STHMB_TAG || c->self != c) return;
    if (c->adapter_close) c->adapter_close(c);
    close_probe(c);
    if (c->source_kind == 2 || c->source_kind == 1) std::free(c->mfal.user);
    c->tag = 0;
    c->self = nullptr;
    std::free(c);
}
