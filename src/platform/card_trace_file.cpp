/*
 * Linux card trace file. Open makes one append-only descriptor with mode 0600 and refuses symbolic
 * links and anything but a regular file. Record writes each exchange as a single timestamped line,
 * and the destructor closes the descriptor.
 */
#include "platform/card_trace_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvl {
namespace {

// The current UTC time with GLib's %f (microseconds) field, or an empty text when formatting
// yields nothing.
std::string Now() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S.%fZ");
  std::string line = text != nullptr ? text : "";
  g_free(text);
  g_date_time_unref(now);
  return line;
}

}  // namespace

std::unique_ptr<CardTraceFile> CardTraceFile::Open(const std::string& path, std::string* error) {
  // Non-blocking: a FIFO planted at the path must not hold the session.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    *error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // fstat checks the descriptor that was opened, not the path, so the file checked is the file
  // written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "it is not a regular file";
    return nullptr;
  }
  return std::unique_ptr<CardTraceFile>(new CardTraceFile(fd));
}

CardTraceFile::~CardTraceFile() {
  close(static_cast<int>(file_));
}

void CardTraceFile::Record(const TracedExchange& exchange) {
  const std::string line = Now() + " " + TraceLine(exchange) + "\n";
  // One write per line: appends of whole lines never interleave.
  ssize_t written = 0;
  // Only EINTR is retried. A failed or short write is dropped, and Record reports nothing back to
  // the card session.
  do {
    written = write(static_cast<int>(file_), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace qvl
