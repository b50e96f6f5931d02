// Integer parameter lists and their name=value lines.
#include <quillat/filter.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "text_reader.h"

// Shared by all lists and used for writing: 0 gives decimal, 1 and 2 give hexadecimal of at least
// 2 and 4 digits, other values at least 8. Reading does not depend on it, since the H prefix marks
// hexadecimal.
int CFilterParameterList::m_tOutputFormat = 0;

CFilterParameterList::CFilterParameterList() : m_pFirst(nullptr), m_pLast(nullptr), m_nCount(0) {}

CFilterParameterList::~CFilterParameterList()
{
    Clear();
}

// Stores the pointer, not the number, so the caller's int must outlive its use by the list. A null
// pointer is accepted: it is saved as 0 and skipped when loading. Duplicate names are accepted
// too, but FindItem returns the first.
int CFilterParameterList::Add(char *name, int *value)
{
    if (!name)
        return 0;
    tagParameterItem *item = new (std::nothrow) tagParameterItem;
    if (!item)
        return 0;
    // Longer names are cut to QUILLAT_MAX_NAME characters, and lookups then match the cut name.
    std::strncpy(item->name, name, QUILLAT_MAX_NAME);
    item->name[QUILLAT_MAX_NAME] = '\0';
    item->value = value;
    item->next = nullptr;
    if (m_pLast)
        m_pLast->next = item;
    else
        m_pFirst = item;
    m_pLast = item;
    m_nCount++;
    return 1;
}

// Adds one item per element: "gain" with n = 3 becomes gain_0, gain_1 and gain_2. If one cannot be
// added, those before it stay in the list.
int CFilterParameterList::AddVector(char *name, int *values, int n)
{
    if (!name)
        return 0;
    char item[QUILLAT_MAX_NAME + 1];
    for (int i = 0; i < n; i++) {
        std::snprintf(item, sizeof item, "%s_%d", name, i);
        if (!Add(item, values + i))
            return 0;
    }
    return 1;
}

// The row number goes into the prefix, so "m" with row 2 gives m_2_0, m_2_1 and so on. values
// points to the first element of that row.
int CFilterParameterList::AddMatrixRow(char *name, int *values, int row, int n)
{
    if (!name)
        return 0;
    char prefix[QUILLAT_MAX_NAME + 1];
    std::snprintf(prefix, sizeof prefix, "%s_%d", name, row);
    return AddVector(prefix, values, n);
}

tagParameterItem *CFilterParameterList::FindItem(char *name)
{
    if (!name)
        return nullptr;
    for (tagParameterItem *item = m_pFirst; item; item = item->next)
        if (std::strcmp(item->name, name) == 0)
            return item;
    return nullptr;
}

void CFilterParameterList::Clear()
{
    tagParameterItem *item = m_pFirst;
    while (item) {
        // The link must be read before the item holding it is deleted.
        tagParameterItem *next = item->next;
        delete item;
        item = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A number as the line gives it: leading blanks, then digits; what
// follows the digits is ignored.
bool parse_value(const char *p, int &value)
{
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == 'H' || *p == 'h') {
        p++;
        uint64_t v = 0;
        int digits = 0;
        for (int d; (d = hex_digit(*p)) >= 0; p++, digits++) {
            v = v * 16 + static_cast<uint64_t>(d);
            // Testing after each digit keeps v far from overflowing 64 bits, however long the
            // number is.
            if (v > 0xFFFFFFFFu)
                return false;
        }
        if (!digits)
            return false;
        // The full 32-bit pattern is accepted, so HFFFFFFFF reads as -1, matching how SaveToFile
        // writes negative values in hexadecimal.
        value = static_cast<int>(static_cast<uint32_t>(v));
        return true;
    }
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        v = v * 10 + (*p - '0');
        // One more than INT32_MAX passes here because -2147483648 is valid; the range test after
        // the sign is applied refuses it when positive.
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            return false;
    }
    if (!digits)
        return false;
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// The name is everything before the first '=', blanks included. name must have room for
// QUILLAT_MAX_NAME + 1 characters; it and value are written only when the whole line is accepted.
int CFilterParameterList::GetNameValue(char *line, char *name, int &value)
{
    if (!line || !name)
        return 0;
    const char *eq = std::strchr(line, '=');
    if (!eq)
        return 0;
    const size_t len = static_cast<size_t>(eq - line);
    if (len > QUILLAT_MAX_NAME)
        return 0;
    int v;
    if (!parse_value(eq + 1, v))
        return 0;
    std::memcpy(name, line, len);
    name[len] = '\0';
    value = v;
    return 1;
}

// Reads as many lines as the list has items. Their order is free because each is matched by name.
// The first bad line or unknown name ends the load, and values stored before it remain.
int CFilterParameterList::LoadFromFile(FILE *fp)
{
    if (!fp)
        return 0;
    char line[QUILLAT_MAX_LINE + 1];
    char name[QUILLAT_MAX_NAME + 1];
    for (int i = 0; i < m_nCount; i++) {
        int value;
        if (!quillat_read_line(fp, line, sizeof line) || !GetNameValue(line, name, value))
            return 0;
        tagParameterItem *item = FindItem(name);
        if (!item) {
            std::printf("Unknown Parameter %s!!!\n", name);
            return 0;
        }
        if (item->value)
            *item->value = value;
    }
    return 1;
}

int CFilterParameterList::SaveToFile(FILE *fp)
{
    if (!fp)
        return 0;
    for (tagParameterItem *item = m_pFirst; item; item = item->next) {
        const int v = item->value ? *item->value : 0;
        const unsigned u = static_cast<unsigned>(v);
        int rc;
        switch (m_tOutputFormat) {
        case 0:
            rc = std::fprintf(fp, "%s=%d\n", item->name, v);
            break;
        case 1:
            rc = std::fprintf(fp, "%s=H%02X\n", item->name, u);
            // The width is a minimum, so nothing is cut off: 300 is written as H12C.
            break;
        case 2:
            rc = std::fprintf(fp, "%s=H%04X\n", item->name, u);
            break;
        default:
            rc = std::fprintf(fp, "%s=H%08X\n", item->name, u);
            break;
        }
        if (rc < 0)
            return 0;
    }
    return 1;
}
