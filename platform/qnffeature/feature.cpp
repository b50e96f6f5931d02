// Feature settings from "/feature.conf", read at every call.
#include <QnfNativeFeature.h>

#include <platform/sandbox.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

std::string lookup(const char *tag)
{
    if (!tag || !*tag)
        return "";
    FILE *f = sandbox_fopen("/feature.conf", "re");
    if (!f)
        return "";
    const size_t tag_length = strlen(tag);
    std::string value;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, tag, tag_length) != 0 || line[tag_length] != '=')
            continue;
        value = line + tag_length + 1;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        break;
    }
    fclose(f);
    return value;
}

}  // namespace

extern "C" const char *QnfNativeFeature_getString(const char *tag)
{
    static thread_local std::string value;
    value = lookup(tag);
    return value.c_str();
}

extern "C" int QnfNativeFeature_getEnableStatus(const char *tag)
{
    return strcasecmp(lookup(tag).c_str(), "TRUE") == 0;
}
