#pragma once
// A child program whose standard output the test reads, killed without warning (SIGKILL on
// Linux, TerminateProcess on Windows): the crash the store must survive.
#include <memory>
#include <string>
#include <vector>

namespace marivane::test {

// The folder this test program lives in (its helper programs sit beside it).
std::string own_folder();

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    // What the child wrote during the next `ms` milliseconds (empty once it has ended).
    std::string read_for(int ms);
    // Kills the child at once, waits for it, and returns what it wrote that was not read yet.
    std::string kill_and_drain();
    bool started() const;

private:
    struct Handles;
    std::unique_ptr<Handles> h_;
};

}  // namespace marivane::test
