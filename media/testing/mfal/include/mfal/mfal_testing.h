// File-access tables (scmn_mfal) for tests. Each object owns the table and
// its user data; keep it alive until every parser using it is deleted.
#ifndef MFAL_MFAL_TESTING_H
#define MFAL_MFAL_TESTING_H

#include <cstdint>
#include <string>
#include <vector>

#include <vornscmn/scmn_mfal.h>

namespace mfal {

// Every open is an independent descriptor with its own position.
class PosixFile {
public:
    explicit PosixFile(std::string path);
    PosixFile(const PosixFile &) = delete;
    PosixFile &operator=(const PosixFile &) = delete;
    scmn_mfal *table() { return &table_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    scmn_mfal table_{};
};

// A memory block; every open has its own position.
class MemFile {
public:
    explicit MemFile(std::vector<uint8_t> data);
    MemFile(const void *data, size_t size);
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    scmn_mfal *table() { return &table_; }
    const std::vector<uint8_t> &data() const { return data_; }

private:
    std::vector<uint8_t> data_;
    scmn_mfal table_{};
};

// Wraps another table. Calls of open, close, read, tell, seek, skip and
// size are numbered from 0 in the order they happen (one counter for
// all); a fault can make call number N (and, when sticky, every later
// one) fail or, for reads, come back short. It can limit the number of
// handles open at once, and it records every misuse: closing a handle
// twice or one it never opened, using a closed handle, calling write.
class FaultyFile {
public:
    enum class Op { Open, Close, Read, Tell, Seek, Skip, Size };
    enum class Kind { Fail, Short };

    explicit FaultyFile(const scmn_mfal *inner);
    ~FaultyFile();
    FaultyFile(const FaultyFile &) = delete;
    FaultyFile &operator=(const FaultyFile &) = delete;
    scmn_mfal *table() { return &table_; }

    // Fault at call number `at` (-1: none). A short read returns half of
    // what was asked (at least one byte less) and moves only that far.
    void set_fault(int64_t at, Kind kind = Kind::Fail, bool sticky = false);
    // Only calls of this operation count and fail (clear_op_filter undoes).
    void set_op_filter(Op op);
    void clear_op_filter();
    // At most n handles open at once (-1: no limit).
    void set_open_limit(int n) { open_limit_ = n; }
    // Forget counters, handles and faults.
    void reset();

    int64_t calls() const { return calls_; }   // calls counted so far
    int64_t faults() const { return faults_; } // faults injected so far
    int opened() const { return opened_; }     // opens that succeeded
    int live() const { return live_; }         // handles open now
    int max_live() const { return max_live_; }
    const std::vector<int32_t> &open_modes() const { return modes_; }
    // Misuse seen so far, one line each; empty when all was well.
    const std::vector<std::string> &errors() const { return errors_; }
    // Every handle opened was closed exactly once and nothing was misused.
    bool clean() const { return live_ == 0 && errors_.empty(); }
    void report(std::string line) { errors_.push_back(std::move(line)); }

    struct Handle; // internal

private:
    bool inject(Op op, bool *short_read);
    Handle *check(void *file, const char *what);
    static FaultyFile *self(const scmn_mfal *t);

    static void *s_open(const scmn_mfal *t, int32_t mode);
    static int32_t s_close(void *f);
    static int32_t s_read(void *f, void *buf, int32_t n);
    static int32_t s_write(void *f, const void *buf, int32_t n);
    static int32_t s_tell(void *f, int64_t *pos);
    static int32_t s_seek(void *f, const int64_t *pos);
    static int32_t s_skip(void *f, const int64_t *count);
    static int32_t s_size(void *f, int64_t *size);

    scmn_mfal table_{};
    const scmn_mfal *inner_;
    int64_t fault_at_ = -1;
    Kind fault_kind_ = Kind::Fail;
    bool sticky_ = false;
    bool filter_ = false;
    Op filter_op_ = Op::Open;
    int open_limit_ = -1;
    int64_t calls_ = 0;
    int64_t faults_ = 0;
    int opened_ = 0;
    int live_ = 0;
    int max_live_ = 0;
    std::vector<int32_t> modes_;
    std::vector<std::string> errors_;
    std::vector<Handle *> handles_; // kept until reset/destruction
};

// Whole file into memory; empty on failure.
std::vector<uint8_t> read_file(const std::string &path);

} // namespace mfal

#endif
