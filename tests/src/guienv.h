#pragma once

#include <string>
#include <vector>

class CApp;

namespace AppTest {

// The folders of the private test home (HOME, XDG folders, device folder).
const std::string& Root();
// The test's own application object, initialised as the program's start-up
// initialises it (configuration, image and layout handlers, embedded layout)
// but without a main window.
CApp& App();

// The role this process was started in by RunChild; empty in the parent.
std::string Role();

struct SChild
{
    int pid = -1;
    int out = -1; // read end of the child's stdout
};
// Starts this test program again in a role (see ChildRole in the tests),
// with the same environment plus extra variables "NAME=value".
SChild StartChild(const std::string& role, const std::vector<std::string>& env = {});
// Reads the child's stdout until a line equal to `line` (true) or its end.
bool ReadUntil(SChild& child, const std::string& line, std::string* all = nullptr);
// Waits for the child; its exit status as the shell reports it.
int Wait(SChild& child);

// Errors and warnings logged through the toolkit so far (they also go to
// stderr; never into boxes).
int LoggedErrors();

// Runs pending events and deletes windows that asked to be destroyed.
void Flush();

} // namespace AppTest
