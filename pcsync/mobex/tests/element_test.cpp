// Typed elements: the bytes written, read back, and the reading rule with
// missing, out-of-order and malformed elements.
#include <pcsync/mobex_element.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(kvxBuffer *b)
{
    const uint8_t *p = kvxBufferGetDataAt(b, 0);
    return Bytes(p, p + kvxBufferGetDataSize(b));
}

struct Buffer {
    kvxBuffer *b = nullptr;
    Buffer() { kvxBufferCreate(&b, 16); }
    ~Buffer() { kvxBufferFree(b); }
};

TEST(Element, WrittenBytes)
{
    Buffer out;
    smldsMObexElementPutU32(out.b, 0x81080201, 0x01020304);
    smldsMObexElementPutU8(out.b, 0x81020218, 1);
    smldsMObexElementPutText(out.b, 0x81010221, "hi", 2);
    smldsMObexElementPutText(out.b, 0x81010205, "", 0);
    Bytes want = {0x81, 0x08, 0x02, 0x01, 1, 2, 3, 4,                   // u32
                  0x81, 0x02, 0x02, 0x18, 1,                            // u8
                  0x81, 0x01, 0x02, 0x21, 0, 0, 0, 5, 0, 2, 'h', 'i', 0,  // text: L = n + 3
                  0x81, 0x01, 0x02, 0x05, 0, 0, 0, 3, 0, 2, 0};
    EXPECT_EQ(bytes_of(out.b), want);
}

TEST(Element, ReadingRuleKeepsUnmatchedForTheNextField)
{
    Buffer out;
    smldsMObexElementPutU32(out.b, 0x81080202, 8);
    // 0x81010221 missing; 0x81080222 present.
    smldsMObexElementPutU32(out.b, 0x81080222, 7);
    smldsMObexElementPutText(out.b, 0x81010206, "a,b", 3);
    smldsMObexElementPutText(out.b, 0x81010206, "second", 6);
    smldsMObexElementPutU32(out.b, 0x81080209, 99);
    mobex_element::ElementReader in(out.b);
    uint32_t v = 1;
    std::string t = "x";
    EXPECT_TRUE(in.number(0x81080202, &v));
    EXPECT_EQ(v, 8u);
    EXPECT_FALSE(in.text(0x81010221, &t));
    EXPECT_EQ(t, "");
    EXPECT_TRUE(in.number(0x81080222, &v));
    EXPECT_EQ(v, 7u);
    // Out of order: 0x81010205 is not there, 0x81010206 waits for its field.
    EXPECT_FALSE(in.text(0x81010205, &t));
    EXPECT_TRUE(in.text(0x81010206, &t));
    EXPECT_EQ(t, "a,b");
    in.skip_all(0x81010206);
    EXPECT_TRUE(in.number(0x81080209, &v));
    EXPECT_EQ(v, 99u);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.left(), 0u);
    // A u32 asked as text (or the other way) does not match.
    EXPECT_FALSE(in.number(0x81010206, &v));
}

TEST(Element, MalformedElementsAreRefusedWithoutReadingOutside)
{
    struct Case {
        const char *what;
        Bytes data;
    };
    const Case cases[] = {
        {"text length 0", {0x81, 0x01, 0x02, 0x21, 0, 0, 0, 0, 0, 2}},
        {"text length 2", {0x81, 0x01, 0x02, 0x21, 0, 0, 0, 2, 0, 2}},
        {"text beyond the body", {0x81, 0x01, 0x02, 0x21, 0, 0, 0, 6, 0, 2, 'a', 0}},
        {"text length wraps", {0x81, 0x01, 0x02, 0x21, 0xFF, 0xFF, 0xFF, 0xFC, 0, 2, 'a', 0}},
        {"text header cut", {0x81, 0x01, 0x02, 0x21, 0, 0}},
        {"u32 cut", {0x81, 0x08, 0x02, 0x21, 0, 0, 1}},
        {"u8 cut", {0x81, 0x02, 0x02, 0x21}},
    };
    for (const Case &c : cases) {
        // Exactly the case's bytes on the heap: ASan sees any read past them.
        std::vector<uint8_t> heap(c.data);
        MObexElement e;
        uint32_t taken = 0;
        EXPECT_EQ(smldsMObexElementRead(heap.data(), uint32_t(heap.size()), &e, &taken), -1) << c.what;
        uint32_t tag = uint32_t(heap[0]) << 24 | uint32_t(heap[1]) << 16 | uint32_t(heap[2]) << 8 | heap[3];
        mobex_element::ElementReader in(heap.data(), uint32_t(heap.size()));
        std::string t;
        uint32_t v;
        if ((tag >> 16 & 0xFF) == MOBEX_ELEMENT_TEXT)
            EXPECT_FALSE(in.text(tag, &t)) << c.what;
        else
            EXPECT_FALSE(in.number(tag, &v)) << c.what;
        EXPECT_FALSE(in.ok()) << c.what;
    }
    // A text without its NUL stops at the end of its length.
    Bytes no_nul = {0x81, 0x01, 0x02, 0x21, 0, 0, 0, 4, 0, 2, 'a', 'b'};
    MObexElement e;
    uint32_t taken = 0;
    ASSERT_EQ(smldsMObexElementRead(no_nul.data(), uint32_t(no_nul.size()), &e, &taken), 0);
    EXPECT_EQ(taken, 12u);
    EXPECT_EQ(std::string(e.text, e.textLength), "ab");
}

}  // namespace
