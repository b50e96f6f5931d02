// DevInf documents read back by libwbxml (wbxml2xml -l DEVINF11|DEVINF12)
// and compared, after xmllint --c14n, with XML written here from the same
// record values.
#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_devinf.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Directory for the files exchanged with the command line tools. The DevinfPeer fixture sets and
// removes it, so a test that calls c14n_text or peer_xml has to be a TEST_F of that fixture.
std::string g_dir;

// Returns what the command printed; its exit status is dropped. Callers therefore have to
// recognise a failure by the text, which is empty when the command could not be started.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string c14n_file(const std::string &path)
{
    // The first pass drops the blank nodes and the second writes the canonical form, so layout and
    // the spelling of empty elements play no part in the comparison.
    return run("xmllint --nonet --noblanks '" + path + "' 2>/dev/null | xmllint --nonet --c14n - 2>/dev/null");
}

std::string c14n_text(const std::string &xml)
{
    static int n = 0;
    std::string path = g_dir + "/want" + std::to_string(n++) + ".xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n" << xml;
    std::string canon = c14n_file(path);
    // Without this check a failing xmllint would give empty text for both sides, and the
    // comparison would succeed without having compared anything.
    EXPECT_NE(canon.find("<DevInf"), std::string::npos) << "xmllint failed on " << path;
    return canon;
}

// Returns the document as libwbxml understands it, in canonical XML, or a sentence that equals no
// expected XML and so shows up in the failed comparison.
std::string peer_xml(const uint8_t *doc, uint32_t length, const char *lang)
{
    static int n = 0;
    std::string base = g_dir + "/doc" + std::to_string(n++);
    {
        // The inner block closes the stream, so all bytes are on disk before wbxml2xml starts.
        std::ofstream f(base + ".wbxml", std::ios::binary);
        f.write(reinterpret_cast<const char *>(doc), length);
    }
    // run gives no exit status, so the shell prints "ok" only after a successful conversion, with
    // the tool's own output sent away.
    std::string r = run(std::string("wbxml2xml -l ") + lang + " -m 0 -o '" + base + ".xml' '" + base +
                        ".wbxml' >/dev/null 2>&1 && echo ok");
    if (r.find("ok") == std::string::npos)
        return "wbxml2xml refused the document";
    return c14n_file(base + ".xml");
}

// Fills the inline field; a text of N characters or more fills all N
// bytes with no terminator (the encoder stops at the field's end).
template <size_t N>
void put(char (&field)[N], const std::string &s)
{
    // Clearing first leaves zeros behind a shorter text and removes what a longer earlier value
    // had there.
    std::memset(field, 0, N);
    std::memcpy(field, s.data(), s.size() < N ? s.size() : N);
}

// Starts with a list that has no entry and appends heap copies, since the record owns its texts
// and they are released along with it.
kvxList *texts(std::initializer_list<const char *> items)
{
    kvxList *l = nullptr;
    kvxListCreate(&l, nullptr);
    for (const char *s : items)
        kvxListAppend(l, kvxStrDup(s));
    return l;
}

// The text goes in as it is, without escaping, so it must not hold "<" or "&".
std::string el(const std::string &name, const std::string &text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

// Data store i: Rx entries 0, 1 and 3 filled (the gap at 2 ends the list),
// SyncCap 2, 3, 0 then 7 (after the end).
template <typename DS>
void fill_store(DS &ds, int i)
{
    put(ds.szSourceRef, "./store" + std::to_string(i));
    if (i % 2)
        put(ds.szDisplayName, "Store " + std::to_string(i));
    put(ds.tRxPref.szCTType, "text/x-vcard");
    put(ds.tRxPref.szVerCT, "2.1");
    put(ds.tTxPref.szCTType, "text/vcard");
    put(ds.tTxPref.szVerCT, "3.0");
    put(ds.tRx[0].szCTType, "text/plain");
    put(ds.tRx[0].szVerCT, "1.0");
    put(ds.tRx[1].szCTType, "text/vcard");
    put(ds.tRx[1].szVerCT, "3.0");
    put(ds.tRx[3].szCTType, "text/x-never");
    put(ds.tRx[3].szVerCT, "9");
    // The table holds each sync type plus one, so that 0 can mark its end: 2 and 3 come out as
    // SyncType 1 and 2 in store_xml. Entry 2 stays 0, so the 7 behind it must not appear.
    ds.szSyncCap[0] = 2;
    ds.szSyncCap[1] = 3;
    ds.szSyncCap[3] = 7;
    // Only store 0 gets memory limits; the other stores show that DSMem is left out when nothing
    // is set.
    if (i == 0) {
        ds.bSharedMem = 1;
        put(ds.szMaxID, "500");
    }
}

// The expected XML for fill_store and, with v12, for the extra store fields of record12. The
// elements stand in document order, not in the order the fields are filled: Rx-Pref, the Rx
// entries, then Tx-Pref. A change to one of those functions needs the same change here.
std::string store_xml(int i, bool v12)
{
    std::string x = "<DataStore>" + el("SourceRef", "./store" + std::to_string(i));
    if (i % 2)
        x += el("DisplayName", "Store " + std::to_string(i));
    if (v12 && i == 1)
        x += "<SupportHierarchicalSync/>";
    x += "<Rx-Pref><CTType>text/x-vcard</CTType><VerCT>2.1</VerCT></Rx-Pref>"
         "<Rx><CTType>text/plain</CTType><VerCT>1.0</VerCT></Rx>"
         "<Rx><CTType>text/vcard</CTType><VerCT>3.0</VerCT></Rx>"
         "<Tx-Pref><CTType>text/vcard</CTType><VerCT>3.0</VerCT></Tx-Pref>";
    // In 1.2 each store carries its own CTCap, while xml11 writes a single one behind all stores.
    if (v12)
        x += "<CTCap><CTType>text/vcard</CTType><VerCT>3.0</VerCT>" + std::string(i == 0 ? "<FieldLevel/>" : "") +
             "<Property><PropName>TEL</PropName><DisplayName>Phone</DisplayName><DataType>chr</DataType>"
             "<MaxOccur>5</MaxOccur><MaxSize>40</MaxSize><NoTruncate/><ValEnum>CELL</ValEnum><ValEnum>HOME</ValEnum>"
             "<PropParam><ParamName>TYPE</ParamName><DisplayName>Kind</DisplayName><ValEnum>PREF</ValEnum></PropParam>"
             "</Property><Property><PropName>N</PropName></Property></CTCap>";
    if (i == 0)
        x += "<DSMem><SharedMem/><MaxID>500</MaxID></DSMem>";
    x += "<SyncCap><SyncType>1</SyncType><SyncType>2</SyncType></SyncCap>";
    if (v12 && i == 0)
        x += "<Filter-Rx><CTType>syncml:filtertype-cgi</CTType><VerCT>1.0</VerCT></Filter-Rx>"
             "<FilterCap><CTType>text/vcard</CTType><VerCT>3.0</VerCT><FilterKeyword>TEL</FilterKeyword>"
             "<PropName>N</PropName></FilterCap>";
    return x + "</DataStore>";
}

kvxList *ext_list()
{
    auto *ext = static_cast<kvxWbxmlDevinfExt *>(kvxMemAlloc(sizeof(kvxWbxmlDevinfExt)));
    put(ext->szXNam, "X-Lumo");
    ext->ptXValList = texts({"a", "b"});
    kvxList *l = nullptr;
    // Passing the record to kvxListCreate makes it the first entry, so no append is needed for a
    // list of one.
    kvxListCreate(&l, ext);
    return l;
}

const char *kExtXml = "<Ext><XNam>X-Lumo</XNam><XVal>a</XVal><XVal>b</XVal></Ext>";

// Builds a 1.1 record on the heap. The tests hand it to the encoder and do not free it afterwards.
// FwV is left unset on purpose: RequiredFields relies on 1.1 doing without it.
kvxWbxmlDevinf11 *record11(int stores)
{
    auto *r = static_cast<kvxWbxmlDevinf11 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinf11)));
    r->pVerDTD = kvxStrDup("1.1");
    r->pMan = kvxStrDup("Quenfor");
    r->pDevID = kvxStrDup("IMEI:356938035643809");
    r->pDevTyp = kvxStrDup("phone");
    r->bUTC = 1;
    for (int i = 0; i < stores; ++i)
        fill_store(r->tDataStore[i], i);
    // nKind chooses the element in the flat table: 1 CTType, 2 PropName, 3 ValEnum, 4 ParamName, 5
    // DataType, 6 Size. Kind 9 is none of these; its entry is passed over and the ones behind it
    // are still written.
    const struct {
        int kind;
        const char *value;
    } table[] = {{1, "text/x-vcard"}, {2, "BEGIN"}, {3, "VCARD"}, {9, "skipped"}, {4, "TYPE"}, {5, "chr"}, {6, "40"}};
    int n = 0;
    for (const auto &t : table) {
        r->tCtCap[n].nKind = t.kind;
        put(r->tCtCap[n++].szValue, t.value);
    }
    // After the loop n is 7. Entry 7 keeps kind 0 and ends the table, so entry 8 must not reach
    // the document.
    r->tCtCap[n + 1].nKind = 2;   // after the end of the table
    put(r->tCtCap[n + 1].szValue, "NEVER");
    r->ptExtList = ext_list();
    return r;
}

std::string xml11(int stores)
{
    std::string x = "<DevInf xmlns=\"syncml:devinf\"><VerDTD>1.1</VerDTD><Man>Quenfor</Man>"
                    "<DevID>IMEI:356938035643809</DevID><DevTyp>phone</DevTyp><UTC/>";
    for (int i = 0; i < stores; ++i)
        x += store_xml(i, false);
    x += "<CTCap><CTType>text/x-vcard</CTType><PropName>BEGIN</PropName><ValEnum>VCARD</ValEnum>"
         "<ParamName>TYPE</ParamName><DataType>chr</DataType><Size>40</Size></CTCap>";
    return x + kExtXml + "</DevInf>";
}

// Fills a 1.2 record. Single stores differ on purpose, so that both the presence and the absence
// of an element are covered: FieldLevel and the filters are in store 0 only,
// SupportHierarchicalSync in store 1 only.
kvxWbxmlDevinf12 *record12(int stores)
{
    auto *r = static_cast<kvxWbxmlDevinf12 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinf12)));
    r->pVerDTD = kvxStrDup("1.2");
    r->pMan = kvxStrDup("Quenfor");
    r->pMod = kvxStrDup("Q1");
    r->pOEM = kvxStrDup("Tolquin");
    r->pFwV = kvxStrDup("1.0");
    r->pSwV = kvxStrDup("2.3");
    r->pHwV = kvxStrDup("A");
    r->pDevID = kvxStrDup("IMEI:356938035643809");
    r->pDevTyp = kvxStrDup("smartphone");
    r->bSupportLargeObjs = 1;
    r->bSupportNumberOfChanges = 1;
    for (int i = 0; i < stores; ++i) {
        kvxWbxmlDevinfDataStore12 &ds = r->tDataStore[i];
        fill_store(ds, i);
        ds.bSupportHierarchicalSync = i == 1;
        put(ds.tCtCap.szCTType, "text/vcard");
        put(ds.tCtCap.szVerCT, "3.0");
        ds.tCtCap.bFieldLevel = i == 0;
        kvxWbxmlDevinfProperty12 &tel = ds.tCtCap.tProperty[0];
        put(tel.szPropName, "TEL");
        put(tel.szDisplayName, "Phone");
        put(tel.szDataType, "chr");
        put(tel.szMaxOccur, "5");
        put(tel.szMaxSize, "40");
        tel.bNoTruncate = 1;
        tel.ptValEnumList = texts({"CELL", "HOME"});
        auto *param = static_cast<kvxWbxmlDevinfPropParam12 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinfPropParam12)));
        put(param->szParamName, "TYPE");
        put(param->szDisplayName, "Kind");
        param->ptValEnumList = texts({"PREF"});
        // The list takes the parameter as its first entry, and the parameter in turn owns its own
        // ValEnum list.
        kvxListCreate(&tel.ptPropParamList, param);
        put(ds.tCtCap.tProperty[1].szPropName, "N");
        // After the first empty PropName: not written, still freed.
        put(ds.tCtCap.tProperty[3].szPropName, "NEVER");
        // A heap list behind the end of the written properties: freeing the record has to walk
        // past the empty entry 2 to reach it.
        ds.tCtCap.tProperty[3].ptValEnumList = texts({"x"});
        if (i == 0) {
            auto *rx = static_cast<kvxWbxmlDevinfRxTx *>(kvxMemAlloc(sizeof(kvxWbxmlDevinfRxTx)));
            put(rx->szCTType, "syncml:filtertype-cgi");   // 21 characters in 17 bytes
            put(rx->szVerCT, "1.0");
            kvxListCreate(&ds.ptFilterRxList, rx);
            auto *cap = static_cast<kvxWbxmlDevinfFilterCap12 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinfFilterCap12)));
            put(cap->szCTType, "text/vcard");
            put(cap->szVerCT, "3.0");
            cap->ptFilterKeywordList = texts({"TEL"});
            cap->ptPropNameList = texts({"N"});
            kvxListCreate(&ds.ptFilterCapList, cap);
        }
    }
    r->ptExtList = ext_list();
    return r;
}

std::string xml12(int stores)
{
    std::string x = "<DevInf xmlns=\"syncml:devinf\"><VerDTD>1.2</VerDTD><Man>Quenfor</Man><Mod>Q1</Mod>"
                    "<OEM>Tolquin</OEM><FwV>1.0</FwV><SwV>2.3</SwV><HwV>A</HwV>"
                    "<DevID>IMEI:356938035643809</DevID><DevTyp>smartphone</DevTyp>"
                    "<SupportLargeObjs/><SupportNumberOfChanges/>";
    for (int i = 0; i < stores; ++i) {
        std::string s = store_xml(i, true);
        // The record's Filter-Rx CTType holds its first 17 characters.
        size_t at = s.find("syncml:filtertype-cgi");
        // Only store 0 has this text. Its 21 characters shrink to "syncml:filtertype", the 17 that
        // fit the field; the XML of other stores stays as it is.
        if (at != std::string::npos)
            s.replace(at, 21, std::string("syncml:filtertype-cgi").substr(0, 17));
        x += s;
    }
    return x + kExtXml + "</DevInf>";
}

class DevinfPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/devinf_peer.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
    }
    static void TearDownTestSuite() { run("rm -rf '" + g_dir + "'"); }
};

// Each round builds new records, because a record is used up by the call that encodes it. The
// rounds run up to the limit itself, so the case with the full number of stores is included.
TEST_F(DevinfPeer, OneToTwelveDataStoresInBothVersions)
{
    for (int stores = 1; stores <= KVX_DEVINF_MAX_DATASTORES; ++stores) {
        uint8_t *doc = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(kvxWbxmlEncoderDevinf(record11(stores), &doc, &length), 0u) << stores;
        // One zero byte follows the document and is not counted in length.
        EXPECT_EQ(doc[length], 0);
        // The identifier takes two bytes with 7 bits each: 0x1F * 128 + 0x54 = 0x0FD4. For 1.2
        // below, 0x24 * 128 + 3 = 0x1203.
        EXPECT_EQ(doc[1], 0x9F);   // public identifier 0x0FD4
        EXPECT_EQ(doc[2], 0x54);
        EXPECT_EQ(peer_xml(doc, length, "DEVINF11"), c14n_text(xml11(stores))) << stores;
        kvxMemFree(doc);

        ASSERT_EQ(kvxWbxmlEncoderDevinf12(record12(stores), &doc, &length), 0u) << stores;
        EXPECT_EQ(doc[length], 0);
        EXPECT_EQ(doc[1], 0xA4);   // public identifier 0x1203
        EXPECT_EQ(doc[2], 0x03);
        EXPECT_EQ(peer_xml(doc, length, "DEVINF12"), c14n_text(xml12(stores))) << stores;
        kvxMemFree(doc);
    }
}

TEST_F(DevinfPeer, EmptyCtCapTableStillWritesCtCap)
{
    kvxWbxmlDevinf11 *r = record11(1);
    // The values in this table are inline, so clearing it loses no heap memory.
    std::memset(r->tCtCap, 0, sizeof(r->tCtCap));
    uint8_t *doc = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kvxWbxmlEncoderDevinf(r, &doc, &length), 0u);
    std::string want = xml11(1);
    size_t from = want.find("<CTCap>"), to = want.find("</CTCap>");
    // Replaces everything from the opening tag up to the closing one by the opening tag alone,
    // which leaves an empty CTCap. In 1.1 the stores have none, so the first match is the right
    // one.
    want.replace(from, to - from, "<CTCap>");
    EXPECT_EQ(peer_xml(doc, length, "DEVINF11"), c14n_text(want));
    kvxMemFree(doc);
}

TEST(Devinf, RequiredFields)
{
    // Values that cannot be results: they show that a failing call sets the document to null and
    // the length to 0 instead of leaving both untouched.
    uint8_t *doc = reinterpret_cast<uint8_t *>(1);
    uint32_t length = 7;
    kvxWbxmlDevinf12 *r12 = record12(1);
    kvxMemFree(r12->pFwV);
    // The pointer has to be cleared after the free, or the encoder would still see a text and
    // later free it again.
    r12->pFwV = nullptr;
    EXPECT_EQ(kvxWbxmlEncoderDevinf12(r12, &doc, &length), 0x1009u);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(length, 0u);

    kvxWbxmlDevinf11 *r11 = record11(1);   // no FwV either
    // Guards the premise of this step: if record11 ever set FwV, the success below would no longer
    // show that 1.1 can do without it.
    ASSERT_EQ(r11->pFwV, nullptr);
    ASSERT_EQ(kvxWbxmlEncoderDevinf(r11, &doc, &length), 0u);
    kvxMemFree(doc);

    struct Case {
        const char *name;
        void (*spoil)(kvxWbxmlDevinf12 *);
    } cases[] = {
        {"no SourceRef", [](kvxWbxmlDevinf12 *r) { r->tDataStore[0].szSourceRef[0] = 0; }},
        {"Rx-Pref without CTType", [](kvxWbxmlDevinf12 *r) { r->tDataStore[0].tRxPref.szCTType[0] = 0; }},
        {"empty SyncCap", [](kvxWbxmlDevinf12 *r) { r->tDataStore[0].szSyncCap[0] = 0; }},
        {"Rx without VerCT", [](kvxWbxmlDevinf12 *r) { r->tDataStore[0].tRx[1].szVerCT[0] = 0; }},
        {"CTCap without property", [](kvxWbxmlDevinf12 *r) { r->tDataStore[0].tCtCap.tProperty[0].szPropName[0] = 0; }},
        {"second store without CTCap", [](kvxWbxmlDevinf12 *r) { r->tDataStore[1].tCtCap.szCTType[0] = 0; }},
    };
    for (const Case &c : cases) {
        // Two stores, since the last case spoils the second one while the first keeps its CTCap.
        // Each case takes a new record and breaks one field; a zero first byte makes an inline
        // text empty.
        kvxWbxmlDevinf12 *r = record12(2);
        c.spoil(r);
        EXPECT_EQ(kvxWbxmlEncoderDevinf12(r, &doc, &length), 0x1009u) << c.name;
        EXPECT_EQ(doc, nullptr);
    }
    EXPECT_EQ(kvxWbxmlEncoderDevinf12(nullptr, &doc, &length), 0x1009u);
    // The delete functions called from here on must accept null and do nothing.
    kvxWbxmlDeleteDevinf11(nullptr);
    kvxWbxmlDeleteDevinf12(nullptr);
    kvxWbxmlDeleteDevinfExt(nullptr);
    kvxWbxmlDeleteDevinfProParam12(nullptr);
    kvxWbxmlDeleteDevinffiltercap12(nullptr);
    kvxWbxmlDeleteDevinfDataStore12(nullptr);
    kvxWbxmlDeleteDevinfCtCap12(nullptr);
    kvxWbxmlDeleteDevinfProperty12(nullptr);
}

TEST(Devinf, StoresEndAtTheFirstEmptyOne)
{
    // 1.1: a third store with only a DisplayName is written (and fails
    // its SourceRef check); with both empty the list ends there.
    kvxWbxmlDevinf11 *r = record11(2);
    // Store 2 stays empty, so the list ends there and the filled store 3 behind it must not be
    // written.
    put(r->tDataStore[3].szSourceRef, "./later");
    uint8_t *doc = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kvxWbxmlEncoderDevinf(r, &doc, &length), 0u);
    // The length is given because a WBXML document contains zero bytes; the texts searched for
    // stand in it as plain characters.
    std::string bytes(reinterpret_cast<char *>(doc), length);
    EXPECT_NE(bytes.find("./store1"), std::string::npos);
    EXPECT_EQ(bytes.find("./later"), std::string::npos);
    kvxMemFree(doc);

    r = record11(2);
    // A DisplayName alone is enough for the store to count as present, so the call fails over its
    // missing SourceRef rather than ending the list.
    put(r->tDataStore[2].szDisplayName, "only a name");
    EXPECT_EQ(kvxWbxmlEncoderDevinf(r, &doc, &length), 0x1009u);
}

}  // namespace
