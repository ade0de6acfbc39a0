#pragma once
// The named steps at which a test of kills and races holds the process
// still: with PLEMA_STOP_AT=a,b in the environment, the process stops
// itself (SIGSTOP) at each of the steps a and b, and goes on when the test
// lets it (SIGCONT). Without it, nothing happens.
//
// The steps: "opening", after a file's name is checked and before the file
// is opened (an output, a trace, a page); the journal's "claiming",
// "renaming", "publishing", "renamed", "published", and "ending", before
// the row of the run's end is written.
namespace platform {

void stop_here_for_tests(const char* step);

}  // namespace platform
