// Stands in for vexo-daemon in the service scripts' tests: records its arguments in
// /run/vexo-fake.args and waits for a signal.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  line += "\n";
  const int fd = ::open("/run/vexo-fake.args.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) return 1;
  ::close(fd);
  ::rename("/run/vexo-fake.args.new", "/run/vexo-fake.args");
  while (true) ::pause();
}
