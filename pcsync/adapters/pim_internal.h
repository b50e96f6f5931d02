// Shared helpers of the PIM adapters: one command with its reply, the
// status mapping and the log.
#ifndef PCSYNC_PIM_INTERNAL_H
#define PCSYNC_PIM_INTERNAL_H

#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace pim {

// One command and its reply; the reply record is heap-held (it is large).
class Command {
public:
    Command() : reply_(static_cast<JavazoltResult *>(kvxMemAlloc(sizeof(JavazoltResult)))) {}
    ~Command()
    {
        kvxJavaResultFree(reply_);
        kvxMemFree(reply_);
    }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // The bridge's result; 0 when a reply was read.
    int send(int32_t code, const std::string &args)
    {
        if (!reply_)
            return JAVAZOLT_ERR_ARGS;
        kvxJavaResultFree(reply_);
        return android_javazolt_cmd(code, args.c_str(), nullptr, 0, reply_);
    }
    // The status's first character, or 0 when the reply had none.
    char status() const { return reply_ && reply_->count > 0 && reply_->texts[0] ? reply_->texts[0][0] : 0; }
    bool ok() const { return status() == '0'; }
    const char *field(uint32_t slot, uint32_t *length = nullptr) const
    {
        bool there = reply_ && slot < reply_->count && reply_->texts[slot];
        if (length)
            *length = there ? reply_->lengths[slot] : 0;
        return there ? reply_->texts[slot] : nullptr;
    }
    uint32_t number(uint32_t slot) const
    {
        const char *f = field(slot);
        return f ? uint32_t(kvxAtoi(f)) : 0;
    }

private:
    JavazoltResult *reply_;
};

// Sends code with args and maps the status: '0' success, the listed
// characters to their codes, everything else (a missing status and a
// transport failure included) to 2.
inline int32_t run(Command &c, int32_t code, const std::string &args, const char *singled = "")
{
    if (c.send(code, args) != 0)
        return 2;
    char s = c.status();
    if (s == '0')
        return 0;
    if (s && std::strchr(singled, s))
        return s - '0';
    return 2;
}

inline std::string decimal(uint32_t v) { return std::to_string(v); }

}  // namespace pim

#endif
