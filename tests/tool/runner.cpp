#include "tests/tool/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// MORVU_TOOL_UNDER_TEST names another build of the tool to run in this
// tree's place: morvu.exe under Wine, through tests/wine_tool/run_morvu.sh.
std::string MorvuBinary() {
    const char* other = std::getenv("MORVU_TOOL_UNDER_TEST");
    return other && *other ? other : MORVU_TOOL_BINARY;
}

bool TestingWindowsTool() {
    const char* other = std::getenv("MORVU_TOOL_UNDER_TEST");
    return other && *other;
}

std::set<std::string> FolderNames(const std::string& path) {
    std::set<std::string> names;
    DIR* d = opendir(path.c_str());
    // A folder that cannot be opened gives the same empty set as an empty one.
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
}
std::string MorvuSampleBinary() { return MORVU_SAMPLE_BINARY; }

RunResult RunMorvu(std::vector<std::string> args, std::optional<std::string> stdinText,
                   const std::string& workDir) {
    return RunProgram(MorvuBinary(), std::move(args), std::move(stdinText), workDir);
}

namespace {

// The child's side of a run, after its descriptors are in place: into the
// folder, then the program. Never returns.
[[noreturn]] void ExecInFolder(const std::string& program, std::vector<std::string>& args,
                               const std::string& workDir) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// How the child ended: its exit code, or 128 + the signal that ended it.
int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads what is there on fd into the output or the error text; false once the
// side has ended (its end, or an error other than an interruption).
bool DrainOnce(int fd, int outFd, RunResult& result) {
    char buffer[65536];
    ssize_t r = read(fd, buffer, sizeof buffer);
    if (r > 0) {
        (fd == outFd ? result.out : result.err).append(buffer, size_t(r));
        return true;
    }
    return r < 0 && errno == EINTR;
}

}  // namespace

RunResult RunProgram(const std::string& program, std::vector<std::string> args,
                     std::optional<std::string> stdinText, const std::string& workDir) {
    RunResult result{-1, std::string(), std::string()};
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    // A child that exits before reading all its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        ExecInFolder(program, args, workDir);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }

    // Feed and drain at once, so that neither side can block on a full pipe.
    std::string input = stdinText.value_or(std::string());
    size_t fed = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int openReaders = 2;
    bool outOpen = true, errOpen = true;
    while (openReaders > 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = pollfd{out[0], POLLIN, 0};
        if (errOpen) fds[n++] = pollfd{err[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = pollfd{inFd, POLLOUT, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + fed, input.size() - fed);
                if (w > 0) fed += size_t(w);
                if (w < 0 || fed == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            if (DrainOnce(fds[i].fd, out[0], result)) continue;
            if (fds[i].fd == out[0]) outOpen = false;
            else errOpen = false;
            --openReaders;
        }
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    close(err[0]);
    result.exitCode = WaitForExit(pid);
    return result;
}

RunResult RunMorvuOnTerminal(std::vector<std::string> args, const std::string& workDir) {
    RunResult result{-1, std::string(), std::string()};
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    std::string slaveName = ptsname(master);
    int out[2];
    if (pipe(out) != 0) return result;

    std::string program = MorvuBinary();
    pid_t pid = fork();
    if (pid == 0) {
        int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        int devNull = open("/dev/null", O_RDONLY);
        if (slave < 0 || devNull < 0) _exit(126);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(slave, 2);
        for (int fd : {slave, devNull, master, out[0], out[1]}) close(fd);
        ExecInFolder(program, args, workDir);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        close(master);
        return result;
    }
    // The terminal's side reports an error instead of an end once the child
    // has closed it; both mean it is done.
    bool outOpen = true, ttyOpen = true;
    while (outOpen || ttyOpen) {
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = pollfd{out[0], POLLIN, 0};
        if (ttyOpen) fds[n++] = pollfd{master, POLLIN, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (DrainOnce(fds[i].fd, out[0], result)) continue;
            if (fds[i].fd == out[0]) outOpen = false;
            else ttyOpen = false;
        }
    }
    close(out[0]);
    close(master);
    result.exitCode = WaitForExit(pid);
    return result;
}
