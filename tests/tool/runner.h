// Runs the morvu tool (or another program) as a user would, and collects what
// it printed and how it ended.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

struct RunResult {
    int exitCode;   // 128 + the signal's number when a signal ended it
    std::string out;
    std::string err;
};

// A row of a table of command lines: a name for the trace, the arguments, and
// what the run must end with: its exit code, and its standard error (whole or
// in part, as the table's loop compares).
struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
};

// The built morvu binary with these arguments; stdinText, when given, is fed
// to its standard input (otherwise it reads an empty one). workDir, when not
// empty, is its current folder.
RunResult RunMorvu(std::vector<std::string> args, std::optional<std::string> stdinText = std::nullopt,
                   const std::string& workDir = std::string());

RunResult RunProgram(const std::string& program, std::vector<std::string> args,
                     std::optional<std::string> stdinText = std::nullopt,
                     const std::string& workDir = std::string());

// As RunMorvu, with standard error a terminal (a pseudo-terminal the test
// reads), as when a user runs the tool by hand. The terminal turns each "\n"
// into "\r\n".
RunResult RunMorvuOnTerminal(std::vector<std::string> args, const std::string& workDir = std::string());

// The path of a program built beside the tests.
std::string MorvuBinary();
// Whether the tool under test is the Windows one under Wine: tests of what
// only the Linux tool does (symbolic links, permission bits, signals, a
// terminal, the mount) skip themselves then.
bool TestingWindowsTool();
// In a test of what only the Linux tool has or does: skipped then, saying why.
#define SKIP_FOR_WINDOWS_TOOL(why) \
    if (TestingWindowsTool()) GTEST_SKIP() << "Linux only: " << why
std::string MorvuSampleBinary();

// Every name in a folder, hidden ones (a left-over temporary file) included.
std::set<std::string> FolderNames(const std::string& path);
