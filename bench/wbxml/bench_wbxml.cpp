// 10 MB of SyncML WBXML messages through pcsync's decoder (a handler set
// that counts commands and touches their records) and through libwbxml2's
// converter to compact XML, the work wbxml2xml does. The messages are the
// round-trip test's two sessions plus a generated Sync of 300 vCard Adds,
// each made into WBXML by libwbxml itself (with its string table).
#include <pcsync/wbxml_decoder.h>
#include <android/log.h>
#include <platform/log_capture.h>

#include <benchmark/benchmark.h>
#include <wbxml/wbxml.h>
#include <wbxml/wbxml_conv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kCorpusBytes = 10u << 20;

struct Message {
    std::vector<uint8_t> bytes;
    WBXMLLanguage lang;
    uint8_t version;
};

std::string read_text(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string big_sync()
{
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE SyncML PUBLIC \"-//SYNCML//DTD SyncML 1.2//EN\" "
                    "\"http://www.openmobilealliance.org/tech/DTD/OMA-TS-SyncML_RepPro_DTD-V1_2.dtd\">"
                    "<SyncML xmlns=\"SYNCML:SYNCML1.2\"><SyncHdr><VerDTD>1.2</VerDTD><VerProto>SyncML/1.2</VerProto>"
                    "<SessionID>9</SessionID><MsgID>4</MsgID><Target><LocURI>IMEI:356938035643809</LocURI></Target>"
                    "<Source><LocURI>http://pc.local/sync</LocURI></Source></SyncHdr><SyncBody>"
                    "<Sync><CmdID>1</CmdID><Target><LocURI>./contacts</LocURI></Target>"
                    "<Source><LocURI>./Contacts</LocURI></Source>";
    for (int i = 0; i < 300; ++i) {
        std::string n = std::to_string(i);
        x += "<Add><CmdID>" + std::to_string(i + 2) +
             "</CmdID><Meta><Type xmlns=\"syncml:metinf\">text/x-vcard</Type></Meta><Item><Source><LocURI>" + n +
             "</LocURI></Source><Data>BEGIN:VCARD\nVERSION:2.1\nN:Person" + n + ";Given" + n +
             "\nTEL;CELL:+4915550" + n + "\nEMAIL:person" + n + "@example.org\nEND:VCARD\n</Data></Item></Add>";
    }
    return x + "</Sync><Final/></SyncBody></SyncML>";
}

bool to_wbxml(const std::string &xml, Message &m)
{
    WBXMLConvXML2WBXML *conv = nullptr;
    if (wbxml_conv_xml2wbxml_create(&conv) != WBXML_OK)
        return false;
    WB_UTINY *out = nullptr;
    WB_ULONG len = 0;
    WBXMLError r = wbxml_conv_xml2wbxml_run(conv, (WB_UTINY *)xml.data(), (WB_ULONG)xml.size(), &out, &len);
    wbxml_conv_xml2wbxml_destroy(conv);
    if (r != WBXML_OK)
        return false;
    m.bytes.assign(out, out + len);
    std::free(out);   // libwbxml allocates with malloc
    bool v11 = xml.find("SyncML 1.1") != std::string::npos;
    m.lang = v11 ? WBXML_LANG_SYNCML_SYNCML11 : WBXML_LANG_SYNCML_SYNCML12;
    m.version = v11 ? 2 : 3;
    return true;
}

const std::vector<Message> &corpus()
{
    static std::vector<Message> all = [] {
        std::vector<Message> base(3);
        bool ok = to_wbxml(read_text(std::string(MESSAGES_DIR) + "/syncml11_session.xml"), base[0]) &&
                  to_wbxml(read_text(std::string(MESSAGES_DIR) + "/syncml12_session.xml"), base[1]) &&
                  to_wbxml(big_sync(), base[2]);
        if (!ok) {
            std::fprintf(stderr, "bench_wbxml: xml2wbxml failed\n");
            std::exit(1);
        }
        std::vector<Message> out;
        size_t total = 0;
        // By bytes, three parts big Syncs to one part session messages.
        for (size_t i = 0; total < kCorpusBytes; ++i) {
            const Message &m = base[i % 4 == 3 ? 2 : i % 2];
            out.push_back(m);
            total += m.bytes.size();
        }
        return out;
    }();
    return all;
}

size_t corpus_bytes()
{
    size_t n = 0;
    for (const Message &m : corpus())
        n += m.bytes.size();
    return n;
}

struct Count {
    size_t commands = 0;
    size_t data_bytes = 0;
};

template <typename T>
uint32_t count_items(void *ctx, T *rec)
{
    auto *c = static_cast<Count *>(ctx);
    c->commands++;
    for (kvxListNode *n = rec->ptItemList ? rec->ptItemList->ptHead : nullptr; n; n = n->ptNext) {
        auto *it = static_cast<kvxWbxmlItem *>(n->pItem);
        if (it->ptData)
            c->data_bytes += it->ptData->nLength;
    }
    return 0;
}

void BM_pcsync_decoder(benchmark::State &state)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    const auto &msgs = corpus();
    Count count;
    kvxWbxmlDecoderStruct *dec[4] = {};
    for (uint8_t v = 2; v <= 3; ++v) {
        kvxWbxmlDecoderStructCreate(&dec[v], &count, v);
        dec[v]->pfnAdd = count_items<kvxWbxmlAdd>;
        dec[v]->pfnReplace = count_items<kvxWbxmlReplace>;
        dec[v]->pfnAlert = count_items<kvxWbxmlAlert>;
        dec[v]->pfnStatus = count_items<kvxWbxmlStatus>;
        dec[v]->pfnPut = count_items<kvxWbxmlPut>;
        dec[v]->pfnGet = count_items<kvxWbxmlGet>;
        dec[v]->pfnResults = count_items<kvxWbxmlResults>;
    }
    kvxBuffer *buf = nullptr;
    kvxBufferCreate(&buf, 1 << 16);
    for (auto _ : state) {
        for (const Message &m : msgs) {
            kvxBufferReset(buf);
            kvxBufferAppend(buf, m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
            kvxWbxmlDecoderStructInit(dec[m.version], buf);
            if (kvxWbxmlDecoder(dec[m.version]) != 0)
                state.SkipWithError("decode failed");
        }
    }
    benchmark::DoNotOptimize(count.data_bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
    state.counters["commands"] = static_cast<double>(count.commands) / static_cast<double>(state.iterations());
    kvxBufferFree(buf);
    kvxWbxmlDecoderStructDelete(dec[2]);
    kvxWbxmlDecoderStructDelete(dec[3]);
}

void BM_libwbxml_wbxml2xml(benchmark::State &state)
{
    const auto &msgs = corpus();
    WBXMLConvWBXML2XML *conv = nullptr;
    wbxml_conv_wbxml2xml_create(&conv);
    wbxml_conv_wbxml2xml_set_gen_type(conv, WBXML_GEN_XML_COMPACT);
    size_t xml_bytes = 0;
    for (auto _ : state) {
        for (const Message &m : msgs) {
            wbxml_conv_wbxml2xml_set_language(conv, m.lang);
            WB_UTINY *xml = nullptr;
            WB_ULONG len = 0;
            if (wbxml_conv_wbxml2xml_run(conv, (WB_UTINY *)m.bytes.data(), (WB_ULONG)m.bytes.size(), &xml, &len) !=
                WBXML_OK)
                state.SkipWithError("wbxml2xml failed");
            xml_bytes += len;
            std::free(xml);
        }
    }
    benchmark::DoNotOptimize(xml_bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
    wbxml_conv_wbxml2xml_destroy(conv);
}

BENCHMARK(BM_pcsync_decoder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_libwbxml_wbxml2xml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
