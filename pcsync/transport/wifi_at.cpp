// The plain AT phase of the Wi-Fi channel: device information, profile
// download and the switch to OBEX.
#include "link_common.h"

#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <devinfo/pcsyncd.h>
#include <platform/sandbox.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// The profile opened last (receive thread only).
char g_profile_path[100];
uint32_t g_profile_offset = 0;

// The echoed command is at most this long in a device-information answer.
constexpr uint32_t kEchoMax = 512;

bool starts(const uint8_t *p, uint32_t n, const char *text)
{
    size_t k = std::strlen(text);
    return n >= k && std::memcmp(p, text, k) == 0;
}

void answer(const void *data, uint32_t length)
{
    kvxBuffer *b = nullptr;
    if (kvxBufferCreate(&b, length + 16) != KVX_OK)
        return;
    kvxBufferAppend(b, data, length);
    wifi_kvxDataServiceSendPlain(b);
    kvxBufferFree(b);
}

void answer_text(const char *text) { answer(text, static_cast<uint32_t>(std::strlen(text))); }

// The buffer's text followed by the final OK.
void answer_with_ok(const uint8_t *text, uint32_t length)
{
    std::vector<uint8_t> out(text, text + length);
    const char ok[] = "\r\nOK\r\n";
    out.insert(out.end(), ok, ok + 6);
    answer(out.data(), static_cast<uint32_t>(out.size()));
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }

bool dir_exists(const char *path)
{
    struct stat st;
    return sandbox_stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void append_text(kvxBuffer *b, const char *text) { kvxBufferAppendText(b, text); }

void prof_continue(kvxBuffer *buffer)
{
    const char *error = "+CME ERROR:2000\r\n";
    if (!g_profile_path[0]) {
        append_text(buffer, error);
        return;
    }
    FILE *f = sandbox_fopen(g_profile_path, "rb");
    if (!f || fseek(f, static_cast<long>(g_profile_offset), SEEK_SET) != 0) {
        if (f)
            fclose(f);
        append_text(buffer, error);
        return;
    }
    uint8_t piece[128];
    size_t k = fread(piece, 1, sizeof(piece), f);
    fclose(f);
    if (k == 0) {
        append_text(buffer, "+PROF:OK\r\n");
        return;
    }
    char head[24];
    std::snprintf(head, sizeof(head), "+PROF:%u,", static_cast<unsigned>(k));
    append_text(buffer, head);
    kvxBufferAppend(buffer, piece, static_cast<uint32_t>(k));
    append_text(buffer, "#OK#\r\n");
    g_profile_offset += static_cast<uint32_t>(k);
}

void prof_open(kvxBuffer *buffer, const char *word)
{
    const char *error = "+CME ERROR:2000\r\n";
    size_t n = std::strlen(word);
    std::string name = n >= 2 ? std::string(word + 1, n - 2) : std::string();
    const char *dir = dir_exists("/data/lumo") ? "/data/lumo" : dir_exists("/system/etc/lumo") ? "/system/etc/lumo" : nullptr;
    std::string path = dir ? std::string(dir) + "/" + name + ".xml" : std::string();
    bool bad = name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
               !dir || path.size() > 99;
    FILE *f = bad ? nullptr : sandbox_fopen(path.c_str(), "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f)
            fclose(f);
        append_text(buffer, error);
        return;
    }
    fclose(f);
    std::snprintf(g_profile_path, sizeof(g_profile_path), "%s", path.c_str());
    g_profile_offset = 0;
    char text[64];
    std::snprintf(text, sizeof(text), "+PROF:3GNORMAL,%lld,#OK#\r\n", static_cast<long long>(st.st_size));
    append_text(buffer, text);
}

}  // namespace

extern "C" {

void kvxWifiAtProfReset(void)
{
    g_profile_path[0] = 0;
    g_profile_offset = 0;
}

int kvxWifiAtProf(kvxBuffer *buffer)
{
    uint32_t n = kvxBufferGetDataSize(buffer);
    const uint8_t *p = kvxBufferGetDataAt(buffer, 0);
    if (!p || n < 8)
        return -1;
    char word[50];
    uint32_t at = 8, k = 0;
    while (at < n && is_blank(p[at]) && p[at] != 0)
        ++at;
    while (at < n && !is_blank(p[at])) {
        if (k < sizeof(word) - 1)
            word[k++] = static_cast<char>(p[at]);
        ++at;
    }
    word[k] = 0;
    if (std::strcmp(word, "?") == 0)
        append_text(buffer, "+PROF:\r\nOK\r\n");
    else if (std::strcmp(word, "CONTINUE") == 0)
        prof_continue(buffer);
    else if (word[0] == '"')
        prof_open(buffer, word);
    return static_cast<int>(kvxBufferGetDataSize(buffer));
}

void kvxWifiAtCommand(kvxBuffer *buffer)
{
    uint32_t n = kvxBufferGetDataSize(buffer);
    const uint8_t *p = kvxBufferGetDataAt(buffer, 0);
    if (!p)
        return;
    if (starts(p, n, "ATZ") || starts(p, n, "ATE") || starts(p, n, "AT\r")) {
        answer_text("\r\nOK\r\n");
        return;
    }
    int result = 0;
    std::vector<uint8_t> text;
    if (n >= 13 && starts(p, n, "AT+DEVCONINFO")) {
        uint32_t echo = n < kEchoMax ? n : kEchoMax;
        std::vector<char> out(echo + 600 + 1);
        std::memcpy(out.data(), p, echo);
        result = devinfo::pcsyncd::devconinfo_reply(out.data(), static_cast<int>(echo));
        if (result > 0)
            text.assign(out.begin(), out.begin() + result);
    } else if (starts(p, n, "AT+PROF=")) {
        result = kvxWifiAtProf(buffer);
        p = kvxBufferGetDataAt(buffer, 0);
        if (result > 0)
            text.assign(p, p + result);
    } else if (n <= 7) {
        answer_text("\r\nERROR\r\n");
        return;
    } else if (n >= 20 && starts(p, n, "AT+SYNCML=MOBEXSTART")) {
        // The main thread takes the link (setting link mode 2) or refuses it
        // while another link is in use.
        wifi_kvxSetObexPhase(1);
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN,
                       KVX_LINK_ARGUMENT(KVX_RUN_WIFI, wifi_kvxClientSerial()));
        return;
    } else {
        answer_text("\r\nERROR\r\n");
        return;
    }
    if (result > 0)
        answer_with_ok(text.data(), static_cast<uint32_t>(text.size()));
    else
        answer_text(result < 0 ? "\r\nERROR\r\n" : "\r\nOK\r\n");
}

}  // extern "C"
