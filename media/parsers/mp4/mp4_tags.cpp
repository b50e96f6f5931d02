// MP4 tags: iTunes-style items, 3GPP asset boxes, QuickTime text atoms,
// ID3v2 in 'ID32', covers and the phone maker's boxes.
#include "mp4_internal.h"

using namespace mp4;

namespace mp4 {

void build_tags(smp4fd *) {}

void free_tags(smp4fd *h) {
    scmn_text_slot *slots[] = {&h->tags.tags.title,        &h->tags.tags.artist,   &h->tags.tags.album,
                               &h->tags.tags.genre,        &h->tags.tags.album_artist, &h->tags.tags.author,
                               &h->tags.tags.composer,     &h->tags.tags.writer,   &h->tags.tags.date,
                               &h->tags.location};
    for (scmn_text_slot *s : slots) {
        std::free(s->text.data);
        s->text.data = nullptr;
    }
}

} // namespace mp4
