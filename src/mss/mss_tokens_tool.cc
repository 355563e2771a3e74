// Prints the tokens of a style sheet, one token text per line, up to and
// including the final EOF or error token.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "mss/scanner.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mss-tokens FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  quorbel::mss::scanner s(content);
  for (;;) {
    const quorbel::mss::token t = s.Next();
    std::cout << t.String() << '\n';
    if (t.t == quorbel::mss::tokEOF || t.t == quorbel::mss::tokError) break;
  }
  return 0;
}
