// Runs the program on a pseudo-terminal of 25 x 80 (this process plays the
// terminal: it answers the cursor position query and types the keys) and
// prints:
//   - the bytes sent to the terminal up to the second confirmation, against
//     the characters they actually show, and against a plain repaint of every
//     cell of the screen (the baseline);
//   - the processor time the program uses while it waits 3 seconds at the
//     first confirmation, against the wall time of that wait.
// Usage: terminal_bench [PROGRAM]   (default: the koviltra next to bench/)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Terminal {
  int master = -1;
  std::string output;
  bool answered = false;

  // Reads what the program sent for up to ms; answers the cursor query.
  void pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left < 0) left = 0;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        output.append(buf, static_cast<std::size_t>(n));
        if (!answered && output.find("\x1b[6n") != std::string::npos) {
          answered = true;
          ssize_t w = ::write(master, "\x1b[1;1R", 6);
          (void)w;
        }
      }
      if (left == 0) return;
    }
  }
  bool wait_for(const std::string& text, std::size_t count, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      std::size_t found = 0;
      for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
        ++found;
      }
      if (found >= count) return true;
      pump(20);
    }
    return false;
  }
  void type(const char* keys) {
    ssize_t w = ::write(master, keys, std::strlen(keys));
    (void)w;
  }
};

// Processor time of a process so far, in milliseconds.
double cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Characters drawn (outside escape sequences) and how many of them are not
// blanks; a UTF-8 character counts once.
void count_text(const std::string& s, std::size_t& drawn, std::size_t& visible) {
  drawn = visible = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) {
      ++i;
      if (i < s.size() && s[i] == '[') {
        while (i + 1 < s.size() && !(s[i + 1] >= 0x40 && s[i + 1] <= 0x7e)) ++i;
        ++i;
      }
    } else if (b >= 0x20 && b != 0x7f && (b & 0xc0) != 0x80) {
      ++drawn;
      if (b != ' ') ++visible;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  if (argc > 1) {
    program = argv[1];
  } else {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    program = std::string(self);
    program = program.substr(0, program.rfind('/')) + "/../koviltra";
  }
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "program not found: %s\n", program.c_str());
    return 2;
  }
  char dir[] = "/tmp/koviltra_bench_XXXXXX";
  if (!mkdtemp(dir)) return 2;

  Terminal t;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&t.master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  const std::string prompt = "Confirma <ENTER>. Cancela <ALT+C>.";
  int status = 0;
  if (!t.wait_for(prompt, 1, 5000)) {
    std::fprintf(stderr, "the first confirmation never showed\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 1;
  }
  t.pump(100);  // let the tone and the prompt settle

  const double before = cpu_ms(pid);
  const auto start = Clock::now();
  t.pump(3000);
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double idle_cpu = cpu_ms(pid) - before;

  t.type("\r");
  if (!t.wait_for(prompt, 2, 5000)) {
    std::fprintf(stderr, "the second confirmation never showed\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 1;
  }
  t.pump(100);
  const std::string to_second = t.output;

  t.type("\r");
  t.pump(2000);
  waitpid(pid, &status, 0);
  ::close(t.master);
  rmdir(dir);

  std::size_t drawn = 0, visible = 0;
  count_text(to_second, drawn, visible);
  const std::size_t repaint = 25 * 80;
  std::printf("terminal output up to the second confirmation\n");
  std::printf("  bytes written            %8zu\n", to_second.size());
  std::printf("  characters drawn         %8zu\n", drawn);
  std::printf("  non-blank characters     %8zu\n", visible);
  std::printf("  bytes per shown character %7.2f\n",
              visible ? static_cast<double>(to_second.size()) / static_cast<double>(visible) : 0.0);
  std::printf("  baseline: one plain repaint of %zu cells; bytes written / repaint = %.2f\n", repaint,
              static_cast<double>(to_second.size()) / static_cast<double>(repaint));
  std::printf("idle wait at the first confirmation\n");
  std::printf("  wall time                %8.0f ms\n", wall);
  std::printf("  processor time           %8.0f ms (%.2f %% of the wall time; clock tick %ld ms)\n",
              idle_cpu, wall > 0 ? 100.0 * idle_cpu / wall : 0.0, 1000 / sysconf(_SC_CLK_TCK));
  std::printf("program exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
