// Hand-made WBXML for the codec's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <pcsync/wbxml_tokens.h>

namespace wbxml_test {

struct Bytes : std::vector<uint8_t> {
    Bytes &operator<<(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            push_back(static_cast<uint8_t>(b));
        return *this;
    }
    Bytes &operator<<(const std::string &s)
    {
        insert(end(), s.begin(), s.end());
        return *this;
    }
    Bytes &operator<<(const Bytes &b)
    {
        insert(end(), b.begin(), b.end());
        return *this;
    }
    // Tag with content, STR_I text, END.
    Bytes &text(int tag, const std::string &s)
    {
        push_back(static_cast<uint8_t>(tag | 0x40));
        push_back(KVX_WBXML_STR_I);
        *this << s;
        push_back(0);
        push_back(KVX_WBXML_END);
        return *this;
    }
    Bytes &open(int tag)
    {
        push_back(static_cast<uint8_t>(tag | 0x40));
        return *this;
    }
    Bytes &close()
    {
        push_back(KVX_WBXML_END);
        return *this;
    }
};

// WBXML 1.2 header, public identifier 0x1201 (SyncML 1.2), UTF-8, no table.
inline Bytes header12()
{
    Bytes b;
    b << std::initializer_list<int>{0x02, 0xA4, 0x01, 0x6A, 0x00};
    return b;
}

// Header with public identifier 0 and the table holding the text.
inline Bytes header_with_table(const std::string &table)
{
    Bytes b;
    b << std::initializer_list<int>{0x02, 0x00, 0x00, 0x6A, static_cast<int>(table.size())} << table;
    return b;
}

inline Bytes sync_hdr()
{
    Bytes b;
    b.open(KVX_SYNCML_SYNCHDR)
        .text(KVX_SYNCML_VERDTD, "1.2")
        .text(KVX_SYNCML_VERPROTO, "SyncML/1.2")
        .text(KVX_SYNCML_SESSIONID, "1")
        .text(KVX_SYNCML_MSGID, "1")
        .open(KVX_SYNCML_TARGET).text(KVX_SYNCML_LOCURI, "pc").close()
        .open(KVX_SYNCML_SOURCE).text(KVX_SYNCML_LOCURI, "phone").close()
        .close();
    return b;
}

// A whole message: header, SyncML, SyncHdr, SyncBody with body, END END.
inline Bytes message(const Bytes &body, const Bytes &head = header12())
{
    Bytes b = head;
    b.open(KVX_SYNCML_SYNCML) << sync_hdr();
    b.open(KVX_SYNCML_SYNCBODY) << body;
    b.close().close();
    return b;
}

inline Bytes alert(const std::string &id)
{
    Bytes b;
    b.open(KVX_SYNCML_ALERT).text(KVX_SYNCML_CMDID, id).text(KVX_SYNCML_DATA, "200").close();
    return b;
}

inline Bytes add(const std::string &id)
{
    Bytes b;
    b.open(KVX_SYNCML_ADD).text(KVX_SYNCML_CMDID, id);
    b.open(KVX_SYNCML_ITEM).open(KVX_SYNCML_SOURCE).text(KVX_SYNCML_LOCURI, "7").close().close();
    b.close();
    return b;
}

}  // namespace wbxml_test
