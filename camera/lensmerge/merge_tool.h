// The merge tool: quillat_merge REF P1 P2 P3 WB.
#ifndef QUILLAT_MERGE_TOOL_H
#define QUILLAT_MERGE_TOOL_H

// Loads the five files (each must hold its 192 or 6 whole numbers: a
// short or non-numeric file is refused with a message), merges, and writes each profile Pk as its name
// without the last four characters followed by "_new.txt" (the
// arguments are cut to those stems). 0 when the three files are written,
// -1 otherwise.
int quillat_merge_main(int argc, char **argv);

#endif
