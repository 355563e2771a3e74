// Measures how the preview server bears clients that send their requests
// slowly: it keeps COUNT connections to 127.0.0.1:PORT that each send half a
// request header and then one byte a second, opening a new one whenever the
// server ends one, and once a second it asks for the project listing as an
// ordinary client would and reads the server's memory and thread count from
// /proc/PID/status. It stops by itself after SECONDS.
//
//   slow_clients_tool PORT PID COUNT SECONDS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr long kMaxCount = 10000;
constexpr long kMaxSeconds = 120;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A non-blocking connection that has begun to connect; -1 on failure.
int openSlow(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One ordinary request on a connection of its own, with a limit of five
// seconds; the status, or 0 when no answer came.
int fetchListing(int port, double& ms) {
  auto start = clock_type::now();
  int status = 0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET /api/v1/projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
      char buf[64] = {};
      ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
      if (n >= 12 && std::strncmp(buf, "HTTP/1.1 ", 9) == 0) status = std::atoi(buf + 9);
    }
  }
  ::close(fd);
  ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  return status;
}

// "VmRSS:" in KiB and "Threads:" of /proc/PID/status.
void readStatus(long pid, long& rssKiB, long& threads) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  rssKiB = threads = -1;
  while (in >> key) {
    if (key == "VmRSS:") in >> rssKiB;
    if (key == "Threads:") in >> threads;
    in.ignore(1 << 20, '\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT PID COUNT SECONDS\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const long pid = std::atol(argv[2]);
  const long count = std::clamp(std::atol(argv[3]), 1L, kMaxCount);
  const long seconds = std::clamp(std::atol(argv[4]), 1L, kMaxSeconds);

  rlimit fds{};
  ::getrlimit(RLIMIT_NOFILE, &fds);
  fds.rlim_cur = fds.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &fds);

  const std::string partial =
      "GET /api/v1/projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
  struct slow {
    int fd = -1;
    bool sentHead = false;
  };
  std::vector<slow> conns(static_cast<size_t>(count));
  long opened = 0, endedByServer = 0, openFailures = 0;
  long maxRss = 0, maxThreads = 0, served = 0, refused = 0, lost = 0;
  double worstMs = 0, totalMs = 0;

  const auto end = clock_type::now() + std::chrono::seconds(seconds);
  auto nextTick = clock_type::now();
  while (clock_type::now() < end) {
    // Keep every slot filled, as an attacker would.
    for (auto& c : conns) {
      if (c.fd >= 0) continue;
      c.fd = openSlow(port);
      c.sentHead = false;
      if (c.fd < 0) {
        openFailures++;
        continue;
      }
      opened++;
    }
    std::vector<pollfd> pfds;
    pfds.reserve(conns.size());
    for (auto& c : conns) {
      pfds.push_back({c.fd, static_cast<short>(POLLIN | (c.sentHead ? 0 : POLLOUT)), 0});
    }
    ::poll(pfds.data(), pfds.size(), 100);
    for (size_t i = 0; i < conns.size(); ++i) {
      slow& c = conns[i];
      if (c.fd < 0) continue;
      short ev = pfds[i].revents;
      if (ev & (POLLIN | POLLERR | POLLHUP)) {
        char buf[256];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
          ::close(c.fd);
          c.fd = -1;
          if (c.sentHead) endedByServer++;
          continue;
        }
      }
      if (!c.sentHead && (ev & POLLOUT)) {
        c.sentHead = ::send(c.fd, partial.data(), partial.size(), MSG_NOSIGNAL) > 0;
      }
    }

    if (clock_type::now() >= nextTick) {
      nextTick += std::chrono::seconds(1);
      // One more byte of every header, never its end.
      for (auto& c : conns) {
        if (c.fd >= 0 && c.sentHead) ::send(c.fd, "x", 1, MSG_NOSIGNAL);
      }
      double ms = 0;
      int status = fetchListing(port, ms);
      if (status == 200) {
        served++;
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
      } else if (status != 0) {
        refused++;
      } else {
        lost++;
      }
      long rss, threads;
      readStatus(pid, rss, threads);
      maxRss = std::max(maxRss, rss);
      maxThreads = std::max(maxThreads, threads);
      std::printf(
          "t=%3lds open=%5zu ended-by-server=%6ld rss=%6ld KiB threads=%4ld listing=%d "
          "%.1f ms\n",
          long(seconds -
               std::chrono::duration_cast<std::chrono::seconds>(end - clock_type::now()).count()),
          size_t(
              std::count_if(conns.begin(), conns.end(), [](const slow& c) { return c.fd >= 0; })),
          endedByServer, rss, threads, status, ms);
      std::fflush(stdout);
    }
  }
  for (auto& c : conns) {
    if (c.fd >= 0) ::close(c.fd);
  }
  std::printf(
      "slow connections kept: %ld, opened: %ld (%ld failed), ended by the server: %ld\n"
      "listing: %ld served (mean %.1f ms, worst %.1f ms), %ld refused, %ld unanswered\n"
      "server: at most %ld KiB resident, %ld threads\n",
      count, opened, openFailures, endedByServer, served, served ? totalMs / double(served) : 0.0,
      worstMs, refused, lost, maxRss, maxThreads);
  return lost == 0 && refused == 0 ? 0 : 1;
}
