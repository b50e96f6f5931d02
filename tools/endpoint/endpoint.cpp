#include "endpoint.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>

bool tool_parse_unsigned(const std::string &s, uint32_t &v, uint32_t max)
{
    if (s.empty() || s.size() > 10 || !isdigit(uint8_t(s[0])))
        return false;
    char *end = nullptr;
    const unsigned long long n = strtoull(s.c_str(), &end, 10);
    if (*end || n > max)
        return false;
    v = uint32_t(n);
    return true;
}

bool tool_parse_endpoint(const std::string &s, std::string &ip, uint32_t &port, bool &v6)
{
    std::string host, digits;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return false;
        host = s.substr(1, close - 1);
        digits = s.substr(close + 2);
    } else {
        const size_t colon = s.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = s.substr(0, colon);
        digits = s.substr(colon + 1);
    }
    uint8_t buf[16];
    uint32_t p = 0;
    if (!tool_parse_unsigned(digits, p, 65534) || p == 0)
        return false;
    bool six;
    if (inet_pton(AF_INET, host.c_str(), buf) == 1)
        six = false;
    else if (inet_pton(AF_INET6, host.c_str(), buf) == 1)
        six = true;
    else
        return false;
    ip = host;
    port = p;
    v6 = six;
    return true;
}
