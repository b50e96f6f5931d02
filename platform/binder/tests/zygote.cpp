/*
 * Keeps a helper process that forks further processes on request, over one pipe for requests and
 * one for the new pids. zygoteStart must run before zygoteSpawn, which sends one fixed-size
 * Request and waits for its answer. Results come back through files that writeResult writes and
 * waitResult polls.
 */
#include "zygote.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace bt {

namespace {
int gRequest = -1, gReply = -1;

struct Request {
    // A plain pointer works across the pipe because the helper is a fork of this program, with the
    // same code at the same addresses.
    void (*fn)(const char *);
    char arg[256];
};

void zygoteLoop(int in, int out)
{
    signal(SIGCHLD, SIG_IGN);  // children are reaped by the kernel
    Request r;
    // A short read, including end of file once no write end is open, ends the helper.
    while (read(in, &r, sizeof r) == ssize_t(sizeof r)) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(in);
            close(out);
            signal(SIGCHLD, SIG_DFL);
            r.arg[sizeof r.arg - 1] = 0;
            r.fn(r.arg);
            _exit(0);
        }
        (void)!write(out, &pid, sizeof pid);
    }
    _exit(0);
}
}  // namespace

void zygoteStart()
{
    if (gRequest >= 0)
        return;
    int req[2], rep[2];
    if (pipe(req) != 0 || pipe(rep) != 0)
        abort();
    const pid_t pid = fork();
    if (pid == 0) {
        // With its own copy of the write end open, the helper would never see end of file.
        close(req[1]);
        close(rep[0]);
        zygoteLoop(req[0], rep[1]);
    }
    close(req[0]);
    close(rep[1]);
    gRequest = req[1];
    gReply = rep[0];
}

pid_t zygoteSpawn(void (*fn)(const char *arg), const std::string &arg)
{
    Request r{};
    r.fn = fn;
    std::strncpy(r.arg, arg.c_str(), sizeof r.arg - 1);
    pid_t pid = -1;
    if (write(gRequest, &r, sizeof r) != ssize_t(sizeof r) ||
        read(gReply, &pid, sizeof pid) != ssize_t(sizeof pid))
        return -1;
    return pid;
}

std::string waitResult(const std::string &path)
{
    for (int i = 0; i < 6000; ++i) {  // up to a minute on a loaded machine
        std::ifstream f(path);
        if (f) {
            std::stringstream s;
            s << f.rdbuf();
            return s.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

void writeResult(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes and so flushes the file before the rename shows it under path in
        // one step.
        std::ofstream f(tmp);
        f << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

}  // namespace bt
