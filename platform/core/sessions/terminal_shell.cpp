/*
 * Starts a shell on a pseudo-terminal and serves it from one thread. Callers queue input, swap
 * sinks or send signals; run() polls the terminal and the eventfd, writes the input, keeps and
 * delivers the output, reaps the process and reports its code last. mutex_ guards the state and is
 * released before a sink is called; deliver_ is taken before mutex_ and orders a replay against
 * fresh output. Parking holds detached or attached shells alike, by peer and id, until take() or
 * its own destruction.
 */
#include "sessions/terminal_shell.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrisol {

namespace {

// Everything the child needs is made before fork: only async-signal-safe calls run after it.
struct ShellLaunch {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string dir;
};

ShellLaunch shellLaunch(const TerminalShellSpec& spec) {
  ShellLaunch launch;
  if (spec.command.empty()) {
    const char* shell = std::getenv("SHELL");
    launch.args = {shell && *shell ? shell : "/bin/sh"};
  } else {
    launch.args = {"/bin/sh", "-c", spec.command};
  }
  // An inherited TERM is left out, so the one added below is the only entry of that name.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) launch.env.emplace_back(*e);
  launch.env.emplace_back("TERM=xterm-256color");
  struct stat st {};
  if (!spec.workingDir.empty() && ::stat(spec.workingDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    launch.dir = spec.workingDir;
  } else {
    const char* home = std::getenv("HOME");
    launch.dir = home && *home ? home : "/";
  }
  return launch;
}

// The pointers reach into the strings, so texts must outlive the result and stay unchanged; execve
// needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// A shell that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

} // namespace

std::shared_ptr<TerminalShell> TerminalShell::spawn(const TerminalShellSpec& spec) {
  ShellLaunch launch = shellLaunch(spec);
  std::vector<char*> argv = pointers(launch.args);
  std::vector<char*> envp = pointers(launch.env);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(spec.rows ? spec.rows : 24);
  size.ws_col = static_cast<unsigned short>(spec.cols ? spec.cols : 80);

  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    // Saved first, since close() may overwrite errno.
    const int err = errno;
    ::close(wake);
    throw std::runtime_error(std::string("forkpty: ") + std::strerror(err));
  }
  if (pid == 0) {
    // The core's threads may block signals or ignore some; the shell starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
      signal(sig, SIG_DFL);
    if (::chdir(launch.dir.c_str()) != 0 && ::chdir("/") != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and stdio buffers that fork
    // copied from the parent.
    _exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  std::shared_ptr<TerminalShell> shell(new TerminalShell(pid, master, wake));
  // The thread gets a raw pointer: a shared one would keep the shell alive, and the destructor
  // that stops the thread could not run before the thread ended by itself.
  shell->thread_ = std::thread([raw = shell.get()] { raw->run(); });
  return shell;
}

TerminalShell::TerminalShell(pid_t pid, int master, int wake) : pid_(pid), master_(master), wake_(wake) {}

// The order matters: sinks are cleared so that no further chunk picks them up, the hang-up and the
// wake bring run() to its end, and the descriptors are closed only after the join, because run()
// uses them until then.
TerminalShell::~TerminalShell() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    output_ = nullptr;
    exit_ = nullptr;
  }
  hangUp();
  wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach(); // cannot happen by design: the thread never holds its own shell
    else
      thread_.join();
  }
  ::close(master_);
  ::close(wake_);
}

void TerminalShell::attach(OutputSink output, ExitSink exit,
                           const std::function<void(const std::string& kept)>& replay) {
  bool endedAlready = false;
  int code = 0;
  {
    // Held from the swap to the end of the replay. run() needs deliver_ to add a chunk, so a chunk
    // is either in kept or goes to the new sink, not both. The lock is not recursive: neither
    // replay nor an output sink may call attach().
    std::lock_guard deliver(deliver_);
    std::string kept;
    {
      std::lock_guard lock(mutex_);
      output_ = std::move(output);
      exit_ = std::move(exit);
      // Read under the same lock as the sink swap. run() sets ended_ and copies exit_ in one step
      // too, so the new exit sink is called either there or below, not twice.
      endedAlready = ended_;
      code = exitCode_;
      kept = kept_;
    }
    if (replay && !kept.empty()) replay(kept);
  }
  // A shell that ended while parked is reported to its new owner.
  if (endedAlready) {
    ExitSink sink;
    {
      // Fetched again, because a detach() during the replay must cancel the report.
      std::lock_guard lock(mutex_);
      sink = exit_;
    }
    if (sink) sink(code);
  }
}

void TerminalShell::detach() {
  std::lock_guard lock(mutex_);
  output_ = nullptr;
  exit_ = nullptr;
}

std::string TerminalShell::keptOutput() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

void TerminalShell::write(std::string data) {
  if (data.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // run() has left its loop by then, so nothing would write the input.
    if (ended_) return;
    input_.push_back(std::move(data));
  }
  wake();
}

void TerminalShell::resize(uint32_t rows, uint32_t cols) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

bool TerminalShell::hangUp() {
  // Under the lock the shell's thread reaps under: a reaped pid may already be another process's.
  std::lock_guard lock(mutex_);
  // forkpty makes the child a session leader, so its group id equals pid_ and -pid_ reaches the
  // group. The second signal also reaches a child that has not got that far yet.
  if (reaped_) return false;
  ::kill(-pid_, SIGHUP);
  ::kill(pid_, SIGHUP);
  return true;
}

bool TerminalShell::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void TerminalShell::wake() {
  // The eventfd adds the writes up, so several wakes cost one read. The result can be ignored: a
  // full counter is readable anyway.
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

bool TerminalShell::tryReap(int* code) {
  std::lock_guard lock(mutex_);
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // waitpid returns 0 while the process runs. On ECHILD the caller's value stays, which is 0 in
  // run().
  if (r == pid_) *code = exitCodeOf(status);
  // ECHILD: reaped elsewhere, the code is unknown.
  reaped_ = r == pid_ || (r < 0 && errno == ECHILD);
  return reaped_;
}

void TerminalShell::killNow() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

// With wait, this asks every 10 ms, sends one SIGKILL after 3 s and goes on asking until the
// process is reaped; run() does nothing else meanwhile.
bool TerminalShell::reap(bool wait, int* code) {
  if (!wait) return tryReap(code);
  // The shell is gone or going: give it a moment, then make sure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool killed = false;
  for (;;) {
    if (tryReap(code)) return true;
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      killNow();
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TerminalShell::run() {
  std::string buffer(kChunkBytes, '\0');
  int code = 0;
  bool exited = false; // the process is reaped; its last output is still drained
  std::optional<std::chrono::steady_clock::time_point> killAt; // a shell that ignores the hang-up
  for (;;) {
    bool wantWrite = false;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_ && exited) break;
      wantWrite = !input_.empty();
      stopping = stop_;
    }
    if (stopping && !exited) {
      const auto now = std::chrono::steady_clock::now();
      // The destructor has already sent the hang-up; the 2 s count from the first pass that sees
      // stop_.
      if (!killAt) killAt = now + std::chrono::seconds(2);
      if (now > *killAt) killNow();
    }
    // POLLOUT is asked for only with input waiting: an idle terminal is writable, and poll would
    // return at once every time.
    struct pollfd fds[2] = {{master_, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
    // The 100 ms bound how long an exit goes unnoticed when the terminal stays quiet, as when a
    // background job still holds it open. After the exit, draining does not wait.
    const int ready = ::poll(fds, 2, exited ? 0 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      // The read sets the counter back to 0; otherwise the next poll would return at once.
      uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    }
    if (fds[0].revents & POLLOUT) {
      std::lock_guard lock(mutex_);
      while (!input_.empty()) {
        const std::string& front = input_.front();
        const ssize_t n = ::write(master_, front.data() + inputOffset_, front.size() - inputOffset_);
        if (n <= 0) break;
        // A write may take only a part: of 10 bytes with 4 taken, the offset becomes 4 and a later
        // pass sends the other 6.
        inputOffset_ += size_t(n);
        if (inputOffset_ < front.size()) break;
        input_.pop_front();
        inputOffset_ = 0;
      }
    }
    // Only a chunk that was read clears this. After the exit the loop goes on while passes still
    // bring output and ends at the first that brings none.
    bool drained = true;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n > 0) {
        drained = false;
        std::string chunk(buffer.data(), size_t(n));
        std::lock_guard deliver(deliver_);
        OutputSink sink;
        {
          std::lock_guard lock(mutex_);
          kept_ += chunk;
          // Drops the oldest bytes: 60000 kept plus a chunk of 12288 make 72288, so 6752 go and
          // 65536 stay.
          if (kept_.size() > kKeptBytes) kept_.erase(0, kept_.size() - kKeptBytes);
          sink = output_;
        }
        if (sink) sink(chunk);
      } else if (n < 0 && errno == EAGAIN) {
        drained = true;
      } else if (!exited) {
        // EIO or end of file: every holder of the terminal's other side is gone.
        exited = reap(true, &code);
      }
    }
    if (!exited) {
      exited = reap(false, &code);
      if (exited) continue; // drain what it wrote last
    } else if (drained) {
      break;
    }
  }
  ExitSink sink;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    exitCode_ = code;
    input_.clear();
    sink = exit_;
  }
  if (sink) sink(code);
}

TerminalParking::~TerminalParking() {
  std::map<std::string, Shells> parked;
  {
    std::lock_guard lock(mutex_);
    parked.swap(parked_);
  }
  // Destroyed outside the lock: each hangs its shell up and waits for its thread.
}

bool TerminalParking::park(const std::string& peerId, int terminalId, std::shared_ptr<TerminalShell> shell) {
  std::lock_guard lock(mutex_);
  auto& shells = parked_[peerId];
  // Ended shells go first, so they do not use up the peer's places.
  dropEnded(shells);
  // At the limit, an id already parked may still be replaced; only a ninth id is refused.
  if (shells.size() >= kPerPeer && !shells.count(terminalId)) return false;
  shells[terminalId] = std::move(shell);
  return true;
}

std::shared_ptr<TerminalShell> TerminalParking::take(const std::string& peerId, int terminalId) {
  std::lock_guard lock(mutex_);
  auto peer = parked_.find(peerId);
  if (peer == parked_.end()) return nullptr;
  auto it = peer->second.find(terminalId);
  if (it == peer->second.end()) return nullptr;
  auto shell = std::move(it->second);
  peer->second.erase(it);
  return shell;
}

void TerminalParking::dropEnded(Shells& shells) {
  // Callers hold the parking lock, and ended() takes the shell's own lock inside it.
  std::erase_if(shells, [](const auto& entry) { return entry.second->ended(); });
}

std::vector<int> TerminalParking::dropEndedAndListIds(const std::string& peerId) {
  std::lock_guard lock(mutex_);
  std::vector<int> out;
  auto peer = parked_.find(peerId);
  if (peer == parked_.end()) return out;
  dropEnded(peer->second);
  for (const auto& [id, shell] : peer->second) out.push_back(id);
  return out;
}

} // namespace tavrisol
