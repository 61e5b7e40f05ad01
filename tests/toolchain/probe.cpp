// What the program asks of a toolchain's C and C++ libraries, exercised once: exceptions
// across frames, strings and containers, formatted doubles (software floating point on
// the r1 target), 64-bit integer and atomic arithmetic, threads and thread-local storage,
// file I/O and numeric address lookup. Each line it prints is compared with the host
// build's; a check that fails prints FAIL and makes the exit status 1.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

// Runs seven groups of library calls in a fixed order from main and prints their results to
// standard output as text that can be compared between builds. Most results are only printed, so a
// wrong value shows up as a differing line; check() covers conditions that can be judged on the
// spot and adds to this counter, which main turns into the last line and the exit status. The
// groups share no other state, except that two take their numbers from the command line. Output
// must not depend on scheduling or temporary names, so such values are sorted or left out. The
// counter is a plain int: worker threads must not call check().
static int failures;  // checks that did not hold

// A failed check does not stop the run; later groups still execute and print.
static void check(bool ok, const char *what) {
  if (!ok) {
    std::printf("FAIL %s\n", what);
    ++failures;
  }
}

struct ParseError : std::runtime_error {
  int line;
  ParseError(const std::string &msg, int l) : std::runtime_error(msg), line(l) {}
};

// Throws through a frame holding an object with a destructor.
static int parse(const std::string &s, int line, int *destroyed) {
  // The guard counts its own destruction, so the caller sees one count per call whether parse
  // returns or throws.
  struct Guard {
    int *n;
    ~Guard() { ++*n; }
  } g{destroyed};
  // The empty test is needed because find_first_not_of gives npos for "" too; std::stoi would then
  // throw invalid_argument, which is not a ParseError.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
    throw ParseError("not a number: '" + s + "'", line);
  return std::stoi(s);
}

static void exceptions() {
  int destroyed = 0;
  int sum = 0;
  std::vector<std::string> errors;
  for (const char *s : {"12", "x7", "30", ""}) {
    try {
      // A throw leaves sum unchanged: "12" makes it 12, "x7" throws, "30" makes it 42, "" throws.
      // That gives two errors and four destroyed guards.
      sum += parse(s, sum, &destroyed);
    } catch (const std::runtime_error &e) {
      errors.push_back(e.what());
      check(dynamic_cast<const ParseError *>(&e) != nullptr, "dynamic_cast of the caught");
    }
  }
  check(destroyed == 4, "destructors during unwinding");
  std::printf("exceptions: sum %d, errors %zu: %s | %s\n", sum, errors.size(),
              errors.at(0).c_str(), errors.at(1).c_str());
  try {
    try {
      (void)std::stoi("99999999999999999999");
    } catch (...) {
      // A bare throw passes on the same exception object, so the outer handler still matches
      // out_of_range and typeid reports its dynamic type.
      throw;
    }
    check(false, "stoi out of range throws");
  } catch (const std::out_of_range &e) {
    std::printf("rethrown: %s\n", typeid(e).name());
  }
  try {
    std::vector<int>().at(3);
  } catch (const std::exception &e) {
    std::printf("at: caught %s\n", typeid(e) == typeid(std::out_of_range) ? "out_of_range" : "other");
  }
}

static void containers() {
  std::vector<std::string> words;
  std::istringstream in("zoom tile pan cache kml tile gpx zoom route");
  for (std::string w; in >> w;) words.push_back(w);
  std::map<std::string, int> counts;
  // Counting comes before the duplicates are erased, so tile and zoom each count 2.
  for (const auto &w : words) ++counts[w];
  std::sort(words.begin(), words.end());
  // std::unique drops only adjacent repeats, hence the sort first; nine words become seven.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::string joined;
  for (const auto &w : words) joined += (joined.empty() ? "" : ",") + w;
  std::unique_ptr<std::function<int(int)>> twice(new std::function<int(int)>([](int x) { return 2 * x; }));
  std::printf("containers: %s; tile %d zoom %d; f(21)=%d\n", joined.c_str(), counts["tile"],
              counts["zoom"], (*twice)(21));
}

// Values that come from run-time input, so the compiler cannot fold them.
static void doubles(const char *arg) {
  // The argument must be above 0 for the NaN and infinity check, and below about 0.87 so that y *
  // 4e9 fits an unsigned int; converting an out-of-range double is undefined.
  double x = std::strtod(arg, nullptr);  // 0.1
  double y = x + 0.2;
  std::printf("doubles: %.17g %.17g %.6f %g %e\n", y, std::sqrt(2 * x * 10), x * 3, x / 3, x * 1e300);
  std::printf("libm: %.15g %.15g %.15g %.15g %.15g\n", std::sin(x * 10), std::exp(x * 10),
              std::log(x * 10 + 1), std::pow(x * 10 + 1, 0.5), std::atan2(x, -x));
  // What the map does with coordinates: degrees to a tile's Web Mercator row at zoom 16.
  double lat = 48.8583 * x * 10, lon = 2.2945 * x * 10;
  double n = std::ldexp(1.0, 16);
  // Rows run from 0 in the north to n = 65536 in the south. The column printed beside it is linear
  // in longitude: 2.2945 gives about 33185.7.
  double row = (1 - std::asinh(std::tan(lat * M_PI / 180)) / M_PI) / 2 * n;
  std::printf("mercator: %.9f %.9f floor %ld\n", (lon + 180) / 360 * n, row, std::lround(std::floor(row)));
  float f = static_cast<float>(y);
  std::printf("float: %.9g int %d unsigned %u from %.1f\n", f, static_cast<int>(-y * 1e9),
              static_cast<unsigned>(y * 4e9), y * 4e9);
  check(std::isnan(std::sqrt(-x)) && std::isinf(x / 0.0), "NaN and infinity");
  std::ostringstream os;
  // Before std::fixed the precision counts significant digits, after it digits behind the point:
  // 370.35, then -0.100.
  os << std::setprecision(10) << y * 1234.5 << ' ' << std::fixed << std::setprecision(3) << -x;
  std::cout << "iostream: " << os.str() << ' ' << std::to_string(y) << std::endl;
}

static void integers(const char *arg) {
  int64_t a = std::strtoll(arg, nullptr, 10);  // 1234567890123
  // The product is formed unsigned, so a large argument wraps instead of overflowing a signed
  // type.
  uint64_t b = static_cast<uint64_t>(a) * 977;
  // Division truncates toward zero, so the remainder keeps the dividend's sign: -a % 1000 is -123
  // for the default.
  std::printf("int64: %lld %lld %llu %llu %d\n", static_cast<long long>(a / 7),
              static_cast<long long>(-a % 1000), static_cast<unsigned long long>(b >> 3),
              static_cast<unsigned long long>(b / 12345), __builtin_popcountll(b));
  std::atomic<uint64_t> big{static_cast<uint64_t>(a)};
  big.fetch_add(1000);
  uint64_t expected = static_cast<uint64_t>(a) + 1000;
  // The exchange succeeds only if the addition gave exactly a + 1000; the value printed next is
  // then 7.
  check(big.compare_exchange_strong(expected, 7), "64-bit compare-exchange");
  std::printf("atomic64: %llu\n", static_cast<unsigned long long>(big.load()));
}

static thread_local int per_thread = 5;  // each thread's own copy

static void threads() {
  std::mutex m;
  std::atomic<int> total{0};
  std::vector<int> seen;
  std::vector<std::thread> pool;
  // i is captured by value because the loop goes on changing it; the rest is captured by reference
  // and outlives the threads, which are joined below. Each thread adds i to a fresh 5, giving 6,
  // 7, 8 and 9, while main's copy stays 5.
  for (int i = 1; i <= 4; i++)
    pool.emplace_back([&, i] {
      per_thread += i;
      for (int k = 0; k < 1000; k++) total.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(per_thread);
    });
  // Joining makes the relaxed additions and the pushes visible here, so total reads 4000 and seen
  // needs no lock.
  for (auto &t : pool) t.join();
  // Threads finish in no fixed order; sorting makes the line repeatable.
  std::sort(seen.begin(), seen.end());
  std::printf("threads: total %d, own copies %d %d %d %d, main's %d\n", total.load(), seen.at(0),
              seen.at(1), seen.at(2), seen.at(3), per_thread);
}

static void files() {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/probe-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, terminated copy.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  check(fd >= 0, "mkstemp");
  if (fd < 0) return;
  close(fd);
  {
    // The inner block ends the stream's life, which flushes and closes the file before it is read
    // back.
    std::ofstream out(name.data(), std::ios::binary);
    for (int i = 0; i < 1000; i++) out << i << '\n';
  }
  std::FILE *f = std::fopen(name.data(), "rb");
  check(f != nullptr, "fopen");
  long lines = 0, sum = 0;
  // The longest line, "999" with its newline, fits easily; a line longer than the buffer would be
  // counted in pieces.
  char buf[32];
  while (f && std::fgets(buf, sizeof buf, f)) {
    ++lines;
    sum += std::atol(buf);
  }
  if (f) {
    std::fseek(f, 0, SEEK_END);
    // Expected: 1000 lines, sum 499500 and 3890 bytes (10 lines of 2, 90 of 3, 900 of 4).
    std::printf("files: %ld lines, sum %ld, %ld bytes\n", lines, sum, std::ftell(f));
    std::fclose(f);
  }
  check(std::remove(name.data()) == 0, "remove");
  // && evaluates fopen first, so errno is the one this failed open set.
  check(std::fopen(name.data(), "rb") == nullptr && errno == ENOENT, "ENOENT after remove");
}

static void addresses() {
  struct Case {
    const char *host;
    int family;
  } cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"192.168.1.254", AF_INET}};
  for (const Case &c : cases) {
    // Zeroed hints leave the family unspecified, so the literal's own form decides between IPv4
    // and IPv6.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // Naming one socket type avoids a separate result for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(c.host, "8080", &hints, &res);
    check(rc == 0 && res && res->ai_family == c.family, c.host);
    if (rc != 0 || !res) continue;
    char host[64], serv[16];
    rc = getnameinfo(res->ai_addr, res->ai_addrlen, host, sizeof host, serv, sizeof serv,
                     NI_NUMERICHOST | NI_NUMERICSERV);
    std::printf("getaddrinfo: %s -> %s port %s\n", c.host, rc == 0 ? host : "?", serv);
    // The list belongs to the caller and is freed only after getnameinfo has read the address in
    // it.
    freeaddrinfo(res);
  }
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo *res = nullptr;
  // With AI_NUMERICHOST a name that is not an address literal fails without any lookup, so no
  // network is needed.
  int rc = getaddrinfo("not.an.address", nullptr, &hints, &res);
  check(rc != 0 && res == nullptr, "a name refused under AI_NUMERICHOST");
}

int main(int argc, char **argv) {
  exceptions();
  containers();
  doubles(argc > 1 ? argv[1] : "0.1");
  integers(argc > 2 ? argv[2] : "1234567890123");
  threads();
  files();
  addresses();
  std::printf("%s\n", failures ? "probe: failed" : "probe: ok");
  // The count is not used as the status itself: only its low 8 bits would reach the parent, and
  // 256 failures would read as success.
  return failures ? 1 : 0;
}
