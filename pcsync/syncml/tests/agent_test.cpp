// The agent against scripted servers: authentication, abort codes and
// what they store, chunked objects, the command budget, the answers to
// server commands, and resends.
#include "agent_harness.h"

#include <cutils/properties.h>

using namespace harness;

namespace {

std::string vcard(int i, size_t pad = 0)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person" + std::to_string(i) + "\r\n" +
           (pad ? "NOTE:" + std::string(pad, 'x') + "\r\n" : std::string()) + "END:VCARD\r\n";
}

// What a killed daemon leaves: the session state goes, the files stay.
void daemon_dies()
{
    smldsAgentReset();
    pump();
}

std::string anchor(const SyncInfoRecord &r, int area = 0)
{
    return std::string(r.tArea[area].szLastAnchor, strnlen(r.tArea[area].szLastAnchor, 18));
}

}  // namespace

TEST_F(Agent, ChallengeRebuildsPackageOneWithMd5AndASecondOneEndsTheSession)
{
    start();
    ASSERT_EQ(g_link.sent.size(), 1u);
    Message p1 = last();
    EXPECT_EQ(p1.msgId, "1");
    EXPECT_EQ(p1.credType, "syncml:auth-basic");
    EXPECT_EQ(p1.credData, python("import base64;print(base64.b64encode(b\"user:secret\").decode())"));
    std::string chal = "<Chal><Meta>" + metinf("Format", "b64") + metinf("Type", "syncml:auth-md5") +
                       metinf("NextNonce", "ZG9iZWhhdmU=") + "</Meta></Chal>";
    deliver(hdr(1) + body(status("1", "0", "SyncHdr", "401", chal)));
    ASSERT_EQ(g_link.sent.size(), 2u);
    Message again = last();
    EXPECT_EQ(again.msgId, "2");
    EXPECT_EQ(again.credType, "syncml:auth-md5");
    EXPECT_EQ(again.credData,
              python("import base64,hashlib;h=lambda b:base64.b64encode(hashlib.md5(b).digest());"
                     "print(h(h(b\"user:secret\")+b\":\"+b\"dobehave\").decode())"));
    EXPECT_EQ(again.count("Alert"), 1);
    EXPECT_EQ(abort_code(), -1);
    deliver(hdr(2) + body(status("2", "0", "SyncHdr", "401", chal)));
    EXPECT_EQ(abort_code(), 6);
    SyncInfoRecord r = stored();
    EXPECT_EQ(anchor(r), "20260101T000000Z");   // nothing advanced
    EXPECT_EQ(r.tArea[0].nSyncType, 2);
    EXPECT_EQ(r.nAuthType, 1);                  // the challenge's type is kept
    EXPECT_EQ(std::string(reinterpret_cast<char *>(r.aNonce), r.nNonceLength), "dobehave");
    for (auto &l : platform::log_capture_lines()) {
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
        EXPECT_EQ(l.find(p1.credData), std::string::npos) << l;
        EXPECT_EQ(l.find(again.credData), std::string::npos) << l;
    }
}

TEST_F(Agent, ASessionThatNeverEndsLeavesAWholeRecordThatStartsSlow)
{
    rec.tArea[2].nEnabled = 0;
    start();
    Message p1 = last();
    ASSERT_NE(p1.first("Alert"), nullptr);
    EXPECT_EQ(p1.first("Alert")->data, "200");
    // pcsyncd dies here: nothing saves the work space.
    daemon_dies();
    SyncInfoRecord r = stored();
    EXPECT_EQ(r.tArea[0].nSyncType, 3);
    EXPECT_EQ(anchor(r), "20260101T000000Z");
    EXPECT_FALSE(std::filesystem::exists(g_dir + "/data/Syncml/SyncML2.dat.tmp"));
    g_link.sent.clear();
    smldsAgentPostZeroAlert(3, 2, 0);
    pump();
    Message again = last();
    ASSERT_NE(again.first("Alert"), nullptr);
    EXPECT_EQ(again.first("Alert")->data, "201");
    EXPECT_EQ(again.count("Put"), 1);   // a slow sync carries DevInf
}

TEST_F(Agent, NoAcceptedDatabaseEndsWithAbortCodeFive)
{
    start();
    Message p1 = last();
    deliver(hdr(1) + body(statuses_for(p1)));
    EXPECT_EQ(abort_code(), 5);
    EXPECT_EQ(anchor(stored()), "20260101T000000Z");
}

TEST_F(Agent, TwoWaySessionEndsWithThirteenAndAdvancesTheAnchor)
{
    g_db.items[1][7] = vcard(1);
    g_db.items[1][8] = vcard(2);
    start();
    Message p1 = last();
    ASSERT_EQ(p1.count("Alert"), 1);
    EXPECT_EQ(p1.cmds[0].data, "200");
    EXPECT_EQ(p1.count("Put"), 0);   // two-way: no DevInf
    const std::string next = p1.cmds[0].metaType;
    accept_package1(p1);
    Message p3 = last();
    EXPECT_EQ(p3.count("Sync"), 1);
    EXPECT_EQ(p3.count("Add"), 2);
    EXPECT_TRUE(p3.final_flag);
    std::string server_add = "<Add><CmdID>5</CmdID>" + meta(metinf("Type", "text/x-vcard")) +
                             "<Item><Source><LocURI>srv-1</LocURI></Source><Data>" + vcard(9) + "</Data></Item></Add>";
    deliver(hdr(2) + body(statuses_for(p3) + "<Sync><CmdID>4</CmdID><Target><LocURI>./Phonebook</LocURI></Target>"
                          "<Source><LocURI>card</LocURI></Source>" + server_add + "</Sync>"));
    Message p5 = last();
    ASSERT_NE(p5.status("Add"), nullptr);
    EXPECT_EQ(p5.status("Add")->refs[3], "201");
    ASSERT_EQ(p5.count("MapItem"), 1);
    EXPECT_EQ(p5.cmds.back().target, "srv-1");
    EXPECT_EQ(g_db.items[1].size(), 3u);
    EXPECT_EQ(abort_code(), -1);
    deliver(hdr(3) + body(statuses_for(p5)));
    EXPECT_EQ(abort_code(), 13);
    SyncInfoRecord r = stored();
    EXPECT_EQ(anchor(r), next);
    EXPECT_EQ(r.tArea[0].nResult, 2);
    EXPECT_EQ(r.tArea[0].nClientAdds, 2u);
    EXPECT_EQ(r.tArea[0].nServerAdds, 1u);
    // The next session has nothing to send: the server's item is its own.
    g_link.sent.clear();
    rec = r;
    start();
    accept_package1(last());
    Message again = last();
    EXPECT_EQ(again.count("Add"), 0);
    EXPECT_EQ(again.count("Sync"), 1);
}

TEST_F(Agent, TimeOutKeepsTheAnchorOnlyForServerKindThree)
{
    for (uint32_t kind : {0u, 3u}) {
        SCOPED_TRACE(kind);
        g_link.sent.clear();
        rec.nServerKind = kind;
        start();
        Message p1 = last();
        const std::string next = p1.cmds[0].metaType;
        accept_package1(p1);
        for (int i = 0; i < 700 && abort_code() == -1; ++i) {
            kvxTimerTick();
            pump();
        }
        EXPECT_EQ(abort_code(), 19);
        SyncInfoRecord r = stored();
        EXPECT_EQ(anchor(r), kind == 3 ? next : std::string(SMLDS_EMPTY_ANCHOR));
        EXPECT_EQ(r.tArea[0].nSyncType, kind == 3 ? 2 : 3);
        EXPECT_EQ(r.tArea[0].nResult, 1);
        platform::log_capture_end();
        platform::log_capture_begin();
        rec.tArea[0].nSyncType = 2;
        std::snprintf(rec.tArea[0].szLastAnchor, 18, "%s", "20260101T000000Z");
    }
}

TEST_F(Agent, SlowSyncCarriesDevInfAndALargeContactGoesInChunks)
{
    rec.tArea[0].nSyncType = 3;
    const std::string big = vcard(1, 20000 - vcard(1).size() - 7);
    ASSERT_EQ(big.size(), 20000u);
    g_db.items[1][7] = big;
    start();
    Message p1 = last();
    ASSERT_NE(p1.first("Alert"), nullptr);
    EXPECT_EQ(p1.first("Alert")->data, "201");
    ASSERT_EQ(p1.count("Put"), 1);
    accept_package1(p1, "201");
    std::string assembled;
    int chunks = 0;
    for (int msg = 2; msg < 10; ++msg) {
        Message m = last();
        EXPECT_LE(m.size, 7168u);
        for (auto &c : m.cmds)
            if (c.name == "Add") {
                ++chunks;
                EXPECT_EQ(c.metaSize, chunks == 1 ? "20000" : "");
                assembled += c.data;
                EXPECT_EQ(c.moreData, assembled.size() < big.size());
            }
        if (assembled.size() >= big.size())
            break;
        EXPECT_FALSE(m.final_flag);
        deliver(hdr(msg) + body(statuses_for(m) + "<Alert><CmdID>9</CmdID><Data>222</Data><Item><Target><LocURI>"
                                "./Phonebook</LocURI></Target><Source><LocURI>card</LocURI></Source></Item></Alert>",
                                false));
    }
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(assembled, big);
    EXPECT_TRUE(last().final_flag);
}

TEST_F(Agent, TheFiftyFirstAddWaitsForTheNextMessage)
{
    for (uint32_t i = 0; i < 60; ++i)
        g_db.items[1][1000 + i] = vcard(int(i));
    start();
    accept_package1(last());
    Message m = last();
    EXPECT_EQ(m.count("Add"), 50);
    EXPECT_FALSE(m.final_flag);
    deliver(hdr(2) + body(statuses_for(m), false));
    Message n = last();
    EXPECT_EQ(n.count("Add"), 10);
    EXPECT_TRUE(n.final_flag);
}

TEST_F(Agent, StatusFourTwentyStopsTheAdds)
{
    for (uint32_t i = 0; i < 60; ++i)
        g_db.items[1][1000 + i] = vcard(int(i));
    start();
    accept_package1(last());
    Message m = last();
    ASSERT_EQ(m.count("Add"), 50);
    deliver(hdr(2) + body(statuses_for(m, "420"), false));
    Message n = last();
    EXPECT_EQ(n.count("Add"), 0);
    EXPECT_TRUE(n.final_flag);
}

TEST_F(Agent, AnswersToServerCommands)
{
    g_db.items[1][7] = vcard(1);
    property_set(SMLDS_MAX_OBJECT_PROPERTY, "50000");
    start();
    accept_package1(last());
    Message p3 = last();
    auto add = [](int id, const std::string &src, const std::string &metaInner, const std::string &data,
                  bool more) {
        return "<Add><CmdID>" + std::to_string(id) + "</CmdID>" + (metaInner.empty() ? "" : meta(metaInner)) +
               "<Item><Source><LocURI>" + src + "</LocURI></Source><Data>" + data + "</Data>" +
               (more ? "<MoreData/>" : "") + "</Item></Add>";
    };
    std::string type = metinf("Type", "text/x-vcard");
    std::string sync = "<Sync><CmdID>4</CmdID><Target><LocURI>./Phonebook</LocURI></Target><Source><LocURI>card"
                       "</LocURI></Source>" +
                       add(10, "a", type, "BEGIN:VCARD", true) +                           // no Size: 411
                       add(11, "b", type + metinf("Size", "4"), "BEGIN:VCARD", true) +      // Size below: 424
                       add(12, "c", type + metinf("Size", "100000"), "BEGIN:VCARD", true) + // above the cap: 413
                       "<Replace><CmdID>13</CmdID><Item><Target><LocURI>999</LocURI></Target><Source><LocURI>d"
                       "</LocURI></Source><Data>" + vcard(4) + "</Data></Item></Replace>" +   // unknown: 404
                       add(14, "e", type, vcard(5), false) +                               // 201
                       "</Sync>";
    deliver(hdr(2) + body(statuses_for(p3) + sync));
    property_set(SMLDS_MAX_OBJECT_PROPERTY, "");
    Message p5 = last();
    std::map<std::string, std::string> code;
    for (auto &c : p5.cmds)
        if (c.name == "Status")
            code[c.refs[1]] = c.refs[3];
    EXPECT_EQ(code["10"], "411");
    EXPECT_EQ(code["11"], "424");
    EXPECT_EQ(code["12"], "413");
    EXPECT_EQ(code["13"], "404");
    EXPECT_EQ(code["14"], "201");
    EXPECT_EQ(g_db.items[1].size(), 2u);
}

TEST_F(Agent, AFullMapTableAnswersFiveTen)
{
    uint32_t sizes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(g_dir + "/data/Syncml/SyncML8.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(sizes), sizeof(sizes));
    g_db.items[1][7] = vcard(1);
    start();
    accept_package1(last());
    Message p3 = last();
    deliver(hdr(2) + body(statuses_for(p3) + "<Sync><CmdID>4</CmdID><Target><LocURI>./Phonebook</LocURI></Target>"
                          "<Source><LocURI>card</LocURI></Source><Add><CmdID>5</CmdID><Item><Source><LocURI>x"
                          "</LocURI></Source><Data>" + vcard(2) + "</Data></Item></Add></Sync>"));
    Message p5 = last();
    ASSERT_NE(p5.status("Add"), nullptr);
    EXPECT_EQ(p5.status("Add")->refs[3], "510");
    EXPECT_EQ(g_db.items[1].size(), 1u);   // not added behind the table's back
}

TEST_F(Agent, PeerClosedResendsTheLastMessageOnce)
{
    start();
    ASSERT_EQ(g_link.sent.size(), 1u);
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 8);
    pump();
    ASSERT_EQ(g_link.sent.size(), 2u);
    EXPECT_EQ(g_link.sent[0], g_link.sent[1]);
    EXPECT_EQ(abort_code(), -1);
}

TEST_F(Agent, SessionEventsThatDoNotMeetTheirCondition)
{
    smldsAgentSyncHandler(6, 0);   // lParam 0: nothing
    pump();
    EXPECT_FALSE(smldsAgentRunning());
    std::ofstream(g_dir + "/data/Syncml/SyncML2.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(&rec), sizeof(rec));
    smldsAgentPostZeroAlert(3, 9, 0);   // start type 9: armed, never started
    pump();
    EXPECT_TRUE(smldsAgentRunning());
    EXPECT_TRUE(g_link.sent.empty());
    smldsAgentReset();
}

TEST_F(Agent, PackageZeroSelectsTheDatabases)
{
    enable(SMLDS_DB_NOTES, "notes", 2, "");
    std::ofstream(g_dir + "/data/Syncml/SyncML7.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(&rec), sizeof(rec));
    Bytes p0 = xml2wbxml(hdr(0) + body("<Alert><CmdID>1</CmdID><Data>201</Data><Item><Target><LocURI>./Note"
                                       "</LocURI></Target><Source><LocURI>notes</LocURI></Source></Item></Alert>"));
    kvxBuffer *b = nullptr;
    kvxBufferCreate(&b, 64);
    kvxBufferAppend(b, p0.data(), static_cast<uint32_t>(p0.size()));
    EXPECT_EQ(smldsAgentHandleZeroPacket(b, 5), 0u);
    kvxBufferFree(b);
    Bytes raw = read_bytes(g_dir + "/data/Syncml/SyncML7.dat");
    ASSERT_EQ(raw.size(), sizeof(SyncInfoRecord));
    SyncInfoRecord r;
    std::memcpy(&r, raw.data(), sizeof(r));
    EXPECT_EQ(r.tArea[0].nEnabled, 0u);
    EXPECT_EQ(r.tArea[3].nEnabled, 1u);
    EXPECT_EQ(r.tArea[3].nSyncType, 3);
    EXPECT_TRUE(g_link.sent.empty());   // package 0 is never answered
}
