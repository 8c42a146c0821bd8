// Runs the program on a pseudo-terminal of 25 x 80 (this process plays the
// terminal: it answers the cursor position query and types the keys) and
// prints:
//   - the bytes sent to the terminal up to the second confirmation, against
//     the characters they actually show, and against a plain repaint of every
//     cell of the screen (the baseline);
//   - the processor time the program uses while it waits 3 seconds at the
//     first confirmation, against the wall time of that wait;
//   - the bytes of a whole successful run (tables that pass every check, both
//     confirmations, the update, the success screen, the terminal given
//     back), mouse modes and mode queries included, per non-blank character
//     shown, against the target of 1.66 bytes per character.
// Usage: terminal_bench [PROGRAM [SOURCE_DIR]]
//   (default: the koviltra next to bench/, the source tree it was built from)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
      for (std::size_t at = output.find(text); at != std::string::npos;
           at = output.find(text, at + 1)) {
        ++found;
      }
      if (found >= count) return true;
      pump(20);
    }
    return false;
  }
  // Reads until the program has closed the terminal (or ms have passed).
  void drain(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        output.append(buf, static_cast<std::size_t>(n));
      }
    }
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

// The characters the bytes leave shown on a terminal of rows x cols, row by
// row from the first to the last non-blank character: what the run shows,
// however it was encoded (rewritten cells count once).
std::size_t shown_characters(const std::string& s, int rows, int cols) {
  std::vector<std::string> grid(static_cast<std::size_t>(rows),
                                std::string(static_cast<std::size_t>(cols), ' '));
  int r = 0, c = 0;
  bool wrap = false;
  auto clamp = [&] {
    r = std::clamp(r, 0, rows - 1);
    c = std::clamp(c, 0, cols - 1);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
      if (j >= s.size()) break;
      const std::string params = s.substr(i + 2, j - i - 2);
      int p[2] = {0, 0};
      std::sscanf(params.c_str(), "%d;%d", &p[0], &p[1]);
      const int n = std::max(p[0], 1);
      wrap = false;
      switch (s[j]) {
        case 'H':
          r = std::max(p[0], 1) - 1;
          c = std::max(p[1], 1) - 1;
          break;
        case 'A': r -= n; break;
        case 'B': r += n; break;
        case 'C': c += n; break;
        case 'D': c -= n; break;
        case 'G': c = n - 1; break;
        case 'K': std::fill(grid[r].begin() + c, grid[r].end(), ' '); break;
        case 'J':
          std::fill(grid[r].begin() + c, grid[r].end(), ' ');
          for (int k = r + 1; k < rows; ++k)
            grid[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(cols), ' ');
          break;
        default: break;
      }
      clamp();
      i = j;
    } else if (b == 0x1b) {
      ++i;
    } else if (b == '\r') {
      c = 0;
      wrap = false;
    } else if (b == '\n') {
      r = std::min(r + 1, rows - 1);
      wrap = false;
    } else if (b == '\b') {
      c = std::max(c - 1, 0);
      wrap = false;
    } else if (b >= 0x20 && b != 0x7f && (b & 0xc0) != 0x80) {
      if (wrap) {
        c = 0;
        r = std::min(r + 1, rows - 1);
        wrap = false;
      }
      grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          b < 0x80 ? static_cast<char>(b) : '#';
      if (c == cols - 1)
        wrap = true;
      else
        ++c;
    }
  }
  std::size_t shown = 0;
  for (const std::string& row : grid) {
    const std::size_t first = row.find_first_not_of(' ');
    if (first != std::string::npos) shown += row.find_last_not_of(' ') - first + 1;
  }
  return shown;
}

// Starts the program on a new pseudo-terminal of 25 x 80 in dir.
pid_t start_program(Terminal& t, const std::string& program, const char* dir) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&t.master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The success run's bytes per shown character may not exceed this.
constexpr double kTargetBytesPerCharacter = 1.66;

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
  const std::string source = argc > 2 ? argv[2] : KOVILTRA_SOURCE_DIR;
  char dir[] = "/tmp/koviltra_bench_XXXXXX";
  if (!mkdtemp(dir)) return 2;

  Terminal t;
  pid_t pid = start_program(t, program, dir);
  if (pid < 0) {
    std::perror("forkpty");
    return 2;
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
  std::printf("  baseline: one plain repaint of %zu cells; bytes written / repaint = %.2f\n",
              repaint, static_cast<double>(to_second.size()) / static_cast<double>(repaint));
  std::printf("idle wait at the first confirmation\n");
  std::printf("  wall time                %8.0f ms\n", wall);
  std::printf("  processor time           %8.0f ms (%.2f %% of the wall time; clock tick %ld ms)\n",
              idle_cpu, wall > 0 ? 100.0 * idle_cpu / wall : 0.0, 1000 / sysconf(_SC_CLK_TCK));
  std::printf("program exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  // A whole successful run, on tables that pass every check.
  char tables[] = "/tmp/koviltra_bench_XXXXXX";
  if (!mkdtemp(tables)) return 2;
  const std::string make = "python3 '" + source + "/demo/make_tables.py' '" + tables + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "could not write the tables with %s\n", make.c_str());
    return 2;
  }
  Terminal s;
  pid = start_program(s, program, tables);
  if (pid < 0) return 2;
  if (!s.wait_for(prompt, 1, 5000)) {
    std::fprintf(stderr, "the first confirmation never showed\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 1;
  }
  s.type("\r\r");
  s.drain(5000);
  waitpid(pid, &status, 0);
  ::close(s.master);
  std::system(("rm -rf '" + std::string(tables) + "'").c_str());
  const bool success = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                       s.output.find("Atualizado DEPARA 06.03") != std::string::npos;
  count_text(s.output, drawn, visible);
  const std::size_t shown = shown_characters(s.output, 25, 80);
  const double ratio =
      shown ? static_cast<double>(s.output.size()) / static_cast<double>(shown) : 0.0;
  std::printf("terminal output of a whole successful run%s\n", success ? "" : " (NOT a success)");
  std::printf("  bytes written            %8zu\n", s.output.size());
  std::printf("  characters shown         %8zu (texts on the final screen)\n", shown);
  std::printf("  non-blank characters     %8zu\n", visible);
  std::printf("  bytes per shown character %7.2f (target at most %.2f: %s)\n", ratio,
              kTargetBytesPerCharacter, ratio <= kTargetBytesPerCharacter ? "met" : "NOT met");
  return success && ratio <= kTargetBytesPerCharacter ? 0 : 1;
}
