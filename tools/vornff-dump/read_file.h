// A read-only scmn_mfal table over a file on disk whose handles buffer
// their reads: parsers that read a few bytes at a time (a PCM sample, a
// box header) cost no system call each. Used by the command-line tools.
#ifndef VORNFF_DUMP_READ_FILE_H
#define VORNFF_DUMP_READ_FILE_H

#include <string>

#include <vornscmn/scmn_mfal.h>

namespace vdump {

class ReadFile {
public:
    explicit ReadFile(std::string path);
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;
    scmn_mfal *table() { return &table_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    scmn_mfal table_{};
};

} // namespace vdump

#endif
