/*
 * Runs the merge tool and passes its result on as exit status.
 */
#include "merge_tool.h"

int main(int argc, char **argv)
{
    return quillat_merge_main(argc, argv);
}
