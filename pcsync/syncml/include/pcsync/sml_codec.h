/* SyncML credentials, MD5, base64 and quoted-printable. Every text and
 * buffer these routines hand out is a kvxMemAlloc block owned by the
 * caller (kvxMemFree). */
#ifndef PCSYNC_SML_CODEC_H
#define PCSYNC_SML_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SML_AUTH_BASIC = 0, /* "syncml:auth-basic" */
    SML_AUTH_MD5 = 1,   /* "syncml:auth-md5" */
    SML_AUTH_MAC = 2,   /* "syncml:auth-MAC" */
};

/* out: 16 bytes. */
void kvxMd5(const void *data, uint32_t length, uint8_t out[16]);

/* The Cred Data text for type; none when an argument is missing. */
char *kvxAuthMakeDigestMD5(int type, const char *user, const char *password, const uint8_t *nonce,
                           uint32_t nonce_length, const uint8_t *body, uint32_t body_length);

/* 1 with *out set; 0 with *out none when data is none. No line breaks. */
int kvxBase64Encode(const uint8_t *data, uint32_t length, char **out);
/* 1 with *out (NUL-terminated) and *out_length set; 0 when text is none.
 * Characters outside the alphabet are skipped; "=" ends the data. */
int kvxBase64Decode(const char *text, uint8_t **out, uint32_t *out_length);
/* 0 with *out (NUL-terminated) and *out_length set; 4098 when text is none. */
int kvxQuotedPrintableDecode(const char *text, char **out, uint32_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
