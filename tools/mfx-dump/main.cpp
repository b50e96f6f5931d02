// mfx-dump PLUGIN.so FILE [--seek TIME_US [--mode M]]
//
// Loads an extractor plug-in with dlopen, calls its entry point over a
// file data source and prints:
//   file <key>=<value> ...                 the file metadata
//   tracks <N>
//   track <i> <key>=<value> ...            every key of the track metadata
//   buffer <i> <time_us> <size> <sync> <md5>   one line per buffer, tracks
//                                          in index order
//   end <i> <status>                        the status that ended the track
// Values: int32 and int64 in decimal, strings as they are, data as
// <type>:<size>:<md5>. Keys are four characters. Each track is read on its
// own thread, as the framework does. --seek seeks every track to TIME_US
// (microseconds) with mode M (0 previous sync, 1 next sync, 2 closest
// sync, 3 closest) before the first read. Exit status 0; 1 when FILE is
// not a readable regular file, the plug-in offers no track or a track
// ends otherwise than at its end; 2 on bad arguments.
#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>

#include "dump.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace android;

namespace {

typedef sp<MediaExtractor> (*CreateFn)(const sp<DataSource> &);

std::string key_name(uint32_t k)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((k >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string describe(const sp<MetaData> &m)
{
    std::string out;
    for (uint32_t key : m->keys()) {
        uint32_t type;
        const void *data;
        size_t size;
        m->findData(key, &type, &data, &size);
        out += ' ' + key_name(key) + '=';
        if (type == MetaTypeInt32 && size == 4) {
            int32_t v;
            std::memcpy(&v, data, 4);
            out += std::to_string(v);
        } else if (type == MetaTypeInt64 && size == 8) {
            int64_t v;
            std::memcpy(&v, data, 8);
            out += std::to_string(v);
        } else if (type == MetaTypeCString) {
            out += static_cast<const char *>(data);
        } else {
            out += key_name(type) + ':' + std::to_string(size) + ':' +
                   vdump::md5_hex(static_cast<const uint8_t *>(data), size);
        }
    }
    return out;
}

// A track's lines go to a temporary file while it is read (the tracks are
// read at once, printed one after the other), so memory does not grow
// with the number of buffers.
struct TrackDump {
    FILE *lines = std::tmpfile();
    status_t end = OK;
    ~TrackDump()
    {
        if (lines)
            std::fclose(lines);
    }
};

void read_track(sp<MediaSource> src, int index, bool seek, int64_t seek_us, int mode, TrackDump *out)
{
    if (!out->lines || src->start() != OK) {
        out->end = UNKNOWN_ERROR;
        return;
    }
    MediaSource::ReadOptions opts;
    if (seek)
        opts.setSeekTo(seek_us, static_cast<MediaSource::ReadOptions::SeekMode>(mode));
    MediaBuffer *buf = nullptr;
    bool first = true;
    for (;;) {
        const status_t err = src->read(&buf, first && seek ? &opts : nullptr);
        first = false;
        if (err != OK) {
            out->end = err;
            break;
        }
        int64_t t = -1;
        int32_t sync = 0;
        buf->meta_data()->findInt64(kKeyTime, &t);
        buf->meta_data()->findInt32(kKeyIsSyncFrame, &sync);
        const auto *p = static_cast<const uint8_t *>(buf->data()) + buf->range_offset();
        std::fprintf(out->lines, "buffer %d %lld %zu %d %s\n", index, static_cast<long long>(t),
                     buf->range_length(), sync ? 1 : 0, vdump::md5_hex(p, buf->range_length()).c_str());
        buf->release();
    }
    src->stop();
}

// A whole decimal number, nothing after it.
bool parse_int64(const char *s, int64_t *v)
{
    if (!*s)
        return false;
    char *end = nullptr;
    errno = 0;
    const long long x = std::strtoll(s, &end, 10);
    if (errno || *end)
        return false;
    *v = x;
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: mfx-dump PLUGIN.so FILE [--seek TIME_US [--mode M]]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || !std::strcmp(argv[1], "--help"))
        return usage();
    bool seek = false;
    int64_t seek_us = 0;
    int mode = 0;
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seek") && i + 1 < argc) {
            seek = true;
            if (!parse_int64(argv[++i], &seek_us))
                return usage();
        } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
            int64_t m = -1;
            if (!parse_int64(argv[++i], &m) || m < 0 || m > 3)
                return usage();
            mode = static_cast<int>(m);
        } else {
            return usage();
        }
    }
    struct stat st;
    if (stat(argv[2], &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "mfx-dump: %s is not a readable regular file\n", argv[2]);
        return 1;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "mfx-dump: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateFn>(dlsym(lib, "_ZN7android6createERKNS_2spINS_10DataSourceEEE"));
    if (!create) {
        std::fprintf(stderr, "mfx-dump: %s has no android::create\n", argv[1]);
        return 1;
    }
    int status = 0;
    {
        sp<DataSource> source = new FileSource(argv[2]);
        if (source->initCheck() != OK) {
            std::fprintf(stderr, "mfx-dump: cannot open %s\n", argv[2]);
            return 1;
        }
        sp<MediaExtractor> ex = create(source);
        std::printf("file%s\n", describe(ex->getMetaData()).c_str());
        const size_t n = ex->countTracks();
        std::printf("tracks %zu\n", n);
        if (n == 0) {
            std::fprintf(stderr, "mfx-dump: %s offers no track of %s\n", argv[1], argv[2]);
            status = 1;
        }
        std::vector<sp<MediaSource>> sources;
        for (size_t i = 0; i < n; i++) {
            sp<MetaData> m = ex->getTrackMetaData(i);
            std::printf("track %zu%s\n", i, m != nullptr ? describe(m).c_str() : "");
            sources.push_back(ex->getTrack(i));
        }
        std::vector<TrackDump> dumps(n);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < n; i++)
            if (sources[i] != nullptr)
                threads.emplace_back(read_track, sources[i], static_cast<int>(i), seek, seek_us, mode,
                                     &dumps[i]);
        for (auto &t : threads)
            t.join();
        for (size_t i = 0; i < n; i++) {
            if (!dumps[i].lines) {
                std::fprintf(stderr, "mfx-dump: no temporary file\n");
                status = 1;
                break;
            }
            std::rewind(dumps[i].lines);
            char copy[65536];
            size_t got;
            while ((got = std::fread(copy, 1, sizeof copy, dumps[i].lines)) > 0)
                std::fwrite(copy, 1, got, stdout);
            std::printf("end %zu %d\n", i, dumps[i].end);
            if (dumps[i].end != ERROR_END_OF_STREAM)
                status = 1;
        }
    }
    dlclose(lib);
    return status;
}
