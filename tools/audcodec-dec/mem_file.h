// A read-only scmn_mfal file table over bytes in memory, for the inputs
// that read through a libvornff parser.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

class mem_file {
public:
    mem_file(const uint8_t *data, size_t size);
    const scmn_mfal *table() const { return &table_; }

private:
    scmn_mfal table_{};
    const uint8_t *data_;
    size_t size_;
    struct handle;
    static void *open(const scmn_mfal *t, int32_t mode);
    static int32_t close(void *f);
    static int32_t read(void *f, void *buf, int32_t n);
    static int32_t tell(void *f, int64_t *pos);
    static int32_t seek(void *f, const int64_t *pos);
    static int32_t skip(void *f, const int64_t *count);
    static int32_t size(void *f, int64_t *size);
};
