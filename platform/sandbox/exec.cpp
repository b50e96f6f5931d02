// Program starts: logged, and run from the root's bin directory.
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string log_line(const char *const argv[])
{
    std::string line;
    for (int i = 0; argv[i]; ++i) {
        if (i)
            line += '\t';
        for (const char *p = argv[i]; *p; ++p) {
            if (*p == '\t')
                line += "\\t";
            else if (*p == '\n')
                line += "\\n";
            else if (*p == '\\')
                line += "\\\\";
            else
                line += *p;
        }
    }
    return line + '\n';
}

bool append_log(const std::string &line)
{
    const int fd = sandbox_open("/exec.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    flock(fd, LOCK_EX);  // one line per start, also across processes
    const bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    close(fd);
    return ok;
}

int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

extern "C" int run_argv(const char *const argv[])
{
    if (!argv || !argv[0] || !argv[0][0]) {
        errno = EINVAL;
        return -1;
    }
    const char *root = std::getenv("PLATFORM_ROOT");
    const bool sandboxed = root && *root;
    std::string program = argv[0];
    if (sandboxed) {
        if (!append_log(log_line(argv)))
            return -1;
        const std::string name = program.substr(program.rfind('/') + 1);
        program = platform::sandbox_path(("/bin/" + name).c_str());
        if (name.empty() || access(program.c_str(), X_OK) != 0)
            return 0;
    }
    pid_t pid;
    char *const *args = const_cast<char *const *>(argv);
    const int e = sandboxed ? posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ)
                            : posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args, environ);
    if (e != 0) {
        errno = e;
        return -1;
    }
    return wait_status(pid);
}

extern "C" FILE *popen_argv(const char *const argv[], pid_t *pid)
{
    if (!argv || !argv[0] || !argv[0][0] || !pid) {
        errno = EINVAL;
        return nullptr;
    }
    const char *root = std::getenv("PLATFORM_ROOT");
    const bool sandboxed = root && *root;
    std::string program = argv[0];
    if (sandboxed) {
        if (!append_log(log_line(argv)))
            return nullptr;
        const std::string name = program.substr(program.rfind('/') + 1);
        program = platform::sandbox_path(("/bin/" + name).c_str());
        if (name.empty() || access(program.c_str(), X_OK) != 0) {
            errno = ENOENT;
            return nullptr;
        }
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char *const *args = const_cast<char *const *>(argv);
    const int e = sandboxed ? posix_spawn(pid, program.c_str(), &actions, nullptr, args, environ)
                            : posix_spawnp(pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (e != 0) {
        close(fds[0]);
        errno = e;
        return nullptr;
    }
    FILE *stream = fdopen(fds[0], "r");
    if (!stream) {
        close(fds[0]);
        wait_status(*pid);
    }
    return stream;
}

extern "C" int pclose_argv(FILE *stream, pid_t pid)
{
    if (stream)
        std::fclose(stream);
    return pid > 0 ? wait_status(pid) : -1;
}
