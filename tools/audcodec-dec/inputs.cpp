#include "dec_input.h"

// Add one "X(input_<fmt>) \" line per format above the closing comment.
#define DEC_INPUT_LIST(X) \
    X(input_aac) \
    X(input_mpa) \
    X(input_flac) \
    X(input_wav) \
    /* end of list */

#define DECLARE_INPUT(n) extern const dec_input n;
DEC_INPUT_LIST(DECLARE_INPUT)

const dec_input *const *dec_input_table()
{
#define LIST_INPUT(n) &n,
    static const dec_input *const table[] = {DEC_INPUT_LIST(LIST_INPUT) nullptr};
    return table;
}
