// The contact-side adapters against tools/testing/fake_companion.py: the
// command texts in the fake's log and the status tables.
#include "pim_fake.h"

#include <pcsync/kvx_buffer.h>

namespace {

const char kCard[] = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Ann\r\nEND:VCARD\r\n";

TEST_F(Pim, CommandTextsByteForByte)
{
    rules(R"([{"op": 40, "reply": "0\n77\n.\n"}, {"op": 60, "reply": "0\n9\n.\n"},
              {"op": 178, "reply": "0\n31\n.\n"}, {"op": 64, "reply": "0\n5,6,\n.\n"},
              {"op": 72, "reply": "0\n2\n4,8,\n.\n"}, {"op": 71, "reply": "0\n250\n.\n"}])");
    uint32_t luid = 0;
    EXPECT_EQ(smldsPimAdapterAddPhonebook(PIM_STORE_PHONE, kCard, &luid), 0);
    EXPECT_EQ(luid, 77u);
    EXPECT_EQ(smldsPimAdapterReplacePhonebook(77, kCard), 0);
    EXPECT_EQ(smldsPimAdapterDeletePhonebook(PIM_STORE_PHONE, 77), 0);
    EXPECT_EQ(smldsPimAdapterAddGroup("BEGIN:VCARD\r\nFN:Team\r\nEND:VCARD", &luid), 0);
    EXPECT_EQ(luid, 9u);
    EXPECT_EQ(smldsPimAdapterReplaceGroup(9, "G"), 0);
    EXPECT_EQ(smldsPimAdapterDeleteGroup(9), 0);
    uint32_t id = 42;
    EXPECT_EQ(smldsPimAdapterRestoreAddGroup(&id, "BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\ntail"), 0);
    EXPECT_EQ(id, 31u);
    uint32_t luids[2] = {5000, 6000};
    EXPECT_EQ(smldsPimAdapterBatchReplacePhonebook(PIM_STORE_PHONE, luids, 2, "AB"), 0);
    EXPECT_EQ(luids[0], 5u);
    EXPECT_EQ(luids[1], 6u);
    EXPECT_EQ(smldsPimAdapterBatchDeletePhonebook(luids, 2), 0);
    uint32_t count = 0, ids[4] = {};
    EXPECT_EQ(smldsPimAdapterGetPhonebookIndexArray(PIM_STORE_PHONE, 0, &count, ids, 4), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 4u);
    EXPECT_EQ(ids[1], 8u);
    EXPECT_EQ(smldsPimAdapterGetCurrentPhonebookSize(0), 250u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "40 \"BEGIN:VCARD\\r\\nVERSION:2.1\\r\\nN:Doe;Ann\\r\\nEND:VCARD\\r\\n\" 0",
                              "41 \"77BEGIN:VCARD\\r\\nVERSION:2.1\\r\\nN:Doe;Ann\\r\\nEND:VCARD\\r\\n\" 0",
                              "42 \"77\" 0",
                              "60 \"BEGIN:VCARD\\r\\nFN:Team\\r\\nEND:VCARD\" 0",
                              "61 \"9G\" 0",
                              "62 \"9\" 0",
                              "178 \"0042BEGIN:VCARD\\r\\nEND:VCARD--BEGIN:VCARD\\r\\nEND:VCARD\" 0",
                              "64 \"5000,6000,AB\" 0",
                              "59 \"5,6,\" 0",
                              "72 \"\" 0",
                              "71 \"\" 0",
                          }));
}

TEST_F(Pim, BatchCreateJoinsAndStatuses)
{
    std::string three = std::string(kCard) + kCard + kCard + "trailing text";
    rules(R"([{"op": 58, "reply": "0\n11,12,13,\n.\n", "count": 1}, {"op": 58, "reply": "0\n11,12,13\n.\n", "count": 1},
              {"op": 58, "reply": "3\n.\n", "count": 1}, {"op": 58, "reply": "7\n.\n", "count": 1},
              {"op": 58, "reply": "1\n.\n", "count": 1}, {"op": 180, "reply": "0\n1,\n.\n"}])");
    uint32_t luids[3] = {}, filled = 0;
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 0, three.c_str(), luids, 3, &filled), 0);
    EXPECT_EQ(filled, 3u);
    EXPECT_EQ(luids[2], 13u);
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 0, three.c_str(), luids, 3, &filled), 0);
    EXPECT_EQ(filled, 2u);  // the last number lacks its comma
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 0, kCard, luids, 3, &filled), 3);
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 0, kCard, luids, 3, &filled), 7);
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 0, kCard, luids, 3, &filled), 2);
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_PHONE, 1, kCard, luids, 3, &filled), 0);
    EXPECT_EQ(smldsPimAdapterBatchCreatePhonebook(PIM_STORE_SIM1, 0, kCard, luids, 3, &filled), 0);
    EXPECT_EQ(filled, 0u);
    auto log = take_log();
    ASSERT_EQ(log.size(), 6u);  // nothing for the SIM card
    std::string card = "BEGIN:VCARD\\r\\nVERSION:2.1\\r\\nN:Doe;Ann\\r\\nEND:VCARD";
    EXPECT_EQ(log[0], "58 \"" + card + "--" + card + "--" + card + "\" 0");
    EXPECT_EQ(log[5].substr(0, 4), "180 ");
}

TEST_F(Pim, DeleteAllDeletesEachAndReportsTheFirstFailure)
{
    rules(R"([{"op": 72, "reply": "0\n3\n10,11,12,\n.\n"}, {"op": 42, "args": "11", "reply": "5\n.\n"},
              {"op": 42, "reply": "0\n.\n"}])");
    EXPECT_EQ(smldsPimAdapterDeleteAllPhonebook(), 5);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"72 \"\" 0", "42 \"10\" 0", "42 \"11\" 0", "42 \"12\" 0"}));
    rules(R"([{"op": 72, "reply": "0\n0\n\n.\n"}])");
    EXPECT_EQ(smldsPimAdapterDeleteAllPhonebook(), 0);
    rules(R"([{"op": 72, "reply": "2\n.\n"}])");
    EXPECT_EQ(smldsPimAdapterDeleteAllPhonebook(), 2);
}

TEST_F(Pim, RefusalsThatSendNothing)
{
    rules(R"([{"op": 40, "reply": "0\n1\n.\n"}, {"op": 41, "reply": "5\n.\n"}, {"op": 61, "reply": "5\n.\n"},
              {"op": 62, "reply": "5\n.\n"}])");
    uint32_t luid = 99;
    // A text holding the command terminator would end the command early.
    EXPECT_EQ(smldsPimAdapterAddPhonebook(PIM_STORE_PHONE, "BEGIN:VCARD\r\n\n042123\r\n\nEND:VCARD", &luid), 2);
    EXPECT_EQ(smldsPimAdapterAddPhonebook(PIM_STORE_PHONE_ALT, kCard, &luid), 0);
    EXPECT_EQ(luid, 0u);
    uint32_t maximum = 0, current = 0;
    EXPECT_EQ(smldsPimAdapterGetPhonebookCountInfo(0, &maximum, &current), 2);
    EXPECT_TRUE(take_log().empty());
    EXPECT_EQ(smldsPimAdapterReplacePhonebook(1, kCard), 5);
    EXPECT_EQ(smldsPimAdapterReplaceGroup(1, kCard), 2);  // every failure is 2 for groups
    EXPECT_EQ(smldsPimAdapterDeleteGroup(1), 5);
    EXPECT_EQ(smldsPimAdapterDeletePhonebook(3, 1), 0);  // unknown storage: nothing sent
    EXPECT_EQ(take_log().size(), 3u);
    uint16_t a = 0, b = 0;
    EXPECT_EQ(smldsPimAdapterGetGroupInfo(&a, &b), 0);
    EXPECT_EQ(a, 0xFFFF);
}

TEST(PimList, ReadListRules)
{
    uint32_t ids[3] = {};
    const char *text = "1,22,333,4444,";
    EXPECT_EQ(smldsPimAdapterReadList(text, 14, ids, 3), 3u);  // stops at the array's end
    EXPECT_EQ(ids[2], 333u);
    EXPECT_EQ(smldsPimAdapterReadList("7,8", 3, ids, 3), 1u);
    std::string long_number(100, '9');
    EXPECT_EQ(smldsPimAdapterReadList((long_number + ",").c_str(), 101, ids, 3), 1u);
    char *joined = smldsConvertVcardToAppBatch("junk END:VCARD\r\n\r\nBEGIN:VCARD x END:VCARD\r\nafter",
                                               "BEGIN:VCARD", "END:VCARD");
    EXPECT_STREQ(joined, "junk END:VCARD----BEGIN:VCARD x END:VCARD");
    kvxMemFree(joined);
}

}  // namespace
