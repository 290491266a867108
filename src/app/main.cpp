// orvdesk: the program's entry.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/page_call_demo.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (orv::IsRegistrationSwitch(a)) return 0;
  }
  if (!args.empty() && args[0] == "--call") {
    return orv::RunPageCallDemo(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::fprintf(stderr, "usage: orvdesk --call METHOD [ARG...]\n");
  return 2;
}
