// The streaming tools' option values: decimal numbers and IP:PORT.
#ifndef TOOLS_ENDPOINT_ENDPOINT_H
#define TOOLS_ENDPOINT_ENDPOINT_H

#include <cstdint>
#include <string>

// Decimal digits only, at most max.
bool tool_parse_unsigned(const std::string &s, uint32_t &v, uint32_t max);

// "1.2.3.4:5004" or "[::1]:5004"; the port 1..65534.
bool tool_parse_endpoint(const std::string &s, std::string &ip, uint32_t &port, bool &v6);

#endif
