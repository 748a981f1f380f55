#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lmvx::test {

struct ProgramResult
{
    int exitCode = -1;  // -1 when the program could not start or ended by a signal
    int startError = 0;  // the errno of a start that failed (ENOEXEC: a format the kernel does not run)
    std::string out;
    std::string err;
};

// Runs a program (found through PATH when the name holds no "/") to its end, with standard
// input from /dev/null and both output streams captured whole.
ProgramResult RunProgram(const std::vector<std::string>& argv);

// A program that runs while the object lives: its standard input is a pipe the object holds
// (its end tells the program to stop, also when the test process dies) and its standard
// output a pipe the test reads. The destructor kills and reaps it whatever state it is in.
class CChildProcess
{
public:
    explicit CChildProcess(const std::vector<std::string>& argv);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The next line of its standard output without the line end; empty when the output ends
    // or stays silent for the whole timeout.
    std::string ReadLine(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

}  // namespace lmvx::test
