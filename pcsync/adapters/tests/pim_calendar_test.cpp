// The calendar-side adapters against the fake companion.
#include "pim_fake.h"

#include <pcsync/kvx_buffer.h>

namespace {

const char kEvent[] = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

TEST_F(Pim, CalendarCommandTexts)
{
    rules(R"([{"op": 43, "reply": "0\n501\n.\n"}, {"op": 46, "reply": "0\n502\n.\n"}, {"op": 49, "reply": "0\n503\n.\n"},
              {"op": 438, "reply": "0\n504\n.\n"}, {"op": 158, "reply": "0\n505\n.\n"}, {"op": 165, "reply": "0\n506\n.\n"},
              {"op": 161, "reply": "0\n507\n.\n"}, {"op": 92, "reply": "0\n2\n501,509,\n.\n"},
              {"op": 90, "reply": "0\nBEGIN:VCALENDAR\n.\n"}, {"op": 435, "reply": "0\n12\n.\n"}])");
    uint32_t luid = 0;
    EXPECT_EQ(smldsPimAdapterAddCalendar(kEvent, &luid), 0);
    EXPECT_EQ(luid, 501u);
    EXPECT_EQ(smldsPimAdapterAddTask("T", &luid), 0);
    EXPECT_EQ(luid, 502u);
    EXPECT_EQ(smldsPimAdapterAddNote("N", &luid), 0);
    EXPECT_EQ(luid, 503u);
    EXPECT_EQ(smldsPimAdapterAddTavnote("M", &luid), 0);
    EXPECT_EQ(luid, 504u);
    EXPECT_EQ(smldsPimAdapterAddCalendarGroup("G", &luid), 0);
    EXPECT_EQ(smldsPimAdapterAddTaskGroup("H", &luid), 0);
    EXPECT_EQ(smldsPimAdapterReplaceCalendar(501, "R"), 0);
    EXPECT_EQ(smldsPimAdapterReplaceTask(502, "S"), 0);
    EXPECT_EQ(smldsPimAdapterReplaceNote(PIM_NOTE_APP, 503, "U"), 0);
    EXPECT_EQ(smldsPimAdapterReplaceTavnote(504, "V"), 0);
    EXPECT_EQ(smldsPimAdapterReplaceCalendarGroup(505, "W"), 0);
    EXPECT_EQ(smldsPimAdapterReplaceTaskGroup(506, "X"), 0);
    EXPECT_EQ(smldsPimAdapterDeleteCalendar(501), 0);
    EXPECT_EQ(smldsPimAdapterDeleteTask(502), 0);
    EXPECT_EQ(smldsPimAdapterDeleteNote(503), 0);
    EXPECT_EQ(smldsPimAdapterDeleteTavnote(504), 0);
    EXPECT_EQ(smldsPimAdapterDeleteCalendarGroup(505), 0);
    EXPECT_EQ(smldsPimAdapterDeleteTaskGroup(506), 0);
    uint32_t id = 7;
    EXPECT_EQ(smldsPimAdapterRestoreAddCalendarGroup(&id, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), 0);
    EXPECT_EQ(id, 507u);
    uint32_t count = 0, ids[4] = {};
    EXPECT_EQ(smldsPimAdapterGetCalendarIndexArray(PIM_CAL_APPOINTMENT, &count, ids, 4), 0);
    EXPECT_EQ(ids[1], 509u);
    char *text = nullptr;
    EXPECT_EQ(smldsPimAdapterGetCalendar(501, &text), 0);
    EXPECT_STREQ(text, "BEGIN:VCALENDAR");
    kvxMemFree(text);
    EXPECT_EQ(smldsPimAdapterGetNote(0, 503, &text), 0);  // not the note application: nothing sent
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(smldsPimAdapterReplaceNote(0, 503, "U"), 0);
    uint32_t pair[2] = {};
    EXPECT_EQ(smldsPimAdapterGetTavnoteCountInfo(pair), 0);
    EXPECT_EQ(pair[0], 65535u);
    EXPECT_EQ(pair[1], 12u);
    std::string event = "BEGIN:VCALENDAR\\r\\nVERSION:1.0\\r\\nBEGIN:VEVENT\\r\\nSUMMARY:x\\r\\nEND:VEVENT\\r\\nEND:VCALENDAR\\r\\n";
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "43 \"" + event + "\" 0", "46 \"T\" 0", "49 \"N\" 0", "438 \"M\" 0", "158 \"G\" 0",
                              "165 \"H\" 0", "44 \"501R\" 0", "47 \"502S\" 0", "50 \"503U\" 0", "439 \"504V\" 0",
                              "159 \"505W\" 0", "166 \"506X\" 0", "45 \"501\" 0", "48 \"502\" 0", "51 \"503\" 0",
                              "440 \"504\" 0", "160 \"505\" 0", "167 \"506\" 0",
                              "161 \"0007BEGIN:VCALENDAR\\r\\nEND:VCALENDAR--BEGIN:VCALENDAR\\r\\nEND:VCALENDAR\" 0",
                              "92 \"\" 0", "90 \"501\" 0", "435 \"\" 0"}));
}

TEST_F(Pim, CalendarStatusTables)
{
    // One status for every command: what each adapter makes of it.
    struct Row {
        const char *status;
        int32_t add_calendar, add_task, add_tavnote, replace_calendar, replace_task, replace_note, delete_task;
        uint32_t task_luid;
    };
    const Row table[] = {
        {"7", 7, 2, 7, 2, 2, 2, 2, 65535},
        {"5", 2, 2, 2, 5, 2, 2, 5, 65535},
        {"9", 2, 2, 9, 2, 2, 2, 2, 65535},
        {"1", 2, 2, 2, 2, 2, 2, 2, 65535},
    };
    for (const Row &row : table) {
        std::string reply = std::string(row.status) + "\\n.\\n";
        std::string json = "[";
        for (int op : {43, 46, 438, 44, 47, 50, 48})
            json += std::string(json.size() > 1 ? "," : "") + "{\"op\": " + std::to_string(op) + ", \"reply\": \"" + reply + "\"}";
        rules(json + "]");
        uint32_t luid = 1;
        EXPECT_EQ(smldsPimAdapterAddCalendar("a", &luid), row.add_calendar) << row.status;
        EXPECT_EQ(luid, 1u) << "written on success only";
        EXPECT_EQ(smldsPimAdapterAddTask("a", &luid), row.add_task) << row.status;
        EXPECT_EQ(luid, row.task_luid);
        EXPECT_EQ(smldsPimAdapterAddTavnote("a", &luid), row.add_tavnote) << row.status;
        EXPECT_EQ(smldsPimAdapterReplaceCalendar(1, "a"), row.replace_calendar) << row.status;
        EXPECT_EQ(smldsPimAdapterReplaceTask(1, "a"), row.replace_task) << row.status;
        EXPECT_EQ(smldsPimAdapterReplaceNote(PIM_NOTE_APP, 1, "a"), row.replace_note) << row.status;
        EXPECT_EQ(smldsPimAdapterDeleteTask(1), row.delete_task) << row.status;
    }
}

TEST_F(Pim, CalendarCountsAndDeleteAll)
{
    uint32_t pair[2] = {};
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(PIM_CAL_APPOINTMENT, pair), 2);  // database not open
    EXPECT_EQ(smldsPimAdapterGetCalendarGroupCountInfo(pair), 2);
    EXPECT_TRUE(take_log().empty());
    calendarOpen = 1;
    rules(R"([{"op": 93, "reply": "6\n.\n", "count": 1}, {"op": 93, "reply": "0\n.\n"}, {"op": 91, "reply": "0\n40\n.\n"},
              {"op": 112, "reply": "0\n41\n.\n"}, {"op": 102, "reply": "0\n42\n.\n"}, {"op": 156, "reply": "0\n43\n.\n"},
              {"op": 111, "reply": "0\n2\n5,6,\n.\n"}, {"op": 48, "args": "5", "reply": "2\n.\n"},
              {"op": 48, "reply": "0\n.\n"}, {"op": 101, "reply": "0\n1\n9,\n.\n"}, {"op": 51, "reply": "0\n.\n"}])");
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(PIM_CAL_APPOINTMENT, pair), 7);  // maximum answered "6"
    EXPECT_EQ(pair[0], 7u);
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(PIM_CAL_APPOINTMENT, pair), 0);
    EXPECT_EQ(pair[0], 65535u);
    EXPECT_EQ(pair[1], 40u);
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(PIM_CAL_TASK, pair), 0);
    EXPECT_EQ(pair[1], 41u);
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(PIM_CAL_NOTE, pair), 0);
    EXPECT_EQ(pair[1], 42u);
    EXPECT_EQ(smldsPimAdapterGetCalendarCountInfo(3, pair), 2);
    EXPECT_EQ(smldsPimAdapterGetCalendarGroupCountInfo(pair), 0);
    EXPECT_EQ(pair[1], 43u);
    take_log();
    EXPECT_EQ(smldsPimAdapterDeleteAllTask(), 2);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"111 \"\" 0", "48 \"5\" 0", "48 \"6\" 0"}));
    EXPECT_EQ(smldsPimAdapterDeleteAllNote(), 0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"101 \"\" 0", "51 \"9\" 0"}));
    uint32_t count = 0, ids[1];
    EXPECT_EQ(smldsPimAdapterGetCalendarIndexArray(3, &count, ids, 1), 2);
    EXPECT_EQ(smldsPimAdapterGetCalendarIndexArray(PIM_CAL_TASK, &count, nullptr, 0), 2);
}

}  // namespace
