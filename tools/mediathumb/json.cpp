#include "json.h"

#include <cstdio>

std::string json_escape(const std::string &s)
{
    std::string o;
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                o += b;
            } else {
                o += char(c);
            }
        }
    }
    return o;
}

void Json::item(const char *key)
{
    if (!first_.empty()) {
        if (!first_.back()) out_ += ",";
        first_.back() = false;
        out_ += "\n";
        out_.append(first_.size() * 4, ' ');
    }
    if (key) out_ += "\"" + json_escape(key) + "\": ";
}

void Json::open_object(const char *key)
{
    item(key);
    out_ += "{";
    first_.push_back(true);
}

void Json::close_object()
{
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        out_ += "\n";
        out_.append(first_.size() * 4, ' ');
    }
    out_ += "}";
    if (first_.empty()) out_ += "\n";
}

void Json::open_array(const char *key)
{
    item(key);
    out_ += "[";
    first_.push_back(true);
}

void Json::close_array()
{
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        out_ += "\n";
        out_.append(first_.size() * 4, ' ');
    }
    out_ += "]";
}

void Json::str(const char *key, const std::string &v)
{
    item(key);
    out_ += "\"" + json_escape(v) + "\"";
}

void Json::num(const char *key, int64_t v)
{
    item(key);
    out_ += std::to_string(v);
}
