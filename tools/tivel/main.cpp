// tivel: the scene tool's entry point.
#include <cstdio>
#include <iostream>
#include <new>

#include "tivel/commands/commands.h"

int main(int argc, char** argv) {
  // RunTivel turns every failure of a command into one message; this catches
  // what fails before a command runs.
  try {
    return tivel::tool::RunTivel(argc, argv, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::fputs("tivel: out of memory before the command could run\n", stderr);
    return 1;
  } catch (...) {
    std::fputs("tivel: failed before the command could run\n", stderr);
    return 1;
  }
}
