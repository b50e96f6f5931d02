// Base64 and quoted-printable decoding of any text; the decoded length
// must stay within what the text can hold.
#include <pcsync/kvx_buffer.h>
#include <pcsync/sml_codec.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
    std::string text(reinterpret_cast<const char *>(data), size);
    uint8_t *bytes = nullptr;
    uint32_t n = 0;
    if (kvxBase64Decode(text.c_str(), &bytes, &n) == 1) {
        if (n > std::strlen(text.c_str()))
            __builtin_trap();
        char *again = nullptr;
        kvxBase64Encode(bytes, n, &again);
        kvxMemFree(again);
    }
    kvxMemFree(bytes);
    char *out = nullptr;
    if (kvxQuotedPrintableDecode(text.c_str(), &out, &n) == 0 && n > std::strlen(text.c_str()))
        __builtin_trap();
    kvxMemFree(out);
    return 0;
}
