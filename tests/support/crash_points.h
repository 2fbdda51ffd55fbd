#pragma once

// In a child process that tests kill part-way: writes each crash point of the
// file layer, one a line, to the file MARROWICK_TEST_INSTANTS names, and with
// MARROWICK_TEST_KILL_AT=<n> kills the process with SIGKILL at the n-th one
// (from 1), or at the first of that name when it is not a number.
namespace marrowick::test {

void watch_crash_points();

}  // namespace marrowick::test
