// The trace and round-trip drivers behind tools/syncml-wbxml, shared with
// the codec's tests, its fuzz target and its benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace syncml_wbxml {

// Decodes one message; every handler call appends "name CmdID" (or
// "name -" when the record has none; "pfnEndSyncBody final=N").
uint32_t trace(const uint8_t *data, size_t size, uint8_t version, std::vector<std::string> *lines);

// Decodes one message, hands every record to the encoder in the order
// decoded (commands, and the children of each Meta, keep their order) and
// writes the message into out.
uint32_t roundtrip(const uint8_t *data, size_t size, uint8_t version, std::vector<uint8_t> *out);

// 2 for SyncML 1.1, 3 for 1.2, from the header's public identifier or
// string table; 0 when neither says.
uint8_t detect_version(const uint8_t *data, size_t size);

}  // namespace syncml_wbxml
