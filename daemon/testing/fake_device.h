// A stand-in for the userspace WireGuard device: each device it makes serves the control
// protocol on a real Unix socket "<folder>/<interface>.sock", records every request and answers
// "set" and "get" with canned text. Install it with utun::ScopedDevices(devices.factory(), folder).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/fd.h"
#include "daemon/utun/device.h"

namespace vexo::testing {

// The object, the factories it hands out and the running devices share one State through a
// shared_ptr, so a factory or device may outlive the FakeDevices that made it. A device binds its
// socket in its constructor and then answers one connection at a time on its own thread. That
// thread records the request and picks the answer under the State's mutex, the same one the
// setters and getters take, so a test may change answers while devices run. Destroying a device
// stops its thread through a pipe before the live count drops.
class FakeDevices {
 public:
  struct Made {
    std::string iface;
    int threads;
  };

 private:
  struct State {
    std::mutex mutex;
    std::filesystem::path folder;
    // While this is not empty, the factory returns it as the error.
    std::string create_error;
    std::string set_answer = "errno=0\n";
    std::string get_answer = "errno=0\n";
    std::vector<Made> made;
    std::vector<std::string> requests;
    int alive = 0;
  };
  // The `auto` return type drops references, so callers get a copy made under the lock. `f` must
  // not call another accessor, because the mutex is not recursive.
  template <class F>
  auto locked(F f) const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return f(*state_);
  }
  class RunningFake;

 public:
  explicit FakeDevices(std::filesystem::path folder) : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
  }

  utun::DeviceFactory factory() {
    return [state = state_](const std::string& iface,
                            int threads) -> Result<utun::RunningDevicePtr, std::string> {
      std::lock_guard<std::mutex> hold(state->mutex);
      state->made.push_back({iface, threads});
      // The attempt is recorded before this check, so a failed creation shows up in made() but not
      // in alive().
      if (!state->create_error.empty()) return Err(state->create_error);
      return utun::RunningDevicePtr(new RunningFake(state, iface));
    };
  }

  /// Makes the next devices fail with `error`.
  void fail_create(std::string error) {
    locked([&](State& s) { s.create_error = std::move(error); });
  }
  /// The answer to "set" requests (the default is "errno=0").
  void set_answer(std::string answer) {
    locked([&](State& s) { s.set_answer = std::move(answer); });
  }
  /// The answer to "get" requests, without the closing empty line.
  void get_answer(std::string answer) {
    locked([&](State& s) { s.get_answer = std::move(answer); });
  }

  std::vector<Made> made() const {
    return locked([](State& s) { return s.made; });
  }
  std::vector<std::string> requests() const {
    return locked([](State& s) { return s.requests; });
  }
  /// Devices made and not yet dropped.
  int alive() const {
    return locked([](State& s) { return s.alive; });
  }

 private:
  class RunningFake : public utun::RunningDevice {
   public:
    RunningFake(std::shared_ptr<State> state, const std::string& iface) : state_(std::move(state)) {
      ++state_->alive;  // made under the state's lock
      const std::string path = (state_->folder / (iface + ".sock")).string();
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // Copying one byte less than the array keeps the final zero from `a{}`, so the path stays
      // terminated.
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ::unlink(path.c_str());
      // bind fails on a name that already exists, hence the unlink before it. Listening starts
      // before the constructor returns, so a client can connect at once and wait in the queue
      // until the thread accepts it.
      if (::bind(listening_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          ::listen(listening_.get(), 8) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        std::abort();
      }
      server_ = std::thread([this] { serve(); });
    }
    ~RunningFake() override {
      (void)!::write(stop_[1], "x", 1);
      // The byte in the pipe wakes poll. The join has to come before the pipe is closed, since
      // serve still polls it, and before the mutex is taken, since serve may need it to finish a
      // request.
      server_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
      std::lock_guard<std::mutex> hold(state_->mutex);
      --state_->alive;
    }

   private:
    void serve() {
      while (true) {
        pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // The stop pipe is looked at first, so a connection still waiting when the device is
        // dropped gets no answer.
        if (fds[1].revents != 0) return;
        UniqueFd c(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) continue;
        std::string request;
        char buffer[1024];
        // A request may arrive in several reads and ends at its empty line. A client that closes
        // early still has its partial text recorded and answered.
        while (request.find("\n\n") == std::string::npos) {
          const ssize_t n = ::read(c.get(), buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        std::string answer;
        {
          std::lock_guard<std::mutex> hold(state_->mutex);
          state_->requests.push_back(request);
          // Only a request starting with "get=1" gets the get answer; anything else, even an empty
          // one, gets the set answer. The line feed added on sending turns "errno=0\n" into
          // "errno=0\n\n", whose empty line ends the reply.
          answer = (request.rfind("get=1", 0) == 0 ? state_->get_answer : state_->set_answer);
        }
        (void)write_all(c.get(), answer + "\n");
      }
    }
    std::shared_ptr<State> state_;
    UniqueFd listening_;
    int stop_[2] = {-1, -1};
    std::thread server_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace vexo::testing
