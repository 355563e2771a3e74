// A stand-in for MapServer's CGI program, for the tests. Like mapserv it
// reads the file named by the MAP parameter of QUERY_STRING; the file's
// first line says what to do:
//   raw     write the rest of the file to standard output, unchanged
//   echo    answer image/png with "cwd=DIR", "argc=N" and every environment
//           entry, one per line, sorted
//   sleep   sleep for a minute, then answer
//   crash   write a valid image answer in part, then abort
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string mapParam() {
  const char* q = std::getenv("QUERY_STRING");
  std::stringstream in(q ? q : "");
  std::string pair;
  while (std::getline(in, pair, '&')) {
    if (pair.rfind("MAP=", 0) == 0) return unescape(pair.substr(4));
  }
  return "";
}

}  // namespace

int main(int argc, char**) {
  std::ifstream file(mapParam(), std::ios::binary);
  if (!file) {
    std::cout << "Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno mapfile";
    return 0;
  }
  std::string mode;
  std::getline(file, mode);
  std::string rest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (mode == "raw") {
    std::cout << rest;
  } else if (mode == "echo") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::sort(env.begin(), env.end());
    char cwd[4096];
    std::cout << "Content-Type: image/png\r\n\r\n";
    std::cout << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    std::cout << "argc=" << argc << "\n";
    for (const auto& e : env) std::cout << e << "\n";
  } else if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    std::cout << "Content-Type: image/png\r\n\r\nlate";
  } else if (mode == "crash") {
    std::cout << "Content-Type: image/png\r\n\r\n\x89PNG" << std::flush;
    std::abort();
  } else {
    std::cout
        << "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nunknown mode";
  }
  return 0;
}
