/*
 * Runs helper programs for the tests in two ways, both started through Spawn. RunProgram waits for
 * the program to end and only then reads its output back from in-memory files. CChildProcess
 * leaves the program running behind two pipes, hands out its output line by line, and ends it in
 * the destructor.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lmvx::test {
namespace {

// Starts argv with the three given descriptors as its standard streams; -1 when it fails, with
// the reason in `error` when given. Every other descriptor of the test is close-on-exec, so the
// child holds no pipe end of ours.
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, int err, int* error = nullptr)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so just these three streams survive the exec.
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself instead of setting errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != nullptr)
        *error = rc;
    return rc == 0 ? pid : -1;
}

int WaitForExitCode(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // An exit with 3 gives 3; death by SIGKILL gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadWhole(int fd)
{
    std::string text;
    char chunk[4096];
    // The child wrote through a duplicate that shares this file offset, which now stands at the
    // end of the output.
    lseek(fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv)
{
    ProgramResult result;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Unlike a pipe, a memory file has no reader to wait for, so a program with much output cannot
    // block while the parent sits in waitpid.
    int out = memfd_create("stdout", MFD_CLOEXEC);
    int err = memfd_create("stderr", MFD_CLOEXEC);
    if (in >= 0 && out >= 0 && err >= 0) {
        const pid_t pid = Spawn(argv, in, out, err, &result.startError);
        if (pid > 0) {
            result.exitCode = WaitForExitCode(pid);
            result.out = ReadWhole(out);
            result.err = ReadWhole(err);
        }
    }
    CloseIfOpen(in);
    CloseIfOpen(out);
    CloseIfOpen(err);
    return result;
}

CChildProcess::CChildProcess(const std::vector<std::string>& argv)
{
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    m_pid = Spawn(argv, input[0], output[1], output[1]);
    close(input[0]);
    // While the parent kept this write end open, ReadLine would never see the end of the output.
    close(output[1]);
    m_stdin = input[1];
    m_stdout = output[0];
}

CChildProcess::~CChildProcess()
{
    CloseIfOpen(m_stdin);
    if (m_pid > 0) {
        // Only this destructor reaps the child, so until then the pid cannot pass to another
        // process.
        kill(m_pid, SIGKILL);
        WaitForExitCode(m_pid);
    }
    CloseIfOpen(m_stdout);
}

std::string CChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    if (m_stdout < 0)
        return line;
    for (;;) {
        // The timeout covers the whole line: if 40 of 100 ms are gone, the next poll waits at most
        // 60.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{m_stdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char byte;
        // Reading single bytes leaves whatever follows the line end in the pipe for the next call.
        if (read(m_stdout, &byte, 1) != 1)
            return {};
        if (byte == '\n')
            return line;
        line.push_back(byte);
    }
}

}  // namespace lmvx::test
