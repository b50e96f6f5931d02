// The calendar sync bookkeeping, sync ids and account adapters against the
// fake companion (the contact-side ones are also driven through the
// requests over obex-client).
#include "pim_fake.h"

#include <pcsync/kvx_buffer.h>

#include <cstring>

namespace {

TEST_F(Pim, CalendarSyncBookkeeping)
{
    uint32_t count = 77, ids[4] = {};
    // Stores closed: nothing is sent.
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncCount(0, PIM_CAL_APPOINTMENT, &count), 2);
    EXPECT_TRUE(take_log().empty());
    calendarOpen = 1;
    rules(R"([{"op": 93, "reply": "6\n.\n"}, {"op": 415, "reply": "0\n4\n.\n"}, {"op": 416, "reply": "0\n9\n.\n"},
              {"op": 417, "reply": "0\n2\n5,6,\n.\n"}, {"op": 413, "reply": "0\n.\n", "count": 1},
              {"op": 413, "reply": "1\n.\n"}, {"op": 414, "reply": "5\n.\n"}])");
    // The check's failure does not stop the count.
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncCount(0, PIM_CAL_APPOINTMENT, &count), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncCount(2, PIM_CAL_APPOINTMENT, &count), 0);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncCount(0, PIM_CAL_NOTE, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncCount(0, PIM_CAL_TASK, &count), 2);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncIndexArray(0, PIM_CAL_APPOINTMENT, &count, ids, 4), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[1], 6u);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncIndexArray(0, PIM_CAL_TASK, &count, ids, 4), 0);
    EXPECT_EQ(smldsPimAdapterGetCalendarSyncIndexArray(1, PIM_CAL_APPOINTMENT, &count, ids, 4), 2);
    EXPECT_EQ(smldsPimAdapterCalendarCheck(), 2);
    EXPECT_EQ(smldsPimAdapterResetCalendarSync(), 0);
    EXPECT_EQ(smldsPimAdapterResetCalendarSync(), 2);
    EXPECT_EQ(smldsPimAdapterCalendarInitSyncInfo(), 5);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "93 \"\" 0", "415 \"\" 0", "93 \"\" 0", "416 \"\" 0", "93 \"\" 0", "93 \"\" 0",
                              "417 \"\" 0", "93 \"\" 0", "413 \"0\" 0", "402 \"\" 0", "413 \"0\" 0", "414 \"\" 0"}));
}

TEST_F(Pim, SyncIdsAccountsAndSimQueries)
{
    rules(R"([{"op": 400, "reply": "0\n0\n.\n", "count": 1}, {"op": 400, "reply": "0\nSYNC-7\n.\n", "count": 1},
              {"op": 400, "reply": "3\n.\n"}, {"op": 141, "reply": "0\n4\n.\n"},
              {"op": 140, "reply": "0\nACCOUNT\r\ntext\n.\n"},
              {"op": 182, "reply": "0\n258\n1\n2\n3\n4\n5\n70000\n9\n.\n"},
              {"op": 12, "reply": "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n.\n"}, {"op": 183, "reply": "0\n1\n2\n.\n"}])");
    char *id = reinterpret_cast<char *>(1);
    EXPECT_EQ(smldsPimAdapterGetSyncID(1, &id), 0);
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(smldsPimAdapterGetSyncID(1, &id), 0);
    EXPECT_STREQ(id, "SYNC-7");
    kvxMemFree(id);
    EXPECT_EQ(smldsPimAdapterGetSyncID(1, &id), 2);
    EXPECT_EQ(smldsPimAdapterSetSyncID(0, "X"), 0);
    uint32_t pair[2] = {};
    EXPECT_EQ(smldsPimAdapterGetAccountCountInfo(pair), 0);
    EXPECT_EQ(pair[0], 5u);
    EXPECT_EQ(pair[1], 0xFFFFFFFFu);
    uint32_t ids[3] = {};
    EXPECT_EQ(smldsPimAdapterGetAccountIndexArray(5, ids, 3), 0);
    EXPECT_EQ(ids[2], 3u);
    char *text = nullptr;
    EXPECT_EQ(smldsPimAdapterGetAccount(2, &text), 0);
    EXPECT_STREQ(text, "ACCOUNT\r\ntext");
    kvxMemFree(text);
    uint8_t first = 0, last = 0;
    uint16_t values[6] = {};
    EXPECT_EQ(smldsPimAdapterGetPhonebookSimInfo(PIM_STORE_SIM2, &first, values, &last), 0);
    EXPECT_EQ(first, 2);  // the low byte of 258
    EXPECT_EQ(values[4], 5);
    EXPECT_EQ(values[5], uint16_t(70000));
    EXPECT_EQ(last, 9);
    uint32_t numbers[10] = {};
    EXPECT_EQ(smldsPimAdapterGetPhonebookCountSimInfo(PIM_STORE_SIM1, numbers), 0);
    EXPECT_EQ(numbers[9], 10u);
    EXPECT_EQ(smldsPimAdapterGetPhonebookCountSimInfo(PIM_STORE_SIM2, numbers), 2);  // too few fields
    EXPECT_EQ(smldsPimAdapterGetPhonebookSimInfo(PIM_STORE_PHONE, &first, values, &last), 2);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"400 \"1\" 0", "400 \"1\" 0", "400 \"1\" 0", "401 \"X\" 0",
                                                    "141 \"\" 0", "140 \"2\" 0", "182 \"\" 0", "12 \"\" 0",
                                                    "183 \"\" 0"}));
}

TEST_F(Pim, CalendarInfoRecord)
{
    uint8_t record[PIM_CALENDAR_INFO_SIZE];
    for (const char *memo : {"0\n0\n.\n", "0\n1\n.\n"}) {
        rules(std::string(R"([{"op": 520, "reply": ")") + (memo[2] == '1' ? "0\\n1\\n.\\n" : "0\\n0\\n.\\n") +
              "\"}]");
        ASSERT_EQ(smldsPimAdapterGetCalendarInfo(record), 0);
        bool memos = memo[2] == '1';
        for (int list : {0, 32}) {
            EXPECT_EQ(record[list], 1);
            EXPECT_EQ(record[list + 1], 7);
            EXPECT_EQ(record[list + 2], memos ? 8 : 0);
        }
        const uint8_t tail[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x6E, 0x07, 0xF5, 65, 0, 0x02, 0x1C};
        EXPECT_EQ(std::memcmp(record + 64, tail, sizeof tail), 0);
        for (int i = 78; i < PIM_CALENDAR_INFO_SIZE; ++i)
            EXPECT_EQ(record[i], 0) << i;
    }
}

}  // namespace
