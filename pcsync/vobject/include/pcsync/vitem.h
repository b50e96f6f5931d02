/* vObject items: the records the PIM adapters wrap vCard, vCalendar and
 * vNote text in, the vCalendar 1.0 decoder and the fetch of one item's
 * text from the companion. Main thread only. Every owned pointer is a
 * kvxMemAlloc block released only by the record's release routine. */
#ifndef PCSYNC_VITEM_H
#define PCSYNC_VITEM_H

#include <pcsync/kvx_list.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SML_VITEM_MISSING_VALUE 4115
#define SML_VITEM_INVALID_FORMAT 4117
#define SML_VITEM_DECODE_FAILED 4118

#define VCAL_KIND_TODO 3

/* Recurrence frequencies. */
#define VCAL_FREQ_DAILY 1
#define VCAL_FREQ_WEEKLY 2
#define VCAL_FREQ_MONTHLY_POS 4
#define VCAL_FREQ_MONTHLY_DAY 8
#define VCAL_FREQ_YEARLY_MONTH 16
#define VCAL_FREQ_YEARLY_DAY 32

#define VCAL_RRULE_ENTRIES 255
#define VCAL_RRULE_FROM_END 0x80      /* MP position counted from the month's end */
#define VCAL_RRULE_MP_MASK_OFFSET 12  /* MP weekday mask: int32 at this byte */

typedef struct VCardData {
    char *raw;
} VCardData;

typedef struct VNoteData {
    char *raw;
} VNoteData;

/* Tasks and memos: a bare holder of the raw text. */
typedef struct VTextData {
    char *raw;
} VTextData;

/* A date-time, or a duration (weeks used by durations only). */
typedef struct VCalTime {
    int32_t weeks;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t utc;
} VCalTime;

typedef struct VCalAlarm {
    VCalTime *start;   /* date-time */
    VCalTime *snooze;  /* duration */
    int32_t repeat;
    uint16_t *text;    /* UTF-16 units, zero-terminated */
} VCalAlarm;

typedef struct VCalRecurrenceDetail {
    int32_t interval;
    int32_t occurrences;  /* -2 no count given, -1 for ever, else 1 to 999 */
    VCalTime *until;
    /* W: int32 weekday mask in the first four bytes. MP: first entry the
     * week position, weekday mask as int32 at VCAL_RRULE_MP_MASK_OFFSET.
     * MD, YM, YD: day or month numbers in text order. */
    uint8_t entries[VCAL_RRULE_ENTRIES + 1];
} VCalRecurrenceDetail;

typedef struct VCalRecurrence {
    int32_t frequency;
    VCalRecurrenceDetail *detail;
} VCalRecurrence;

/* Texts of the decoded strings are 2 x (value length + 1) zeroed bytes:
 * UTF-16 units for UTF-8 (the default) or ISO-8859-1 values, else the
 * value's own bytes. */
typedef struct VCalData {
    int32_t kind;
    uint16_t *description;
    uint16_t *summary;
    uint16_t *location;
    VCalRecurrence *rrule;
    kvxList *ptAudioAlarm;   /* VCalAlarm, text order */
    VCalAlarm *displayAlarm;
    int32_t *priority;
    int32_t *categories;
    int32_t *class_;         /* CLASS ("class" is a C++ keyword) */
    int32_t *status;
    VCalTime *dtStart;
    VCalTime *dtEnd;
    VCalTime *due;
    char *raw;
} VCalData;

/* One property line: text before the first colon, and the unfolded value;
 * both point into the parser's scratch copy. */
typedef struct VItemProperty {
    int32_t tag;
    char *nameAndParams;
    char *value;
} VItemProperty;

/* Property tags. */
enum {
    VITEM_TAG_BEGIN = 1,
    VITEM_TAG_END = 2,
    VITEM_TAG_SUMMARY = 3,
    VITEM_TAG_DTSTART = 4,
    VITEM_TAG_DTEND = 5,
    VITEM_TAG_RRULE = 6,
    VITEM_TAG_DALARM = 7,
    VITEM_TAG_CATEGORIES = 8,
    VITEM_TAG_CLASS = 9,
    VITEM_TAG_DESCRIPTION = 10,
    VITEM_TAG_PRIORITY = 11,
    VITEM_TAG_STATUS = 12,
    VITEM_TAG_DUE = 13,
    VITEM_TAG_LOCATION = 14,
    VITEM_TAG_AALARM = 15,
    VITEM_TAG_ATTENDEE = 17,
    VITEM_TAG_X_ALLDAY = 18,
};

/* Encoding and character-set codes of a property. */
enum { VITEM_ENC_NONE = 0, VITEM_ENC_BASE64 = 1, VITEM_ENC_QP = 2, VITEM_ENC_7BIT = 3, VITEM_ENC_8BIT = 4 };
enum {
    VITEM_CS_NONE = 0,
    VITEM_CS_ASCII = 1,
    VITEM_CS_ISO_8859_1 = 2,
    VITEM_CS_UTF7 = 3,
    VITEM_CS_UTF8 = 4,
    VITEM_CS_UCS2 = 6,
    VITEM_CS_SHIFT_JIS = 7,
    VITEM_CS_OTHER = 9,
};

/* Decodes data->raw into the other fields; always 0. dbType 2 maps PRIORITY. */
int32_t smldsVitemApiDecodevCal(int32_t dbType, VCalData *data);

void smldsVitemApiFreeVCardData(VCardData *data);
void smldsVitemApiFreeVCalData(VCalData *data);
void smldsVitemApiFreeVNoteData(VNoteData *data);
void smldsVitemApiFreeText(VTextData *data);

/* Fetches the stored text of one item: 0 with *text (caller-owned), 1 on a
 * refusing status, or the bridge's error. */
int32_t smldsVitemEncodevXXX(int32_t operation, uint32_t itemId, char **text);

/* The decoder's stages, for the database layer and tests. The list's
 * properties point into text, which must outlive it. */
kvxList *smldsVItemGetList(char *text);
void smldsVItemFreeList(kvxList *list);
int32_t smldsVItemGetEncodingType(const char *nameAndParams);
int32_t smldsVItemGetCharset(const char *nameAndParams);
/* *dest: a new buffer of 2 x (value length + 1) zeroed bytes. */
int32_t smldsVItemGetString(const VItemProperty *property, uint16_t **dest, int32_t defaultCharset);
int32_t smldsVCalParseDuration(const char *text, VCalTime *time);
int32_t smldsVCalIsValidDateTime(const VCalTime *time);

#ifdef __cplusplus
}
#endif

#endif
