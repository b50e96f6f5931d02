#define LOG_TAG "MediaProfiles"

#include <media/MediaProfiles.h>

#include <log/log.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>

namespace android {

namespace {

// The file is a short list; anything past this is not read.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string trim(const std::string &s)
{
    const char *ws = " \t\r";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

bool parseInt(const std::string &s, long long lo, long long hi, int *out)
{
    if (s.empty() || s.size() > 12)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

bool validName(const std::string &s)
{
    if (s.empty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

std::string readProfilesFile()
{
    const std::string path = platform::sandbox_path("/etc/media_profiles");
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ALOGW("no media profiles at %s (%s)", path.c_str(), std::strerror(errno));
        return std::string();
    }
    std::string text(kMaxFileBytes + 1, '\0');
    const size_t n = std::fread(&text[0], 1, text.size(), f);
    std::fclose(f);
    if (n > kMaxFileBytes) {
        ALOGW("%s is longer than %zu bytes: the rest is not read", path.c_str(), kMaxFileBytes);
        text.resize(kMaxFileBytes);
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n'));
    } else {
        text.resize(n);
    }
    return text;
}

}  // namespace

MediaProfiles *MediaProfiles::getInstance()
{
    static MediaProfiles *instance = [] {
        auto *p = new MediaProfiles();
        p->parse(readProfilesFile());
        return p;
    }();
    return instance;
}

MediaProfiles *MediaProfiles::createFromText(const std::string &text)
{
    auto *p = new MediaProfiles();
    p->parse(text);
    return p;
}

void MediaProfiles::parse(const std::string &text)
{
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        line = trim(line);
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        const size_t dot1 = line.find('.');
        const size_t dot2 = dot1 == std::string::npos ? dot1 : line.find('.', dot1 + 1);
        int id = 0, value = 0;
        std::string kind, name;
        if (eq != std::string::npos && dot2 != std::string::npos && dot2 < eq) {
            kind = line.substr(0, dot1);
            name = trim(line.substr(dot2 + 1, eq - dot2 - 1));
        }
        if (kind != "video" && kind != "audio" && kind != "camcorder") {
            ALOGW("line %d: not a profile value: %s", lineNo, line.c_str());
            ++mSkipped;
            continue;
        }
        if (!parseInt(line.substr(dot1 + 1, dot2 - dot1 - 1), 0, 0x7fffffff, &id) || !validName(name) ||
            !parseInt(trim(line.substr(eq + 1)), -2147483648LL, 2147483647LL, &value)) {
            ALOGW("line %d: malformed profile value: %s", lineNo, line.c_str());
            ++mSkipped;
            continue;
        }
        mValues[std::make_tuple(kind, id, name)] = value;
    }
}

int MediaProfiles::find(const char *kind, int id, const char *name) const
{
    if (name == nullptr)
        return -1;
    const auto it = mValues.find(std::make_tuple(std::string(kind), id, std::string(name)));
    return it == mValues.end() ? -1 : it->second;
}

int MediaProfiles::getVideoEncoderParamByName(const char *name, video_encoder codec) const
{
    return find("video", int(codec), name);
}

int MediaProfiles::getAudioEncoderParamByName(const char *name, audio_encoder codec) const
{
    return find("audio", int(codec), name);
}

int MediaProfiles::getCamcorderProfileParamByName(const char *name, int cameraId, camcorder_quality quality) const
{
    if (quality != CAMCORDER_QUALITY_LOW)
        return -1;
    return find("camcorder", cameraId, name);
}

int MediaProfiles::getStartTimeOffsetMs(int cameraId) const
{
    return find("camcorder", cameraId, "startOffsetMs");
}

}  // namespace android
