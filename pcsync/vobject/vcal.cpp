// The vCalendar 1.0 decoder: per-property getters, the item walk and the
// release routines.
#include "vitem_internal.h"

#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_text.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

struct BitName {
    const char *name;
    int32_t bit;
};

constexpr BitName kCategories[] = {
    {"APPOINTMENT", 0x1},   {"BUSINESS", 0x2},         {"EDUCATION", 0x4}, {"HOLIDAY", 0x8},
    {"MEETING", 0x10},      {"MISCELLANEOUS", 0x20},   {"PERSONAL", 0x40}, {"PHONE CALL", 0x80},
    {"SICK DAY", 0x100},    {"SPECIAL OCCASION", 0x200}, {"TRAVEL", 0x400}, {"VACATION", 0x800},
    {"ANNIVERSARY", 0x1000}, {"MEMO", 0x8000},         {"BIRTHDAY", 0x10000}, {nullptr, 0}};
constexpr BitName kStatus[] = {
    {"TENTATIVE", 0x1}, {"CONFIRMED", 0x2}, {"CANCELLED", 0x4}, {"NEEDS ACTION", 0x8}, {"COMPLETED", 0x10},
    {"IN PROCESS", 0x20}, {"DRAFT", 0x40}, {"FINAL", 0x80}, {"ACCEPTED", 0x100}, {"SENT", 0x200},
    {"DECLINED", 0x400}, {"DELEGATED", 0x800}, {"ON GOING", 0x1000}, {nullptr, 0}};
constexpr BitName kClass[] = {{"PUBLIC", 0x1}, {"PRIVATE", 0x2}, {"CONFIDENTIAL", 0x4}, {nullptr, 0}};
constexpr BitName kWeekdays[] = {{"MO", 0x1}, {"TU", 0x2}, {"WE", 0x4}, {"TH", 0x8},
                                 {"FR", 0x10}, {"SA", 0x20}, {"SU", 0x40}, {nullptr, 0}};

int32_t bit_of(const char *value, const BitName *table)
{
    for (; table->name; ++table)
        if (kvxStricmp(value, table->name) == 0)
            return table->bit;
    return 0;
}

// The value as 8-bit text (numbers, dates, keywords), or 4115.
int32_t value_text(const VItemProperty *p, std::string *out)
{
    uint16_t *buffer = nullptr;
    if (smldsVItemGetString(p, &buffer, VITEM_CS_NONE) != 0)
        return SML_VITEM_MISSING_VALUE;
    out->assign(reinterpret_cast<const char *>(buffer));
    kvxMemFree(buffer);
    return 0;
}

template <typename T> T *new_cell()
{
    return static_cast<T *>(kvxMemAlloc(sizeof(T)));
}

void set_cell(int32_t **slot, int32_t value)
{
    int32_t *cell = new_cell<int32_t>();
    if (!cell)
        return;
    *cell = value;
    kvxMemFree(*slot);
    *slot = cell;
}

// A date-time text into a new record; none when it breaks the grammar or
// fails the validity check.
VCalTime *parse_date_time(const char *text)
{
    kvxDateTime when{};
    if (!kvxTextToDateTime(text, &when))
        return nullptr;
    VCalTime t{0, when.year, when.month, when.day, when.hour, when.minute, when.second, when.utc};
    if (!smldsVCalIsValidDateTime(&t))
        return nullptr;
    VCalTime *cell = new_cell<VCalTime>();
    if (cell)
        *cell = t;
    return cell;
}

void free_alarm(void *item)
{
    auto *alarm = static_cast<VCalAlarm *>(item);
    if (!alarm)
        return;
    kvxMemFree(alarm->start);
    kvxMemFree(alarm->snooze);
    kvxMemFree(alarm->text);
    kvxMemFree(alarm);
}

void free_rrule(VCalRecurrence *rule)
{
    if (!rule)
        return;
    if (rule->detail)
        kvxMemFree(rule->detail->until);
    kvxMemFree(rule->detail);
    kvxMemFree(rule);
}

int32_t get_string(const VItemProperty *p, uint16_t **slot)
{
    uint16_t *text = nullptr;
    int32_t rc = smldsVItemGetString(p, &text, VITEM_CS_UTF8);
    if (rc != 0)
        return rc;
    kvxMemFree(*slot);
    *slot = text;
    return 0;
}

int32_t get_time(const VItemProperty *p, VCalTime **slot, const char *missing)
{
    std::string value;
    if (value_text(p, &value) != 0) {
        kvxLogLine(missing);
        return SML_VITEM_MISSING_VALUE;
    }
    VCalTime *t = parse_date_time(value.c_str());
    if (!t)
        return SML_VITEM_MISSING_VALUE;
    kvxMemFree(*slot);
    *slot = t;
    return 0;
}

int32_t smldsVCalGetBits(const VItemProperty *p, int32_t **slot, const BitName *table)
{
    std::string value;
    if (value_text(p, &value) != 0)
        return SML_VITEM_MISSING_VALUE;
    set_cell(slot, bit_of(value.c_str(), table));
    return 0;
}

int32_t smldsVCalGetSTATUS(const VItemProperty *p, VCalData *d)
{
    std::string value;
    if (value_text(p, &value) != 0) {
        kvxLogLine("[smldsVCalGetSTATUS]!!!Warning!!! There is no STATUS");
        if (d->kind != VCAL_KIND_TODO)
            return SML_VITEM_MISSING_VALUE;
        if (!d->status)
            d->status = new_cell<int32_t>();
        if (d->status)
            *d->status = 0x8;
        return 0;
    }
    set_cell(&d->status, bit_of(value.c_str(), kStatus));
    return 0;
}

int32_t smldsVCalGetPRIORITY(const VItemProperty *p, VCalData *d, int32_t dbType)
{
    std::string value;
    if (value_text(p, &value) != 0)
        return SML_VITEM_MISSING_VALUE;
    int32_t n = kvxAtoi(value.c_str());
    if (dbType == 2)
        n = n == 1 ? 1 : n == 2 ? 3 : 2;
    set_cell(&d->priority, n);
    return 0;
}

// Fills an alarm from the value's fields; 4117 when the value is empty or
// its start is not a valid date-time (the fields before it are kept).
int32_t parse_alarm(const VItemProperty *p, VCalAlarm *alarm)
{
    const char *value = p->value;
    if (!value || !*value)
        return SML_VITEM_INVALID_FORMAT;
    int32_t encoding = smldsVItemGetEncodingType(p->nameAndParams);
    int32_t charset = smldsVItemGetCharset(p->nameAndParams);
    std::string field;
    const char *rest = value;
    for (int index = 1; index <= 4 && rest; ++index) {
        rest = smldsVItemGetToken(rest, ";", &field, false, charset, encoding);
        if (field.empty())
            continue;
        if (index == 1) {
            alarm->start = parse_date_time(field.c_str());
            if (!alarm->start)
                return SML_VITEM_INVALID_FORMAT;
        } else if (index == 2) {
            VCalTime *snooze = new_cell<VCalTime>();
            if (snooze)
                smldsVCalParseDuration(field.c_str(), snooze);
            alarm->snooze = snooze;
        } else if (index == 3) {
            alarm->repeat = kvxAtoi(field.c_str());
        } else {
            VItemProperty text{p->tag, p->nameAndParams, field.data()};
            smldsVItemGetString(&text, &alarm->text, VITEM_CS_UTF8);
        }
    }
    return 0;
}

int32_t smldsVCalGetAALARM(const VItemProperty *p, VCalData *d)
{
    auto *alarm = new_cell<VCalAlarm>();
    if (!alarm)
        return 0;
    int32_t rc = parse_alarm(p, alarm);
    if (rc != 0 && (!p->value || !*p->value)) {
        free_alarm(alarm);
        return rc;
    }
    if (!d->ptAudioAlarm && kvxListCreate(&d->ptAudioAlarm, nullptr) != 0) {
        free_alarm(alarm);
        return rc;
    }
    if (kvxListAppend(d->ptAudioAlarm, alarm) != 0)
        free_alarm(alarm);
    return rc;
}

int32_t smldsVCalGetDALARM(const VItemProperty *p, VCalData *d)
{
    auto *alarm = new_cell<VCalAlarm>();
    if (!alarm)
        return 0;
    int32_t rc = parse_alarm(p, alarm);
    free_alarm(d->displayAlarm);
    d->displayAlarm = nullptr;
    if (rc != 0) {
        free_alarm(alarm);
        return rc;
    }
    d->displayAlarm = alarm;
    return 0;
}

bool all_digits(const std::string &s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(uint8_t(s[i])))
            return false;
    return true;
}

void add_mask(VCalRecurrenceDetail *detail, size_t offset, int32_t bit)
{
    int32_t mask;
    std::memcpy(&mask, detail->entries + offset, sizeof mask);
    mask |= bit;
    std::memcpy(detail->entries + offset, &mask, sizeof mask);
}

// One token after the frequency; false when it breaks the rule's grammar.
bool rrule_token(const std::string &token, VCalRecurrence *rule, uint32_t *index)
{
    VCalRecurrenceDetail *detail = rule->detail;
    int32_t freq = rule->frequency;
    if (token[0] == '#') {
        if (!all_digits(token, 1, token.size()) || token.size() > 4)
            return false;
        int32_t n = kvxAtoi(token.c_str() + 1);
        detail->occurrences = n == 0 ? -1 : n;
        return true;
    }
    if (token.size() > 3) {
        VCalTime *until = parse_date_time(token.c_str());
        if (!until)
            return false;
        kvxMemFree(detail->until);
        detail->until = until;
        return true;
    }
    char last = token.back();
    size_t digits_end = (last == '+' || last == '-') ? token.size() - 1 : token.size();
    if (all_digits(token, 0, digits_end)) {
        if (freq == VCAL_FREQ_DAILY || freq == VCAL_FREQ_WEEKLY)
            return false;
        int32_t n = kvxAtoi(token.c_str());
        if (freq == VCAL_FREQ_MONTHLY_POS) {
            detail->entries[0] = uint8_t(n | (last == '-' ? VCAL_RRULE_FROM_END : 0));
            return true;
        }
        // Entries past the area's room are dropped.
        if (*index >= VCAL_RRULE_ENTRIES)
            return true;
        if (freq == VCAL_FREQ_YEARLY_MONTH && last == '-') {
            ++*index;
            return true;
        }
        detail->entries[(*index)++] = uint8_t(n);
        return true;
    }
    int32_t day = bit_of(token.c_str(), kWeekdays);
    if (day && freq == VCAL_FREQ_WEEKLY)
        add_mask(detail, 0, day);
    else if (day && freq == VCAL_FREQ_MONTHLY_POS)
        add_mask(detail, VCAL_RRULE_MP_MASK_OFFSET, day);
    return true;
}

// The frequency and interval of the first token; false when invalid.
bool rrule_head(const std::string &token, VCalRecurrence *rule)
{
    static const BitName two[] = {{"MP", VCAL_FREQ_MONTHLY_POS}, {"MD", VCAL_FREQ_MONTHLY_DAY},
                                  {"YM", VCAL_FREQ_YEARLY_MONTH}, {"YD", VCAL_FREQ_YEARLY_DAY}};
    size_t skip = 0;
    for (const auto &t : two)
        if (token.size() >= 2 && kvxStrnicmp(token.c_str(), t.name, 2) == 0) {
            rule->frequency = t.bit;
            skip = 2;
        }
    if (!skip) {
        char c = char(std::toupper(uint8_t(token[0])));
        if (c != 'D' && c != 'W')
            return false;
        rule->frequency = c == 'D' ? VCAL_FREQ_DAILY : VCAL_FREQ_WEEKLY;
        skip = 1;
    }
    rule->detail->interval = kvxAtoi(token.c_str() + skip);
    return true;
}

int32_t smldsVCalGetRRULE(const VItemProperty *p, VCalData *d)
{
    std::string value;
    if (value_text(p, &value) != 0) {
        kvxLogLine("[smldsVCalGetRRULE] VItemGetString is FALSE");
        return SML_VITEM_MISSING_VALUE;
    }
    auto *rule = new_cell<VCalRecurrence>();
    if (!rule)
        return 0;
    rule->detail = new_cell<VCalRecurrenceDetail>();
    if (!rule->detail) {
        kvxMemFree(rule);
        return 0;
    }
    rule->detail->occurrences = -2;
    uint32_t index = 0;
    bool failed = false, head = true;
    std::string token;
    const char *rest = value.c_str();
    while (rest && *rest) {
        while (*rest == ' ')
            ++rest;
        rest = smldsVItemGetToken(rest, " ", &token, true, VITEM_CS_NONE, VITEM_ENC_NONE);
        if (token.empty())
            continue;
        bool ok = head ? rrule_head(token, rule) : rrule_token(token, rule, &index);
        if (!ok) {
            kvxLogLine("[smldsVCalGetRRULE] rc is SML_VITEM_INVALID_FORMAT");
            failed = true;
        }
        head = false;
    }
    if (failed || head) {
        free_rrule(rule);
        free_rrule(d->rrule);
        d->rrule = nullptr;
        kvxLogLine("[smldsVCalGetRRULE] Result RRULE is NULL");
        return SML_VITEM_INVALID_FORMAT;
    }
    free_rrule(d->rrule);
    d->rrule = rule;
    return 0;
}

void smldsVCalGetKind(kvxList *list, VCalData *d)
{
    d->kind = 0;
    for (kvxListNode *n = list->ptHead; n; n = n->ptNext) {
        auto *p = static_cast<VItemProperty *>(n->pItem);
        if (p->tag == VITEM_TAG_BEGIN && kvxStricmp(p->value, "VTODO") == 0)
            d->kind = VCAL_KIND_TODO;
    }
}

int32_t decode_property(const VItemProperty *p, VCalData *d, int32_t dbType)
{
    switch (p->tag) {
    case VITEM_TAG_SUMMARY: return get_string(p, &d->summary);
    case VITEM_TAG_DESCRIPTION: return get_string(p, &d->description);
    case VITEM_TAG_LOCATION: return get_string(p, &d->location);
    case VITEM_TAG_DTSTART: return get_time(p, &d->dtStart, "[smldsVCalGetDTSTART]!!!Warning!!! There is no DTSTART");
    case VITEM_TAG_DTEND: return get_time(p, &d->dtEnd, "[smldsVCalGetDTEND]!!!Warning!!! There is no DTEND");
    case VITEM_TAG_DUE: return get_time(p, &d->due, "[smldsVCalGetDTEND]!!!Warning!!! There is no DUE");
    case VITEM_TAG_RRULE: return smldsVCalGetRRULE(p, d);
    case VITEM_TAG_DALARM: return smldsVCalGetDALARM(p, d);
    case VITEM_TAG_AALARM: return smldsVCalGetAALARM(p, d);
    case VITEM_TAG_CATEGORIES: return smldsVCalGetBits(p, &d->categories, kCategories);
    case VITEM_TAG_CLASS: return smldsVCalGetBits(p, &d->class_, kClass);
    case VITEM_TAG_STATUS: return smldsVCalGetSTATUS(p, d);
    case VITEM_TAG_PRIORITY: return smldsVCalGetPRIORITY(p, d, dbType);
    default: return 0;
    }
}

}  // namespace

extern "C" {

int32_t smldsVCalIsValidDateTime(const VCalTime *t)
{
    if (!t || t->year < 1 || t->year > 9999 || t->month < 1 || t->month > 12 || t->day < 1)
        return 0;
    if (t->day > (t->month == 2 ? 29 : 31))
        return 0;
    return t->hour >= 0 && t->hour < 25 && t->minute >= 0 && t->minute < 60 && t->second >= 0 && t->second < 60;
}

int32_t smldsVCalParseDuration(const char *text, VCalTime *time)
{
    if (!text || !time)
        return SML_VITEM_MISSING_VALUE;
    std::memset(time, 0, sizeof *time);
    bool after_t = false;
    int64_t number = 0;
    for (const char *p = text; *p; ++p) {
        if (std::isdigit(uint8_t(*p))) {
            if (number < 100000000)
                number = number * 10 + (*p - '0');
            continue;
        }
        int32_t n = int32_t(number);
        number = 0;
        switch (std::toupper(uint8_t(*p))) {
        case 'W': time->weeks = n; break;
        case 'Y': time->year = n; break;
        case 'D': time->day = n; break;
        case 'H': time->hour = n; break;
        case 'S': time->second = n; break;
        case 'M': (after_t ? time->minute : time->month) = n; break;
        case 'T': after_t = true; break;
        default: break;
        }
    }
    return 0;
}

int32_t smldsVitemApiDecodevCal(int32_t dbType, VCalData *data)
{
    kvxLogLine("smldsVitemApiDecodevCal");
    if (!data || !data->raw)
        return 0;
    char *scratch = kvxStrDup(data->raw);
    if (!scratch)
        return 0;
    kvxList *list = smldsVItemGetList(scratch);
    if (list) {
        smldsVCalGetKind(list, data);
        for (kvxListNode *n = list->ptHead; n; n = n->ptNext) {
            auto *p = static_cast<VItemProperty *>(n->pItem);
            int32_t rc = decode_property(p, data, dbType);
            if (rc != 0)
                kvxLogLineFormat("[smldsVitemApiDecodevCal] decoding Tag=%d, Error=%d", p->tag, rc);
        }
        kvxLogLine("[smldsVitemApiDecodevCal] end of while");
        smldsVItemFreeList(list);
    }
    kvxMemFree(scratch);
    return 0;
}

void smldsVitemApiFreeVCardData(VCardData *data)
{
    kvxLogLine("smldsVitemApiFreeVCardData");
    if (!data)
        return;
    kvxMemFree(data->raw);
    kvxMemFree(data);
    kvxLogLine("smldsVitemApiFreeVCardData End");
}

void smldsVitemApiFreeVCalData(VCalData *data)
{
    kvxLogLine("smldsVitemApiFreeVCalData");
    if (!data)
        return;
    kvxMemFree(data->description);
    kvxMemFree(data->summary);
    kvxMemFree(data->location);
    free_rrule(data->rrule);
    if (data->ptAudioAlarm)
        kvxListDestroy(data->ptAudioAlarm, free_alarm);
    free_alarm(data->displayAlarm);
    kvxMemFree(data->priority);
    kvxMemFree(data->categories);
    kvxMemFree(data->class_);
    kvxMemFree(data->status);
    kvxMemFree(data->dtStart);
    kvxMemFree(data->dtEnd);
    kvxMemFree(data->due);
    kvxMemFree(data->raw);
    kvxMemFree(data);
}

void smldsVitemApiFreeVNoteData(VNoteData *data)
{
    if (!data)
        return;
    kvxMemFree(data->raw);
    kvxMemFree(data);
}

void smldsVitemApiFreeText(VTextData *data)
{
    if (!data)
        return;
    kvxMemFree(data->raw);
    kvxMemFree(data);
}

}  // extern "C"
