/*
 * Reads a text file word by word and describes the first problem in words, or returns an empty
 * string; it stops after count values, so anything behind them is not examined.
 */
#include "profile_check.h"

#include <cctype>
#include <cstdio>

std::string quillat_check_values(const char *path, int count)
{
    FILE *fp = path ? std::fopen(path, "r") : nullptr;
    if (!fp)
        return "cannot be read";
    std::string why;
    int values = 0;
    while (values < count && why.empty()) {
        int c;
        while ((c = std::fgetc(fp)) != EOF && std::isspace(c)) {
        }
        if (c == EOF) {
            why = "holds " + std::to_string(values) + " values, " + std::to_string(count) + " needed";
            break;
        }
        std::string word;
        bool number = true;
        size_t digits = 0;
        for (; c != EOF && !std::isspace(c); c = std::fgetc(fp)) {
            if (std::isdigit(c))
                digits++;
            else if (!((c == '-' || c == '+') && word.empty()))
                number = false;
            // Just the text quoted in the message is limited; the checks still cover the whole
            // word.
            if (word.size() < 24)
                word += static_cast<char>(c);
        }
        // The digit count catches a sign standing alone.
        if (!number || digits == 0)
            why = "value " + std::to_string(values + 1) + " is not a whole number: \"" + word + "\"";
        values++;
    }
    std::fclose(fp);
    return why;
}
