#define LOG_TAG "MediaCodecList"
#include <log/log.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace android {

namespace {

std::mutex g_lock;
MediaCodecList *g_instance = nullptr;
bool g_loaded = false;

// Largest list file read: a few hundred components fit in far less.
const size_t kMaxFileSize = 1 << 20;

bool read_file(const char *path, std::string *out)
{
    FILE *f = sandbox_fopen(path, "r");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
        if (out->size() > kMaxFileSize) {
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    return true;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One element tag: its name, attributes, and whether it opens, closes or
// is empty (<x/>).
struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool closing = false, empty = false;
    const std::string *attr(const char *key) const
    {
        for (auto &a : attrs)
            if (a.first == key)
                return &a.second;
        return nullptr;
    }
};

// Parses the tag whose '<' is at pos; false when it is malformed.
bool parse_tag(const std::string &s, size_t pos, size_t end, Tag *tag)
{
    size_t i = pos + 1;
    if (i < end && s[i] == '/') {
        tag->closing = true;
        i++;
    }
    while (i < end && !is_space(s[i]) && s[i] != '>' && s[i] != '/')
        tag->name += s[i++];
    if (tag->name.empty())
        return false;
    for (;;) {
        while (i < end && is_space(s[i]))
            i++;
        if (i >= end)
            return false;
        if (s[i] == '/') {
            tag->empty = true;
            i++;
            continue;
        }
        if (s[i] == '>')
            return i + 1 == end;
        std::string key;
        while (i < end && !is_space(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '/')
            key += s[i++];
        while (i < end && is_space(s[i]))
            i++;
        if (key.empty() || i >= end || s[i] != '=')
            return false;
        i++;
        while (i < end && is_space(s[i]))
            i++;
        if (i >= end || (s[i] != '"' && s[i] != '\''))
            return false;
        const char quote = s[i++];
        const size_t close = s.find(quote, i);
        if (close == std::string::npos || close >= end)
            return false;
        tag->attrs.emplace_back(key, s.substr(i, close - i));
        i = close + 1;
    }
}

}  // namespace

MediaCodecList::MediaCodecList(const std::string &xml) : mInitCheck(NO_INIT)
{
    mInitCheck = parse(xml);
    if (mInitCheck != OK)
        mCodecs.clear();
}

status_t MediaCodecList::parse(const std::string &s)
{
    enum Section { kNone, kDecoders, kEncoders } section = kNone;
    bool inList = false, inCodec = false;
    size_t pos = 0;
    while ((pos = s.find('<', pos)) != std::string::npos) {
        if (s.compare(pos, 4, "<!--") == 0) {
            const size_t e = s.find("-->", pos + 4);
            if (e == std::string::npos)
                return ERROR_MALFORMED;
            pos = e + 3;
            continue;
        }
        if (s.compare(pos, 2, "<?") == 0) {
            const size_t e = s.find("?>", pos + 2);
            if (e == std::string::npos)
                return ERROR_MALFORMED;
            pos = e + 2;
            continue;
        }
        const size_t gt = s.find('>', pos);
        if (gt == std::string::npos)
            return ERROR_MALFORMED;
        Tag tag;
        if (!parse_tag(s, pos, gt + 1, &tag))
            return ERROR_MALFORMED;
        pos = gt + 1;
        if (tag.closing) {
            if (tag.name == "MediaCodec")
                inCodec = false;
            else if (tag.name == "Decoders" || tag.name == "Encoders")
                section = kNone;
            else if (tag.name == "MediaCodecs")
                inList = false;
            continue;
        }
        if (tag.name == "MediaCodecs") {
            inList = !tag.empty;
        } else if (!inList) {
            continue;
        } else if (tag.name == "Decoders" || tag.name == "Encoders") {
            if (!tag.empty)
                section = tag.name == "Decoders" ? kDecoders : kEncoders;
        } else if (tag.name == "MediaCodec" && section != kNone) {
            const std::string *name = tag.attr("name");
            if (!name || name->empty())
                return ERROR_MALFORMED;
            CodecInfo info{*name, section == kEncoders, {}, {}};
            if (const std::string *type = tag.attr("type"))
                info.types.push_back(*type);
            mCodecs.push_back(info);
            inCodec = !tag.empty;
        } else if (inCodec && (tag.name == "Type" || tag.name == "Quirk")) {
            const std::string *name = tag.attr("name");
            if (!name)
                return ERROR_MALFORMED;
            (tag.name == "Type" ? mCodecs.back().types : mCodecs.back().quirks).push_back(*name);
        }
    }
    return OK;
}

const MediaCodecList *MediaCodecList::getInstance()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_loaded) {
        g_loaded = true;
        std::string xml;
        if (!read_file("/etc/media_codecs.xml", &xml)) {
            ALOGW("no codec list at /etc/media_codecs.xml");
        } else {
            MediaCodecList *list = new MediaCodecList(xml);
            if (list->initCheck() == OK) {
                g_instance = list;
            } else {
                ALOGE("/etc/media_codecs.xml does not parse");
                delete list;
            }
        }
    }
    return g_instance;
}

void MediaCodecList::reset()
{
    std::lock_guard<std::mutex> hold(g_lock);
    delete g_instance;
    g_instance = nullptr;
    g_loaded = false;
}

ssize_t MediaCodecList::findCodecByType(const char *type, bool encoder, size_t startIndex) const
{
    if (!type)
        return -ENOENT;
    for (size_t i = startIndex; i < mCodecs.size(); i++) {
        if (mCodecs[i].encoder != encoder)
            continue;
        for (const auto &t : mCodecs[i].types)
            if (strcasecmp(t.c_str(), type) == 0)
                return ssize_t(i);
    }
    return -ENOENT;
}

ssize_t MediaCodecList::findCodecByName(const char *name) const
{
    for (size_t i = 0; name && i < mCodecs.size(); i++)
        if (mCodecs[i].name == name)
            return ssize_t(i);
    return -ENOENT;
}

const char *MediaCodecList::getCodecName(size_t index) const
{
    return index < mCodecs.size() ? mCodecs[index].name.c_str() : nullptr;
}

bool MediaCodecList::isEncoder(size_t index) const
{
    return index < mCodecs.size() && mCodecs[index].encoder;
}

bool MediaCodecList::codecHasQuirk(size_t index, const char *quirkName) const
{
    if (index >= mCodecs.size() || !quirkName)
        return false;
    for (const auto &q : mCodecs[index].quirks)
        if (q == quirkName)
            return true;
    return false;
}

status_t MediaCodecList::getSupportedTypes(size_t index, Vector<AString> *types) const
{
    if (index >= mCodecs.size() || !types)
        return -ERANGE;
    types->clear();
    for (const auto &t : mCodecs[index].types)
        types->push(AString(t.c_str()));
    return OK;
}

}  // namespace android
