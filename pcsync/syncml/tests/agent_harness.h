// The scripted-server harness of the agent tests: the agent runs in
// process over an in-memory database and a transport binding that keeps
// what the phone sends; server messages are written as XML and made into
// WBXML with xml2wbxml; the phone's messages are read back with our
// decoder and checked by wbxml2xml.
#ifndef PCSYNC_SYNCML_AGENT_HARNESS_H
#define PCSYNC_SYNCML_AGENT_HARNESS_H

#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport_info.h>
#include <pcsync/smlds.h>
#include <pcsync/wbxml_decoder.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace harness {

using Bytes = std::vector<uint8_t>;

// ---- the phone's databases --------------------------------------------------

struct Db {
    std::map<uint32_t, std::string> items[5];
    uint32_t next = 100;
    int32_t add_result = 0;      // forced result of adds (0: store)
};
inline Db g_db;

inline int32_t db_get(uint32_t t, uint32_t luid, uint32_t, char **text, uint32_t *length)
{
    auto it = g_db.items[t].find(luid);
    if (it == g_db.items[t].end())
        return 5;
    *text = static_cast<char *>(kvxMemAlloc(it->second.size() + 1));
    std::memcpy(*text, it->second.c_str(), it->second.size() + 1);
    *length = static_cast<uint32_t>(it->second.size());
    return 0;
}
inline int32_t db_add(uint32_t t, const char *text, uint32_t length, uint32_t *luid, uint32_t *kind)
{
    if (g_db.add_result)
        return g_db.add_result;
    *luid = g_db.next++;
    *kind = t == SMLDS_DB_CALENDAR ? 1 : 0;
    g_db.items[t][*luid] = std::string(text, length);
    return 0;
}
inline int32_t db_replace(uint32_t t, uint32_t luid, uint32_t, const char *text, uint32_t length)
{
    auto it = g_db.items[t].find(luid);
    if (it == g_db.items[t].end())
        return 5;
    it->second.assign(text, length);
    return 0;
}
inline int32_t db_remove(uint32_t t, uint32_t luid, uint32_t)
{
    return g_db.items[t].erase(luid) ? 0 : 5;
}
inline int32_t db_remove_all(uint32_t t, uint32_t)
{
    g_db.items[t].clear();
    return 0;
}
inline uint32_t db_free(uint32_t) { return 65535; }
inline int32_t db_list(uint32_t t, uint32_t *ids, uint32_t room)
{
    uint32_t n = 0;
    for (auto &kv : g_db.items[t])
        if (n < room)
            ids[n++] = kv.first;
    return static_cast<int32_t>(n);
}
inline int32_t db_open(uint32_t) { return 0; }
inline const SmldsDbOps kOps = {db_open, db_open, db_get, db_add, db_replace, db_remove, db_remove_all, db_free,
                                db_list};

// ---- the link ---------------------------------------------------------------

struct Link {
    std::vector<Bytes> sent;
    Bytes inbox;
    bool fail_send = false;
};
inline Link g_link;

inline uint32_t link_init(kvxTransportInfo *)
{
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 5);
    return 0;
}
inline uint32_t link_send(kvxTransportInfo *info)
{
    if (g_link.fail_send)
        return 4125;
    const uint8_t *p = kvxBufferGetDataAt(info->ptSend, 0);
    g_link.sent.emplace_back(p, p + kvxBufferGetDataSize(info->ptSend));
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 6);
    return 0;
}
inline uint32_t link_receive(kvxTransportInfo *info)
{
    kvxBufferReset(info->ptReceive);
    kvxBufferAppend(info->ptReceive, g_link.inbox.data(), static_cast<uint32_t>(g_link.inbox.size()));
    return 0;
}
inline uint32_t link_close(kvxTransportInfo *) { return 0; }
inline const kvxTransportObexBinding kBinding = {link_init, link_send, link_receive, link_close};

inline void pump()
{
    for (int guard = 0; guard < 100000 && kvxMessageQueued() > 0; ++guard)
        kvxTaskDispatch(kvxMessageGet());
}

// ---- peers --------------------------------------------------------------------

inline std::string g_dir;

inline Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes xml2wbxml(const std::string &body)
{
    static int n = 0;
    std::string x = g_dir + "/srv" + std::to_string(++n) + ".xml", w = x + ".wbxml";
    std::ofstream(x) << "<?xml version=\"1.0\"?>\n<!DOCTYPE SyncML PUBLIC \"-//SYNCML//DTD SyncML 1.2//EN\" "
                        "\"http://www.openmobilealliance.org/tech/DTD/OMA-TS-SyncML_RepPro_DTD-V1_2.dtd\">\n"
                        "<SyncML xmlns=\"SYNCML:SYNCML1.2\">"
                     << body << "</SyncML>\n";
    std::string cmd = "xml2wbxml -o " + w + " " + x + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << body;
    return read_bytes(w);
}

// The phone's message as wbxml2xml reads it ("" when it refuses it).
inline std::string wbxml2xml(const Bytes &msg)
{
    static int n = 0;
    std::string w = g_dir + "/phone" + std::to_string(++n) + ".wbxml", x = w + ".xml";
    std::ofstream(w, std::ios::binary).write(reinterpret_cast<const char *>(msg.data()), long(msg.size()));
    std::string cmd = "wbxml2xml -l SYNCML12 -o " + x + " " + w + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return "";
    std::ifstream in(x);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string python(const std::string &code)
{
    std::string cmd = "/usr/bin/python3 -c '" + code + "'";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && std::fgets(buf, sizeof(buf), p))
        out += buf;
    if (p)
        pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// ---- the phone's messages read back -------------------------------------------

struct Command {
    std::string name, cmdId, data, source, target, metaSize, metaType;
    bool moreData = false;
    std::vector<std::string> refs;   // Status: MsgRef, CmdRef, Cmd, Data
};

struct Message {
    std::string msgId, credType, credData;
    bool final_flag = false;
    std::vector<Command> cmds;
    size_t size = 0;
    int count(const std::string &name) const
    {
        int n = 0;
        for (auto &c : cmds)
            n += c.name == name;
        return n;
    }
    const Command *first(const std::string &name) const
    {
        for (auto &c : cmds)
            if (c.name == name)
                return &c;
        return nullptr;
    }
    const Command *status(const std::string &cmd) const
    {
        for (auto &c : cmds)
            if (c.name == "Status" && c.refs[2] == cmd)
                return &c;
        return nullptr;
    }
};

inline std::string str(const char *s) { return s ? s : ""; }

template <typename T>
void items_into(Message *m, const char *name, T *rec)
{
    void *p = nullptr;
    kvxListRewind(rec->ptItemList);
    while (rec->ptItemList && kvxListNext(rec->ptItemList, &p) == KVX_OK && p) {
        auto *it = static_cast<kvxWbxmlItem *>(p);
        Command c;
        c.name = name;
        c.cmdId = str(rec->pCmdID);
        if (it->ptData && it->ptData->pContent)
            c.data.assign(reinterpret_cast<char *>(it->ptData->pContent), it->ptData->nLength);
        c.source = it->ptSource ? str(it->ptSource->pLocURI) : "";
        c.target = it->ptTarget ? str(it->ptTarget->pLocURI) : "";
        c.moreData = it->bMoreData;
        if (rec->ptMeta) {
            c.metaSize = str(rec->ptMeta->pSize);
            c.metaType = str(rec->ptMeta->pType);
        }
        m->cmds.push_back(c);
    }
}

inline Message decode(const Bytes &bytes)
{
    Message m;
    m.size = bytes.size();
    kvxWbxmlDecoderStruct *dec = nullptr;
    EXPECT_EQ(kvxWbxmlDecoderStructCreate(&dec, &m, 3), 0u);
    dec->pfnSyncHdr = [](void *ctx, kvxWbxmlSyncHdr *h) -> uint32_t {
        auto *m = static_cast<Message *>(ctx);
        m->msgId = str(h->pMsgID);
        if (h->ptCred) {
            m->credData = str(h->ptCred->pData);
            m->credType = h->ptCred->ptMeta ? str(h->ptCred->ptMeta->pType) : "";
        }
        return 0;
    };
    dec->pfnEndSyncBody = [](void *ctx, uint32_t f) -> uint32_t {
        static_cast<Message *>(ctx)->final_flag = f != 0;
        return 0;
    };
    dec->pfnStatus = [](void *ctx, kvxWbxmlStatus *s) -> uint32_t {
        Command c;
        c.name = "Status";
        c.cmdId = str(s->pCmdID);
        c.refs = {str(s->pMsgRef), str(s->pCmdRef), str(s->pCmd), str(s->pData)};
        static_cast<Message *>(ctx)->cmds.push_back(c);
        return 0;
    };
    dec->pfnAlert = [](void *ctx, kvxWbxmlAlert *a) -> uint32_t {
        Command c;
        c.name = "Alert";
        c.cmdId = str(a->pCmdID);
        c.data = str(a->pData);
        void *p = nullptr;
        if (a->ptItemList && kvxListPeekFirst(a->ptItemList, &p) == KVX_OK && p) {
            auto *it = static_cast<kvxWbxmlItem *>(p);
            c.source = it->ptSource ? str(it->ptSource->pLocURI) : "";
            c.target = it->ptTarget ? str(it->ptTarget->pLocURI) : "";
            if (it->ptMeta && it->ptMeta->ptAnchor)
                c.metaType = str(it->ptMeta->ptAnchor->pNext);   // the Next anchor
        }
        static_cast<Message *>(ctx)->cmds.push_back(c);
        return 0;
    };
    dec->pfnStartSync = [](void *ctx, kvxWbxmlSync *s) -> uint32_t {
        Command c;
        c.name = "Sync";
        c.cmdId = str(s->pCmdID);
        c.data = str(s->pNumberOfChanges);
        static_cast<Message *>(ctx)->cmds.push_back(c);
        return 0;
    };
    dec->pfnAdd = [](void *ctx, kvxWbxmlAdd *a) -> uint32_t {
        items_into(static_cast<Message *>(ctx), "Add", a);
        return 0;
    };
    dec->pfnReplace = [](void *ctx, kvxWbxmlReplace *a) -> uint32_t {
        items_into(static_cast<Message *>(ctx), "Replace", a);
        return 0;
    };
    dec->pfnDelete = [](void *ctx, kvxWbxmlDelete *a) -> uint32_t {
        items_into(static_cast<Message *>(ctx), "Delete", a);
        return 0;
    };
    dec->pfnPut = [](void *ctx, kvxWbxmlPut *a) -> uint32_t {
        items_into(static_cast<Message *>(ctx), "Put", a);
        return 0;
    };
    dec->pfnResults = [](void *ctx, kvxWbxmlResults *a) -> uint32_t {
        items_into(static_cast<Message *>(ctx), "Results", a);
        return 0;
    };
    dec->pfnMap = [](void *ctx, kvxWbxmlMap *mp) -> uint32_t {
        void *p = nullptr;
        kvxListRewind(mp->ptMapItemList);
        while (mp->ptMapItemList && kvxListNext(mp->ptMapItemList, &p) == KVX_OK && p) {
            auto *mi = static_cast<kvxWbxmlMapItem *>(p);
            Command c;
            c.name = "MapItem";
            c.source = mi->ptSource ? str(mi->ptSource->pLocURI) : "";
            c.target = mi->ptTarget ? str(mi->ptTarget->pLocURI) : "";
            static_cast<Message *>(ctx)->cmds.push_back(c);
        }
        return 0;
    };
    kvxBuffer *buf = nullptr;
    kvxBufferCreate(&buf, static_cast<uint32_t>(bytes.size()) + 1);
    kvxBufferAppend(buf, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(kvxWbxmlDecoderStructInit(dec, buf), 0u);
    EXPECT_EQ(kvxWbxmlDecoder(dec), 0u);
    kvxBufferFree(buf);
    kvxWbxmlDecoderStructDelete(dec);
    return m;
}

// ---- server messages -----------------------------------------------------------

inline std::string hdr(int msgId)
{
    return "<SyncHdr><VerDTD>1.2</VerDTD><VerProto>SyncML/1.2</VerProto><SessionID>7</SessionID><MsgID>" +
           std::to_string(msgId) +
           "</MsgID><Target><LocURI>IMEI:000000000000000</LocURI></Target><Source><LocURI>http://server/</LocURI>"
           "</Source></SyncHdr>";
}

inline std::string status(const std::string &msgRef, const std::string &cmdRef, const std::string &cmd,
                          const std::string &code, const std::string &extra = "")
{
    static int id = 1000;
    return "<Status><CmdID>" + std::to_string(++id) + "</CmdID><MsgRef>" + msgRef + "</MsgRef><CmdRef>" + cmdRef +
           "</CmdRef><Cmd>" + cmd + "</Cmd>" + extra + "<Data>" + code + "</Data></Status>";
}

inline std::string meta(const std::string &inner)
{
    return "<Meta>" + inner + "</Meta>";
}

inline std::string metinf(const std::string &tag, const std::string &value)
{
    return "<" + tag + " xmlns=\"syncml:metinf\">" + value + "</" + tag + ">";
}

inline std::string alert(int cmdId, const std::string &code, const std::string &remote, const std::string &local)
{
    return "<Alert><CmdID>" + std::to_string(cmdId) + "</CmdID><Data>" + code + "</Data><Item><Target><LocURI>" +
           local + "</LocURI></Target><Source><LocURI>" + remote + "</LocURI></Source><Meta><Anchor xmlns=\"syncml:metinf\">"
           "<Last>1</Last><Next>2</Next></Anchor></Meta></Item></Alert>";
}

inline std::string body(const std::string &inner, bool final_flag = true)
{
    return "<SyncBody>" + inner + (final_flag ? "<Final/>" : "") + "</SyncBody>";
}

// Statuses for the SyncHdr and every command of a phone message.
inline std::string statuses_for(const Message &m, const std::string &addCode = "201")
{
    std::string s = status(m.msgId, "0", "SyncHdr", "200");
    for (auto &c : m.cmds) {
        if (c.name == "Alert" || c.name == "Put" || c.name == "Sync" || c.name == "Results")
            s += status(m.msgId, c.cmdId, c.name, "200");
        else if (c.name == "Add")
            s += status(m.msgId, c.cmdId, "Add", c.moreData ? "213" : addCode);
        else if (c.name == "Replace" || c.name == "Delete")
            s += status(m.msgId, c.cmdId, c.name, "200");
    }
    return s;
}

// ---- the fixture ------------------------------------------------------------------

class Agent : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pcsync_agent_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        setenv("PLATFORM_ROOT", tmpl, 1);
        std::filesystem::create_directories(g_dir + "/data/Syncml");
        g_db = Db{};
        g_link = Link{};
        smldsDBSetOps(&kOps);
        kvxTransportSetObexBinding(&kBinding);
        kvxTimerSetThreadEnabled(0);
        kvxTaskHandlers h = {};
        h.transport_event = kvxTransportEventHandler;
        h.syncml_agent = smldsAgentSyncHandler;
        kvxTaskSetHandlers(&h);
        pump();
        std::memset(&rec, 0, sizeof(rec));
        rec.nVersion = 3;
        rec.nConnectionType = 1;
        smldsRecordSetCredential(rec.szObexUser, sizeof(rec.szObexUser), "user");
        smldsRecordSetCredential(rec.szObexPassword, sizeof(rec.szObexPassword), "secret");
        enable(SMLDS_DB_CONTACTS, "card", 2, "20260101T000000Z");
        uint32_t sizes[8] = {200, 0, 200, 0, 200, 0, 200, 0};
        std::ofstream(g_dir + "/data/Syncml/SyncML8.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(sizes), sizeof(sizes));
        platform::log_capture_begin();
    }
    void TearDown() override
    {
        platform::log_capture_end();
        smldsAgentReset();
        pump();
        smldsDBSetOps(nullptr);
        kvxTransportSetObexBinding(nullptr);
        kvxTaskSetHandlers(nullptr);
        kvxTimerSetThreadEnabled(1);
        unsetenv("PLATFORM_ROOT");
        std::filesystem::remove_all(g_dir);
    }

    void enable(uint32_t type, const char *remote, uint8_t syncType, const char *anchor)
    {
        SmldsDbArea &a = rec.tArea[type - 1];
        a.nEnabled = 1;
        a.nSyncType = syncType;
        std::snprintf(a.szRemoteUri, sizeof(a.szRemoteUri), "%s", remote);
        std::snprintf(a.szLastAnchor, sizeof(a.szLastAnchor), "%s", anchor);
    }

    // Writes the record and starts a session (sync-info index 0).
    void start()
    {
        std::ofstream(g_dir + "/data/Syncml/SyncML2.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(&rec), sizeof(rec));
        smldsAgentPostZeroAlert(3, 2, 0);
        pump();
    }

    SyncInfoRecord stored()
    {
        SyncInfoRecord r;
        Bytes b = read_bytes(g_dir + "/data/Syncml/SyncML2.dat");
        EXPECT_EQ(b.size(), sizeof(r));
        std::memcpy(&r, b.data(), std::min(b.size(), sizeof(r)));
        return r;
    }

    // Delivers one server message and runs the agent until it waits.
    void deliver(const std::string &xmlBody)
    {
        g_link.inbox = xml2wbxml(xmlBody);
        kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 7);
        pump();
    }

    Message last()
    {
        EXPECT_FALSE(g_link.sent.empty());
        if (g_link.sent.empty())
            return Message{};
        EXPECT_NE(wbxml2xml(g_link.sent.back()), "") << "wbxml2xml refused the phone's message";
        return decode(g_link.sent.back());
    }

    // The abort code the session ended with, -1 while it runs.
    int abort_code()
    {
        if (smldsAgentRunning())
            return -1;
        int code = -2;
        for (auto &l : platform::log_capture_lines()) {
            auto at = l.find("smldsAgentSyncEnd nAbortCode=");
            if (at != std::string::npos)
                code = std::atoi(l.c_str() + at + 29);
        }
        return code;
    }

    // Answers package 1: header and Alert accepted, the server's Alert.
    void accept_package1(const Message &p1, const std::string &code = "200")
    {
        deliver(hdr(1) + body(statuses_for(p1) + alert(1, code, "card", "./Phonebook")));
    }

    SyncInfoRecord rec;
};

}  // namespace harness

#endif
