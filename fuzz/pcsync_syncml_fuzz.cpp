// pcsyncd's SyncML session fed arbitrary server messages after package 1:
// through the decoder, the command handlers, the item queues and the
// message building, in process. Input: messages as [u16 big-endian
// length][bytes], at most four.
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport_info.h>
#include <pcsync/smlds.h>
#include <platform/log_capture.h>

#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::map<uint32_t, std::string> g_items[5];
uint32_t g_next = 100;
std::vector<uint8_t> g_inbox;
std::string g_dir;

int32_t db_get(uint32_t t, uint32_t luid, uint32_t, char **text, uint32_t *length)
{
    auto it = g_items[t].find(luid);
    if (it == g_items[t].end())
        return 5;
    *text = static_cast<char *>(kvxMemAlloc(it->second.size() + 1));
    std::memcpy(*text, it->second.c_str(), it->second.size() + 1);
    *length = static_cast<uint32_t>(it->second.size());
    return 0;
}
int32_t db_add(uint32_t t, const char *text, uint32_t length, uint32_t *luid, uint32_t *kind)
{
    if (g_items[t].size() > 64)
        return 3;
    *luid = g_next++;
    *kind = t == SMLDS_DB_CALENDAR ? (length & 1) + 1 : 0;
    g_items[t][*luid] = std::string(text, length);
    return 0;
}
int32_t db_replace(uint32_t t, uint32_t luid, uint32_t, const char *text, uint32_t length)
{
    auto it = g_items[t].find(luid);
    if (it == g_items[t].end())
        return 5;
    it->second.assign(text, length);
    return 0;
}
int32_t db_remove(uint32_t t, uint32_t luid, uint32_t) { return g_items[t].erase(luid) ? 0 : 5; }
int32_t db_remove_all(uint32_t t, uint32_t)
{
    g_items[t].clear();
    return 0;
}
uint32_t db_free(uint32_t) { return 100; }
int32_t db_list(uint32_t t, uint32_t *ids, uint32_t room)
{
    uint32_t n = 0;
    for (auto &kv : g_items[t])
        if (n < room)
            ids[n++] = kv.first;
    return static_cast<int32_t>(n);
}
int32_t db_open(uint32_t) { return 0; }
const SmldsDbOps kOps = {db_open, db_open, db_get, db_add, db_replace, db_remove, db_remove_all, db_free, db_list};

uint32_t link_init(kvxTransportInfo *)
{
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 5);
    return 0;
}
uint32_t link_send(kvxTransportInfo *)
{
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 6);
    return 0;
}
uint32_t link_receive(kvxTransportInfo *info)
{
    kvxBufferReset(info->ptReceive);
    return kvxBufferAppend(info->ptReceive, g_inbox.data(), static_cast<uint32_t>(g_inbox.size()));
}
uint32_t link_close(kvxTransportInfo *) { return 0; }
const kvxTransportObexBinding kBinding = {link_init, link_send, link_receive, link_close};

void pump()
{
    for (int guard = 0; guard < 20000 && kvxMessageQueued() > 0; ++guard)
        kvxTaskDispatch(kvxMessageGet());
}

SyncInfoRecord g_rec;

void setup()
{
    char tmpl[] = "/tmp/pcsync_syncml_fuzz_XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    g_dir = tmpl;
    setenv("PLATFORM_ROOT", tmpl, 1);
    std::filesystem::create_directories(g_dir + "/data/Syncml");
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
    std::freopen("/dev/null", "w", stdout);   // pcsyncd's numbered log copy
    smldsDBSetOps(&kOps);
    kvxTransportSetObexBinding(&kBinding);
    kvxTimerSetThreadEnabled(0);
    kvxTaskHandlers h = {};
    h.transport_event = kvxTransportEventHandler;
    h.syncml_agent = smldsAgentSyncHandler;
    kvxTaskSetHandlers(&h);
    std::memset(&g_rec, 0, sizeof(g_rec));
    g_rec.nVersion = 3;
    g_rec.nConnectionType = 1;
    const char *remote[4] = {"card", "cal", "task", "note"};
    for (int i = 0; i < 4; ++i) {
        g_rec.tArea[i].nEnabled = 1;
        g_rec.tArea[i].nSyncType = static_cast<uint8_t>(2 + i);
        std::strcpy(g_rec.tArea[i].szRemoteUri, remote[i]);
    }
    std::atexit([] { std::filesystem::remove_all(g_dir); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setup(), true);
    (void)ready;
    for (auto &m : g_items)
        m.clear();
    g_items[1][7] = "BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n";
    g_items[2][8] = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::filesystem::remove(g_dir + "/data/Syncml/MapTable1.dat");
    std::filesystem::remove(g_dir + "/data/Syncml/MapTable2.dat");
    uint32_t sizes[8] = {16, 0, 16, 0, 16, 0, 16, 0};
    std::ofstream(g_dir + "/data/Syncml/SyncML8.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(sizes), sizeof(sizes));
    g_rec.nServerKind = size ? (data[0] & 1 ? 3 : data[0] & 2 ? 7 : 0) : 0;
    std::ofstream(g_dir + "/data/Syncml/SyncML2.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(&g_rec), sizeof(g_rec));
    smldsAgentPostZeroAlert(3, 2, 0);
    pump();
    size_t pos = size ? 1 : 0;
    for (int i = 0; i < 4 && pos + 2 <= size && smldsAgentRunning(); ++i) {
        size_t n = size_t(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos)
            n = size - pos;
        g_inbox.assign(data + pos, data + pos + n);
        pos += n;
        kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 7);
        pump();
    }
    smldsAgentReset();
    pump();
    return 0;
}
