// tivel: the scene tool's entry point.
#include <iostream>

#include "tivel/commands/commands.h"

int main(int argc, char** argv) { return tivel::tool::RunTivel(argc, argv, std::cout, std::cerr); }
