// The "m-obex/fs/" requests and the profile read: one file-system adapter
// operation each, answered as plain text; failures as "ERROR%d" in the
// reply parameters.
#include "pim_request.h"

#include <pcsync/file_adapter.h>
#include <pcsync/kvx_system.h>
#include <pcsync/mobex_files.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kChunk = 4194303;
constexpr size_t kProfileNameMax = 99;

// One chunked read at a time: its offset and, for the profile read, the name.
uint32_t g_read_offset = 0;
std::string g_profile_name;
// A file write whose chunk failed stays failed until its PUT ends: the
// error it answers then (0 none).
int g_write_error = 0;

std::string name_text(const MObexRequest *r)
{
    if (!r->name || !kvxBufferGetDataSize(r->name))
        return std::string();
    const char *p = reinterpret_cast<const char *>(kvxBufferGetDataAt(r->name, 0));
    size_t n = kvxBufferGetDataSize(r->name);
    const void *nul = std::memchr(p, 0, n);
    return std::string(p, nul ? static_cast<const char *>(nul) - p : n);
}

void error(MObexRequest *r, int code)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "ERROR%d", code);
    kvxBufferAppend(r->replyStatus, text, uint32_t(n));
}

void text(kvxBuffer *b, const char *t) { kvxBufferAppend(b, t, uint32_t(std::strlen(t))); }

void rows(MObexRequest *r, int rc, FileListingEntry *entries, uint32_t count)
{
    if (rc != FS_OK) {
        error(r, 3);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const FileListingEntry &e = entries[i];
            std::string row = std::string(e.name) + "," + e.size + "," + e.attributes + "," + e.modified + "\\r\\n";
            kvxBufferAppend(r->replyData, row.data(), uint32_t(row.size()));
        }
    }
    smldsFileListingFree(entries, count);
}

void read_reset()
{
    g_read_offset = 0;
    g_profile_name.clear();
    g_profile_name.shrink_to_fit();
}

using ChunkRead = int (*)(const char *name, uint32_t offset, uint32_t max, uint32_t *chunk, uint8_t *buffer,
                          uint32_t *size);

int file_read(const char *name, uint32_t offset, uint32_t max, uint32_t *chunk, uint8_t *buffer, uint32_t *size)
{
    return smldsMultimediaFileAdapterFileRead(name, offset, max, buffer, chunk, size);
}

// One GET of a chunked read; the adapter's result.
int chunked(MObexRequest *r, const char *name, ChunkRead read)
{
    auto *buffer = static_cast<uint8_t *>(kvxMemAlloc(kChunk));
    if (!buffer) {
        read_reset();
        if (r->totalSize)
            *r->totalSize = 0;
        return -1;
    }
    uint32_t chunk = 0, size = 0;
    int rc = read(name, g_read_offset, kChunk, &chunk, buffer, &size);
    if (rc == FS_OK) {
        kvxBufferAppend(r->replyData, buffer, chunk);
        if (r->totalSize)
            *r->totalSize = size;
        if (uint64_t(g_read_offset) + chunk >= size)
            read_reset();
        else
            g_read_offset += chunk;
    } else {
        read_reset();
        if (r->totalSize)
            *r->totalSize = 0;
    }
    kvxMemFree(buffer);
    return rc;
}

using TwoPaths = int (*)(const char *target, const char *source);

void two_paths(MObexRequest *r, TwoPaths op)
{
    std::string source, target;
    if (!mobex_files::split_two_paths(mobex_pim::buffer_text_of(r->body), &source, &target))
        return;
    text(r->replyData, op(target.c_str(), source.c_str()) == FS_OK ? "OK" : "FAIL");
}

void clean_read(const char *, const kvxBuffer *) { read_reset(); }

void clean_write(const char *, const kvxBuffer *name)
{
    MObexRequest r = {};
    r.name = name;
    smldsMultimediaFileAdapterLocalFileDelete(name_text(&r).c_str());
    g_write_error = 0;
}

}  // namespace

namespace mobex_files {

bool split_two_paths(const std::string &body, std::string *source, std::string *target)
{
    // The body is text: it ends at its first zero byte.
    std::string b = body.substr(0, body.find('\0'));
    size_t comma = b.find(',');
    if (comma == std::string::npos)
        return false;
    auto unquote = [](std::string part) {
        if (!part.empty() && part[0] == '"') {
            part.erase(0, 1);
            size_t q = part.find('"');
            if (q != std::string::npos)
                part.resize(q);
        }
        return part;
    };
    *source = unquote(b.substr(0, comma));
    *target = unquote(b.substr(comma + 1));
    return true;
}

void register_file_cleanups()
{
    smldsMObexRegisterCleanup(MOBEX_CLEAN_FILE_READ, clean_read);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_PROFILE_READ, clean_read);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_FILE_WRITE, clean_write);
}

}  // namespace mobex_files

extern "C" {

void smldsMObexHandlerFileInfo(MObexRequest *r)
{
    FileSystemInfo info;
    if (smldsMultimediaFileAdapterGetInfo(&info) != FS_OK) {
        error(r, 3);
        return;
    }
    char line[160];
    int n = std::snprintf(line, sizeof line, "%llu,%d,%s,%d,%d,%d,%d,%s",
                          static_cast<unsigned long long>(info.storageSize) * 1024ull, int(info.fileNameLength),
                          info.fileNameForbidden, info.fixed[0], info.fixed[1], info.fixed[2],
                          int(info.directoryNameLength), info.directoryNameForbidden);
    kvxBufferAppend(r->replyData, line, uint32_t(n));
}

void smldsMObexHandlerFileMemSize(MObexRequest *r)
{
    std::string name = name_text(r);
    int storage = name.compare(0, 5, "PHONE") == 0 ? 1 : name.compare(0, 3, "MMC") == 0 ? 2 : 0;
    if (!storage) {
        error(r, 3);
        return;
    }
    uint32_t kib = 0;
    smldsMultimediaFileAdapterGetMemSize(storage, &kib);
    char line[32];
    int n = std::snprintf(line, sizeof line, "%llu", static_cast<unsigned long long>(kib) * 1024ull);
    kvxBufferAppend(r->replyData, line, uint32_t(n));
}

void smldsMObexHandlerFilePrivacyLock(MObexRequest *r)
{
    uint16_t lock = 0;
    if (!kvxSystemApiGetPrivacyLock(&lock)) {
        error(r, 0);
        return;
    }
    text(r->replyData, (lock & 0x20) ? "YES" : "NO");
}

void smldsMObexHandlerFileListing(MObexRequest *r)
{
    FileListingEntry *entries = nullptr;
    uint32_t count = 0;
    int rc = smldsMultimediaFileAdapterGetFileList(name_text(r).c_str(), &entries, &count);
    rows(r, rc, entries, count);
}

void smldsMObexHandlerFileFolderListing(MObexRequest *r)
{
    FileListingEntry *entries = nullptr;
    uint32_t count = 0;
    int rc = smldsMultimediaFileAdapterGetFolderList(name_text(r).c_str(), &entries, &count);
    rows(r, rc, entries, count);
}

void smldsMObexHandlerFileRead(MObexRequest *r)
{
    int rc = chunked(r, name_text(r).c_str(), file_read);
    if (rc != FS_OK)
        error(r, rc < 0 ? 0 : 3);
}

void smldsMObexHandlerProfileLoad(MObexRequest *r)
{
    int rc = chunked(r, name_text(r).c_str(), smldsMultimediaFileAdapterProfileLoad);
    if (rc != FS_OK)
        error(r, rc < 0 ? 0 : rc == FS_BUSY ? 2025 : 3);
}

void smldsMObexHandlerProfileRead(MObexRequest *r)
{
    if (g_read_offset == 0) {
        std::string name = mobex_pim::buffer_text_of(r->parameters);
        name = name.substr(0, name.find('\0'));
        // A name longer than the kept 99 bytes is refused, not cut.
        if (name.size() > kProfileNameMax) {
            read_reset();
            if (r->totalSize)
                *r->totalSize = 0;
            mobex_pim::put16(r->replyStatus, 4);
            return;
        }
        g_profile_name = name;
    }
    std::string name = g_profile_name;
    int rc = chunked(r, name.c_str(), smldsMultimediaFileAdapterMobexProfileRead);
    mobex_pim::put16(r->replyStatus, rc == FS_OK ? 0 : 4);
}

void smldsMObexHandlerFileCopy(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFileCopy); }
void smldsMObexHandlerFileMove(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFileMove); }
void smldsMObexHandlerFileRename(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFileRename); }
void smldsMObexHandlerFileFolderCopy(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFolderCopy); }
void smldsMObexHandlerFileFolderMove(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFolderMove); }
void smldsMObexHandlerFileFolderRename(MObexRequest *r) { two_paths(r, smldsMultimediaFileAdapterFolderRename); }

void smldsMObexHandlerFileDelete(MObexRequest *r)
{
    int rc = smldsMultimediaFileAdapterFileDelete(name_text(r).c_str());
    if (rc == FS_OK) {
        text(r->replyData, "OK");
    } else if (rc == FS_NO_CARD) {
        error(r, 2001);
    } else {
        text(r->replyData, "FAIL");
        error(r, 3);
    }
}

void smldsMObexHandlerFileFolderDelete(MObexRequest *r)
{
    text(r->replyData, smldsMultimediaFileAdapterFolderDelete(name_text(r).c_str()) == FS_OK ? "OK" : "FAIL");
}

void smldsMObexHandlerFileFolderCreate(MObexRequest *r)
{
    text(r->replyData, smldsMultimediaFileAdapterFolderCreate(name_text(r).c_str()) == FS_OK ? "OK" : "FAIL");
}

void smldsMObexHandlerFileWrite(MObexRequest *r)
{
    bool final = r->phase != 2;
    std::string name = name_text(r);
    if (!g_write_error) {
        uint32_t length = kvxBufferGetDataSize(r->body);
        const void *data = length ? kvxBufferGetDataAt(r->body, 0) : nullptr;
        int rc = smldsMultimediaFileAdapterFileWrite(name.c_str(), final ? 1 : 0, length, data);
        if (rc != FS_OK) {
            smldsMultimediaFileAdapterLocalFileDelete(name.c_str());
            if (rc == FS_NO_CARD)
                kvxLogLine("SD unmount errorcode 2001");
            g_write_error = rc == FS_NO_CARD ? 2001 : 3;
        }
    }
    // A failed transfer drops the rest of its body; its end answers the error.
    kvxBufferReset(r->body);
    if (final && g_write_error) {
        error(r, g_write_error);
        g_write_error = 0;
    }
}

}  // extern "C"
