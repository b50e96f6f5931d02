#include "pic_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <vector>

#include "md5.h"

void pic_yuv420p(const simgp_img &pic, std::string &out)
{
    const int w = pic.width[0], h = pic.height[0];
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    out.clear();
    out.reserve((size_t)w * h + 2 * (size_t)cw * ch);
    for (int y = 0; y < h; y++)
        out.append((const char *)pic.plane[0] + (ptrdiff_t)y * pic.stride[0], (size_t)w);
    for (int p = 1; p <= 2; p++)
        for (int y = 0; y < ch; y++)
            out.append((const char *)pic.plane[p] + (ptrdiff_t)y * pic.stride[p], (size_t)cw);
}

namespace {

// One plane's visible rows packed into dst.
void pack_rows(uint8_t *dst, const uint8_t *src, ptrdiff_t stride, int w, int h)
{
    for (int y = 0; y < h; y++, src += stride, dst += w)
        memcpy(dst, src, (size_t)w);
}

// A picture's packed bytes. Grown without clearing: every byte is written
// before it is read.
struct pic_bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0, cap = 0;
    void reserve(size_t n)
    {
        if (n > cap) {
            data.reset(new uint8_t[n]);
            cap = n;
        }
        size = n;
    }
};

size_t yuv420p_size(int w, int h)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    return (size_t)w * h + 2 * (size_t)cw * ch;
}

// pic_yuv420p's bytes, by pack_rows.
void pack_yuv420p(const simgp_img &pic, pic_bytes &out)
{
    const int w = pic.width[0], h = pic.height[0];
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    out.reserve(yuv420p_size(w, h));
    uint8_t *d = out.data.get();
    pack_rows(d, static_cast<const uint8_t *>(pic.plane[0]), pic.stride[0], w, h);
    d += (size_t)w * h;
    for (int p = 1; p <= 2; p++, d += (size_t)cw * ch)
        pack_rows(d, static_cast<const uint8_t *>(pic.plane[p]), pic.stride[p], cw, ch);
}

}  // namespace

std::string pic_yuv420p(const simgp_img &pic)
{
    std::string out;
    pic_yuv420p(pic, out);
    return out;
}

namespace {

class FileWriter : public PicWriter {
public:
    explicit FileWriter(FILE *f) : f_(f) {}
    ~FileWriter() override
    {
        if (f_)
            fclose(f_);
    }
    bool prepare() override
    {
        if (!cut_)
            cut_ = f_ && ftruncate(fileno(f_), 0) == 0 ? 1 : -1;
        return cut_ > 0;
    }
    bool finish() override
    {
        bool ok = prepare() && f_ && !ferror(f_) && !failed_;
        if (f_ && fclose(f_) != 0)
            ok = false;
        f_ = nullptr;
        return ok;
    }

protected:
    // The first picture gives the header's size; later pictures may have
    // another (written at their own size, as ffmpeg -autoscale 0 does).
    bool take_size(const simgp_img &pic)
    {
        if (pic.width[0] <= 0 || pic.height[0] <= 0 || !prepare())
            return false;
        if (frames_ == 0)
            w_ = pic.width[0], h_ = pic.height[0];
        return true;
    }
    FILE *f_;
    int cut_ = 0;  // the old contents: 0 still there, 1 cut, -1 the cut failed
    bool failed_ = false;  // a write past the stream's buffer failed
    long frames_ = 0;
    int w_ = 0, h_ = 0;
};

class YuvWriter : public FileWriter {
public:
    using FileWriter::FileWriter;
    void set_info(const pic_stream_info &) override {}
    void set_sar(int, int) override {}
    bool write(const simgp_img &pic) override
    {
        if (!take_size(pic))
            return false;
        frames_++;
        const int w = pic.width[0], h = pic.height[0], cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Straight from the picture's rows (no copy): one gather write per
        // IOV_MAX rows, a packed plane as one piece.
        if (fflush(f_) != 0)
            return false;
        rows_.clear();
        for (int p = 0; p < 3; p++) {
            const int pw = p ? cw : w, ph = p ? ch : h;
            const auto *base = static_cast<const uint8_t *>(pic.plane[p]);
            if (pic.stride[p] == pw) {
                rows_.push_back({const_cast<uint8_t *>(base), (size_t)pw * ph});
                continue;
            }
            for (int y = 0; y < ph; y++)
                rows_.push_back({const_cast<uint8_t *>(base + (ptrdiff_t)y * pic.stride[p]), (size_t)pw});
        }
        return write_all(rows_.data(), rows_.size());
    }

private:
    bool write_all(iovec *v, size_t n)
    {
        const int fd = fileno(f_);
        while (n) {
            const int k = n < (size_t)IOV_MAX ? (int)n : IOV_MAX;
            ssize_t done = writev(fd, v, k);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                failed_ = true;
                return false;
            }
            // Past the pieces written whole; a piece written in part
            // goes again from where it stopped.
            while (n && (size_t)done >= v->iov_len) {
                done -= (ssize_t)v->iov_len;
                v++, n--;
            }
            if (n && done) {
                v->iov_base = static_cast<uint8_t *>(v->iov_base) + done;
                v->iov_len -= (size_t)done;
            }
        }
        return true;
    }
    std::vector<iovec> rows_;  // kept across pictures: no allocation per picture
};

class Framemd5Writer : public FileWriter {
public:
    Framemd5Writer(FILE *f, const pic_stream_info &info) : FileWriter(f), info_(info) {}
    void set_info(const pic_stream_info &info) override
    {
        if (frames_ == 0)
            info_ = info;
    }
    void set_sar(int num, int den) override
    {
        if (frames_ == 0) {
            info_.sar_num = num;
            info_.sar_den = den;
        }
    }
    bool write(const simgp_img &pic) override
    {
        if (!take_size(pic))
            return false;
        if (frames_ == 0)
            fprintf(f_,
                    "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: %d/%d\n#media_type 0: video\n"
                    "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: %d/%d\n"
                    "#stream#, dts,        pts, duration,     size, hash\n",
                    info_.tb_num, info_.tb_den, w_, h_, info_.sar_num, info_.sar_den);
        pic_yuv420p(pic, bytes_);
        Md5 md5;
        md5.update((const uint8_t *)bytes_.data(), bytes_.size());
        fprintf(f_, "0, %10ld, %10ld, %8d, %8zu, %s\n", frames_, frames_, 1, bytes_.size(), md5.hex().c_str());
        frames_++;
        return !ferror(f_);
    }

private:
    pic_stream_info info_;
    std::string bytes_;
};

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The pictures wait as packed yuv420p copies; the thread gives each to the
// inner writer as a picture of its own (strides = widths).
class BehindWriter : public PicWriter {
public:
    BehindWriter(PicWriter *inner, int depth) : inner_(inner), depth_(depth > 0 ? depth : 1) {}
    PicWriter *release() { return inner_.release(); }
    ~BehindWriter() override
    {
        if (started_)
            stop();
    }
    bool start()
    {
        started_ = pthread_create(&th_, nullptr, main_of, this) == 0;
        return started_;
    }
    void set_info(const pic_stream_info &info) override
    {
        pthread_mutex_lock(&inner_mu_);
        inner_->set_info(info);
        pthread_mutex_unlock(&inner_mu_);
    }
    void set_sar(int num, int den) override
    {
        pthread_mutex_lock(&inner_mu_);
        inner_->set_sar(num, den);
        pthread_mutex_unlock(&inner_mu_);
    }
    bool write(const simgp_img &pic) override
    {
        if (pic.width[0] <= 0 || pic.height[0] <= 0)
            return false;
        pthread_mutex_lock(&mu_);
        while (!failed_ && (int)queue_.size() >= depth_)
            pthread_cond_wait(&room_, &mu_);
        pic_bytes bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        const bool failed = failed_;
        pthread_mutex_unlock(&mu_);
        if (failed)
            return false;
        pack_yuv420p(pic, bytes);
        pthread_mutex_lock(&mu_);
        queue_.push_back(item{std::move(bytes), pic.width[0], pic.height[0]});
        pthread_cond_signal(&work_);
        pthread_mutex_unlock(&mu_);
        return true;
    }
    bool finish() override
    {
        if (!started_)
            return false;
        stop();
        const bool ok = !failed_;
        return inner_->finish() && ok;
    }

private:
    struct item {
        pic_bytes bytes;
        int w, h;
    };
    void stop()
    {
        pthread_mutex_lock(&mu_);
        closing_ = true;
        pthread_cond_signal(&work_);
        pthread_mutex_unlock(&mu_);
        pthread_join(th_, nullptr);
        started_ = false;
    }
    static void *main_of(void *self)
    {
        static_cast<BehindWriter *>(self)->run();
        return nullptr;
    }
    void run()
    {
        // A long file's old contents go here, while the first pictures
        // are decoded.
        pthread_mutex_lock(&inner_mu_);
        const bool cut = inner_->prepare();
        pthread_mutex_unlock(&inner_mu_);
        pthread_mutex_lock(&mu_);
        if (!cut)
            failed_ = true;
        for (;;) {
            while (queue_.empty() && !closing_)
                pthread_cond_wait(&work_, &mu_);
            if (queue_.empty())
                break;
            item it = std::move(queue_.front());
            queue_.pop_front();
            const bool skip = failed_;
            pthread_mutex_unlock(&mu_);
            if (!made_)
                make_spares(it.bytes.size);
            bool ok = true;
            if (!skip) {
                simgp_img p{};
                const int cw = (it.w + 1) / 2, ch = (it.h + 1) / 2;
                uint8_t *b = it.bytes.data.get();
                p.width[0] = it.w, p.height[0] = it.h, p.stride[0] = it.w, p.plane[0] = b;
                for (int k = 1; k <= 2; k++) {
                    p.width[k] = cw, p.height[k] = ch, p.stride[k] = cw;
                    p.plane[k] = b + (size_t)it.w * it.h + (size_t)(k - 1) * cw * ch;
                }
                pthread_mutex_lock(&inner_mu_);
                ok = inner_->write(p);
                pthread_mutex_unlock(&inner_mu_);
            }
            pthread_mutex_lock(&mu_);
            if (!ok)
                failed_ = true;
            spare_.push_back(std::move(it.bytes));
            pthread_cond_signal(&room_);
        }
        pthread_mutex_unlock(&mu_);
    }
    // At the first picture: the copies the queue can hold, made and their
    // pages touched here rather than by the writing caller, one at a time
    // so that the next write() finds the first soon.
    void make_spares(size_t size)
    {
        made_ = true;
        for (int i = 0; i < depth_; i++) {
            pic_bytes b;
            b.reserve(size);
            memset(b.data.get(), 0, size);
            pthread_mutex_lock(&mu_);
            spare_.push_back(std::move(b));
            pthread_mutex_unlock(&mu_);
        }
    }
    std::unique_ptr<PicWriter> inner_;
    const int depth_;
    pthread_t th_{};
    bool started_ = false;
    pthread_mutex_t mu_ = PTHREAD_MUTEX_INITIALIZER;        // the queue
    pthread_mutex_t inner_mu_ = PTHREAD_MUTEX_INITIALIZER;  // the inner writer
    pthread_cond_t work_ = PTHREAD_COND_INITIALIZER;  // a picture queued, or closing
    pthread_cond_t room_ = PTHREAD_COND_INITIALIZER;  // a picture written
    std::deque<item> queue_;
    std::vector<pic_bytes> spare_;  // written copies, kept for reuse
    bool made_ = false;  // the spares of make_spares (the writing thread's own)
    bool closing_ = false;
    bool failed_ = false;
};

}  // namespace

PicWriter *pic_writer_behind(PicWriter *inner, int depth)
{
    auto *w = new BehindWriter(inner, depth);
    if (!w->start()) {
        w->release();
        delete w;
        return inner;
    }
    return w;
}

PicWriter *pic_writer_open(const std::string &path, const pic_stream_info &info)
{
    const bool md5 = ends_with(path, ".framemd5"), yuv = ends_with(path, ".yuv");
    if (!md5 && !yuv)
        return nullptr;
    // Opened without cutting: the writer cuts the old contents before its
    // first picture (prepare), on its own thread when it has one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return nullptr;
    }
    if (md5)
        return new Framemd5Writer(f, info);
    return new YuvWriter(f);
}
