/*
 * Feeds hand-built WBXML messages to the decoder and pins down its result code and the order of
 * its handler calls. Tests of order and errors go through trace, which records handler calls as
 * lines such as "pfnAlert 1"; tests that look inside a record go through decode_with, whose Add
 * handler copies what it sees into a Seen. In the expectations 0 is success, 0x1005 a structure
 * the decoder refuses, 0x1007 a length, offset or end of data that does not fit, and 0x100B a
 * public identifier or decoder version that does not match.
 */
#include <pcsync/wbxml_decoder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "syncml_wbxml.h"
#include "wbxml_bytes.h"

using wbxml_test::Bytes;
using wbxml_test::message;

namespace {

// Result and lines are kept side by side because a failing message may already have run handlers:
// a message cut in its second Alert gives 0x1007 and still lists the first.
struct Traced {
    uint32_t result;
    std::vector<std::string> lines;
};

// Version 3, the default, takes the 1.2 public identifier; version 2 takes 0x0FD3 and refuses the
// 1.2 text.
Traced trace(const Bytes &b, uint8_t version = 3)
{
    Traced t;
    t.result = syncml_wbxml::trace(b.data(), b.size(), version, &t.lines);
    return t;
}

// Puts the two lines in front that come before the first command, so it fits only messages whose
// SyncHdr was decoded and whose SyncBody has content. A bare SyncBody needs a plain vector
// instead.
std::vector<std::string> L(std::initializer_list<const char *> lines)
{
    std::vector<std::string> v{"pfnSyncHdr 1", "pfnStartSyncBody -"};
    for (const char *l : lines)
        v.push_back(l);
    return v;
}

// These 29 characters must match as a whole: the case that appends one "x" expects a refusal.
const std::string kFpi12 = "-//SYNCML//DTD SyncML 1.2//EN";

// The identifier may be a number or a text in the string table, and it has to agree with the
// version the decoder was created for. The number is a multi-byte integer with 7 bits per byte:
// 0x9F 0x53 is 0x1F * 128 + 0x53 = 0x0FD3, and 0xA4 0x01 is 0x24 * 128 + 1 = 0x1201. The row with
// version byte 0x77 and charset 0x04 expects success, so neither value leads to a refusal.
TEST(WbxmlDecoder, PublicIdentifierAndStringTableChoseTheVersion)
{
    struct Case {
        const char *name;
        Bytes head;
        uint8_t version;
        uint32_t result;
    } cases[] = {
        {"fpi 1.2 by table, v3", wbxml_test::header_with_table(kFpi12), 3, 0},
        {"fpi 1.2 by table, v2", wbxml_test::header_with_table(kFpi12), 2, 0x100B},
        {"table with one more byte", wbxml_test::header_with_table(kFpi12 + "x"), 3, 0x100B},
        {"0x0FD3 with v3", Bytes() << std::initializer_list<int>{0x02, 0x9F, 0x53, 0x6A, 0x00}, 3, 0x100B},
        {"0x0FD3 with v2", Bytes() << std::initializer_list<int>{0x02, 0x9F, 0x53, 0x6A, 0x00}, 2, 0},
        {"odd version byte and charset", Bytes() << std::initializer_list<int>{0x77, 0xA4, 0x01, 0x04, 0x00}, 3, 0},
        {"decoder version 4", wbxml_test::header12(), 4, 0x100B},
    };
    for (const Case &c : cases) {
        Bytes b = message(wbxml_test::alert("1"), c.head);
        EXPECT_EQ(trace(b, c.version).result, c.result) << c.name;
    }
}

TEST(WbxmlDecoder, StringTableReferencesAreCheckedAgainstTheTable)
{
    // Table "ab\0cd\0" (6 bytes): offset 3 is "cd", offset 5 (length - 1) is refused.
    auto with_ref = [](int offset) {
        Bytes head;
        // The explicit length 6 keeps the zero bytes; without it the string would stop after "ab"
        // and the announced table length would cover bytes of the body.
        head << std::initializer_list<int>{0x02, 0xA4, 0x01, 0x6A, 0x06} << std::string("ab\0cd\0", 6);
        Bytes body;
        // 0x83 is STR_T, a reference into the string table, followed by its offset as a multi-byte
        // integer. Offsets up to 0x7F fit the single byte used here. The last 0x01 is the END of
        // CmdID.
        body.open(KVX_SYNCML_ALERT) << std::initializer_list<int>{KVX_SYNCML_CMDID | 0x40, 0x83, offset, 0x01};
        body.close();
        return message(body, head);
    };
    EXPECT_EQ(trace(with_ref(3)).lines, L({"pfnAlert cd", "pfnEndSyncBody final=0"}));
    EXPECT_EQ(trace(with_ref(5)).result, 0x1007u);
    // Offset 127 lies far past the 6-byte table and must be refused before anything is read there.
    EXPECT_EQ(trace(with_ref(0x7F)).result, 0x1007u);
}

TEST(WbxmlDecoder, TextSplitBetweenTableAndInlineStringIsJoined)
{
    // libwbxml writes "./contacts?x" as STR_T "./contacts" STR_I "?x".
    Bytes head;
    // 0x0B is 11: the ten characters of "./contacts" and the zero that ends them.
    head << std::initializer_list<int>{0x02, 0xA4, 0x01, 0x6A, 0x0B} << std::string("./contacts\0", 11);
    Bytes body;
    body.open(KVX_SYNCML_ALERT) << std::initializer_list<int>{KVX_SYNCML_CMDID | 0x40, 0x83, 0x00, 0x03, '?', 'x', 0, 0x01};
    body.close();
    EXPECT_EQ(trace(message(body, head)).lines, L({"pfnAlert ./contacts?x", "pfnEndSyncBody final=0"}));
}

TEST(WbxmlDecoder, ElementsWithoutContentBit)
{
    Bytes bare_add;
    // With the content bit 0x40 clear, an element has no children and no END. The bare Add is
    // therefore followed directly by the Alert, and pfnAdd is not expected to run for it.
    bare_add << std::initializer_list<int>{KVX_SYNCML_ADD};
    EXPECT_EQ(trace(message(bare_add << wbxml_test::alert("2"))).lines,
              L({"pfnAlert 2", "pfnEndSyncBody final=0"}));

    // A bare SyncBody calls neither SyncBody handler.
    Bytes b = wbxml_test::header12();
    b.open(KVX_SYNCML_SYNCML) << wbxml_test::sync_hdr() << std::initializer_list<int>{KVX_SYNCML_SYNCBODY};
    b.close();
    Traced t = trace(b);
    EXPECT_EQ(t.result, 0u);
    EXPECT_EQ(t.lines, std::vector<std::string>{"pfnSyncHdr 1"});

    // An empty text is a bare tag; the END after it closes the parent
    // (libwbxml's form of <LocName/> inside Source).
    Bytes src;
    src.open(KVX_SYNCML_ALERT).text(KVX_SYNCML_CMDID, "3");
    // The three closes below belong to Source, Item and Alert. LocName gets none; a decoder that
    // waited for its END would take the one of Source and end up one level off for the rest of the
    // message.
    src.open(KVX_SYNCML_ITEM).open(KVX_SYNCML_SOURCE).text(KVX_SYNCML_LOCURI, "x")
        << std::initializer_list<int>{KVX_SYNCML_LOCNAME};
    src.close().close().close();
    EXPECT_EQ(trace(message(src)).lines, L({"pfnAlert 3", "pfnEndSyncBody final=0"}));
}

// The start lines carry the CmdID, so a container is reported only after its CmdID was read, yet
// before its first command. A Sync without commands still gets its start and end. Alert 8 comes
// after pfnEndAtomic, which shows that decoding returns to the Sequence once the inner Atomic
// closes.
TEST(WbxmlDecoder, ContainersNotifyAroundTheirCommandsInDocumentOrder)
{
    Bytes sync;
    sync.open(KVX_SYNCML_SYNC).text(KVX_SYNCML_CMDID, "1") << wbxml_test::add("2") << wbxml_test::add("3");
    sync.close();
    Bytes empty_sync;
    empty_sync.open(KVX_SYNCML_SYNC).text(KVX_SYNCML_CMDID, "4").close();
    Bytes seq;
    seq.open(KVX_SYNCML_SEQUENCE).text(KVX_SYNCML_CMDID, "5");
    seq.open(KVX_SYNCML_ATOMIC).text(KVX_SYNCML_CMDID, "6") << wbxml_test::alert("7");
    seq.close() << wbxml_test::alert("8");
    seq.close() << std::initializer_list<int>{KVX_SYNCML_FINAL};
    EXPECT_EQ(trace(message(sync << empty_sync << seq)).lines,
              L({"pfnStartSync 1", "pfnAdd 2", "pfnAdd 3", "pfnEndSync -", "pfnStartSync 4", "pfnEndSync -",
                 "pfnStartSequence 5", "pfnStartAtomic 6", "pfnAlert 7", "pfnEndAtomic -", "pfnAlert 8",
                 "pfnEndSequence -", "pfnEndSyncBody final=1"}));
}

TEST(WbxmlDecoder, StructuralFaults)
{
    struct Case {
        const char *name;
        Bytes body;
        uint32_t result;
    };
    Bytes final_with_content;
    // 0x52 is tag 0x12 with the content bit 0x40 set. The 0x01 closes it, so the bytes are well
    // nested and only the content bit can be the reason for the refusal.
    final_with_content << std::initializer_list<int>{0x52, 0x01};
    Bytes meta_not_metinf;
    // The pair 0x00, page is SWITCH_PAGE. Meta's children live in the MetInf page, 1, so a switch
    // to page 0 does not lead to them although the Type tag follows. The two 0x01 close Type and
    // Meta.
    meta_not_metinf.open(KVX_SYNCML_ADD).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_META)
        << std::initializer_list<int>{0x00, 0x00, KVX_METINF_TYPE | 0x40, 0x03, 't', 0, 0x01, 0x01};
    meta_not_metinf.close();
    Bytes meta_no_switch;
    meta_no_switch.open(KVX_SYNCML_ADD).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_META).text(KVX_METINF_TYPE, "t");
    meta_no_switch.close().close();
    Bytes unknown_child;
    unknown_child.open(KVX_SYNCML_GET).text(KVX_SYNCML_CMDID, "1").text(KVX_SYNCML_LOCURI, "x").close();
    Bytes sync_in_sync;
    sync_in_sync.open(KVX_SYNCML_SYNC).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_SYNC).close().close();
    Case cases[] = {
        {"Final with content bit", final_with_content, 0x1005},
        {"Meta switching to page 0", meta_not_metinf, 0x1005},
        {"Meta without SWITCH_PAGE", meta_no_switch, 0x1005},
        {"LocURI inside Get", unknown_child, 0x1005},
        {"Sync inside Sync", sync_in_sync, 0x1005},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trace(message(c.body)).result, c.result) << c.name;
}

// Builds depth containers of one kind around a single Alert, each with its own CmdID and all
// properly closed. Only the depth can then make the decoder refuse the message.
Bytes nested(int depth, int tag)
{
    Bytes b;
    for (int i = 0; i < depth; ++i)
        b.open(tag).text(KVX_SYNCML_CMDID, std::to_string(i));
    b << wbxml_test::alert("x");
    for (int i = 0; i < depth; ++i)
        b.close();
    return b;
}

TEST(WbxmlDecoder, NestingIsLimitedInsteadOfOverflowingTheStack)
{
    // The limit itself must pass and one more must fail, for Atomic and for Sequence. It is the
    // decoder's own constant, apart from KVX_WBXML_ENCODER_MAX_NESTING on the writing side.
    EXPECT_EQ(trace(message(nested(KVX_WBXML_MAX_NESTING, KVX_SYNCML_ATOMIC))).result, 0u);
    EXPECT_EQ(trace(message(nested(KVX_WBXML_MAX_NESTING + 1, KVX_SYNCML_ATOMIC))).result, 0x1005u);
    EXPECT_EQ(trace(message(nested(KVX_WBXML_MAX_NESTING + 1, KVX_SYNCML_SEQUENCE))).result, 0x1005u);
    // Far deeper than any stack would take; refused at depth 17.
    Bytes deep;
    for (int i = 0; i < 200000; ++i)
        deep.open(i & 1 ? KVX_SYNCML_ATOMIC : KVX_SYNCML_SEQUENCE);
    EXPECT_EQ(trace(message(deep)).result, 0x1005u);
    // Filter inside an Item inside a Filter ...
    Bytes filters;
    filters.open(KVX_SYNCML_ALERT).text(KVX_SYNCML_CMDID, "1");
    // Each round opens four elements and returns to Item by way of Target, Filter and Field. This
    // recursion does not pass through Atomic or Sequence, so it needs a bound of its own or a
    // shared one.
    for (int i = 0; i < 100000; ++i)
        filters.open(KVX_SYNCML_ITEM).open(KVX_SYNCML_TARGET).text(KVX_SYNCML_LOCURI, "x").open(KVX_SYNCML_FILTER)
            .open(KVX_SYNCML_FIELD);
    EXPECT_EQ(trace(message(filters)).result, 0x1005u);
}

TEST(WbxmlDecoder, LengthsAreCheckedAgainstWhatIsLeft)
{
    auto alert_with_cmdid = [](std::initializer_list<int> content) {
        Bytes body;
        body.open(KVX_SYNCML_ALERT).open(KVX_SYNCML_CMDID) << content;
        body.close().close();
        return message(body);
    };
    // mb_u_int32 of six bytes, and of five that pass 32 bits.
    EXPECT_EQ(trace(alert_with_cmdid({0xC3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})).result, 0x1007u);
    // 0xC3 is OPAQUE, and the length follows it. Five bytes hold 35 bits: 0x90 puts 0x10 at bit
    // 28, which makes 2 to the power of 32. Cut to 32 bits that would be length 0, so the overflow
    // has to be noticed while the number is read.
    EXPECT_EQ(trace(alert_with_cmdid({0xC3, 0x90, 0x80, 0x80, 0x80, 0x00})).result, 0x1007u);
    // Opaque longer than the message.
    EXPECT_EQ(trace(alert_with_cmdid({0xC3, 0x84, 0x00, 'a'})).result, 0x1007u);
    // Inline string without terminator: runs to the end.
    Bytes unterminated = wbxml_test::header12();
    // The literal is split because a hex escape takes all hex digits that follow; "\x031.2" would
    // begin with the single byte 0x31. The string adds no zero byte to the message.
    unterminated.open(KVX_SYNCML_SYNCML).open(KVX_SYNCML_SYNCHDR).open(KVX_SYNCML_VERDTD) << std::string("\x03" "1.2");
    EXPECT_EQ(trace(unterminated).result, 0x1007u);
    // String table longer than the message.
    Bytes table;
    // The five length bytes decode to 0xFFFFFFFF while one byte is left. Adding such a length to a
    // position in 32 bits would wrap, so it has to be compared with the bytes that remain.
    table << std::initializer_list<int>{0x02, 0x00, 0x00, 0x6A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'x'};
    EXPECT_EQ(trace(table).result, 0x1007u);
    // Opaque of the exact size left is fine.
    EXPECT_EQ(trace(alert_with_cmdid({0xC3, 0x01, '9'})).lines, L({"pfnAlert 9", "pfnEndSyncBody final=0"}));
}

TEST(WbxmlDecoder, CutMessageRunsTheHandlersBeforeTheCut)
{
    Bytes full = message(wbxml_test::alert("1") << wbxml_test::alert("2") << wbxml_test::alert("3"));
    Traced whole = trace(full);
    ASSERT_EQ(whole.result, 0u);
    // Cut inside the second Alert.
    Bytes first = message(wbxml_test::alert("1"));
    // The last 2 bytes of the shorter message are the ENDs of SyncBody and SyncML. Without them
    // its size is the offset at which the second Alert starts in the full message, and 6 more
    // bytes lead into that Alert.
    size_t cut = first.size() - 2 + 6;
    Bytes part(full);
    part.resize(cut);
    Traced t = trace(part);
    EXPECT_EQ(t.result, 0x1007u);
    EXPECT_EQ(t.lines, L({"pfnAlert 1"}));
    // Every prefix: a failure with 0x1007 and a prefix of the whole trace.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes p(full);
        p.resize(n);
        Traced tp = trace(p);
        EXPECT_EQ(tp.result, 0x1007u) << n;
        // This has to be an ASSERT: std::equal below reads as many lines from the whole trace as
        // the prefix produced and would run past its end if there were more.
        ASSERT_LE(tp.lines.size(), whole.lines.size()) << n;
        EXPECT_TRUE(std::equal(tp.lines.begin(), tp.lines.end(), whole.lines.begin())) << n;
    }
}

// Records as the handlers see them.
struct Seen {
    // data and kinds grow together, one entry per Item that has Data, so their indexes match. An
    // Item without Data only raises items and without_data.
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint32_t> kinds;
    int items = 0;
    int without_data = 0;
    bool filter_field = false;
    std::string filter_type;
};

// The order of calls matters: create the decoder, set the handlers, give it the message with Init,
// then run it. The caller keeps the message and frees it here. Returns the decoder's result, so
// that a test can check it apart from the records.
uint32_t decode_with(const Bytes &b, Seen *seen)
{
    kvxWbxmlDecoderStruct *dec = nullptr;
    EXPECT_EQ(kvxWbxmlDecoderStructCreate(&dec, seen, 3), 0u);
    // A lambda without captures is needed to fit the plain function pointer; Seen therefore
    // arrives through the context given at creation.
    dec->pfnAdd = [](void *ctx, kvxWbxmlAdd *rec) -> uint32_t {
        auto *s = static_cast<Seen *>(ctx);
        for (kvxListNode *n = rec->ptItemList ? rec->ptItemList->ptHead : nullptr; n; n = n->ptNext) {
            auto *it = static_cast<kvxWbxmlItem *>(n->pItem);
            s->items++;
            if (!it->ptData) {
                s->without_data++;
            } else {
                s->kinds.push_back(it->ptData->nKind);
                const uint8_t *p = it->ptData->pContent;
                // Copies the bytes, so Seen does not depend on how long the record lives. A
                // skipped element has no content and length 0, which gives an empty entry.
                s->data.emplace_back(p, p + it->ptData->nLength);
                if (p) {
                    // Checks the zero byte that follows the content and is not counted in nLength.
                    EXPECT_EQ(p[it->ptData->nLength], 0);
                }
            }
            if (it->ptTarget && it->ptTarget->ptFilter) {
                s->filter_field = it->ptTarget->ptFilter->ptField != nullptr;
                s->filter_type = it->ptTarget->ptFilter->pFilterType ? it->ptTarget->ptFilter->pFilterType : "";
            }
        }
        return 0;
    };
    kvxBuffer *msg = nullptr;
    kvxBufferCreate(&msg, 16);
    kvxBufferAppend(msg, b.data(), static_cast<uint32_t>(b.size()));
    kvxWbxmlDecoderStructInit(dec, msg);
    uint32_t r = kvxWbxmlDecoder(dec);
    kvxBufferFree(msg);
    kvxWbxmlDecoderStructDelete(dec);
    return r;
}

Bytes add_with_data(const Bytes &data_content)
{
    Bytes b;
    b.open(KVX_SYNCML_ADD).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_ITEM).open(KVX_SYNCML_DATA) << data_content;
    b.close().close().close();
    return message(b);
}

TEST(WbxmlDecoder, DataKinds)
{
    Seen opaque;
    // The zeros inside and at the end must survive: nLength is 5, where a string length would give
    // 1.
    ASSERT_EQ(decode_with(add_with_data(Bytes() << std::initializer_list<int>{0xC3, 0x05, 'a', 0, 0, 'b', 0}), &opaque), 0u);
    ASSERT_EQ(opaque.kinds, std::vector<uint32_t>{1});
    EXPECT_EQ(opaque.data[0], (std::vector<uint8_t>{'a', 0, 0, 'b', 0}));

    Seen text;
    ASSERT_EQ(decode_with(add_with_data(Bytes() << std::initializer_list<int>{0x03, 'h', 'i', 0}), &text), 0u);
    EXPECT_EQ(text.kinds, std::vector<uint32_t>{0});
    EXPECT_EQ(text.data[0], (std::vector<uint8_t>{'h', 'i'}));

    // An Anchor in the MetInf page: read and dropped, the Item has no Data.
    Bytes anchor;
    // Switches to page 1 for the Anchor and back to page 0 after it, so that the tokens behind it
    // are read in the SyncML page again.
    anchor << std::initializer_list<int>{0x00, 0x01};
    anchor.open(KVX_METINF_ANCHOR).text(KVX_METINF_NEXT, "5").close() << std::initializer_list<int>{0x00, 0x00};
    Seen dropped;
    ASSERT_EQ(decode_with(add_with_data(anchor), &dropped), 0u);
    EXPECT_EQ(dropped.items, 1);
    EXPECT_EQ(dropped.without_data, 1);

    // An element straight inside Data is skipped: kind 2, no content.
    Bytes stray;
    // Skipping has to follow the nesting: LocURI has content and its own END, the bare NoResp has
    // none. Counting an END for NoResp would swallow the one that closes Cmd.
    stray.open(KVX_SYNCML_CMD).text(KVX_SYNCML_LOCURI, "x") << std::initializer_list<int>{KVX_SYNCML_NORESP};
    stray.close();
    Seen skipped;
    ASSERT_EQ(decode_with(add_with_data(stray), &skipped), 0u);
    EXPECT_EQ(skipped.kinds, std::vector<uint32_t>{2});
    EXPECT_TRUE(skipped.data[0].empty());
}

TEST(WbxmlDecoder, FilterHoldsTheItemOfField)
{
    Bytes b;
    b.open(KVX_SYNCML_ADD).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_ITEM).open(KVX_SYNCML_TARGET)
        .text(KVX_SYNCML_LOCURI, "./c").open(KVX_SYNCML_FILTER).text(KVX_SYNCML_FILTERTYPE, "INCLUSIVE")
        .open(KVX_SYNCML_FIELD).open(KVX_SYNCML_ITEM).text(KVX_SYNCML_DATA, "N").close().close()
        .open(KVX_SYNCML_META) << std::initializer_list<int>{0x00, 0x01};
    // Type is in the MetInf page selected just above. The closes that follow end Meta, Filter,
    // Target, the outer Item and Add.
    b.text(KVX_METINF_TYPE, "t").close().close().close().close().close();
    Seen seen;
    ASSERT_EQ(decode_with(message(b), &seen), 0u);
    EXPECT_TRUE(seen.filter_field);
    EXPECT_EQ(seen.filter_type, "INCLUSIVE");
}

TEST(WbxmlDecoder, StopPositionAndRepeatedUse)
{
    kvxWbxmlDecoderStruct *dec = nullptr;
    ASSERT_EQ(kvxWbxmlDecoderStructCreate(&dec, nullptr, 3), 0u);
    kvxBuffer *msg = nullptr;
    kvxBufferCreate(&msg, 8);
    Bytes good = message(wbxml_test::alert("1"));
    Bytes bad = good;
    bad[5] = 0x7F;   // SyncML expected
    // The second round shows that neither a failed nor a finished run leaves anything behind: Init
    // alone makes the same decoder ready again.
    for (int round = 0; round < 2; ++round) {
        kvxBufferReset(msg);
        kvxBufferAppend(msg, bad.data(), static_cast<uint32_t>(bad.size()));
        ASSERT_EQ(kvxWbxmlDecoderStructInit(dec, msg), 0u);
        EXPECT_EQ(kvxWbxmlDecoder(dec), 0x1005u);
        // The read position stays just behind the refused token: byte 5 was read and rejected, so
        // the distance is 6. It is taken from the decoder's own buffer, as the caller's still
        // reports its full size after a run.
        EXPECT_EQ(dec->ptBuffer->pRead - dec->ptBuffer->pStorage, 6);
        kvxBufferReset(msg);
        kvxBufferAppend(msg, good.data(), static_cast<uint32_t>(good.size()));
        ASSERT_EQ(kvxWbxmlDecoderStructInit(dec, msg), 0u);
        EXPECT_EQ(kvxWbxmlDecoder(dec), 0u);
        EXPECT_EQ(kvxBufferGetDataSize(msg), good.size());   // the message stays the caller's
    }
    kvxBufferFree(msg);
    kvxWbxmlDecoderStructDelete(dec);
    kvxWbxmlDecoderStructDelete(nullptr);
}

}  // namespace
