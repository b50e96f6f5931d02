// A small writer of ffprobe-shaped JSON.
#ifndef MEDIATHUMB_TOOL_JSON_H
#define MEDIATHUMB_TOOL_JSON_H

#include <cstdint>
#include <string>
#include <vector>

class Json {
public:
    void open_object(const char *key = nullptr);
    void close_object();
    void open_array(const char *key);
    void close_array();
    void str(const char *key, const std::string &v);
    void num(const char *key, int64_t v);
    const std::string &text() const { return out_; }

private:
    void item(const char *key);
    std::string out_;
    std::vector<bool> first_; // per open level: no item written yet
};

std::string json_escape(const std::string &s);

#endif
