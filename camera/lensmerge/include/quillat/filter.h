/* Filter base class with named integer parameters saved to and loaded
 * from text files of name=value lines, and flows made of several
 * filters that share one file. */
#ifndef QUILLAT_FILTER_H
#define QUILLAT_FILTER_H

#include <cstdio>

#include <quillat/export.h>

/* Longest filter or parameter name, and longest parameter line. */
#define QUILLAT_MAX_NAME 63
#define QUILLAT_MAX_LINE 255

struct tagParameterItem {
    char name[64];
    int *value;  // owned by the filter
    tagParameterItem *next;
};

class QUILLAT_API CFilterParameterList {
public:
    CFilterParameterList();
    ~CFilterParameterList();
    CFilterParameterList(const CFilterParameterList &) = delete;
    CFilterParameterList &operator=(const CFilterParameterList &) = delete;

    /* Names longer than 63 characters are cut there. 0 when the item
     * cannot be allocated. */
    int Add(char *name, int *value);
    /* Items "<name>_0" .. "<name>_<n-1>". */
    int AddVector(char *name, int *values, int n);
    /* Items "<name>_<row>_0" .. "<name>_<row>_<n-1>". */
    int AddMatrixRow(char *name, int *values, int row, int n);
    tagParameterItem *FindItem(char *name);
    void Clear();
    /* Splits "name=value"; a value starting with H or h is hexadecimal
     * (up to 32 bits, taken as two's complement), otherwise decimal.
     * name must hold 64 characters. 0 without "=", with a name longer
     * than 63 characters or a value that is not a number. */
    int GetNameValue(char *line, char *name, int &value);
    int LoadFromFile(FILE *fp);
    int SaveToFile(FILE *fp);

    tagParameterItem *m_pFirst;
    tagParameterItem *m_pLast;
    int m_nCount;

    /* 0 decimal, 1 "H%02X", 2 "H%04X", other "H%08X". */
    static int m_tOutputFormat;
};

class QUILLAT_API CFilter {
public:
    CFilter();
    ~CFilter();
    CFilter(const CFilter &) = delete;
    CFilter &operator=(const CFilter &) = delete;

    virtual void UpdateInternalParameter();
    virtual void InitParamList();
    virtual void CreateFilter() = 0;
    virtual void Initialize();
    virtual int LoadParamFromFile(FILE *fp);
    virtual int SaveParamToFile(FILE *fp);
    virtual int LoadParameterFile(char *path);
    virtual int SaveParameterFile(char *path);

    char m_szFilterName[256];
    CFilterParameterList m_ParamList;
};

struct tagFilterNode {
    CFilter *filter;  // not owned
    tagFilterNode *next;
};

class QUILLAT_API CMultiFilterProcessFlow : public CFilter {
public:
    CMultiFilterProcessFlow();
    ~CMultiFilterProcessFlow();

    void Initialize() override;
    /* The flow's own parameters, then every member's head and
     * parameters; 0 as soon as one of them fails. */
    int LoadParamFromFile(FILE *fp) override;
    int SaveParamToFile(FILE *fp) override;
    virtual void CreateFlow() = 0;

    /* Appends suffix (when given) to the filter's name, then the filter
     * to the members. Null when the node cannot be allocated. */
    tagFilterNode *AddFilter(CFilter *filter, char *suffix);
    CFilter *FindItem(char *name);
    void Clear();

    tagFilterNode *m_pFirst;
    tagFilterNode *m_pLast;
    int m_nCount;
};

#endif
