// Filter base class and multi-filter flows: parameter files.
#include <quillat/filter.h>

#include <cstring>
#include <new>

#include "text_reader.h"

CFilter::CFilter()
{
    // An empty string from the start keeps strlen, strcmp and fprintf on the name defined before a
    // filter sets it.
    m_szFilterName[0] = '\0';
}

CFilter::~CFilter()
{
    m_ParamList.Clear();
}

void CFilter::UpdateInternalParameter() {}

void CFilter::InitParamList() {}

// Call it on a finished object, not from the base constructor: CreateFilter is pure virtual here,
// and a derived override is not reached until the derived class is being built.
void CFilter::Initialize()
{
    CreateFilter();
    InitParamList();
}

int CFilter::LoadParamFromFile(FILE *fp)
{
    const int rc = m_ParamList.LoadFromFile(fp);
    if (rc == 1)
        UpdateInternalParameter();
    return rc;
}

int CFilter::SaveParamToFile(FILE *fp)
{
    // The head goes out before the parameters because LoadParameterFile, and a flow loading its
    // members, match that name before passing on the rest.
    if (!fp || std::fprintf(fp, "\n%s\n", m_szFilterName) < 0)
        return 0;
    return m_ParamList.SaveToFile(fp);
}

int CFilter::LoadParameterFile(char *path)
{
    if (!path)
        return 0;
    FILE *fp = std::fopen(path, "r");
    if (!fp)
        return 0;
    char word[QUILLAT_MAX_LINE + 1];
    int rc = 0;
    // The head is consumed here, so LoadParamFromFile starts at the parameters.
    if (!quillat_read_word(fp, word, sizeof word) || std::strcmp(word, m_szFilterName) != 0)
        std::printf("Can not match file name %s!!!\n", word);
    else
        rc = LoadParamFromFile(fp) ? 1 : 0;
    std::fclose(fp);
    return rc;
}

int CFilter::SaveParameterFile(char *path)
{
    if (!path)
        return 0;
    FILE *fp = std::fopen(path, "w");
    if (!fp)
        return 0;
    const int rc = SaveParamToFile(fp);
    // A write that fails only when the buffer is flushed fails the save.
    const int closed = std::fclose(fp);
    return rc && closed == 0 ? 1 : 0;
}

CMultiFilterProcessFlow::CMultiFilterProcessFlow() : m_pFirst(nullptr), m_pLast(nullptr), m_nCount(0)
{
}

CMultiFilterProcessFlow::~CMultiFilterProcessFlow()
{
    Clear();
}

void CMultiFilterProcessFlow::Initialize()
{
    CreateFilter();
    CreateFlow();
    InitParamList();
}

int CMultiFilterProcessFlow::SaveParamToFile(FILE *fp)
{
    if (!CFilter::SaveParamToFile(fp))
        return 0;
    // The call is virtual, so a member that is itself a flow writes its own members in turn.
    for (tagFilterNode *node = m_pFirst; node; node = node->next)
        if (!node->filter->SaveParamToFile(fp))
            return 0;
    return 1;
}

int CMultiFilterProcessFlow::LoadParamFromFile(FILE *fp)
{
    if (!m_ParamList.LoadFromFile(fp))
        return 0;
    char word[QUILLAT_MAX_LINE + 1];
    // The count sets how many heads are read, while the name picks the member, so blocks may come
    // in another order than the list.
    for (int i = 0; i < m_nCount; i++) {
        if (!quillat_read_word(fp, word, sizeof word))
            return 0;
        CFilter *member = FindItem(word);
        if (!member) {
            std::printf("Can not find filter name %s!!!\n", word);
            return 0;
        }
        // A member that refuses its lines ends the load: what follows
        // would be read out of step.
        if (!member->LoadParamFromFile(fp))
            return 0;
    }
    return 1;
}

tagFilterNode *CMultiFilterProcessFlow::AddFilter(CFilter *filter, char *suffix)
{
    if (!filter)
        return nullptr;
    tagFilterNode *node = new (std::nothrow) tagFilterNode;
    if (!node)
        return nullptr;
    // The name changes after the node is secured, so a failed allocation leaves the filter as it
    // was.
    if (suffix) {
        const size_t used = std::strlen(filter->m_szFilterName);
        // strncat writes its terminator beyond the given limit, hence the - 1. A name of 250
        // characters leaves room for 5 of the suffix.
        std::strncat(filter->m_szFilterName, suffix, sizeof filter->m_szFilterName - 1 - used);
    }
    node->filter = filter;
    node->next = nullptr;
    if (m_pLast)
        m_pLast->next = node;
    else
        m_pFirst = node;
    m_pLast = node;
    m_nCount++;
    return node;
}

CFilter *CMultiFilterProcessFlow::FindItem(char *name)
{
    if (!name)
        return nullptr;
    // With equal names the earliest added member wins, so members need distinct names to load
    // separately.
    for (tagFilterNode *node = m_pFirst; node; node = node->next)
        if (std::strcmp(node->filter->m_szFilterName, name) == 0)
            return node->filter;
    return nullptr;
}

void CMultiFilterProcessFlow::Clear()
{
    tagFilterNode *node = m_pFirst;
    while (node) {
        tagFilterNode *next = node->next;
        delete node;
        node = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}
